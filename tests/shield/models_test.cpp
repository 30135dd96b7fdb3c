#include "shield/models.h"

#include "platform/errors.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace ostrelin;
namespace bj = boost::json;

namespace {

bj::object obj(std::string_view text)
{
    return bj::parse(text).as_object();
}

bj::value val(std::string_view text)
{
    return bj::parse(text);
}

qint64 utcMs(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC).toMSecsSinceEpoch();
}

ShieldEvent event(std::string_view text)
{
    return ShieldEvent(obj(text));
}

/// Makes a record of the object and drops it.
template <typename Record> void made(const bj::object &o)
{
    (void)Record(o);
}

} // namespace

TEST(Conversions, IntTruncatesTowardZeroAndIgnoresOtherKinds)
{
    const struct
    {
        const char *json;
        qint64 expected;
    } cases[] = {
        { "3.9", 3 },
        { "-3.9", -3 },
        { "\"3\"", 0 },
        { "7", 7 },
        { "-7", -7 },
        { "true", 0 },
        { "null", 0 },
        { "[1]", 0 },
        { "1e300", std::numeric_limits<qint64>::max() },
        { "-1e300", std::numeric_limits<qint64>::min() },
        { "18446744073709551615", std::numeric_limits<qint64>::max() },
        // Beyond a double's range: infinities saturate, and a zero with a huge exponent (NaN once
        // decoded) reads as the default.
        { "1e400", std::numeric_limits<qint64>::max() },
        { "-1e400", std::numeric_limits<qint64>::min() },
        { "0e400", 0 },
        { "-0e506", 0 },
        { "9223372036854775807.0", std::numeric_limits<qint64>::max() },
        { "-9223372036854775808.0", std::numeric_limits<qint64>::min() },
    };
    for (const auto &c : cases)
        EXPECT_EQ(models::asInt(val(c.json)), c.expected) << c.json;
    EXPECT_EQ(Overview(obj(R"({"requests":0e506,"blocked":1e400,"actors":-1e999})")).requests(), 0);
    EXPECT_EQ(Overview(obj(R"({"blocked":1e400})")).blocked(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(models::asInt(nullptr), 0);
}

TEST(Conversions, RealReadsEveryNumberKind)
{
    EXPECT_DOUBLE_EQ(models::asReal(val("2.5")), 2.5);
    EXPECT_DOUBLE_EQ(models::asReal(val("-4")), -4.0);
    EXPECT_DOUBLE_EQ(models::asReal(val("18446744073709551615")), 18446744073709551615.0);
    EXPECT_DOUBLE_EQ(models::asReal(val("\"2.5\"")), 0.0);
    EXPECT_DOUBLE_EQ(models::asReal(nullptr), 0.0);
    for (const char *nonFinite : { "1e400", "-1e400", "0e400" })
        EXPECT_DOUBLE_EQ(models::asReal(val(nonFinite)), 0.0) << nonFinite;
}

TEST(Conversions, TimeParsesIsoInstantsIntoLocalTime)
{
    const qint64 nine = utcMs(2026, 3, 14, 9, 0, 0);
    const struct
    {
        const char *text;
        qint64 expected;
    } cases[] = {
        { "2026-03-14T09:00:00Z", nine },
        { "2026-03-14T09:00:00z", nine },
        { "2026-03-14T10:30:00+01:30", nine },
        { "2026-03-14T04:00:00-0500", nine },
        { "2026-03-14T11:00:00+02", nine },
        { "2026-03-14 09:00:00Z", nine },
        { "2026-03-14T09:00:00 Z", nine },
        { "20260314T090000Z", nine },
        { "2026-03-14T09:00Z", nine },
        { "2026-03-14T09:00:00.123456789Z", nine + 123 },
        { "2026-03-14T09:00:00,5Z", nine + 500 },
        { "0001-01-01T00:00:00Z", utcMs(1, 1, 1, 0, 0, 0) },
        { "2024-02-29T00:00:00Z", utcMs(2024, 2, 29, 0, 0, 0) },
    };
    for (const auto &c : cases) {
        const auto t = models::asTime(bj::value(bj::string(c.text)));
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->toMSecsSinceEpoch(), c.expected) << c.text;
        EXPECT_EQ(t->timeSpec(), Qt::LocalTime) << c.text;
    }
}

TEST(Conversions, TimeWithoutZoneIsLocalWallTime)
{
    const auto t = models::asTime(bj::value("2026-07-01T08:15:30"));
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, QDateTime(QDate(2026, 7, 1), QTime(8, 15, 30), Qt::LocalTime));
    const auto day = models::asTime(bj::value("2026-07-01"));
    ASSERT_TRUE(day);
    EXPECT_EQ(*day, QDateTime(QDate(2026, 7, 1), QTime(0, 0), Qt::LocalTime));
}

TEST(Conversions, TimeRejectsWhatIsNotAnIsoDateTime)
{
    for (const char *text : { "", "garbage", "2026-13-01T00:00:00Z", "2026-02-29T00:00:00Z", "2026-03-14T24:00:00Z",
             "2026-03-14T09:60:00Z", "2026-03-14T09:00:00Z ", "2026-03-14T09:00:00+25:00",
             "2026-03-14T09:", "2026-03-14T09:00:00.Z", "26-03-14", "2026-03-14X09:00:00" }) {
        EXPECT_FALSE(models::asTime(bj::value(bj::string(text)))) << text;
    }
    EXPECT_FALSE(models::asTime(val("1773478800")));
    EXPECT_FALSE(models::asTime(nullptr));
}

TEST(Conversions, TimeNotZeroDropsTheShieldsZeroTimeOnly)
{
    const struct
    {
        const char *text;
        bool present;
    } cases[] = {
        { "0001-01-01T00:00:00Z", false },
        { "0001-12-31T23:59:59.999Z", false },
        // Year 1 locally but year 2 in UTC, and the other way round.
        { "0001-12-31T23:00:00-02:00", true },
        { "0002-01-01T01:00:00+02:00", false },
        { "0002-01-01T00:00:00Z", true },
        { "2026-03-14T09:00:00Z", true },
    };
    for (const auto &c : cases) {
        const bj::value v = bj::string(c.text);
        ASSERT_TRUE(models::asTime(v)) << c.text;
        const auto tz = models::asTimeNotZero(v);
        EXPECT_EQ(bool(tz), c.present) << c.text;
        if (tz) {
            EXPECT_EQ(*tz, *models::asTime(v)) << c.text;
        }
    }
}

TEST(Conversions, CountsReadObjectElementsInOrder)
{
    const auto counts = models::asCounts(val(R"([{"value":"curl","count":12.7},3,{"count":2},{"value":"go"},"x"])"));
    EXPECT_EQ(counts, (QList<CountEntry> { { "curl", 12 }, { "", 2 }, { "go", 0 } }));
    EXPECT_TRUE(models::asCounts(val(R"({"value":"curl","count":1})")).isEmpty());
    EXPECT_TRUE(models::asCounts(nullptr).isEmpty());
    EXPECT_THROW((void)models::asCounts(val(R"([{"value":5,"count":1}])")), FormatError);
}

TEST(Conversions, DurationIsCompactFrench)
{
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        { "1h30m0s", "1 h 30 min" },
        { "24h0m0s", "24 h" },
        { "45s", "45s" },
        { "5m", "5 min" },
        { "90m", "90 min" },
        { "1h", "1 h" },
        { "0h30m", "30 min" },
        { "007h05m", "7 h 5 min" },
        { "0h0m0s", "0h0m0s" },
        { "", "" },
        { "1d", "1d" },
        { "1m1h", "1m1h" },
        { "h", "h" },
        { "1h 30m", "1h 30m" },
        { "99999999999999999999h", "99999999999999999999 h" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(models::duration(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(EventTitle, EveryKindAndAction)
{
    const struct
    {
        const char *json;
        const char *title;
    } cases[] = {
        { R"({"kind":"decision","action":"block","title":"Blocked"})", "Bloquée" },
        { R"({"kind":"decision","action":"challenge"})", "Mise au défi" },
        { R"({"kind":"decision","action":"throttle"})", "Ralentie" },
        { R"({"kind":"decision","action":"allow"})", "Retour à la normale" },
        { R"({"kind":"decision","action":"tarpit","title":"Tarpitted"})", "Tarpitted" },
        { R"({"kind":"ban","action":"allow","title":"Manual ban for 1h"})", "Débannie" },
        { R"({"kind":"ban","action":"block","title":"Manual ban of 1.2.3.4 for 1h30m0s"})",
            "Bannie à la main pour 1 h 30 min" },
        { R"({"kind":"ban","action":"block","title":"Auto ban for 24h0m0s"})", "Bannie pour 24 h" },
        { R"({"kind":"ban","action":"block","title":"Auto ban"})", "Bannie" },
        { R"({"kind":"ban","action":"block","title":"Auto ban for 45s"})", "Bannie pour 45s" },
        { R"({"kind":"ban","action":"block","title":"Manual ban"})", "Bannie à la main" },
        { R"({"kind":"ban","title":"Banned for 2h\n"})", "Bannie" },
        { R"({"kind":"ban","title":"Banned for  2h"})", "Bannie" },
        { R"({"kind":"ban","title":"Banned for"})", "Bannie" },
        { R"({"kind":"ban","title":"Banned before 2h"})", "Bannie" },
        { R"({"kind":"ban","title":"Banned for for5m"})", "Bannie pour for5m" },
        { R"({"kind":"ban","title":"Manually banned"})", "Bannie" },
        { R"({"kind":"signal","title":"","rule":"sqli-union"})", "signal · sqli-union" },
        { R"({"kind":"signal","title":"SQL injection","rule":"sqli-union"})", "SQL injection · sqli-union" },
        { R"({"kind":"signal","title":"SQL injection"})", "SQL injection" },
        { R"({"kind":"money"})", "money" },
        { R"({})", "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(eventTitle(event(c.json)), QString::fromUtf8(c.title)) << c.json;
}

TEST(ShieldEventRecord, StrongEvents)
{
    const struct
    {
        const char *json;
        bool strong;
    } cases[] = {
        { R"({"kind":"ban","action":"block"})", true },
        { R"({"kind":"ban","action":"allow"})", false },
        { R"({"kind":"signal","severity":"medium"})", true },
        { R"({"kind":"signal","severity":"high"})", true },
        { R"({"kind":"signal","severity":"critical"})", true },
        { R"({"kind":"signal","severity":"low"})", false },
        { R"({"kind":"signal","severity":"info"})", false },
        { R"({"kind":"decision","action":"block","severity":"critical"})", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(event(c.json).strong(), c.strong) << c.json;
}

TEST(ShieldEventRecord, TextsAreLenientOnlyAboutAbsence)
{
    const auto e = event(R"({"kind":"signal","title":null,"ip":"203.0.113.9","enforced":"true","rule":7})");
    EXPECT_EQ(e.kind(), "signal");
    EXPECT_EQ(e.ip(), "203.0.113.9");
    EXPECT_EQ(e.title(), "");
    EXPECT_EQ(e.path(), "");
    EXPECT_FALSE(e.enforced());
    EXPECT_FALSE(e.time());
    EXPECT_THROW((void)e.rule(), FormatError);
    EXPECT_TRUE(event(R"({"enforced":true})").enforced());
    const auto timed = event(R"({"time":"2026-03-14T09:00:00Z"})");
    ASSERT_TRUE(timed.time());
    EXPECT_EQ(timed.time()->toMSecsSinceEpoch(), utcMs(2026, 3, 14, 9, 0, 0));
}

TEST(ShieldEventRecord, FindsEachMemberByItsWholeKey)
{
    // Keys that share a field's length or its first eight bytes, escaped keys, repeated keys: each
    // accessor reads its own member and nothing else.
    const ShieldEvent e = event(R"({"engagemenT":"no","engagement":"Mission","engagementx":"no",)"
                                R"("severitx":"no","severity":"high","enforcex":true,"ip":"a","i\u0070":"b",)"
                                R"("kinds":"no","kin":"no","detail":"first","detail":"last","Path":"no",)"
                                R"("p\u0061th":"/escaped","country":"FR","actor":"ip:1","title":"T"})");
    EXPECT_EQ(e.engagement(), "Mission");
    EXPECT_EQ(e.severity(), "high");
    EXPECT_FALSE(e.enforced());
    EXPECT_EQ(e.ip(), "b");
    EXPECT_EQ(e.kind(), "");
    EXPECT_EQ(e.detail(), "last");
    EXPECT_EQ(e.path(), "/escaped");
    EXPECT_EQ(e.country(), "FR");
    EXPECT_EQ(e.actor(), "ip:1");
    EXPECT_EQ(e.title(), "T");
    EXPECT_EQ(e.text("engagementx"), "no");
    EXPECT_EQ(e.text("missing"), "");

    // A repeated key of the wrong kind counts as the last one, like any reader of the object.
    EXPECT_THROW((void)event(R"({"ip":"a","ip":5})").ip(), FormatError);
    EXPECT_EQ(event(R"({"ip":5,"ip":"a"})").ip(), "a");
    // An event with no members reads as empty everywhere.
    const ShieldEvent none;
    EXPECT_EQ(none.kind(), "");
    EXPECT_FALSE(none.enforced());
    EXPECT_FALSE(none.time());
    EXPECT_EQ(none.source(), "");
}

TEST(ShieldEventRecord, ShortTextsReadTheSameWhateverEventsCameBefore)
{
    // Short texts come back from one event to the next; whatever a reader keeps of earlier ones, each
    // event reads its own: prefixes of each other, texts at the very end of the event, exactly eight
    // bytes, non-ASCII and escaped ones, and many more distinct texts than any small table holds.
    struct Case
    {
        QString json; // as it stands between the quotes
        QString text;
    };
    QList<Case> cases { { "a", "a" }, { "ab", "ab" }, { "abc", "abc" }, { "abcdefgh", "abcdefgh" },
        { "abcdefg", "abcdefg" }, { "abcdefghi", "abcdefghi" }, { "", "" }, { "FR", "FR" },
        { QStringLiteral("été"), QStringLiteral("été") }, { R"(\u00e9t\u00e9)", QStringLiteral("été") },
        { R"(zz\n)", "zz\n" }, { "ban", "ban" } };
    for (int i = 0; i < 300; ++i)
        cases.append({ QStringLiteral("k%1").arg(i), QStringLiteral("k%1").arg(i) });
    for (int round = 0; round < 2; ++round) {
        for (const Case &c : cases) {
            const std::string json
                = QStringLiteral(R"({"kind":"%1","country":"%1","path":"/p","method":"%1"})").arg(c.json).toStdString();
            const ShieldEvent e = event(json);
            EXPECT_EQ(e.kind(), c.text) << json;
            EXPECT_EQ(e.method(), c.text) << json;
            EXPECT_EQ(e.path(), "/p");
            EXPECT_EQ(event(QStringLiteral(R"({"kind":"%1"})").arg(c.json).toStdString()).kind(), c.text) << json;
        }
    }
}

TEST(OverviewRecord, CountsTextsAndNetwork)
{
    const Overview o(obj(R"({"requests":1200,"blocked":3.7,"rate_limited":4,"bans_active":"2","mode":"enforce",
        "network":{"latest":"2.4.0","update_available":true}})"));
    EXPECT_EQ(o.requests(), 1200);
    EXPECT_EQ(o.blocked(), 3);
    EXPECT_EQ(o.rateLimited(), 4);
    EXPECT_EQ(o.bansActive(), 0);
    EXPECT_EQ(o.mode(), "enforce");
    EXPECT_EQ(o.latest(), "2.4.0");
    EXPECT_TRUE(o.updateAvailable());
    EXPECT_EQ(o.network().size(), 2u);

    const Overview bare(obj("{}"));
    EXPECT_TRUE(bare.network().empty());
    EXPECT_EQ(bare.latest(), "");
    EXPECT_FALSE(bare.updateAvailable());

    EXPECT_THROW((void)Overview(obj(R"({"network":"up"})")), FormatError);
}

// A record refuses a member of the wrong kind when it is made from the answer, so that nothing that reads a
// record that exists (a screen's property among them) can fail; counts and flags of any kind stay lenient.
TEST(RecordKinds, AMistypedMemberIsRefusedWhenTheRecordIsMade)
{
    const struct
    {
        std::string_view record;
        void (*make)(const bj::object &);
        std::vector<std::string_view> texts;
    } records[] = {
        { "Overview", made<Overview>, { "mode", "uptime", "version" } },
        { "GeoData", made<GeoData>, { "release" } },
        { "CountryCount", made<CountryCount>, { "country" } },
        { "Approval", made<Approval>, { "id", "ip", "path", "status", "detail", "decided_by", "method", "user" } },
        { "IssuerHealth", made<IssuerHealth>, { "reason", "reason_key" } },
        { "InternalNet", made<InternalNet>, { "id", "name", "on_deviation" } },
        { "Ban", made<Ban>, { "actor", "country", "reason" } },
        { "Actor", made<Actor>, { "actor", "country", "banned_for", "level" } },
    };
    for (const auto &r : records) {
        for (const std::string_view key : r.texts) {
            SCOPED_TRACE(std::string(r.record) + "." + std::string(key));
            for (const char *wrong : { "5", "true", "[]", "{}" })
                EXPECT_THROW(r.make(bj::object { { key, val(wrong) } }), FormatError) << wrong;
            EXPECT_NO_THROW(r.make(bj::object { { key, nullptr } }));
            EXPECT_NO_THROW(r.make(bj::object { { key, "x" } }));
        }
    }
    for (const char *wrong : {
             R"({"network":5})",
             R"({"network":{"latest":7}})",
         })
        EXPECT_THROW((void)Overview(obj(wrong)), FormatError) << wrong;
    for (const char *wrong : {
             R"({"countries":{"FR":1}})",
             R"({"countries":[1]})",
             R"({"countries":[{"country":250}]})",
         })
        EXPECT_THROW((void)GeoData(obj(wrong)), FormatError) << wrong;
    for (const char *wrong : {
             R"({"ua_families":[{"value":5,"count":1}]})",
             R"({"path_prefixes":[{"value":{},"count":1}]})",
         })
        EXPECT_THROW((void)InternalNet(obj(wrong)), FormatError) << wrong;
    const Overview lenient(obj(R"({"requests":"many","blocked":null,"network":{"update_available":"yes"}})"));
    EXPECT_EQ(lenient.requests(), 0);
    EXPECT_EQ(lenient.blocked(), 0);
    EXPECT_FALSE(lenient.updateAvailable());
}

TEST(RecordKinds, SumsOfCountsHoldAtTheLimits)
{
    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    EXPECT_EQ(CountryCount(obj(R"({"signals":9223372036854775807,"bans":1})")).total(), max);
    EXPECT_EQ(CountryCount(obj(R"({"signals":1e300,"bans":1e300})")).total(), max);
    EXPECT_EQ(CountryCount(obj(R"({"signals":-9223372036854775808,"bans":-1})")).total(), min);
    EXPECT_EQ(CountryCount(obj(R"({"signals":3,"bans":4})")).total(), 7);
    EXPECT_EQ(json::addCounts(max, max), max);
    EXPECT_EQ(json::addCounts(min, min), min);
    EXPECT_EQ(json::addCounts(max, min), -1);
}

TEST(GeoRecord, CountriesInOrderWithTotals)
{
    const GeoData g(obj(R"({"enabled":true,"release":"2026-03","countries":[
        {"country":"FR","signals":4,"bans":2,"actors":3},{"country":"SN","signals":1}]})"));
    EXPECT_TRUE(g.enabled());
    EXPECT_EQ(g.release(), "2026-03");
    const auto cs = g.countries();
    ASSERT_EQ(cs.size(), 2);
    EXPECT_EQ(cs[0].country(), "FR");
    EXPECT_EQ(cs[0].total(), 6);
    EXPECT_EQ(cs[0].actors(), 3);
    EXPECT_EQ(cs[1].country(), "SN");
    EXPECT_EQ(cs[1].total(), 1);

    EXPECT_TRUE(GeoData(obj("{}")).countries().isEmpty());
    EXPECT_THROW((void)GeoData(obj(R"({"countries":{"FR":1}})")).countries(), FormatError);
    EXPECT_THROW((void)GeoData(obj(R"({"countries":[{"country":"FR"},1]})")).countries(), FormatError);
}

TEST(ApprovalsRecord, ItemsSkipNonObjectsAndPendingKeepsOrder)
{
    const Approvals a(obj(R"({"enabled":true,"items":[
        {"id":"a1","status":"pending","amount":1250.5,"expires":"2026-03-14T09:10:00Z","created":"0001-01-01T00:00:00Z"},
        42,
        {"id":"a2","status":"approved","decided_by":"dashboard","result_status":201},
        {"id":"a3","status":"pending"}]})"));
    EXPECT_TRUE(a.enabled());
    const auto items = a.items();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].id(), "a1");
    EXPECT_DOUBLE_EQ(items[0].amount(), 1250.5);
    EXPECT_TRUE(items[0].expires());
    EXPECT_FALSE(items[0].created());
    EXPECT_EQ(items[1].decidedBy(), "dashboard");
    EXPECT_EQ(items[1].result(), 201);
    EXPECT_FALSE(items[1].pending());
    const auto pending = a.pending();
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending[0].id(), "a1");
    EXPECT_EQ(pending[1].id(), "a3");
    EXPECT_EQ(a.pendingCount(), 2);
    EXPECT_EQ(Approvals(obj("{}")).pendingCount(), 0);
    EXPECT_TRUE(a.readable());
    EXPECT_TRUE(Approvals(obj("{}")).items().isEmpty());
    EXPECT_TRUE(Approvals(obj(R"({"items":null})")).readable());
}

// A list of money operations that cannot be read whole is said to be unreadable, never read as empty.
TEST(ApprovalsRecord, AListThatCannotBeReadSaysSo)
{
    for (const char *wrong : {
             R"({"enabled":true,"items":{}})",
             R"({"enabled":true,"items":"none"})",
             R"({"enabled":true,"items":[{"id":"a1","status":"pending"},{"id":"a2","status":7}]})",
             R"({"enabled":true,"items":[{"id":["a1"],"status":"pending"}]})",
         }) {
        SCOPED_TRACE(wrong);
        const Approvals a(obj(wrong));
        EXPECT_TRUE(a.enabled());
        EXPECT_FALSE(a.readable());
        EXPECT_FALSE(a.problem().isEmpty());
        EXPECT_THROW((void)a.items(), FormatError);
        EXPECT_THROW((void)a.pending(), FormatError);
        EXPECT_THROW((void)a.pendingCount(), FormatError);
    }
}

TEST(OtherRecords, PlainWrappersReadTheirKeys)
{
    const InternalNet n(obj(R"({"id":"n/1","name":"Agences","cidrs":["10.0.0.0/8",5,"192.168.0.0/16"],
        "learning":true,"learn_until":"0001-01-01T00:00:00Z","on_deviation":"block","requests":99,
        "ua_families":[{"value":"Chrome","count":5}],"path_prefixes":"x"})"));
    EXPECT_EQ(n.id(), "n/1");
    EXPECT_EQ(n.cidrs(), (QStringList { "10.0.0.0/8", "192.168.0.0/16" }));
    EXPECT_TRUE(n.learning());
    EXPECT_FALSE(n.learnUntil());
    EXPECT_EQ(n.onDeviation(), "block");
    EXPECT_EQ(n.uaFamilies(), (QList<CountEntry> { { "Chrome", 5 } }));
    EXPECT_TRUE(n.pathPrefixes().isEmpty());

    const IssuerHealth i(obj(R"({"checks":10,"failed":2,"users":7,"last_push":"0001-01-01T00:00:00Z",
        "reason_key":"silent","enforcing":false,"enabled":true,"extra":{"kept":1}})"));
    EXPECT_EQ(i.checks(), 10);
    EXPECT_EQ(i.failed(), 2);
    EXPECT_FALSE(i.lastPush());
    EXPECT_EQ(i.reasonKey(), "silent");
    EXPECT_TRUE(i.enabled());
    EXPECT_TRUE(i.json().contains("extra"));

    const Ban b(obj(R"({"actor":"ip:1.2.3.4","manual":true,"until":"2026-03-14T10:00:00Z"})"));
    EXPECT_EQ(b.actor(), "ip:1.2.3.4");
    EXPECT_TRUE(b.manual());
    ASSERT_TRUE(b.until());

    const Actor a(obj(R"({"actor":"ip:5.6.7.8","requests":12,"banned_for":"24h","score":0.75,
        "last_seen":"2026-03-14T08:59:00Z"})"));
    EXPECT_EQ(a.bannedFor(), "24h");
    EXPECT_DOUBLE_EQ(a.score(), 0.75);
    EXPECT_EQ(a.requests(), 12);
    ASSERT_TRUE(a.lastSeen());
}

TEST(PrefsRecord, WrittenInItsOrderWithoutEmptyQuietHours)
{
    Prefs p;
    p.block = true;
    p.money = true;
    p.utc_offset_minutes = 60;
    EXPECT_EQ(json::serialize(p.toJson()),
        R"({"throttle":false,"challenge":false,"block":true,"ban":false,"money":true,"utc_offset_minutes":60})");
    p.quiet_from = "22:00";
    p.quiet_to = "07:30";
    EXPECT_EQ(json::serialize(p.toJson()),
        R"({"throttle":false,"challenge":false,"block":true,"ban":false,"money":true,)"
        R"("quiet_from":"22:00","quiet_to":"07:30","utc_offset_minutes":60})");
    EXPECT_EQ(Prefs::fromJson(p.toJson()), p);
}

TEST(PrefsRecord, ReadLeniently)
{
    const Prefs p
        = Prefs::fromJson(obj(R"({"throttle":"true","challenge":1,"block":true,"utc_offset_minutes":-90.5})"));
    EXPECT_FALSE(p.throttle);
    EXPECT_FALSE(p.challenge);
    EXPECT_TRUE(p.block);
    EXPECT_FALSE(p.ban);
    EXPECT_EQ(p.quiet_from, "");
    EXPECT_EQ(p.utc_offset_minutes, -90);
    EXPECT_THROW((void)Prefs::fromJson(obj(R"({"quiet_from":2200})")), FormatError);
}
