#include "cloud/cloud_models.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace ostrelin;
using namespace ostrelin::cloud;
namespace bj = ostrelin::json::bj;

namespace {

bj::object obj(const char *text)
{
    auto v = json::parse(std::string_view(text));
    if (!v || !v->is_object())
        throw std::logic_error(std::string("bad fixture: ") + text);
    return v->get_object();
}

/// The member "v" of a one-member object, so a case can also leave it out ("{}").
struct Member
{
    explicit Member(const char *text)
        : o(obj(text))
    { }
    Value v() const { return member(o, "v"); }
    bj::object o;
};

constexpr qint64 Max = std::numeric_limits<qint64>::max();
constexpr qint64 Min = std::numeric_limits<qint64>::min();

/// The project object of `text`, with the id every project must have when it carries none.
bj::object withId(const char *text)
{
    bj::object o = obj(text);
    if (!o.contains("id"))
        o["id"] = "p";
    return o;
}

} // namespace

// ---- reading functions ----

TEST(CloudRead, IntegersTruncateTowardZeroAndSaturate)
{
    const std::pair<const char *, qint64> cases[] = {
        { R"({"v":7})", 7 },
        { R"({"v":12.9})", 12 },
        { R"({"v":-3.5})", -3 },
        { R"({"v":-0.2})", 0 },
        { R"({"v":"7"})", 0 },
        { R"({"v":true})", 0 },
        { R"({"v":null})", 0 },
        { R"({"v":[1]})", 0 },
        { "{}", 0 },
        { R"({"v":1e300})", Max },
        { R"({"v":-1e300})", Min },
        { R"({"v":18446744073709551615})", Max },
        { R"({"v":1e400})", Max },
        { R"({"v":-1e400})", Min },
        { R"({"v":0e506})", 0 },
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(_i(Member(text).v()), expected) << text;
}

TEST(CloudRead, OptionalIntegersObjectsListsAndTimes)
{
    EXPECT_EQ(_n(Member(R"({"v":5})").v()), 5);
    EXPECT_EQ(_n(Member(R"({"v":2.7})").v()), 2);
    EXPECT_EQ(_n(Member(R"({"v":"5"})").v()), std::nullopt);
    EXPECT_EQ(_n(Member(R"({"v":null})").v()), std::nullopt);
    EXPECT_EQ(_n(Member("{}").v()), std::nullopt);

    EXPECT_EQ(_m(Member(R"({"v":{"a":1}})").v()), obj(R"({"a":1})"));
    EXPECT_FALSE(_m(Member(R"({"v":[{"a":1}]})").v()).has_value());

    const auto maps = _maps(Member(R"({"v":[1,{"a":1},"x",null,{"b":2}]})").v());
    ASSERT_EQ(maps.size(), 2);
    EXPECT_EQ(maps[0], obj(R"({"a":1})"));
    EXPECT_EQ(maps[1], obj(R"({"b":2})"));
    EXPECT_TRUE(_maps(Member(R"({"v":{"a":1}})").v()).isEmpty());

    EXPECT_EQ(_ints(Member(R"({"v":[1,"x",2.9,null,-4]})").v()), (QList<qint64> { 1, 0, 2, 0, -4 }));
    EXPECT_TRUE(_ints(Member(R"({"v":"1,2"})").v()).isEmpty());
    EXPECT_TRUE(_ints(Member("{}").v()).isEmpty());
}

TEST(CloudRead, TimesArePositiveWholeSecondsInLocalTime)
{
    const auto t = _time(Member(R"({"v":1700000000.9})").v());
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(t->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(_time(Member(R"({"v":1700000000})").v()), t);
    for (const char *none : { R"({"v":0})", R"({"v":-5})", R"({"v":-0.5})", R"({"v":"1700000000"})", R"({"v":null})",
             "{}", R"({"v":1e300})" })
        EXPECT_FALSE(_time(Member(none).v()).has_value()) << none;
}

TEST(CloudRead, StrictAndLenientText)
{
    const bj::object o = obj(R"({"s":"x","e":"","n":null,"i":5,"a":[],"b":true})");
    EXPECT_EQ(strictText(o, "s", "d"), "x");
    EXPECT_EQ(strictText(o, "e", "d"), "");
    EXPECT_EQ(strictText(o, "n", "d"), "d");
    EXPECT_EQ(strictText(o, "missing", "d"), "d");
    for (const char *key : { "i", "a", "b" })
        EXPECT_THROW((void)strictText(o, key, "d"), FormatError) << key;
    for (const char *key : { "n", "missing", "i", "a", "b" })
        EXPECT_EQ(text(o, key, "d"), "d") << key;
    EXPECT_EQ(text(o, "s", "d"), "x");
    EXPECT_TRUE(truth(o, "b"));
    EXPECT_FALSE(truth(o, "s"));
    EXPECT_FALSE(truth(o, "i"));
}

// ---- CloudProject ----

TEST(CloudProject, DefaultsOfAnEmptyProject)
{
    const CloudProject p(obj(R"({"id":"p1"})"));
    EXPECT_EQ(p.id(), "p1");
    EXPECT_EQ(p.appUrl(), "");
    EXPECT_EQ(p.host(), "");
    EXPECT_EQ(p.mode(), "monitor");
    EXPECT_FALSE(p.isProtected());
    EXPECT_EQ(p.requests(), 0);
    EXPECT_EQ(p.blocked(), 0);
    EXPECT_EQ(p.quota(), 0);
    EXPECT_FALSE(p.overQuota());
    EXPECT_FALSE(p.nearQuota());
    EXPECT_FALSE(p.alerts());
    EXPECT_EQ(p.origin(), "supabase");
    EXPECT_EQ(p.upstream(), "");
    EXPECT_TRUE(p.noSupabase());
    EXPECT_TRUE(p.originOk());
    EXPECT_EQ(p.scan().state(), "");
    EXPECT_EQ(p.scan().critical(), 0);
    EXPECT_TRUE(p.findings().isEmpty());
    for (const auto &read : { &CloudProject::domain, &CloudProject::domainState, &CloudProject::domainNote,
             &CloudProject::abuseContact, &CloudProject::siteUrl, &CloudProject::proofTxt, &CloudProject::proofValue,
             &CloudProject::proofUrl, &CloudProject::edgeUrl, &CloudProject::cname })
        EXPECT_EQ((p.*read)(), "");
}

TEST(CloudProject, ReadsEveryMember)
{
    const CloudProject p(obj(R"({"id":"p1","app_url":"https://shop.example/app","mode":"enforce","protected":true,
        "usage":{"requests":1200.7,"blocked":34},"quota":100000,"over_quota":true,"near_quota":true,"alerts":true,
        "origin":"api","upstream":"https://api.shop.example","domain":"shop.example","domain_state":"blocked",
        "domain_note":"Domaine refusé","origin_ok":false,"abuse_contact":"abuse@shop.example",
        "site_url":"https://shop.example","proof_txt":"_skerra.shop.example","proof_value":"sk-proof-1",
        "proof_url":"https://shop.example/.well-known/skerra.txt","edge_url":"https://edge.skerra.example/p1",
        "cname":"p1.edge.skerra.example",
        "scan":{"state":"done","verdict":"à corriger","error":"","counts":{"critical":1,"high":2,"medium":3}},
        "report":{"findings":[{"severity":"élevé","title":"Clé exposée","detail":"d","fix":"f"}]}})"));
    EXPECT_EQ(p.host(), "shop.example/app");
    EXPECT_EQ(p.mode(), "enforce");
    EXPECT_TRUE(p.isProtected());
    EXPECT_EQ(p.requests(), 1200);
    EXPECT_EQ(p.blocked(), 34);
    EXPECT_EQ(p.quota(), 100000);
    EXPECT_TRUE(p.overQuota() && p.nearQuota() && p.alerts());
    EXPECT_EQ(p.origin(), "api");
    EXPECT_EQ(p.upstream(), "https://api.shop.example");
    EXPECT_FALSE(p.noSupabase());
    EXPECT_EQ(p.domain(), "shop.example");
    EXPECT_EQ(p.domainState(), "blocked");
    EXPECT_EQ(p.domainNote(), QStringLiteral("Domaine refusé"));
    EXPECT_FALSE(p.originOk());
    EXPECT_EQ(p.abuseContact(), "abuse@shop.example");
    EXPECT_EQ(p.siteUrl(), "https://shop.example");
    EXPECT_EQ(p.proofTxt(), "_skerra.shop.example");
    EXPECT_EQ(p.proofValue(), "sk-proof-1");
    EXPECT_EQ(p.proofUrl(), "https://shop.example/.well-known/skerra.txt");
    EXPECT_EQ(p.edgeUrl(), "https://edge.skerra.example/p1");
    EXPECT_EQ(p.cname(), "p1.edge.skerra.example");
    const CloudScan s = p.scan();
    EXPECT_EQ(s.state(), "done");
    EXPECT_EQ(s.verdict(), QStringLiteral("à corriger"));
    EXPECT_EQ(s.critical(), 1);
    EXPECT_EQ(s.high(), 2);
    EXPECT_EQ(s.medium(), 3);
    const auto f = p.findings();
    ASSERT_EQ(f.size(), 1);
    EXPECT_EQ(f[0].severity(), QStringLiteral("élevé"));
    EXPECT_EQ(f[0].title(), QStringLiteral("Clé exposée"));
    EXPECT_EQ(f[0].detail(), "d");
    EXPECT_EQ(f[0].fix(), "f");
}

TEST(CloudProject, HostDropsOnlyALowerCaseHttpSchemeAtTheStart)
{
    const std::pair<const char *, const char *> cases[] = {
        { "https://shop.example/app?x=1", "shop.example/app?x=1" },
        { "http://shop.example", "shop.example" },
        { "HTTPS://SHOP.EXAMPLE", "HTTPS://SHOP.EXAMPLE" },
        { "Https://shop.example", "Https://shop.example" },
        { "ftp://shop.example", "ftp://shop.example" },
        { "www.https://shop.example", "www.https://shop.example" },
        { "https://", "" },
        { "shop.example", "shop.example" },
    };
    for (const auto &[url, host] : cases) {
        bj::object o { { "id", "p" }, { "app_url", url } };
        EXPECT_EQ(CloudProject(o).host(), QString::fromUtf8(host)) << url;
    }
}

TEST(CloudProject, StrictMembersFailOnAWrongKindAndPassOnNull)
{
    using Read = std::function<void(const CloudProject &)>;
    const std::pair<const char *, Read> members[] = {
        { "app_url", [](const CloudProject &p) { (void)p.appUrl(); } },
        { "mode", [](const CloudProject &p) { (void)p.mode(); } },
        { "origin", [](const CloudProject &p) { (void)p.origin(); } },
        { "upstream", [](const CloudProject &p) { (void)p.upstream(); } },
        { "domain", [](const CloudProject &p) { (void)p.domain(); } },
        { "domain_state", [](const CloudProject &p) { (void)p.domainState(); } },
        { "domain_note", [](const CloudProject &p) { (void)p.domainNote(); } },
        { "abuse_contact", [](const CloudProject &p) { (void)p.abuseContact(); } },
        { "site_url", [](const CloudProject &p) { (void)p.siteUrl(); } },
        { "proof_txt", [](const CloudProject &p) { (void)p.proofTxt(); } },
        { "proof_value", [](const CloudProject &p) { (void)p.proofValue(); } },
        { "proof_url", [](const CloudProject &p) { (void)p.proofUrl(); } },
        { "edge_url", [](const CloudProject &p) { (void)p.edgeUrl(); } },
        { "cname", [](const CloudProject &p) { (void)p.cname(); } },
        { "usage", [](const CloudProject &p) { (void)p.requests(); } },
        { "scan", [](const CloudProject &p) { (void)p.scan(); } },
    };
    // The project refuses the member when it is made; once made, it reads without failing.
    for (const auto &[key, read] : members) {
        SCOPED_TRACE(key);
        bj::object wrong { { "id", "p" }, { key, 3 } };
        EXPECT_THROW((void)CloudProject(wrong), FormatError);
        bj::object null { { "id", "p" }, { key, nullptr } };
        EXPECT_NO_THROW(read(CloudProject(null)));
    }
    EXPECT_EQ(CloudProject(obj(R"({"id":"p","mode":null})")).mode(), "monitor");
    EXPECT_EQ(CloudProject(obj(R"({"id":"p","origin":null})")).origin(), "supabase");
    EXPECT_THROW((void)CloudProject(obj(R"({"id":"p","scan":{"state":1}})")), FormatError);
    EXPECT_THROW((void)CloudProject(obj(R"({"id":"p","scan":{"verdict":["danger"]}})")), FormatError);

    for (const char *bad : { "{}", R"({"id":null})", R"({"id":5})" })
        EXPECT_THROW((void)CloudProject(obj(bad)), FormatError) << bad;
}

TEST(CloudProject, TruthsOriginOkAndFindings)
{
    EXPECT_FALSE(CloudProject(withId(R"({"protected":"true","alerts":1})")).isProtected());
    EXPECT_FALSE(CloudProject(withId(R"({"alerts":1})")).alerts());
    const std::pair<const char *, bool> originOk[] = {
        { "{}", true },
        { R"({"origin_ok":null})", true },
        { R"({"origin_ok":true})", true },
        { R"({"origin_ok":0})", true },
        { R"({"origin_ok":"false"})", true },
        { R"({"origin_ok":false})", false },
    };
    for (const auto &[text, expected] : originOk)
        EXPECT_EQ(CloudProject(withId(text)).originOk(), expected) << text;

    const std::pair<const char *, int> findings[] = {
        { R"({"report":"x"})", 0 },
        { R"({"report":{}})", 0 },
        { R"({"report":{"findings":null}})", 0 },
        { R"({"report":{"findings":[{"title":"a"},{"title":"b"}]}})", 2 },
    };
    for (const auto &[text, count] : findings)
        EXPECT_EQ(CloudProject(withId(text)).findings().size(), count) << text;
    for (const char *bad : { R"({"report":{"findings":[{"title":"a"},1]}})", R"({"report":{"findings":"a"}})",
             R"({"report":{"findings":[{"fix":false}]}})" })
        EXPECT_THROW((void)CloudProject(withId(bad)), FormatError) << bad;
    EXPECT_TRUE(CloudProject(withId(R"({"upstream":null,"origin":"supabase"})")).noSupabase());
    EXPECT_FALSE(CloudProject(withId(R"({"origin":"site"})")).noSupabase());
}

// ---- CloudOverview ----

TEST(CloudOverview, WithoutTotalsCountsAreZeroAndPreviousIsAbsent)
{
    for (const char *text : { "{}", R"({"totals":[1]})", R"({"totals":null})" }) {
        const CloudOverview o(obj(text));
        EXPECT_FALSE(o.hasTotals()) << text;
        EXPECT_EQ(o.requests(), 0);
        EXPECT_EQ(o.blocked(), 0);
        EXPECT_EQ(o.attempts(), 0);
        EXPECT_EQ(o.previous(), std::nullopt);
        EXPECT_TRUE(o.apps().isEmpty());
    }
    const CloudOverview o(
        obj(R"({"totals":{"requests_30d":5000,"blocked_30d":40,"attempts_30d":41.5,"attempts_prev_30d":30}})"));
    EXPECT_TRUE(o.hasTotals());
    EXPECT_EQ(o.requests(), 5000);
    EXPECT_EQ(o.blocked(), 40);
    EXPECT_EQ(o.attempts(), 41);
    EXPECT_EQ(o.previous(), 30);
    EXPECT_EQ(CloudOverview(obj(R"({"totals":{"attempts_prev_30d":"30"}})")).previous(), std::nullopt);
}

TEST(CloudOverview, AppsNeedANonEmptyTextId)
{
    const CloudOverview o(obj(R"({"apps":[{"id":"a","attempts_30d":3,"attempts_prev_30d":1,"health":"ok",
        "spark":[1,2,"x"],"quota":9,"quota_date":"2026-04-02"},{"id":""},{"id":5},{"attempts_30d":2},"b",
        {"id":"c","health":3,"quota_date":7,"attempts_prev_30d":null}]})"));
    const auto apps = o.apps();
    ASSERT_EQ(apps.size(), 2);
    EXPECT_EQ(apps[0].id(), "a");
    EXPECT_EQ(apps[0].attempts(), 3);
    EXPECT_EQ(apps[0].previous(), 1);
    EXPECT_EQ(apps[0].health(), "ok");
    EXPECT_EQ(apps[0].spark(), (QList<qint64> { 1, 2, 0 }));
    EXPECT_EQ(apps[0].quota(), 9);
    EXPECT_EQ(apps[0].quotaDate(), QStringLiteral("2026-04-02"));
    EXPECT_EQ(apps[1].id(), "c");
    EXPECT_EQ(apps[1].health(), "");
    EXPECT_EQ(apps[1].quotaDate(), std::nullopt);
    EXPECT_EQ(apps[1].previous(), std::nullopt);
    EXPECT_EQ(OverviewApp(obj(R"({"quota_date":""})")).quotaDate(), QString(""));
}

// ---- Activity ----

TEST(Activity, HoursNeedExactlyTwentyFourEntries)
{
    auto hours = [](int n, const char *filler) {
        std::string s = R"({"hours":[)";
        for (int i = 0; i < n; ++i)
            s += (i ? "," : "") + std::string(i == 3 ? filler : std::to_string(i));
        s += "]}";
        return Activity(obj(s.c_str())).hours();
    };
    EXPECT_TRUE(hours(23, "3").isEmpty());
    EXPECT_TRUE(hours(25, "3").isEmpty());
    const auto h = hours(24, "\"x\"");
    ASSERT_EQ(h.size(), 24);
    EXPECT_EQ(h[3], 0);
    EXPECT_EQ(h[23], 23);
    EXPECT_TRUE(Activity(obj(R"({"hours":"0,1"})")).hours().isEmpty());
}

TEST(Activity, ListsAndTheirFilters)
{
    const Activity a(obj(R"({"days":[{"attempts":3},{"attempts":"x"},{}],"total_30d":9,"previous_30d":4,
        "traffic":[{"requests":10,"blocked":2,"errors":1},7],
        "families":[{"code":"sqli","fr":"Injection SQL","count":4},{"code":"xss","count":0},{"code":"lfi","count":"3"}],
        "top_paths":[{"path":"/login","attempts":8},{"path":"","attempts":3},{"path":4,"attempts":2},"/x"],
        "top_ips":[{"ip":"203.0.113.9","country":"FR","attempts":12,"last":1700000000,"outcome":"blocked"},
                   {"ip":""},{"country":"DE"}],
        "countries":[{"country":"FR","attempts":5},{"country":null,"attempts":1}],
        "incidents":[{"time":1700000000,"ip":"203.0.113.9","country":"FR","path":"/login","outcome":"blocked",
                      "attempts":3,"text_fr":"Tentative d’injection"},{}]})"));
    EXPECT_EQ(a.days(), (QList<qint64> { 3, 0, 0 }));
    EXPECT_EQ(a.total(), 9);
    EXPECT_EQ(a.previous(), 4);
    ASSERT_EQ(a.traffic().size(), 1);
    EXPECT_EQ(a.traffic()[0].requests(), 10);
    EXPECT_EQ(a.traffic()[0].blocked(), 2);
    EXPECT_EQ(a.traffic()[0].errors(), 1);
    const auto fam = a.families();
    ASSERT_EQ(fam.size(), 1);
    EXPECT_EQ(fam[0].code(), "sqli");
    EXPECT_EQ(fam[0].fr(), "Injection SQL");
    EXPECT_EQ(fam[0].count(), 4);
    EXPECT_EQ(a.topPaths(), (QList<std::pair<QString, qint64>> { { "/login", 8 } }));
    const auto ips = a.topIps();
    ASSERT_EQ(ips.size(), 1);
    EXPECT_EQ(ips[0].ip(), "203.0.113.9");
    EXPECT_EQ(ips[0].country(), "FR");
    EXPECT_EQ(ips[0].attempts(), 12);
    EXPECT_EQ(ips[0].last()->toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(ips[0].outcome(), "blocked");
    EXPECT_EQ(a.countries(), (QList<std::pair<QString, qint64>> { { "FR", 5 }, { "", 1 } }));
    const auto inc = a.incidents();
    ASSERT_EQ(inc.size(), 2);
    EXPECT_EQ(inc[0].time().toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(inc[0].time().timeSpec(), Qt::LocalTime);
    EXPECT_EQ(inc[0].ip(), "203.0.113.9");
    EXPECT_EQ(inc[0].country(), "FR");
    EXPECT_EQ(inc[0].path(), "/login");
    EXPECT_EQ(inc[0].outcome(), "blocked");
    EXPECT_EQ(inc[0].attempts(), 3);
    EXPECT_EQ(inc[0].text(), QStringLiteral("Tentative d’injection"));
    EXPECT_EQ(inc[1].time().toSecsSinceEpoch(), 0); // an absent time is the epoch itself
    EXPECT_EQ(inc[1].text(), "");

    const Activity empty(obj("{}"));
    EXPECT_TRUE(empty.days().isEmpty());
    EXPECT_EQ(empty.previous(), std::nullopt);
    EXPECT_TRUE(empty.countries().isEmpty());
    EXPECT_TRUE(empty.incidents().isEmpty());
    EXPECT_FALSE(empty.quota().has_value());
    EXPECT_FALSE(empty.health().has_value());
}

TEST(Activity, ElementsThatMustBeObjectsAreRefusedWhenTheActivityIsMade)
{
    for (const char *text : {
             R"({"days":[{"attempts":1},2]})",
             R"({"days":"x"})",
             R"({"countries":["FR"]})",
             R"({"countries":[{"country":33}]})",
             R"({"incidents":[null]})",
             R"({"incidents":[{"ip":1}]})",
             R"({"incidents":[{"text_fr":true}]})",
         })
        EXPECT_THROW((void)Activity(obj(text)), FormatError) << text;
    // The lenient lists never fail.
    EXPECT_NO_THROW((void)Activity(obj(R"({"traffic":"x","families":[1],"top_paths":{},"top_ips":[null]})")).topIps());
}

TEST(Activity, QuotaForecastNeedsAQuotaOfAtLeastOne)
{
    const std::pair<const char *, bool> cases[] = {
        { R"({"quota":{"quota":0,"date":"2026-04-02"}})", false },
        { R"({"quota":{"date":"2026-04-02"}})", false },
        { R"({"quota":{"quota":0.9}})", false },
        { R"({"quota":5})", false },
        { R"({"quota":{"quota":1}})", true },
    };
    for (const auto &[text, present] : cases)
        EXPECT_EQ(Activity(obj(text)).quota().has_value(), present) << text;
    const auto q = Activity(obj(R"({"quota":{"quota":50000,"date":"2026-04-02"}})")).quota();
    EXPECT_EQ(q->quota(), 50000);
    EXPECT_EQ(q->date(), "2026-04-02");
    EXPECT_EQ(Activity(obj(R"({"quota":{"quota":2,"date":3}})")).quota()->date(), "");
}

TEST(CloudHealth, CodeFollowsDownThenIdleThenErrors)
{
    struct Case
    {
        const char *text;
        const char *code;
    };
    const Case cases[] = {
        { R"({"upstream_down":true,"loaded":false})", "down" },
        { R"({"upstream_down":true,"loaded":true,"errors_1h":0})", "down" },
        { R"({"loaded":false,"errors_1h":9})", "idle" },
        { "{}", "idle" },
        { R"({"loaded":true,"errors_1h":0})", "ok" },
        { R"({"loaded":true,"errors_1h":0.5})", "ok" },
        { R"({"loaded":true,"errors_1h":1})", "errors" },
        { R"({"loaded":"yes","errors_1h":1})", "idle" },
    };
    for (const Case &c : cases) {
        const auto h = Activity(bj::object { { "health", obj(c.text) } }).health();
        ASSERT_TRUE(h.has_value());
        EXPECT_EQ(h->code(), QString::fromLatin1(c.code)) << c.text;
    }
    const CloudHealth h(obj(R"({"loaded":true,"upstream_down":false,"errors_1h":3,"p50_ms":120,"p95_ms":900.9})"));
    EXPECT_TRUE(h.loaded());
    EXPECT_FALSE(h.upstreamDown());
    EXPECT_EQ(h.errors1h(), 3);
    EXPECT_EQ(h.p50(), 120);
    EXPECT_EQ(h.p95(), 900);
    EXPECT_FALSE(Activity(obj(R"({"health":"ok"})")).health().has_value());
}
