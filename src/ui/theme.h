#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QRgb>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace ostrelin {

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
    QRgb accent;
    QRgb error;

    static ThemeColors light();
    static ThemeColors dark();
};

/// The program's visual identity, published to QML as the singleton `Theme`. It follows the
/// system's light or dark setting (read from the window palette).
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
    Q_PROPERTY(QString mono READ mono CONSTANT)
    Q_PROPERTY(int animationMs READ animationMs CONSTANT)
public:
    explicit Theme(QObject *parent = nullptr);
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
    QString mono() const { return QStringLiteral("JetBrains Mono"); }
    int animationMs() const { return 200; }

    /// The label style: monospaced, weight 500, letter spacing 0.08 × size.
    Q_INVOKABLE QFont label(qreal size = 11.5) const;
    /// The figure style: sans-serif, weight 500, letter spacing −0.04 × size.
    Q_INVOKABLE QFont figure(qreal size = 30) const;
    [[nodiscard]] static qreal labelSpacing(qreal size) { return 0.08 * size; }
    [[nodiscard]] static qreal figureSpacing(qreal size) { return -0.04 * size; }

    /// Reads the system's brightness from the application palette.
    void followSystem();

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_dark = false;
    ThemeColors m_colors = ThemeColors::light();
    QString m_sans;
};

} // namespace ostrelin
