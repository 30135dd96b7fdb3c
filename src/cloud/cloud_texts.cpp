#include "cloud/cloud_texts.h"

#include "common/countries.h"
#include "common/lang.h"
#include "common/notifications.h"

#include <QDate>

#include <cmath>

namespace ostrelin {

namespace {

QString joinParts(const QStringList &parts)
{
    QStringList kept;
    for (const QString &p : parts) {
        if (!p.isEmpty())
            kept << p;
    }
    return kept.join(QStringLiteral(" · "));
}

} // namespace

std::pair<QString, QString> noticeText(const LiveNotice &notice)
{
    if (!lang::isEn()) {
        const notifications::Described d = notifications::describe(notice.push());
        return { d.title, d.body };
    }
    const QString host = notice.host();
    const QString suffix = host.isEmpty() ? QString() : QStringLiteral(" · ") + host;
    const QString level = notice.level();
    if (notice.kind() == QLatin1String("quota")) {
        if (level == QLatin1String("over"))
            return { QStringLiteral("Free quota reached") + suffix,
                QStringLiteral("Your app still works, but without protection until the 1st of next month.") };
        return { QStringLiteral("80% of the free quota used") + suffix,
            lang::fmt(notice.count()) + QStringLiteral(" requests this month.") };
    }
    QString word;
    if (level == QLatin1String("blocked") || level == QLatin1String("stopped") || level == QLatin1String("slowed"))
        word = level;
    else if (level == QLatin1String("observed"))
        word = QStringLiteral("observed, not blocked");
    else
        word = QStringLiteral("noted");
    const QString body = notice.body();
    const qint64 count = notice.count();
    const QString country = notice.country();
    QStringList parts;
    parts << (body.isEmpty() ? notice.title() : body);
    if (count > 0)
        parts << QString::number(count) + QStringLiteral(" attempt") + (count >= 2 ? QStringLiteral("s") : QString());
    if (!country.isEmpty())
        parts << flag(country) + QLatin1Char(' ') + country;
    parts << notice.ip();
    return { QStringLiteral("Attack ") + word + suffix, joinParts(parts) };
}

QRgb noticeColor(const LiveNotice &notice)
{
    const QString level = notice.level();
    if (notice.kind() == QLatin1String("quota"))
        return level == QLatin1String("over") ? Qel::Red : Qel::Amber;
    if (level == QLatin1String("blocked") || level == QLatin1String("stopped"))
        return Qel::Red;
    if (level == QLatin1String("slowed"))
        return Qel::Amber;
    if (level == QLatin1String("observed") || level == QLatin1String("noted"))
        return Qel::Grey;
    return Qel::Orange;
}

QString verdictFr(const QString &state, const QString &verdict)
{
    if (state == QLatin1String("running"))
        return QStringLiteral("Scan en cours…");
    if (state == QLatin1String("error"))
        return QStringLiteral("Scan impossible");
    if (verdict == QLatin1String("danger"))
        return QStringLiteral("Danger");
    if (verdict == QStringLiteral("à corriger"))
        return QStringLiteral("À corriger");
    if (verdict == QStringLiteral("rien de grave trouvé"))
        return QStringLiteral("Rien de grave");
    return QStringLiteral("Pas encore scanné");
}

QRgb verdictColor(const QString &verdict)
{
    if (verdict == QLatin1String("danger"))
        return Qel::Red;
    if (verdict == QStringLiteral("à corriger"))
        return Qel::Amber;
    if (verdict == QStringLiteral("rien de grave trouvé"))
        return Qel::Green;
    return Qel::Grey;
}

std::optional<QString> compareFr(qint64 attempts, std::optional<qint64> previous)
{
    if (!previous || *previous < 0)
        return std::nullopt;
    if (*previous == 0)
        return attempts != 0 ? QStringLiteral("Aucune tentative les 30 jours d’avant")
                             : QStringLiteral("Aucune tentative non plus les 30 jours d’avant");
    // Integer rounding, halves away from zero: no binary fraction can tip a half the wrong way.
    const long double num = (static_cast<long double>(attempts) - static_cast<long double>(*previous)) * 100;
    const long double den = static_cast<long double>(*previous);
    const qint64 p = qint64(std::llround(num / den));
    if (p == 0)
        return QStringLiteral("Autant que les 30 jours d’avant");
    const QString sign = p < 0 ? QStringLiteral("−") : QStringLiteral("+");
    return sign + QString::number(p < 0 ? -p : p) + QChar(0x00A0)
        + QStringLiteral("% par rapport aux 30 jours d’avant");
}

std::optional<QString> forecastFr(qint64 quota, const std::optional<QString> &date)
{
    if (quota <= 0 || !date)
        return std::nullopt;
    if (date->isEmpty())
        return QStringLiteral("Votre quota suffira ce mois-ci");
    QDate d = QDate::fromString(*date, Qt::ISODate);
    if (!d.isValid())
        d = QDateTime::fromString(*date, Qt::ISODate).date();
    if (!d.isValid())
        return std::nullopt;
    static const char16_t *const months[12] = { u"janvier", u"février", u"mars", u"avril", u"mai", u"juin", u"juillet",
        u"août", u"septembre", u"octobre", u"novembre", u"décembre" };
    const QString day = d.day() == 1 ? QStringLiteral("1er") : QString::number(d.day());
    return QStringLiteral("À ce rythme, quota atteint le ") + day + QStringLiteral(" ")
        + QString::fromUtf16(months[d.month() - 1]);
}

QString plural(qint64 n, const QString &one, const QString &many)
{
    return lang::fmt(n) + QLatin1Char(' ') + (n < 2 ? one : many);
}

QString rateFmt(double x)
{
    if (!(x > 0))
        return QStringLiteral("0");
    if (x >= 10)
        return lang::fmt(std::llround(x));
    // Halves go up (0.25 → 0.3), which printf's round-half-even on the binary value does not promise.
    const double tenths = std::floor(x * 10 + 0.5) / 10;
    QString s = QString::number(tenths, 'f', 1);
    if (!lang::isEn())
        s.replace(QLatin1Char('.'), QStringLiteral(","));
    return s;
}

QString healthSentence(const QString &code, qint64 errors1h, const QString &upstream)
{
    if (code == QLatin1String("down"))
        return upstream.contains(QLatin1String("supabase")) ? QStringLiteral("Votre base Supabase ne répond plus.")
                                                            : QStringLiteral("Le serveur de votre app ne répond plus.");
    if (code == QLatin1String("idle"))
        return QStringLiteral("Pas de trafic dans la dernière heure.");
    if (code == QLatin1String("errors"))
        return QStringLiteral("Erreurs récentes : ")
            + plural(errors1h, QStringLiteral("erreur"), QStringLiteral("erreurs"))
            + QStringLiteral(" dans la dernière heure.");
    if (code == QLatin1String("ok"))
        return QStringLiteral("Tout va bien : votre app répond normalement.");
    return QString();
}

QString outcomeBadgeFr(const QString &outcome)
{
    if (outcome == QLatin1String("blocked"))
        return QStringLiteral("Bloqué");
    if (outcome == QLatin1String("stopped"))
        return QStringLiteral("Arrêté");
    if (outcome == QLatin1String("slowed"))
        return QStringLiteral("Ralenti");
    if (outcome == QLatin1String("observed"))
        return QStringLiteral("Observé");
    return QStringLiteral("Noté");
}

QRgb outcomeColor(const QString &outcome)
{
    if (outcome == QLatin1String("blocked") || outcome == QLatin1String("stopped"))
        return Qel::Red;
    if (outcome == QLatin1String("slowed"))
        return Qel::Amber;
    return Qel::Grey;
}

QString clock(const QDateTime &t)
{
    return t.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

QString liveOutcome(const QString &outcome)
{
    if (outcome == QLatin1String("blocked"))
        return lang::tr(QStringLiteral("Bloquée"), QStringLiteral("Blocked"));
    if (outcome == QLatin1String("stopped"))
        return lang::tr(QStringLiteral("Arrêtée"), QStringLiteral("Stopped"));
    if (outcome == QLatin1String("slowed"))
        return lang::tr(QStringLiteral("Ralentie"), QStringLiteral("Slowed"));
    if (outcome == QLatin1String("observed"))
        return lang::tr(QStringLiteral("Observée"), QStringLiteral("Observed"));
    return lang::tr(QStringLiteral("Notée"), QStringLiteral("Noted"));
}

QString liveStateText(const QString &state)
{
    if (state == QLatin1String("open"))
        return lang::tr(QStringLiteral("En direct"), QStringLiteral("Live"));
    if (state == QLatin1String("connecting"))
        return lang::tr(QStringLiteral("Connexion…"), QStringLiteral("Connecting…"));
    if (state == QLatin1String("retry"))
        return lang::tr(QStringLiteral("En pause · reconnexion…"), QStringLiteral("Paused · reconnecting…"));
    if (state == QLatin1String("busy"))
        return lang::tr(QStringLiteral("En pause · trop d’écrans ouverts, reprise dans 30 s"),
            QStringLiteral("Paused · too many screens open, retrying in 30 s"));
    return lang::tr(QStringLiteral("En pause"), QStringLiteral("Paused"));
}

} // namespace ostrelin
