#include "common/lang.h"

#include "platform/scheduler.h"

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
