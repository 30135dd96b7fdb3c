#include "cloud/cloud_texts.h"

#include "common/lang.h"
#include "common/notifications.h"

#include <gtest/gtest.h>

using namespace ostrelin;

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

/// Switches the application language for one scope.
class English
{
public:
    English() { AppLang::instance().setValue(QStringLiteral("en")); }
    ~English() { AppLang::instance().setValue(QStringLiteral("fr")); }
};

LiveNotice notice(const QByteArray &json)
{
    return *LiveEvent::parse(SseEvent { "notice", json })->as<LiveNotice>();
}

const QString nbsp = QString(QChar(0x00A0));
const QString nnbsp = QString(QChar(0x202F));
const QString dot = QStringLiteral(" · ");

} // namespace

TEST(NoticeText, FrenchUsesTheNotificationTextsOfThePushPayload)
{
    const LiveNotice notices[] = {
        notice(
            R"({"kind":"incident","level":"blocked","host":"shop","title":"SQLi","count":2,"country":"FR","ip":"1.2.3.4"})"),
        notice(R"({"kind":"quota","level":"over","host":"shop"})"),
        notice(R"({"kind":"quota","level":"near","count":950})"),
    };
    for (const LiveNotice &n : notices) {
        const notifications::Described d = notifications::describe(n.push());
        EXPECT_EQ(noticeText(n), (std::pair<QString, QString>(d.title, d.body)));
    }
    EXPECT_TRUE(noticeText(notices[0]).first.startsWith(QStringLiteral("Attaque ")));
}

TEST(NoticeText, EnglishTexts)
{
    English en;
    struct Case
    {
        const char *json;
        QString title;
        QString body;
    };
    const QString de = QString::fromUcs4(U"\U0001F1E9\U0001F1EA", 2); // the flag of DE
    const Case cases[] = {
        { R"({"kind":"quota","level":"over","host":"shop.example"})",
            QStringLiteral("Free quota reached") + dot + "shop.example",
            QStringLiteral("Your app still works, but without protection until the 1st of next month.") },
        { R"({"kind":"quota","level":"near","count":12345})", QStringLiteral("80% of the free quota used"),
            "12" + nnbsp + "345" + QStringLiteral(" requests this month.") },
        { R"({"kind":"quota"})", QStringLiteral("80% of the free quota used"),
            "0" + QStringLiteral(" requests this month.") },
        { R"({"kind":"incident","level":"observed","title":"Brute force","count":1,"country":"DE","ip":"203.0.113.5"})",
            QStringLiteral("Attack observed, not blocked"),
            "Brute force" + dot + "1" + QStringLiteral(" attempt") + dot + de + " DE" + dot + "203.0.113.5" },
        { R"({"kind":"incident","level":"blocked","host":"api","title":"T","body":"Many logins","count":3,"country":"de"})",
            QStringLiteral("Attack blocked") + dot + "api",
            "Many logins" + dot + "3" + QStringLiteral(" attempts") + dot + de + " de" },
        { R"({"kind":"incident","level":"stopped","body":""})", QStringLiteral("Attack stopped"), "" },
        { R"({"level":"slowed","ip":"1.2.3.4","count":0})", QStringLiteral("Attack slowed"), "1.2.3.4" },
        { R"({"kind":"incident","level":"weird","country":"FRA"})", QStringLiteral("Attack noted"), " FRA" },
        { R"({"kind":"incident","level":"noted","host":""})", QStringLiteral("Attack noted"), "" },
        // A kind this version does not know is told as an attack.
        { R"({"kind":"novel","level":"blocked","title":"Something new","host":"shop"})",
            QStringLiteral("Attack blocked") + dot + "shop", QStringLiteral("Something new") },
    };
    for (const Case &c : cases) {
        const auto [title, body] = noticeText(notice(c.json));
        EXPECT_EQ(title, c.title) << c.json;
        EXPECT_EQ(body, c.body) << c.json;
    }
}

TEST(NoticeColor, ByKindAndLevel)
{
    const std::pair<const char *, QRgb> table[] = {
        { R"({"kind":"quota","level":"over"})", 0xFFE5484D },
        { R"({"kind":"quota","level":"near"})", 0xFFE6A23C },
        { R"({"kind":"quota","level":"blocked"})", 0xFFE6A23C },
        { R"({"level":"blocked"})", 0xFFE5484D },
        { R"({"kind":"incident","level":"stopped"})", 0xFFE5484D },
        { R"({"level":"slowed"})", 0xFFE6A23C },
        { R"({"level":"observed"})", 0xFF9E9E9E },
        { R"({"level":"noted"})", 0xFF9E9E9E },
        { R"({"level":"other"})", 0xFFFF5A24 },
        { R"({"kind":"novel","level":"slowed"})", 0xFFE6A23C },
        { R"({})", 0xFFFF5A24 },
    };
    for (const auto &[json, colour] : table)
        EXPECT_EQ(noticeColor(notice(json)), colour) << json;
}

TEST(CloudTexts, Verdicts)
{
    struct Case
    {
        QString state, verdict, text;
        QRgb colour;
    };
    const Case cases[] = {
        { "running", "danger", "Scan en cours…", 0xFFE5484D },
        { "error", "rien de grave trouvé", "Scan impossible", 0xFF4CC38A },
        { "done", "danger", "Danger", 0xFFE5484D },
        { "", "à corriger", "À corriger", 0xFFE6A23C },
        { "done", "rien de grave trouvé", "Rien de grave", 0xFF4CC38A },
        { "done", "", "Pas encore scanné", 0xFF9E9E9E },
        { "done", "Danger", "Pas encore scanné", 0xFF9E9E9E },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(verdictFr(c.state, c.verdict), c.text) << c.verdict.toStdString();
        EXPECT_EQ(verdictColor(c.verdict), c.colour) << c.verdict.toStdString();
    }
}

TEST(CloudTexts, CompareFr)
{
    const QString tail = nbsp + QStringLiteral("% par rapport aux 30 jours d’avant");
    EXPECT_EQ(compareFr(150, 100), QStringLiteral("+") + "50" + tail);
    EXPECT_EQ(compareFr(50, 100), QStringLiteral("−") + "50" + tail);
    EXPECT_EQ(compareFr(100, 100), QStringLiteral("Autant que les 30 jours d’avant"));
    EXPECT_EQ(compareFr(0, 0), QStringLiteral("Aucune tentative non plus les 30 jours d’avant"));
    EXPECT_EQ(compareFr(5, 0), QStringLiteral("Aucune tentative les 30 jours d’avant"));
    EXPECT_EQ(compareFr(5, std::nullopt), std::nullopt);
    EXPECT_EQ(compareFr(5, -1), std::nullopt);
    EXPECT_EQ(compareFr(1, 3), QStringLiteral("−") + "67" + tail); // -66.67
    EXPECT_EQ(compareFr(1, 8), QStringLiteral("−") + "88" + tail); // -87.5, away from zero
    EXPECT_EQ(compareFr(17, 8), QStringLiteral("+") + "113" + tail); // 112.5
    EXPECT_EQ(compareFr(1001, 1000), QStringLiteral("Autant que les 30 jours d’avant")); // 0.1 rounds to 0
    EXPECT_EQ(compareFr(0, 7), QStringLiteral("−") + "100" + tail);
}

TEST(CloudTexts, ForecastFr)
{
    EXPECT_EQ(forecastFr(1000, QString("2026-03-01")), QStringLiteral("À ce rythme, quota atteint le 1er mars"));
    EXPECT_EQ(forecastFr(1000, QString("2026-08-15")), QStringLiteral("À ce rythme, quota atteint le 15 août"));
    EXPECT_EQ(forecastFr(1000, QString("2026-02-02")), QStringLiteral("À ce rythme, quota atteint le 2 février"));
    EXPECT_EQ(
        forecastFr(1000, QString("2026-12-31T10:00:00Z")), QStringLiteral("À ce rythme, quota atteint le 31 décembre"));
    EXPECT_EQ(forecastFr(1, QString("")), QStringLiteral("Votre quota suffira ce mois-ci"));
    EXPECT_EQ(forecastFr(0, QString("2026-03-01")), std::nullopt);
    EXPECT_EQ(forecastFr(-5, QString("")), std::nullopt);
    EXPECT_EQ(forecastFr(1000, std::nullopt), std::nullopt);
    EXPECT_EQ(forecastFr(1000, QString("le 3 mars")), std::nullopt);
    EXPECT_EQ(forecastFr(1000, QString("2026-02-30")), std::nullopt);
}

TEST(CloudTexts, PluralAndRate)
{
    EXPECT_EQ(plural(0, "essai", "essais"), "0 essai");
    EXPECT_EQ(plural(1, "essai", "essais"), "1 essai");
    EXPECT_EQ(plural(2, "essai", "essais"), "2 essais");
    EXPECT_EQ(plural(1000, "essai", "essais"), "1" + nnbsp + "000 essais");

    const std::tuple<double, QString, QString> rates[] = {
        { 0.25, "0,3", "0.3" },
        { 12.6, "13", "13" },
        { -1, "0", "0" },
        { 0, "0", "0" },
        { 0.04, "0,0", "0.0" },
        { 9.96, "10,0", "10.0" },
        { 10, "10", "10" },
        { 1234.5, "1" + nnbsp + "235", "1" + nnbsp + "235" },
        { 3.14159, "3,1", "3.1" },
        { std::nan(""), "0", "0" },
    };
    for (const auto &[x, french, english] : rates) {
        EXPECT_EQ(rateFmt(x), french) << x;
        English en;
        EXPECT_EQ(rateFmt(x), english) << x;
    }
}

TEST(CloudTexts, HealthSentence)
{
    EXPECT_EQ(
        healthSentence("down", 0, "https://abc.supabase.co"), QStringLiteral("Votre base Supabase ne répond plus."));
    EXPECT_EQ(healthSentence("down", 0, "https://api.shop.example"),
        QStringLiteral("Le serveur de votre app ne répond plus."));
    EXPECT_EQ(healthSentence("down", 0, "https://abc.Supabase.co"),
        QStringLiteral("Le serveur de votre app ne répond plus."));
    EXPECT_EQ(healthSentence("idle", 0, ""), QStringLiteral("Pas de trafic dans la dernière heure."));
    EXPECT_EQ(healthSentence("errors", 1, ""), QStringLiteral("Erreurs récentes : 1 erreur dans la dernière heure."));
    EXPECT_EQ(
        healthSentence("errors", 2500, ""), "Erreurs récentes : 2" + nnbsp + "500 erreurs dans la dernière heure.");
    EXPECT_EQ(healthSentence("ok", 0, ""), QStringLiteral("Tout va bien : votre app répond normalement."));
    EXPECT_EQ(healthSentence("", 0, ""), QString());
}

TEST(CloudTexts, OutcomeBadges)
{
    const std::tuple<QString, QString, QString, QString, QRgb> table[] = {
        { "blocked", "Bloqué", "Bloquée", "Blocked", 0xFFE5484D },
        { "stopped", "Arrêté", "Arrêtée", "Stopped", 0xFFE5484D },
        { "slowed", "Ralenti", "Ralentie", "Slowed", 0xFFE6A23C },
        { "observed", "Observé", "Observée", "Observed", 0xFF9E9E9E },
        { "noted", "Noté", "Notée", "Noted", 0xFF9E9E9E },
        { "", "Noté", "Notée", "Noted", 0xFF9E9E9E },
        { "Blocked", "Noté", "Notée", "Noted", 0xFF9E9E9E },
    };
    for (const auto &[outcome, masculine, french, english, colour] : table) {
        EXPECT_EQ(outcomeBadgeFr(outcome), masculine);
        EXPECT_EQ(outcomeColor(outcome), colour);
        EXPECT_EQ(liveOutcome(outcome), french);
        English en;
        EXPECT_EQ(liveOutcome(outcome), english);
        EXPECT_EQ(outcomeBadgeFr(outcome), masculine); // French whatever the language
    }
}

TEST(CloudTexts, LiveStateText)
{
    const std::tuple<QString, QString, QString> table[] = {
        { "open", "En direct", "Live" },
        { "connecting", "Connexion…", "Connecting…" },
        { "retry", "En pause · reconnexion…", "Paused · reconnecting…" },
        { "busy", "En pause · trop d’écrans ouverts, reprise dans 30 s",
            "Paused · too many screens open, retrying in 30 s" },
        { "off", "En pause", "Paused" },
        { "unauthorized", "En pause", "Paused" },
        { "unsupported", "En pause", "Paused" },
    };
    for (const auto &[state, french, english] : table) {
        EXPECT_EQ(liveStateText(state), french);
        English en;
        EXPECT_EQ(liveStateText(state), english);
    }
}

TEST(CloudTexts, ClockIsLocalTimeWithTwoDigitsEach)
{
    EXPECT_EQ(clock(QDateTime(QDate(2026, 3, 14), QTime(9, 5, 3))), "09:05:03");
    EXPECT_EQ(clock(QDateTime(QDate(2026, 3, 14), QTime(23, 59, 59))), "23:59:59");
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
    EXPECT_EQ(clock(utc), utc.toLocalTime().toString("HH:mm:ss"));
}
