#pragma once

#include <QDateTime>
#include <QObject>
#include <QRgb>
#include <QString>

#include <optional>

namespace ostrelin {

/// The application language: "fr" (the default) or "en". Views read it when they build their texts.
class AppLang : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY changed)
public:
    static AppLang &instance();
    [[nodiscard]] QString value() const { return m_value; }
    /// Anything but "en" means French.
    void setValue(const QString &value);

Q_SIGNALS:
    void changed();

private:
    QString m_value = QStringLiteral("fr");
};

namespace lang {

[[nodiscard]] inline QString appLang()
{
    return AppLang::instance().value();
}
[[nodiscard]] inline bool isEn()
{
    return appLang() == QLatin1String("en");
}

/// The French text, or the English one when the application language is English.
/// Always call it qualified: inside a QObject member an unqualified tr() is QObject::tr.
[[nodiscard]] inline QString tr(const QString &fr, const QString &en)
{
    return isEn() ? en : fr;
}

/// Decimal text with a narrow no-break space (U+202F) between groups of three digits.
[[nodiscard]] QString fmt(qint64 n);

/// The French "de" before a name: "d’" before a vowel or a mute h ("d’Atelier Kora", "d’Hôtel
/// Lux", "d’Yves"), "de " otherwise ("de Boutique", "de Hachette", "de 3 Suisses", "de « X »").
[[nodiscard]] QString deName(const QString &name);

/// How long ago `time` was, in the application language: "il y a 5 s", "il y a 3 min",
/// "il y a 2 h", "il y a 4 j", or in English "5 s ago", "3 min ago", "2 h ago", "4 d ago";
/// "" for none. Future times read as 0 s.
[[nodiscard]] QString ago(const std::optional<QDateTime> &time, const QDateTime &now);
/// ago() against the scheduler's clock.
[[nodiscard]] QString ago(const std::optional<QDateTime> &time);
/// ago() in French whatever the application language: for the screens that speak French only.
[[nodiscard]] QString agoFr(const std::optional<QDateTime> &time, const QDateTime &now);
/// agoFr() against the scheduler's clock.
[[nodiscard]] QString agoFr(const std::optional<QDateTime> &time);

/// A text folded for searching as the user types: accents and case dropped, the typographic
/// apostrophe (of the country names) read as the one on a keyboard.
[[nodiscard]] QString searchKey(const QString &text);

} // namespace lang

namespace Qel {

/// Colour of a decision or severity word (0xAARRGGBB).
[[nodiscard]] QRgb level(const QString &kind);
/// French label of a decision word; other words unchanged.
[[nodiscard]] QString levelFr(const QString &kind);
/// French upper-case label of a severity; other words in upper case.
[[nodiscard]] QString severityFr(const QString &severity);

inline constexpr QRgb Red = 0xFFE5484D;
inline constexpr QRgb Amber = 0xFFE6A23C;
inline constexpr QRgb Violet = 0xFF8E85F0;
inline constexpr QRgb Green = 0xFF4CC38A;
inline constexpr QRgb Grey = 0xFF9E9E9E;
inline constexpr QRgb Blue = 0xFF3AA0FF;
inline constexpr QRgb Orange = 0xFFFF5A24;

} // namespace Qel

} // namespace ostrelin
