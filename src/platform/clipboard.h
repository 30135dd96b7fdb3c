#pragma once

#include <QImage>
#include <QString>

namespace ostrelin {

/// The system clipboard as the program uses it: plain text in both directions, and an image to read a
/// QR code from. Replaceable, so that tests and flows never depend on what the desktop holds.
class Clipboard
{
public:
    virtual ~Clipboard() = default;

    /// The clipboard's plain text; "" when it holds no text.
    [[nodiscard]] virtual QString text() const = 0;
    /// Puts `text` on the clipboard as plain text.
    virtual void setText(const QString &text) = 0;
    /// The clipboard's image; a null image when it holds none.
    [[nodiscard]] virtual QImage image() const = 0;

    /// The clipboard the running program uses: the system one unless a test installed another.
    static Clipboard &instance();
    /// Installs `clipboard` (null goes back to the system clipboard).
    static void setInstance(Clipboard *clipboard);
};

/// The desktop's clipboard, through QGuiApplication::clipboard().
class SystemClipboard final : public Clipboard
{
public:
    [[nodiscard]] QString text() const override;
    void setText(const QString &text) override;
    [[nodiscard]] QImage image() const override;
};

} // namespace ostrelin
