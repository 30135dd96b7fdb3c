#include "alerts/alerts.h"

#include "platform/errors.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ostrelin;
using namespace ostrelin::alerts;
namespace bj = boost::json;

namespace {

bj::object obj(std::string_view text)
{
    return bj::parse(text).as_object();
}

ShieldEvent event(std::string_view text)
{
    return ShieldEvent(obj(text));
}

QDateTime utc(int h, int m, int s = 0)
{
    return QDateTime(QDate(2026, 3, 14), QTime(h, m, s), Qt::UTC);
}

Prefs quietPrefs(const char *from, const char *to, qint64 offset = 0)
{
    Prefs p;
    p.quiet_from = QString::fromUtf8(from);
    p.quiet_to = QString::fromUtf8(to);
    p.utc_offset_minutes = offset;
    return p;
}

} // namespace

TEST(Classify, LevelOfEachEventKind)
{
    const std::pair<const char *, const char *> cases[] = {
        { R"({"kind":"decision","action":"block","ip":"198.51.100.7"})", "block" },
        { R"({"kind":"decision","action":"challenge"})", "challenge" },
        { R"({"kind":"decision","action":"throttle"})", "throttle" },
        { R"({"kind":"decision","action":"allow"})", "" },
        { R"({"kind":"decision","action":"Block"})", "" },
        { R"({"kind":"decision"})", "" },
        { R"({"kind":"ban","action":"block"})", "ban" },
        { R"({"kind":"ban","action":"allow"})", "" },
        { R"({"kind":"ban","action":"challenge"})", "" },
        { R"({"kind":"signal","rule":"ADMIN-MONEY-APPROVAL","severity":"critical"})", "approval" },
        { R"({"kind":"signal","rule":"ADMIN-MONEY-APPROVAL","severity":"high"})", "money" },
        { R"({"kind":"signal","rule":"ADMIN-MONEY-APPROVAL","severity":"medium"})", "" },
        { R"({"kind":"signal","rule":"PAY-WEBHOOK-PROBE","severity":"medium"})", "" },
        { R"({"kind":"signal","rule":"PAY-WEBHOOK-PROBE","severity":"high"})", "money" },
        { R"({"kind":"signal","rule":"PAY-WEBHOOK-PROBE","severity":"critical"})", "money" },
        { R"({"kind":"signal","rule":"ADMIN-MONEY-REFUND","severity":"critical"})", "money" },
        { R"({"kind":"signal","rule":"pay-lower","severity":"critical"})", "" },
        { R"({"kind":"signal","rule":"XPAY-1","severity":"critical"})", "" },
        { R"({"kind":"signal","rule":"SQLI-1","severity":"critical"})", "" },
        { R"({"kind":"signal","severity":"critical"})", "" },
        { R"({"kind":"health","action":"block"})", "" },
        { R"({"action":"block"})", "" },
    };
    for (const auto &[json, level] : cases)
        EXPECT_EQ(classify(event(json)), QString::fromUtf8(level)) << json;
}

TEST(Classify, MistypedFieldIsAFormatError)
{
    EXPECT_THROW((void)classify(event(R"({"kind":"decision","action":3})")), FormatError);
    EXPECT_THROW((void)classify(event(R"({"kind":["ban"]})")), FormatError);
}

TEST(Wants, FollowsThePreferenceOfTheLevel)
{
    Prefs none;
    Prefs all;
    all.throttle = all.challenge = all.block = all.ban = all.money = true;
    for (const char *level : { "throttle", "challenge", "block", "ban", "money" }) {
        EXPECT_FALSE(wants(none, QString::fromUtf8(level))) << level;
        EXPECT_TRUE(wants(all, QString::fromUtf8(level))) << level;
    }
    Prefs onlyBan;
    onlyBan.ban = true;
    EXPECT_TRUE(wants(onlyBan, QStringLiteral("ban")));
    EXPECT_FALSE(wants(onlyBan, QStringLiteral("block")));
    EXPECT_TRUE(wants(none, QStringLiteral("approval")));
    EXPECT_FALSE(wants(all, QStringLiteral("")));
    EXPECT_FALSE(wants(all, QStringLiteral("allow")));
}

TEST(Minutes, ReadsHourColonMinute)
{
    const std::pair<const char *, int> cases[] = {
        { "00:00", 0 },
        { "22:00", 1320 },
        { "07:00", 420 },
        { "7:5", 425 },
        { "23:59", 1439 },
        { "007:05", 425 },
        { "24:00", -1 },
        { "08:60", -1 },
        { "0800", -1 },
        { "", -1 },
        { ":", -1 },
        { "8:", -1 },
        { ":30", -1 },
        { "8:00:00", -1 },
        { "-1:00", -1 },
        { "8 :00", -1 },
        { "08:0x", -1 },
        { "a:b", -1 },
        { "99999999999:00", -1 },
    };
    for (const auto &[text, minutes] : cases)
        EXPECT_EQ(_minutes(QString::fromUtf8(text)), minutes) << text;
}

TEST(Quiet, ReadsTheHoursInTheShieldsZone)
{
    const struct
    {
        Prefs prefs;
        QDateTime now;
        bool quiet;
        const char *why;
    } cases[] = {
        { quietPrefs("22:00", "07:00", 60), utc(21, 30), true, "22:30 at +1 h" },
        { quietPrefs("22:00", "07:00", 60), utc(6, 30), false, "07:30 at +1 h" },
        { quietPrefs("22:00", "07:00", 60), utc(20, 59), false, "21:59 at +1 h" },
        { quietPrefs("22:00", "07:00", 60), utc(21, 0), true, "22:00 at +1 h: from is inside" },
        { quietPrefs("22:00", "07:00", 60), utc(5, 59), true, "06:59 at +1 h" },
        { quietPrefs("22:00", "07:00", 60), utc(6, 0), false, "07:00 at +1 h: to is outside" },
        { quietPrefs("22:00", "07:00"), utc(23, 0), true, "across midnight, before it" },
        { quietPrefs("22:00", "07:00"), utc(0, 0), true, "across midnight, at it" },
        { quietPrefs("22:00", "07:00"), utc(12, 0), false, "across midnight, midday" },
        { quietPrefs("12:00", "14:00"), utc(12, 0), true, "same day, at from" },
        { quietPrefs("12:00", "14:00"), utc(13, 59, 59), true, "same day, last second" },
        { quietPrefs("12:00", "14:00"), utc(14, 0), false, "same day, at to" },
        { quietPrefs("12:00", "14:00"), utc(11, 59, 59), false, "same day, before" },
        { quietPrefs("12:00", "14:00", -120), utc(14, 30), true, "12:30 at -2 h" },
        { quietPrefs("12:00", "14:00", -120), utc(12, 30), false, "10:30 at -2 h" },
        { quietPrefs("00:00", "01:00", -60), utc(0, 30), false, "23:30 the day before at -1 h" },
        { quietPrefs("23:00", "23:59", -60), utc(0, 30), true, "23:30 the day before at -1 h" },
        { quietPrefs("01:00", "02:00", 330), utc(20, 0), true, "01:30 the next day at +5:30" },
        { quietPrefs("12:00", "14:00", 1440 * 3 + 60), utc(12, 30), true, "offsets of whole days wrap" },
        // 12:30 plus the largest offset is 06:37 of some day, plus the smallest 18:22: no overflow.
        { quietPrefs("06:37", "06:38", std::numeric_limits<qint64>::max()), utc(12, 30), true, "largest offset" },
        { quietPrefs("06:38", "06:39", std::numeric_limits<qint64>::max()), utc(12, 30), false, "largest offset" },
        { quietPrefs("18:22", "18:23", std::numeric_limits<qint64>::min()), utc(12, 30), true, "smallest offset" },
        { quietPrefs("7:5", "8:00"), utc(7, 5), true, "short bounds are valid" },
        { quietPrefs("7:5", "8:00"), utc(7, 4), false, "short bounds are valid" },
        { quietPrefs("22:00", "22:00"), utc(22, 0), false, "equal bounds" },
        { quietPrefs("24:00", "07:00"), utc(3, 0), false, "invalid from" },
        { quietPrefs("22:00", "08:60"), utc(3, 0), false, "invalid to" },
        { quietPrefs("2200", "0700"), utc(3, 0), false, "no colon" },
        { quietPrefs("", ""), utc(3, 0), false, "no quiet hours" },
        { quietPrefs("22:00", ""), utc(23, 0), false, "one bound only" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(quiet(c.prefs, c.now), c.quiet) << c.why;
}

TEST(Quiet, DoesNotDependOnTheTimeZoneOfNow)
{
    const Prefs p = quietPrefs("22:00", "07:00", 60);
    const QDateTime t = utc(21, 30);
    EXPECT_TRUE(quiet(p, t.toOffsetFromUtc(-8 * 3600)));
    EXPECT_TRUE(quiet(p, t.toLocalTime()));
}

TEST(SubjectOf, AddressOrActor)
{
    EXPECT_EQ(subjectOf(event(R"({"ip":"198.51.100.7","actor":"key:1"})")), QStringLiteral("ip:198.51.100.7"));
    EXPECT_EQ(subjectOf(event(R"({"ip":"","actor":"key:ab12"})")), QStringLiteral("key:ab12"));
    EXPECT_EQ(subjectOf(event(R"({})")), QString());
}

TEST(ApprovalRef, FirstEightCharacterReference)
{
    const std::pair<const char *, std::optional<QString>> cases[] = {
        { "Refund 900 EUR (request 1a2b3c4d)", QStringLiteral("1a2b3c4d") },
        { "(request 1A2B-3C4)", QStringLiteral("1A2B-3C4") },
        { "(request aaaaaaaa) then (request bbbbbbbb)", QStringLiteral("aaaaaaaa") },
        { "x (request 1a2b3c4d5e)", std::nullopt },
        { "(request 1a2b3c4)", std::nullopt },
        { "(request 1a2b3c4g)", std::nullopt },
        { "(Request 1a2b3c4d)", std::nullopt },
        { "(request  1a2b3c4d)", std::nullopt },
        { "request 1a2b3c4d", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto &[detail, ref] : cases)
        EXPECT_EQ(approvalRef(QString::fromUtf8(detail)), ref) << detail;
}

TEST(Clip, KeepsTheFirst200Characters)
{
    const QString t250 = QString(250, QLatin1Char('a'));
    EXPECT_EQ(_clip(t250), QString(200, QLatin1Char('a')));
    EXPECT_EQ(_clip(QString(200, QLatin1Char('b'))), QString(200, QLatin1Char('b')));
    EXPECT_EQ(_clip(QString()), QString());
    // A character outside the basic plane counts once and is never cut in half.
    const QString flagRun = QString::fromUtf8("🇫🇷").repeated(150); // 300 characters, 600 UTF-16 units
    const QString clipped = _clip(flagRun);
    EXPECT_EQ(clipped, QString::fromUtf8("🇫🇷").repeated(100));
    EXPECT_EQ(clipped.toUcs4().size(), 200);
    const QString mixed = QString(199, QLatin1Char('a')) + QString::fromUtf8("😀😀");
    EXPECT_EQ(_clip(mixed), QString(199, QLatin1Char('a')) + QString::fromUtf8("😀"));
}

TEST(Short, FirstEightCharactersOfLongIds)
{
    EXPECT_EQ(_short(QStringLiteral("1a2b3c4d-0000-4000-8000-000000000000")), QStringLiteral("1a2b3c4d"));
    EXPECT_EQ(_short(QStringLiteral("abc123")), QStringLiteral("abc123"));
    EXPECT_EQ(_short(QStringLiteral("12345678")), QStringLiteral("12345678"));
    EXPECT_EQ(_short(QStringLiteral("123456789")), QStringLiteral("12345678"));
    EXPECT_EQ(_short(QString()), QString());
}

TEST(AlertMessage, KeysInOrderWithClippedTexts)
{
    const QString longTitle = QString(250, QLatin1Char('T'));
    bj::object e = obj(R"({"kind":"decision","action":"block","ip":"198.51.100.7","actor":"key:9","country":"FR",
        "rule":"SQLI-1","detail":"union select","path":"/login","enforced":true,"severity":"high"})");
    e["title"] = json::toJson(longTitle);
    const bj::object p = alertMessage(ShieldEvent(e), QStringLiteral("block"), QStringLiteral("shop"));

    bj::object expected = obj(R"({"t":"alert","install":"shop","level":"block","actor":"ip:198.51.100.7",
        "ip":"198.51.100.7","country":"FR","rule":"SQLI-1","title":"","detail":"union select","path":"/login",
        "enforced":true})");
    expected["title"] = json::toJson(longTitle.left(200));
    EXPECT_EQ(json::serialize(p), json::serialize(expected));
}

TEST(AlertMessage, ActorWithoutAddressAndDefaults)
{
    const bj::object p = alertMessage(event(R"({"kind":"ban","action":"block","actor":"key:ab12","enforced":"yes"})"),
        QStringLiteral("ban"), QString());
    EXPECT_EQ(json::serialize(p), json::serialize(obj(R"({"t":"alert","install":"","level":"ban","actor":"key:ab12",
        "ip":"","country":"","rule":"","title":"","detail":"","path":"","enforced":false})")));
}

TEST(ApprovalMessage, KeysInOrder)
{
    const Approval a(obj(R"({"id":"1a2b3c4d-x","ip":"203.0.113.9","path":"/admin/refund","detail":"Refund 900 EUR",
        "status":"pending","amount":900})"));
    EXPECT_EQ(json::serialize(approvalMessage(a, QStringLiteral("shop"))),
        json::serialize(obj(R"({"t":"alert","install":"shop","level":"approval","actor":"203.0.113.9",
        "ip":"203.0.113.9","detail":"Refund 900 EUR","path":"/admin/refund","enforced":true})")));
    EXPECT_EQ(json::serialize(approvalMessage(Approval(bj::object()), QString())),
        json::serialize(obj(R"({"t":"alert","install":"","level":"approval","actor":"","ip":"","detail":"",
        "path":"","enforced":true})")));
}

TEST(ThisDevice, NamesThisComputer)
{
    EXPECT_EQ(thisDevice, QString::fromUtf8("Cet ordinateur"));
}
