#include "common/lang.h"

#include "platform/scheduler.h"

#include <algorithm>
#include <iterator>

namespace ostrelin {

AppLang &AppLang::instance()
{
    static AppLang lang;
    return lang;
}

void AppLang::setValue(const QString &value)
{
    const QString next = value == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("fr");
    if (next == m_value)
        return;
    m_value = next;
    Q_EMIT changed();
}

namespace lang {

QString fmt(qint64 n)
{
    // Grouping counts digits only, so a negative number keeps its sign in front of the first group.
    const QString digits = QString::number(n < 0 ? -static_cast<quint64>(n) : static_cast<quint64>(n));
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    if (n < 0)
        out += QLatin1Char('-');
    const qsizetype len = digits.size();
    for (qsizetype i = 0; i < len; ++i) {
        if (i > 0 && (len - i) % 3 == 0)
            out += QChar(0x202F);
        out += digits[i];
    }
    return out;
}

namespace {

// Words whose h is aspirated: French keeps "de " before them ("de Hachette", "de Hollande").
constexpr const char16_t *AspiratedH[] = { u"hach", u"haie", u"haine", u"hall", u"halte", u"hamac", u"hamburg",
    u"hameau", u"hampe", u"hanche", u"handi", u"hangar", u"hanse", u"hant", u"happ", u"haras", u"harc", u"hardi",
    u"hareng", u"hargn", u"haricot", u"harn", u"harp", u"hasard", u"hate", u"haus", u"haut", u"havr", u"heaum",
    u"herisson", u"hernie", u"heros", u"hetre", u"heurt", u"hibou", u"hideu", u"hierarch", u"hiss", u"hock", u"hold",
    u"holl", u"homard", u"hongr", u"honte", u"hoquet", u"hors", u"hott", u"houb", u"houl", u"houpp", u"hourra", u"hous",
    u"hubl", u"huee", u"huit", u"hurl", u"hutt", u"hyene" };

// The letters of `word` in lower case without their accents.
QString plainLetters(const QString &word)
{
    QString out;
    for (const QChar c : word.normalized(QString::NormalizationForm_D)) {
        if (c.category() != QChar::Mark_NonSpacing)
            out += c.toLower();
    }
    return out;
}

bool isVowel(QChar c)
{
    return QStringView(u"aeiou").contains(c);
}

QString agoIn(bool english, const std::optional<QDateTime> &time, const QDateTime &now)
{
    if (!time || !time->isValid())
        return QString();
    const qint64 d = time->msecsTo(now) / 1000; // truncated toward zero
    qint64 n = 0;
    const char *unit = nullptr;
    if (d <= 59) {
        n = std::max<qint64>(d, 0);
        unit = "s";
    } else if (d < 3600) {
        n = d / 60;
        unit = "min";
    } else if (d <= 86399) {
        n = d / 3600;
        unit = "h";
    } else {
        n = d / 86400;
        unit = english ? "d" : "j";
    }
    return english ? QStringLiteral("%1 %2 ago").arg(n).arg(QLatin1String(unit))
                   : QStringLiteral("il y a %1 %2").arg(n).arg(QLatin1String(unit));
}

} // namespace

QString ago(const std::optional<QDateTime> &time, const QDateTime &now)
{
    return agoIn(isEn(), time, now);
}

QString ago(const std::optional<QDateTime> &time)
{
    return ago(time, Scheduler::instance().now());
}

QString agoFr(const std::optional<QDateTime> &time, const QDateTime &now)
{
    return agoIn(false, time, now);
}

QString agoFr(const std::optional<QDateTime> &time)
{
    return agoFr(time, Scheduler::instance().now());
}

QString deName(const QString &name)
{
    const QString word = plainLetters(name.left(12));
    bool elide = false;
    if (!word.isEmpty()) {
        const QChar first = word.at(0);
        const QChar second = word.size() > 1 ? word.at(1) : QChar();
        if (isVowel(first))
            elide = true;
        else if (first == u'y')
            elide = !second.isNull() && second.isLetter() && !isVowel(second); // "d’Yves", "de Yann"
        else if (first == u'h')
            elide = (isVowel(second) || second == u'y')
                && std::none_of(std::begin(AspiratedH), std::end(AspiratedH),
                    [&](const char16_t *start) { return word.startsWith(QStringView(start)); });
    }
    return (elide ? QStringLiteral("d’") : QStringLiteral("de ")) + name;
}

QString searchKey(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        folded.append(c == u'\u2019' ? QChar(u'\'') : c);
    }
    return folded.toCaseFolded();
}

} // namespace lang

namespace Qel {

QRgb level(const QString &kind)
{
    if (kind == u"block" || kind == u"ban" || kind == u"banned" || kind == u"critical" || kind == u"high")
        return Red;
    if (kind == u"challenge" || kind == u"medium")
        return Amber;
    if (kind == u"throttle")
        return Violet;
    return Grey;
}

QString levelFr(const QString &kind)
{
    if (kind == u"block")
        return QStringLiteral("bloqué");
    if (kind == u"challenge")
        return QStringLiteral("défi");
    if (kind == u"throttle")
        return QStringLiteral("ralenti");
    if (kind == u"allow")
        return QStringLiteral("observé");
    if (kind == u"ban")
        return QStringLiteral("banni");
    if (kind == u"money")
        return QStringLiteral("fraude paiement");
    return kind;
}

QString severityFr(const QString &severity)
{
    if (severity == u"critical")
        return QStringLiteral("CRITIQUE");
    if (severity == u"high")
        return QStringLiteral("ÉLEVÉ");
    if (severity == u"medium")
        return QStringLiteral("MOYEN");
    if (severity == u"low")
        return QStringLiteral("FAIBLE");
    if (severity == u"info")
        return QStringLiteral("INFO");
    return severity.toUpper();
}

} // namespace Qel

} // namespace ostrelin
