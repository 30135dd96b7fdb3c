#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace ostrelin {

class ColorSchemeSource;

/// The colour roles of one brightness.
struct ThemeColors
{
    QRgb background;
    QRgb raised;
    QRgb card;
    QRgb ink;
    QRgb outline;
    QRgb secondaryText;
    QRgb hairline;
    /// The border of a control (field, chip, choice row): hairline is for the borders of cards and
    /// dividers, which mark no control, and is too faint to find one by.
    QRgb controlBorder;
    QRgb accent;
    QRgb error;

    static ThemeColors light();
    static ThemeColors dark();
};

/// The program's visual identity, published to QML as the singleton `Theme`. It follows the
/// desktop's light or dark preference (the desktop portal's colour scheme), and the window
/// palette where the desktop states none.
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor raised READ raised NOTIFY changed)
    Q_PROPERTY(QColor card READ card NOTIFY changed)
    Q_PROPERTY(QColor ink READ ink NOTIFY changed)
    Q_PROPERTY(QColor outline READ outline NOTIFY changed)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY changed)
    Q_PROPERTY(QColor hairline READ hairline NOTIFY changed)
    Q_PROPERTY(QColor controlBorder READ controlBorder NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(QColor amber READ amber CONSTANT)
    Q_PROPERTY(QColor violet READ violet CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor blue READ blue CONSTANT)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    Q_PROPERTY(QColor grey READ grey CONSTANT)
    Q_PROPERTY(QString sans READ sans CONSTANT)
    Q_PROPERTY(QString mono READ monoFamily CONSTANT)
    Q_PROPERTY(int animationMs READ animationMs CONSTANT)
    Q_PROPERTY(qreal labelLineHeight MEMBER LabelLineHeight CONSTANT)
    Q_PROPERTY(qreal figureLineHeight MEMBER FigureLineHeight CONSTANT)
    Q_PROPERTY(qreal bodyLineHeight MEMBER BodyLineHeight CONSTANT)
    Q_PROPERTY(qreal smallLineHeight MEMBER SmallLineHeight CONSTANT)
    Q_PROPERTY(int cardRadius MEMBER CardRadius CONSTANT)
    Q_PROPERTY(int fieldRadius MEMBER FieldRadius CONSTANT)
    Q_PROPERTY(int snackRadius MEMBER SnackRadius CONSTANT)
    Q_PROPERTY(int dialogRadius MEMBER DialogRadius CONSTANT)
    Q_PROPERTY(int buttonHeight MEMBER ButtonHeight CONSTANT)
    Q_PROPERTY(int navigationBarHeight MEMBER NavigationBarHeight CONSTANT)
    Q_PROPERTY(int largeMargin MEMBER LargeMargin CONSTANT)
    Q_PROPERTY(qreal veilOpacity MEMBER VeilOpacity CONSTANT)
public:
    /// No default argument: QML must take the one instance from create(), not construct its own.
    explicit Theme(QObject *parent);
    static Theme *create(QQmlEngine *, QJSEngine *);
    static Theme &instance();

    [[nodiscard]] bool dark() const { return m_dark; }
    void setDark(bool dark);
    [[nodiscard]] const ThemeColors &colors() const { return m_colors; }

    QColor background() const { return QColor::fromRgba(m_colors.background); }
    QColor raised() const { return QColor::fromRgba(m_colors.raised); }
    QColor card() const { return QColor::fromRgba(m_colors.card); }
    QColor ink() const { return QColor::fromRgba(m_colors.ink); }
    QColor outline() const { return QColor::fromRgba(m_colors.outline); }
    QColor secondaryText() const { return QColor::fromRgba(m_colors.secondaryText); }
    QColor hairline() const { return QColor::fromRgba(m_colors.hairline); }
    QColor controlBorder() const { return QColor::fromRgba(m_colors.controlBorder); }
    QColor accent() const { return QColor::fromRgba(m_colors.accent); }
    QColor error() const { return QColor::fromRgba(m_colors.error); }
    QColor red() const;
    QColor amber() const;
    QColor violet() const;
    QColor green() const;
    QColor blue() const;
    QColor orange() const;
    QColor grey() const;
    /// "InterTight", or Inter where it is not installed.
    QString sans() const { return m_sans; }
    QString monoFamily() const { return QStringLiteral("JetBrains Mono"); }
    int animationMs() const { return 200; }

    static constexpr qreal LabelLineHeight = 1.3;
    static constexpr qreal FigureLineHeight = 1.0;
    static constexpr qreal BodyLineHeight = 1.45;
    static constexpr qreal SmallLineHeight = 1.4;
    static constexpr int CardRadius = 20;
    static constexpr int FieldRadius = 14;
    static constexpr int SnackRadius = 14;
    static constexpr int DialogRadius = 24;
    static constexpr int ButtonHeight = 48;
    static constexpr int NavigationBarHeight = 68;
    /// Space left free on each side of a panel opened large.
    static constexpr int LargeMargin = 28;
    static constexpr qreal VeilOpacity = 0.6;

    // Sizes are logical pixels, as everywhere in the views.

    /// The label style: monospaced, weight 500, letter spacing 0.08 × size.
    Q_INVOKABLE QFont label(qreal size = 11.5) const;
    /// The figure style: sans-serif, weight 500, letter spacing −0.04 × size, tabular digits.
    Q_INVOKABLE QFont figure(qreal size = 30) const;
    /// Display, headline and title styles: sans-serif, weight 500, letter spacing headingSpacing(size).
    Q_INVOKABLE QFont heading(qreal size) const;
    /// Body text (16, large 17, small 13.5), regular weight; `weight` overrides it (600 for semi-bold).
    Q_INVOKABLE QFont body(qreal size = 16, int weight = 400) const;
    /// Monospaced text of the given size and weight, without the label's spacing (codes, details).
    Q_INVOKABLE QFont code(qreal size, int weight = 400, qreal spacing = 0) const;
    /// The logo's letters: sans-serif, weight 600, letter spacing −0.04 × size.
    Q_INVOKABLE QFont logo(qreal size) const;
    /// Labels, eyebrows and badges show their text in upper case.
    Q_INVOKABLE QString upper(const QString &text) const { return text.toUpper(); }
    /// `colour` at `opacity` (badge fills, veils).
    Q_INVOKABLE QColor faded(const QColor &colour, qreal opacity) const;
    /// `colour` as text: the signal colours keep one meaning in both brightnesses, but some are too
    /// pale to read on the light surfaces (amber, green). The same hue, darkened (lightened on the
    /// dark theme) just enough to be read on the background, raised and card colours.
    Q_INVOKABLE QColor readable(const QColor &colour) const { return readableOn(m_colors, colour); }

    /// The least contrast text needs: normal text, and large text, focus rings and control borders.
    static constexpr qreal TextContrast = 4.5;
    static constexpr qreal LargeContrast = 3.0;
    /// The contrast ratio of two opaque colours, from their relative luminance (1 to 21).
    [[nodiscard]] static qreal contrast(QRgb a, QRgb b);
    /// `colour` made readable (TextContrast) on each surface of `colors`.
    [[nodiscard]] static QColor readableOn(const ThemeColors &colors, const QColor &colour);

    [[nodiscard]] static qreal labelSpacing(qreal size) { return 0.08 * size; }
    [[nodiscard]] static qreal figureSpacing(qreal size) { return -0.04 * size; }
    /// Negative, and larger the larger the text: −0.5 at 20, −1 at 40.
    [[nodiscard]] static qreal headingSpacing(qreal size) { return -0.025 * size; }

    /// Takes the brightness from the desktop's preference, or from the application palette where
    /// the desktop states none.
    void followSystem();
    /// Follows `source` from now on (not owned; null: the palette alone). The application's one
    /// instance follows the desktop portal.
    void followScheme(ColorSchemeSource *source);

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_dark = false;
    ThemeColors m_colors = ThemeColors::light();
    QString m_sans;
    QPointer<ColorSchemeSource> m_scheme;
};

} // namespace ostrelin
