#include "common/notifications.h"

#include "common/lang.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <cctype>

using namespace ostrelin;
using namespace ostrelin::notifications;
namespace bj = boost::json;

namespace {

Payload payload(std::string_view text)
{
    return bj::parse(text).as_object();
}

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

struct DescribeCase
{
    const char *name;
    const char *payload;
    const char *title;
    const char *body;
};

// Every row of the texts, in the order they are tried, with the boundaries of each.
const DescribeCase describeCases[] = {
    // Incidents (Skerra and shields).
    { "incident full", R"({"t":"incident","level":"blocked","count":1,"title":"SQL injection","country":"FR",
       "ip":"203.0.113.5","install":"shop"})",
        "Attaque bloquée · shop", "SQL injection · 1 essai · 🇫🇷 France · 203.0.113.5" },
    { "incident unknown level alone", R"({"t":"incident","level":"noted"})", "Attaque notée", "" },
    { "incident no level", R"({"t":"incident"})", "Attaque notée", "" },
    { "incident stopped", R"({"t":"incident","level":"stopped","count":2})", "Attaque arrêtée", "2 essais" },
    { "incident slowed", R"({"t":"incident","level":"slowed","count":0,"ip":"192.0.2.1"})", "Attaque ralentie",
        "192.0.2.1" },
    { "incident observed", R"({"t":"incident","level":"observed","country":"CI"})", "Attaque observée, pas bloquée",
        "🇨🇮 Côte d’Ivoire" },
    { "incident level is case-sensitive", R"({"t":"incident","level":"Blocked"})", "Attaque notée", "" },
    { "incident integral real count", R"({"t":"incident","level":"blocked","count":3.0})", "Attaque bloquée",
        "3 essais" },
    { "incident unknown country code", R"({"t":"incident","country":"ZZ"})", "Attaque notée", "🇿🇿 ZZ" },
    { "incident code without flag", R"({"t":"incident","country":"USA"})", "Attaque notée", "USA" },
    { "incident large count is not grouped", R"({"t":"incident","count":12345})", "Attaque notée", "12345 essais" },

    // Quota.
    { "quota over", R"({"t":"quota","level":"over","install":"shop.example","count":100000})",
        "Quota gratuit atteint · shop.example",
        "Votre app marche toujours, mais sans protection jusqu’au 1er du mois prochain." },
    { "quota near", R"({"t":"quota","level":"near","count":950})", "80 % du quota gratuit utilisé",
        "950 requêtes ce mois-ci." },
    { "quota near, its count grouped by threes", R"({"t":"quota","level":"near","count":865532})",
        "80 % du quota gratuit utilisé", "865\u202F532 requêtes ce mois-ci." },
    { "quota near, an integral real count grouped", R"({"t":"quota","level":"near","count":1234567.0})",
        "80 % du quota gratuit utilisé", "1\u202F234\u202F567 requêtes ce mois-ci." },
    { "quota near, a fractional count as sent", R"({"t":"quota","level":"near","count":12.5})",
        "80 % du quota gratuit utilisé", "12.5 requêtes ce mois-ci." },
    { "quota without count", R"({"t":"quota","level":"near"})", "80 % du quota gratuit utilisé",
        " requêtes ce mois-ci." },
    { "quota without level, with install", R"({"t":"quota","install":"api","count":0})",
        "80 % du quota gratuit utilisé · api", "0 requêtes ce mois-ci." },

    // A pairing that removed this computer: "de" elided before a vowel or a mute h.
    { "revoked before a consonant", R"({"t":"health","level":"revoked","install":"Boutique"})",
        "Cet ordinateur a été retiré de Boutique", "Il ne reçoit plus ses alertes." },
    { "revoked before a vowel", R"({"t":"health","level":"revoked","install":"Atelier Kora"})",
        "Cet ordinateur a été retiré d’Atelier Kora", "Il ne reçoit plus ses alertes." },
    { "revoked before a mute h", R"({"t":"health","level":"revoked","install":"Hôtel du Lac"})",
        "Cet ordinateur a été retiré d’Hôtel du Lac", "Il ne reçoit plus ses alertes." },

    // Brand watch: no install suffix.
    { "brand bare", R"({"t":"brand"})", "Faux domaine ou fuite à regarder", "" },
    { "brand with texts", R"({"t":"brand","title":"shop-login.example","detail":"Look-alike","install":"x"})",
        "shop-login.example", "Look-alike" },
    { "brand empty title", R"({"t":"brand","title":"","detail":"d"})", "Faux domaine ou fuite à regarder", "d" },

    // Register.
    { "register one event", R"({"t":"register","install":"shop","title":"Credential stuffing","count":1})",
        "Nouvel incident ouvert · shop", "Credential stuffing · 1 événement" },
    { "register two events", R"({"t":"register","title":"X","count":2})", "Nouvel incident ouvert",
        "X · 2 événements" },
    { "register no events", R"({"t":"register","count":0,"level":"high"})", "Nouvel incident ouvert", "" },

    // Test.
    { "test with install", R"({"t":"test","install":"shop"})", "Ostrelin", "Les alertes fonctionnent · shop" },
    { "test bare", R"({"t":"test","level":"approval"})", "Ostrelin", "Les alertes fonctionnent" },

    // Summary.
    // The summary across pairings names shields and Skerra accounts for what they are.
    { "overall shields", R"({"t":"overall","count":37,"shields":12})", "37 alertes sur 12 boucliers", "" },
    { "overall both kinds", R"({"t":"overall","count":37,"shields":10,"accounts":2})",
        "37 alertes sur 10 boucliers et 2 comptes Skerra", "" },
    { "overall one account", R"({"t":"overall","count":1,"shields":0,"accounts":1})", "1 alerte sur 1 compte Skerra",
        "" },
    { "summary example", R"({"t":"summary","install":"api","count":7,"levels":{"block":5,"ban":2},
       "countries":{"CN":3,"RU":4}})",
        "7 autres alertes en 1 min · api", "5 bloquées, 2 bannies · surtout 🇷🇺 Russie" },
    { "summary ties keep map order", R"({"t":"summary","count":4,"levels":{"throttle":2,"challenge":2},
       "countries":{"DE":2,"FR":2}})",
        "4 autres alertes en 1 min", "2 ralenties, 2 mises au défi · surtout 🇩🇪 Allemagne" },
    { "summary all plurals", R"({"t":"summary","count":15,"levels":{"money":5,"ban":4,"block":3,"challenge":2,
       "throttle":1}})",
        "15 autres alertes en 1 min", "5 fraudes au paiement, 4 bannies, 3 bloquées, 2 mises au défi, 1 ralentie" },
    { "summary of one", R"({"t":"summary","install":"api","count":1,"levels":{"ban":1}})",
        "1 autre alerte en 1 min · api", "1 bannie" },
    { "summary all singulars", R"({"t":"summary","count":5,"levels":{"money":1,"ban":1,"block":1,"challenge":1,
       "throttle":1}})",
        "5 autres alertes en 1 min", "1 fraude au paiement, 1 bannie, 1 bloquée, 1 mise au défi, 1 ralentie" },
    { "summary unknown level and no countries", R"({"t":"summary","count":1,"levels":{"scan":1},"countries":{}})",
        "1 autre alerte en 1 min", "1 scan" },
    { "summary bare", R"({"t":"summary"})", "0 autres alertes en 1 min", "" },

    // Approvals: the level wins over "t" except for the six kinds above.
    { "approval example", R"({"t":"alert","level":"approval","detail":"Refund 900 EUR","path":"/admin/refund",
       "ip":""})",
        "Validation demandée", "Refund 900 EUR · /admin/refund" },
    { "approval with install and ip", R"({"level":"approval","install":"shop","ip":"198.51.100.7"})",
        "Validation demandée · shop", "198.51.100.7" },
    { "approval under another kind", R"({"t":"other","level":"approval","detail":"d"})", "Validation demandée", "d" },
    { "named kind beats approval", R"({"t":"incident","level":"approval"})", "Attaque notée", "" },

    // Attack alerts.
    { "ban by actor, observed", R"({"t":"alert","level":"ban","ip":"","actor":"key:ab12","rule":"R1",
       "enforced":false,"install":"shop"})",
        "key:ab12 bannie", "shop · R1 · observation" },
    { "block with country", R"({"t":"alert","level":"block","ip":"203.0.113.5","actor":"ip:203.0.113.5",
       "country":"FR","rule":"SQLI-1","path":"/login","enforced":true,"install":"shop"})",
        "🇫🇷 203.0.113.5 bloquée", "shop · France · SQLI-1 · /login" },
    { "ip wins over actor", R"({"level":"challenge","ip":"192.0.2.9","actor":"key:zz"})", "192.0.2.9 mise au défi",
        "" },
    { "throttle", R"({"level":"throttle","ip":"192.0.2.9"})", "192.0.2.9 ralentie", "" },
    { "money", R"({"t":"alert","level":"money","actor":"user:42","path":"/pay"})", "user:42 fraude au paiement",
        "/pay" },
    { "unknown level unchanged", R"({"t":"alert","level":"probe","ip":"192.0.2.9"})", "192.0.2.9 probe", "" },
    { "nothing at all", R"({})", " ", "" },
    { "enforced true adds nothing", R"({"level":"block","ip":"192.0.2.9","enforced":true})", "192.0.2.9 bloquée", "" },
    { "enforced missing adds nothing", R"({"level":"block","actor":"a"})", "a bloquée", "" },
    { "country without flag", R"({"level":"block","ip":"192.0.2.9","country":"EUR"})", "192.0.2.9 bloquée", "EUR" },
    { "lower-case code keeps its code as name", R"({"level":"block","ip":"192.0.2.9","country":"fr"})",
        "🇫🇷 192.0.2.9 bloquée", "fr" },
    { "null members read as missing", R"({"t":null,"level":"block","ip":null,"actor":"a","install":null,
       "enforced":null,"count":null})",
        "a bloquée", "" },
    { "unknown keys are carried, not read", R"({"level":"block","ip":"192.0.2.9","extra":[1,2],"n":5})",
        "192.0.2.9 bloquée", "" },
};

class Describe : public ::testing::TestWithParam<DescribeCase>
{
};

} // namespace

TEST_P(Describe, GivesTheFrenchTitleAndBody)
{
    const DescribeCase &c = GetParam();
    const Described d = describe(payload(c.payload));
    EXPECT_EQ(d.title, u8(c.title));
    EXPECT_EQ(d.body, u8(c.body));
}

INSTANTIATE_TEST_SUITE_P(
    AllRows, Describe, ::testing::ValuesIn(describeCases), [](const ::testing::TestParamInfo<DescribeCase> &info) {
        std::string name;
        for (const char *p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// A payload's texts may carry direction controls: the title and body show them written out, so the
// named installation, attacker or approval cannot be disguised.
TEST(Describe, WritesDirectionControlsOut)
{
    const Described approval = describe(payload(
        R"({"level":"approval","install":"shop\u202E","detail":"Refund 900 EUR to \u202Eevil\u202C","ip":"10.0.0.1"})"));
    EXPECT_EQ(approval.title, QStringLiteral("Validation demand\u00E9e \u00B7 shop\\u202E"));
    EXPECT_EQ(approval.body, QStringLiteral("Refund 900 EUR to \\u202Eevil\\u202C \u00B7 10.0.0.1"));
    const Described summary
        = describe(payload(R"({"t":"summary","count":2,"levels":{"\u2066ban":2},"countries":{"\u2067FR":2}})"));
    EXPECT_FALSE(summary.body.contains(QChar(0x2066)));
    EXPECT_FALSE(summary.body.contains(QChar(0x2067)));
    EXPECT_TRUE(summary.body.startsWith(QStringLiteral("2 \\u2066ban"))) << summary.body.toStdString();
}

TEST(Describe, IsFrenchWhateverTheLanguage)
{
    AppLang::instance().setValue(QStringLiteral("en"));
    const Described d = describe(payload(R"({"t":"test"})"));
    AppLang::instance().setValue(QStringLiteral("fr"));
    EXPECT_EQ(d.body, u8("Les alertes fonctionnent"));
}

// The summary across pairings is the program's own: it follows the application language, and names
// shields and Skerra accounts apart.
TEST(Describe, TheSummaryAcrossPairingsFollowsTheLanguage)
{
    const auto overall = payload(R"({"t":"overall","count":37,"shields":10,"accounts":2,"levels":{"block":30,"ban":7}})");
    const Described french = describe(overall);
    AppLang::instance().setValue(QStringLiteral("en"));
    const Described english = describe(overall);
    AppLang::instance().setValue(QStringLiteral("fr"));
    EXPECT_EQ(french.title, u8("37 alertes sur 10 boucliers et 2 comptes Skerra"));
    EXPECT_EQ(french.body, u8("30 bloquées, 7 bannies"));
    EXPECT_EQ(english.title, u8("37 alerts on 10 shields and 2 Skerra accounts"));
    EXPECT_EQ(english.body, u8("30 blocked, 7 banned"));
}

TEST(Describe, RejectsListedKeysOfTheWrongType)
{
    const char *cases[] = {
        R"({"t":"alert","level":"block","title":5})",
        R"({"t":"incident","install":true})",
        R"({"level":"approval","detail":{"a":1}})",
        R"({"level":"block","ip":["192.0.2.9"]})",
        R"({"level":"block","country":34})",
        R"({"level":"block","actor":1})",
        R"({"level":"block","rule":1})",
        R"({"level":"block","path":1})",
        R"({"level":1})",
        R"({"t":7})",
        R"({"t":"quota","count":"950"})",
        R"({"t":"incident","count":true})",
        R"({"level":"block","enforced":"false"})",
        R"({"level":"block","enforced":0})",
        R"({"t":"summary","count":2,"levels":[["block",2]]})",
        R"({"t":"summary","count":2,"levels":{"block":"2"}})",
        R"({"t":"summary","count":2,"countries":{"FR":null}})",
        R"({"t":"summary","count":2,"countries":"FR"})",
        // Rejected even where the row that applies would not show the key: the payload is malformed.
        R"({"t":"test","title":1})",
    };
    for (const char *c : cases)
        EXPECT_THROW((void)describe(payload(c)), FormatError) << c;
}

TEST(Describe, FailureNamesTheKey)
{
    try {
        (void)describe(payload(R"({"t":"alert","detail":3})"));
        FAIL() << "no error";
    } catch (const FormatError &e) {
        EXPECT_TRUE(e.message.contains(u"\"detail\"")) << e.message.toStdString();
    }
}

TEST(LevelFr, NamesTheFiveLevelsAndKeepsOthers)
{
    const std::pair<const char *, const char *> cases[] = {
        { "ban", "bannie" },
        { "block", "bloquée" },
        { "challenge", "mise au défi" },
        { "throttle", "ralentie" },
        { "money", "fraude au paiement" },
        { "approval", "approval" },
        { "Block", "Block" },
        { "", "" },
    };
    for (const auto &[level, text] : cases)
        EXPECT_EQ(_levelFr(u8(level)), u8(text)) << level;
}

TEST(LevelsFr, HighestFirstTiesInMapOrder)
{
    EXPECT_EQ(_levelsFr(payload(R"({"block":4,"ban":9})")), u8("9 bannies, 4 bloquées"));
    EXPECT_EQ(_levelsFr(payload(R"({"ban":1,"block":3,"money":1,"throttle":3})")),
        u8("3 bloquées, 3 ralenties, 1 bannie, 1 fraude au paiement"));
    // Exactly one is singular, whatever the number's form; anything else keeps the plural.
    EXPECT_EQ(_levelsFr(payload(R"({"block":1.0,"ban":0.5,"money":0})")),
        u8("1 bloquée, 0.5 bannies, 0 fraudes au paiement"));
    EXPECT_EQ(_levelsFr(payload(R"({"":2})")), u8("2 "));
    EXPECT_EQ(_levelsFr(payload(R"({"block":2.5,"ban":2})")), u8("2.5 bloquées, 2 bannies"));
    EXPECT_EQ(_levelsFr(bj::object()), QString());
    EXPECT_THROW((void)_levelsFr(payload(R"({"block":"4"})")), FormatError);
}

TEST(NumberText, PlainDecimalForEveryNumberKind)
{
    EXPECT_EQ(numberText(bj::value(std::int64_t(1234567))), u8("1234567"));
    EXPECT_EQ(numberText(bj::value(std::uint64_t(18446744073709551615ull))), u8("18446744073709551615"));
    EXPECT_EQ(numberText(bj::value(-3)), u8("-3"));
    EXPECT_EQ(numberText(bj::value(950.0)), u8("950"));
    EXPECT_EQ(numberText(bj::value(0.5)), u8("0.5"));
    EXPECT_EQ(numberText(bj::value(1e300)), u8("1e+300"));
    EXPECT_THROW((void)numberText(bj::value("1")), FormatError);
}

TEST(NotificationId, IsTheMillisecondsModulo2To31)
{
    const auto at = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); };
    EXPECT_EQ(notificationId(at(0)), 0);
    EXPECT_EQ(notificationId(at(2147483647)), 2147483647);
    EXPECT_EQ(notificationId(at(2147483648)), 0);
    EXPECT_EQ(notificationId(at(2147483648LL * 800 + 12345)), 12345);
    EXPECT_EQ(notificationId(at(-1)), 2147483647);
    // Two alerts of the same millisecond share it; the next millisecond does not.
    const qint64 now = 1'773'478'800'123;
    EXPECT_EQ(notificationId(at(now)), notificationId(at(now)));
    EXPECT_NE(notificationId(at(now)), notificationId(at(now + 1)));
}

TEST(NotificationIds, EachNotificationOfARunHasItsOwnAndTheClocksWhenItCan)
{
    const auto at = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); };
    const qint64 t = 1'773'478'800'123;
    const qint64 ms = t % 2147483648;
    struct Step
    {
        qint64 now;
        qint64 id;
        const char *what;
    };
    const Step steps[] = {
        { t, ms, "the first takes the millisecond of its time" },
        { t, ms + 1, "the same millisecond: the one after" },
        { t, ms + 2, "and again" },
        { t + 1, ms + 3, "a millisecond the run already went past" },
        { t + 10, ms + 10, "a later millisecond is its own" },
        { t - 60'000, ms + 11, "a clock set back goes on from the last" },
        { 2147483647, 2147483647, "the end of the cycle" },
        { 2147483647, 0, "wraps round to its start" },
        { 2147483648 + 5, 5, "and follows the clock again" },
    };
    NotificationIds ids;
    for (const Step &step : steps)
        EXPECT_EQ(ids.next(at(step.now)), step.id) << step.what;
}

TEST(PayloadText, DefaultsAndKinds)
{
    const Payload p = payload(R"({"t":"quota","title":"x","n":null,"c":2})");
    EXPECT_EQ(payloadKind(p), u8("quota"));
    EXPECT_EQ(payloadKind(payload("{}")), std::nullopt);
    EXPECT_EQ(payloadText(p, "title"), u8("x"));
    EXPECT_EQ(payloadText(p, "missing"), QString());
    EXPECT_EQ(payloadText(p, "n"), QString());
    EXPECT_THROW((void)payloadText(p, "c"), FormatError);
    EXPECT_NO_THROW(checkPayload(p));
}
