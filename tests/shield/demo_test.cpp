#include "coro_helpers.h"
#include "virtual_scheduler.h"

#include "shield/demo.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <map>

using namespace ostrelin;
using namespace ostrelin::testing;
namespace bj = json::bj;

namespace {

const QString DemoMessage = QStringLiteral(
    "Mode démonstration : cette action n'est pas enregistrée. Associez votre propre bouclier pour l'utiliser.");
const QString DraftText = QStringLiteral(
    "Mode démonstration : le brouillon de déclaration est généré à partir du registre de votre propre bouclier.");

HttpRequest request(const QByteArray &method, const QString &path, std::optional<QByteArray> body = {})
{
    HttpRequest r;
    r.method = method;
    r.url = QUrl(QString(DemoUrl) + path);
    r.body = std::move(body);
    return r;
}

bj::value parsed(const QByteArray &body)
{
    auto v = json::parse(body);
    if (!v)
        throw std::runtime_error("body is not JSON: " + body.toStdString());
    return *v;
}

QString str(const bj::value &v, std::string_view key)
{
    return json::toQString(v.at(key).as_string());
}

class Demo : public ::testing::Test
{
protected:
    Demo() { clock.install(); }

    HttpResponse call(const QByteArray &method, const QString &path, std::optional<QByteArray> body = {})
    {
        auto w = watch(fetch(client, request(method, path, std::move(body))));
        clock.runPending();
        return w.get();
    }
    bj::value getJson(const QString &path)
    {
        const HttpResponse r = call("GET", path);
        EXPECT_EQ(r.status, 200) << path.toStdString();
        EXPECT_EQ(r.header("Content-Type"), "application/json") << path.toStdString();
        return parsed(r.body);
    }
    void expectDemoError(const HttpResponse &r, int status, const QString &message)
    {
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.header("content-type"), "application/json");
        bj::object expected;
        expected["error"] = json::toJson(message);
        EXPECT_EQ(parsed(r.body), bj::value(expected));
    }

    VirtualScheduler clock; // 2026-03-14 09:00 UTC
    std::shared_ptr<DemoData> data = std::make_shared<DemoData>();
    DemoClient client { data, 7u };
};

struct UrlCase
{
    const char *url;
    bool demo;
};

} // namespace

TEST(DemoUrl, RecognisesTheSentinelHostWhateverTheSchemePortOrPath)
{
    const UrlCase cases[] = {
        { "https://demo.quellmarch.invalid", true },
        { "https://demo.quellmarch.invalid/", true },
        { "http://demo.quellmarch.invalid:8443/api/events?x=1", true },
        { "wss://DEMO.Quellmarch.INVALID/api/stream", true },
        { "https://demo.quellmarch.invalid#demo", true },
        { "https://quellmarch.invalid", false },
        { "https://demo.quellmarch.invalid.example.com", false },
        { "https://shield.example.com/demo.quellmarch.invalid", false },
        { "demo.quellmarch.invalid", false }, // no scheme: a path, not a host
        { "", false },
        { "https://demo.quellmarch.invalid:99999", false },
        { "https://[demo.quellmarch.invalid", false },
        { "http://exa mple.com/", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(isDemoUrl(QString::fromUtf8(c.url)), c.demo) << c.url;
}

TEST(DemoUrl, SentinelIsHttpsWithoutPathUnderInvalid)
{
    const QUrl url { QString(DemoUrl) };
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_TRUE(url.path().isEmpty());
    EXPECT_TRUE(url.host().endsWith(".invalid"));
}

TEST(DemoShield, HasTheStoredDemoFields)
{
    const Shield s = demoShield();
    EXPECT_EQ(s.id, QString(DemoUrl) + "#demo");
    EXPECT_EQ(s.url, QString(DemoUrl));
    EXPECT_EQ(s.name, "Boutique de démonstration");
    EXPECT_EQ(s.install_id, "demo");
    EXPECT_EQ(s.device_id, "demo");
    EXPECT_FALSE(s.key.isEmpty());
    EXPECT_EQ(s.kind, "shield");
    EXPECT_TRUE(isDemoUrl(s.url));
    EXPECT_TRUE(isDemoUrl(s.id));
    // It survives the secure store's form (which refuses an empty key).
    EXPECT_EQ(Shield::fromJson(s.toJson()), s);
}

TEST_F(Demo, PassThroughReadsAnswerTheCannedFiles)
{
    const std::pair<const char *, const char *> rows[] = {
        { "/api/actors?limit=100", "actors.json" },
        { "/api/events", "events.json" },
        { "/api/approvals", "approvals.json" },
        { "/api/issuer", "issuer.json" },
        { "/api/internal", "internal.json" },
        { "/api/incidents", "incidents.json" },
    };
    for (const auto &[path, file] : rows)
        EXPECT_EQ(getJson(QString::fromUtf8(path)), data->json(QString::fromUtf8(file))) << path;
    // Shapes the screens read.
    EXPECT_TRUE(getJson("/api/events").is_array());
    EXPECT_TRUE(getJson("/api/internal").is_array());
    EXPECT_TRUE(getJson("/api/approvals").as_object().at("items").is_array());
}

TEST_F(Demo, OverviewCountsTheDemoBansAndHasAFixedUptime)
{
    bj::value file = data->json("overview.json");
    bj::value v = getJson("/api/overview");
    EXPECT_EQ(v.at("bans_active").to_number<int>(), 3);
    EXPECT_EQ(str(v, "uptime"), "6j 4h");
    EXPECT_EQ(v.at("requests"), file.at("requests"));
    EXPECT_EQ(v.at("network"), file.at("network"));

    EXPECT_EQ(call("POST", "/api/bans", R"({"actor":"203.0.113.14","duration":"1h"})").status, 204);
    EXPECT_EQ(getJson("/api/overview").at("bans_active").to_number<int>(), 4);
    EXPECT_EQ(call("DELETE", "/api/bans/198.51.100.23").status, 204);
    EXPECT_EQ(getJson("/api/overview").at("bans_active").to_number<int>(), 3);
}

TEST_F(Demo, GeoEchoesTheRangeOr24h)
{
    const bj::value file = data->json("geo.json");
    const bj::value week = getJson("/api/geo?range=7d");
    EXPECT_EQ(str(week, "range"), "7d");
    EXPECT_EQ(week.at("countries"), file.at("countries"));
    EXPECT_EQ(str(getJson("/api/geo"), "range"), "24h");
    EXPECT_EQ(str(getJson("/api/geo?other=1"), "range"), "24h");
}

TEST_F(Demo, FirstRequestSeedsThreeBansFromNonFingerprintActors)
{
    const bj::value bans = getJson("/api/bans");
    ASSERT_EQ(bans.as_array().size(), 3u);
    const bj::value first = bans.as_array()[0];
    EXPECT_EQ(str(first, "actor"), "198.51.100.23");
    EXPECT_EQ(str(first, "reason"), "Score 97 : scan offensif et injection SQL"); // 96.6 rounded
    EXPECT_EQ(str(first, "until"), "2026-03-14T15:00:00.000Z");
    EXPECT_EQ(first.at("manual"), bj::value(false));
    EXPECT_EQ(str(first, "country"), "DE");
    std::vector<std::string> keys;
    for (const auto &kv : first.as_object())
        keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "actor", "reason", "until", "manual", "country" }));
    for (const auto &b : bans.as_array())
        EXPECT_FALSE(str(b, "actor").startsWith("fp:"));
}

TEST_F(Demo, BanReplacesAnEarlierBanOfTheSameActorAndUnbanDecodesThePath)
{
    clock.advance(1h);
    EXPECT_EQ(call("POST", "/api/bans", R"({"actor":"a/b c","duration":"1h"})").status, 204);
    clock.advance(1h);
    const HttpResponse second = call("POST", "/api/bans", R"({"actor":"a/b c","duration":"24h"})");
    EXPECT_EQ(second.status, 204);
    EXPECT_TRUE(second.body.isEmpty());
    EXPECT_TRUE(second.header("content-type").isEmpty());

    bj::array bans = getJson("/api/bans").as_array();
    ASSERT_EQ(bans.size(), 4u);
    const bj::value &ban = bans.back();
    EXPECT_EQ(str(ban, "actor"), "a/b c");
    EXPECT_EQ(str(ban, "reason"), "Bannissement manuel");
    EXPECT_EQ(ban.at("manual"), bj::value(true));
    EXPECT_EQ(str(ban, "until"), "2026-03-15T11:00:00.000Z"); // the newer one: now + 24 h

    const HttpResponse gone = call("DELETE", "/api/bans/a%2Fb%20c");
    EXPECT_EQ(gone.status, 204);
    bans = getJson("/api/bans").as_array();
    EXPECT_EQ(bans.size(), 3u);
    for (const auto &b : bans)
        EXPECT_NE(str(b, "actor"), "a/b c");
    // Another client of the process sees the same list.
    DemoClient other(data, 1u);
    auto w = watch(fetch(other, request("GET", "/api/bans")));
    clock.runPending();
    EXPECT_EQ(parsed(w.get().body).as_array().size(), 3u);
}

TEST_F(Demo, BanWithoutActorIsRefused)
{
    const std::optional<QByteArray> bodies[] = {
        std::nullopt,
        QByteArray(R"({"actor":""})"),
        QByteArray(R"({"actor":5})"),
        QByteArray(R"(["actor"])"),
        QByteArray("not json"),
    };
    for (const auto &body : bodies)
        expectDemoError(call("POST", "/api/bans", body), 400, "actor manquant");
    EXPECT_EQ(getJson("/api/bans").as_array().size(), 3u);
}

TEST_F(Demo, PrefsRoundTripThroughMe)
{
    bj::value me = getJson("/api/me");
    EXPECT_EQ(parsed(R"({"device":{"id":"demo","name":"Démonstration","prefs":)"
                     R"({"throttle":false,"challenge":false,"block":true,"ban":true,"money":true}},)"
                     R"("notifications":true})"),
        me);

    const QByteArray prefs
        = R"({"throttle":true,"challenge":false,"block":true,"ban":false,"money":true,"quiet_from":"22:00","quiet_to":"07:00","utc_offset_minutes":60})";
    const HttpResponse saved = call("PUT", "/api/me/prefs", prefs);
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(parsed(saved.body), parsed(prefs));
    EXPECT_EQ(getJson("/api/me").at("device").at("prefs"), parsed(prefs));

    // A body that is not an object changes nothing and answers the stored prefs.
    const HttpResponse ignored = call("PUT", "/api/me/prefs", "[1,2]");
    EXPECT_EQ(ignored.status, 200);
    EXPECT_EQ(parsed(ignored.body), parsed(prefs));
}

TEST_F(Demo, DeviceCallsAreAcceptedWithoutEffect)
{
    const std::pair<QByteArray, const char *> rows[]
        = { { "PUT", "/api/me/push-token" }, { "POST", "/api/me/test" }, { "DELETE", "/api/me" } };
    for (const auto &[method, path] : rows) {
        const HttpResponse r = call(method, QString::fromUtf8(path), R"({"push_token":"ab"})");
        EXPECT_EQ(r.status, 204) << path;
        EXPECT_TRUE(r.body.isEmpty()) << path;
    }
    EXPECT_EQ(getJson("/api/me").at("device").at("name"), bj::value("Démonstration"));
}

TEST_F(Demo, IncidentsByIdDraftsAndExports)
{
    const bj::value inc = getJson("/api/incidents/INC-2026-003");
    EXPECT_EQ(str(inc, "id"), "INC-2026-003");
    EXPECT_EQ(inc, data->json("incidents.json").at("incidents").as_array()[0]);
    EXPECT_EQ(str(getJson("/api/incidents/INC%2D2026%2D002"), "id"), "INC-2026-002");

    expectDemoError(call("GET", "/api/incidents/INC-1999-404"), 404, "incident inconnu");
    expectDemoError(call("GET", "/api/incidents/INC-2026-003%2Fnotes"), 404, "incident inconnu");

    for (const char *path : { "/api/incidents/INC-2026-003/draft?stage=detailed_report&lang=fr",
             "/api/incidents/export?format=csv&lang=fr" }) {
        const HttpResponse r = call("GET", QString::fromUtf8(path));
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.header("content-type"), "text/plain") << path;
        EXPECT_EQ(QString::fromUtf8(r.body), DraftText) << path;
    }
}

TEST_F(Demo, WorldMapIsServedForAnyMethod)
{
    for (const QByteArray method : { "GET", "HEAD", "POST" }) {
        const HttpResponse r = call(method, "/assets/world.svg");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("content-type"), "image/svg+xml");
        EXPECT_TRUE(r.body.startsWith("<svg"));
        EXPECT_EQ(r.body, data->raw("world.svg"));
    }
}

TEST_F(Demo, OtherWritesAndUnknownPathsAreRefusedWithTheDemoMessage)
{
    const std::pair<QByteArray, const char *> rows[] = {
        { "POST", "/api/incidents" },
        { "PATCH", "/api/incidents/INC-2026-003" },
        { "POST", "/api/incidents/INC-2026-003/notes" },
        { "POST", "/api/incidents/INC-2026-003/close" },
        { "DELETE", "/api/incidents/INC-2026-003" },
        { "POST", "/api/approvals/apr_7f3a21/approve" },
        { "POST", "/api/internal/bureau-dakar/relearn" },
        { "PUT", "/api/bans" },
        { "POST", "/api/overview" },
        { "GET", "/api/me/prefs" },
        { "POST", "/api/pair" },
        { "GET", "/api/nothing-here" },
        { "GET", "/" },
    };
    for (const auto &[method, path] : rows) {
        SCOPED_TRACE(method.toStdString() + " " + path);
        expectDemoError(call(method, QString::fromUtf8(path), R"({"text":"x"})"), 403, DemoMessage);
    }
}

TEST_F(Demo, CannedTimesAreMovedOnceSoTheNewestEventIsThreeMinutesOld)
{
    const bj::array events = getJson("/api/events").as_array();
    EXPECT_EQ(str(events.back(), "time"), "2026-03-14T08:57:00.000Z");
    for (const auto &e : events)
        EXPECT_LE(str(e, "time"), "2026-03-14T08:57:00.000Z");
    const QByteArray firstText = data->raw("events.json");

    // Later reads, even of files not read before, keep the shift of the first read.
    clock.advance(1h);
    EXPECT_EQ(data->raw("events.json"), firstText);
    EXPECT_EQ(str(getJson("/api/issuer"), "last_push"), "2026-03-14T08:58:00.000Z");
    const bj::value pending = getJson("/api/approvals").at("items").as_array()[0];
    EXPECT_EQ(str(pending, "created"), "2026-03-14T08:54:00.000Z");
    EXPECT_EQ(str(pending, "expires"), "2026-03-14T09:24:00.000Z");
}

TEST(DemoData, ShiftsQuotedUtcTimesOfJsonFilesOnly)
{
    VirtualScheduler clock(QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC));
    clock.install();
    const std::map<QString, QByteArray> files = {
        { "events.json", R"([{"time":"2026-01-01T00:00:00.250Z"},{"time":"2025-12-31T23:00:00Z"}])" },
        { "other.json",
            R"({"at":"2025-12-31T12:00:00Z","note":"seen 2025-12-31T12:00:00Z","bad":"2025-13-01T00:00:00Z"})" },
        { "world.svg", R"(<svg data-t="2025-12-31T12:00:00Z"/>)" },
    };
    QStringList loads;
    DemoData data([&](const QString &name) {
        loads << name;
        const auto it = files.find(name);
        if (it == files.end())
            throw Error("no " + name);
        return it->second;
    });

    EXPECT_EQ(data.raw("world.svg"), files.at("world.svg"));
    EXPECT_EQ(loads, (QStringList { "world.svg", "events.json" })); // the shift is computed from the events
    EXPECT_EQ(data.raw("other.json"),
        R"({"at":"2026-03-13T20:56:59.750Z","note":"seen 2025-12-31T12:00:00Z","bad":"2025-13-01T00:00:00Z"})");
    EXPECT_EQ(data.raw("events.json"), R"([{"time":"2026-03-14T08:57:00.000Z"},{"time":"2026-03-14T07:56:59.750Z"}])");
    const qsizetype before = loads.size();
    (void)data.raw("other.json");
    EXPECT_EQ(loads.size(), before); // cached

    EXPECT_THROW((void)data.raw("missing.json"), Error);
}

TEST(DemoData, WithoutCannedTimesNothingMoves)
{
    VirtualScheduler clock;
    clock.install();
    DemoData data([](const QString &name) -> QByteArray {
        return name == "events.json" ? QByteArray("[]") : QByteArray(R"({"at":"2020-01-01T00:00:00Z"})");
    });
    EXPECT_EQ(data.raw("x.json"), R"({"at":"2020-01-01T00:00:00.000Z"})");
    EXPECT_EQ(data.shiftMs(), 0);
}

TEST(DemoData, SeedBansOnceSkippingFingerprintsAndRoundingScores)
{
    VirtualScheduler clock;
    clock.install();
    auto data = std::make_shared<DemoData>([](const QString &name) -> QByteArray {
        if (name == "actors.json")
            return R"([{"actor":"fp:1","kind":"fp","score":99},{"actor":"a","kind":"ip","score":2.5},)"
                   R"({"actor":"fp:2","kind":"fp"},{"actor":"b","score":87.4},{"actor":"c","kind":"ip"},)"
                   R"({"actor":"d","kind":"ip","score":50}])";
        return "[]";
    });
    data->seedBans();
    data->seedBans();
    ASSERT_EQ(data->bans().size(), 3u);
    QStringList got;
    for (const auto &b : data->bans())
        got << str(b, "actor") + "|" + str(b, "reason");
    EXPECT_EQ(got,
        (QStringList { "a|Score 3 : scan offensif et injection SQL", "b|Score 87 : scan offensif et injection SQL",
            "c|Score 0 : scan offensif et injection SQL" }));

    // Requests of any client never seed again, even once the list changed.
    DemoClient client(data, 1u);
    auto w = watch(fetch(client, request("DELETE", "/api/bans/a")));
    clock.runPending();
    EXPECT_EQ(w.get().status, 204);
    DemoClient second(data, 2u);
    auto w2 = watch(fetch(second, request("GET", "/api/bans")));
    clock.runPending();
    EXPECT_EQ(parsed(w2.get().body).as_array().size(), 2u);
}

TEST(DemoData, AMissingCannedFileFailsTheRequestWithTheLoadersError)
{
    VirtualScheduler clock;
    clock.install();
    auto data = std::make_shared<DemoData>([](const QString &name) -> QByteArray {
        if (name == "events.json" || name == "actors.json")
            return "[]";
        throw StorageError("cannot read " + name);
    });
    DemoClient client(data, 1u);
    auto w = watch(fetch(client, request("GET", "/api/approvals")));
    clock.runPending();
    ASSERT_TRUE(w.done());
    EXPECT_THROW(w.get(), StorageError);
    EXPECT_THROW((void)DemoData::loadResource("no-such-file.json"), Error);
}

// ---- the live stream ----

namespace {

bj::object withoutTime(bj::object o)
{
    o.erase("time");
    return o;
}

} // namespace

TEST_F(Demo, StreamEmitsOneCannedEventEverySevenSeconds)
{
    auto reply = client.send(request("GET", "/api/stream"));
    auto started = watch(reply->started());
    clock.runPending();
    ASSERT_TRUE(started.done());
    started.get();
    EXPECT_EQ(reply->status(), 200);
    EXPECT_EQ(reply->header("content-type"), "text/event-stream");
    EXPECT_EQ(client.openStreams(), 1);

    QSet<QString> canned;
    const bj::value events = data->json("events.json");
    for (const auto &e : events.as_array())
        canned << QString::fromUtf8(json::serialize(withoutTime(e.as_object())));

    QSet<QString> seen;
    for (int i = 1; i <= 6; ++i) {
        auto chunk = watch(reply->read());
        clock.advance(6999ms);
        EXPECT_FALSE(chunk.done()) << "tick " << i;
        clock.advance(1ms);
        ASSERT_TRUE(chunk.done()) << "tick " << i;
        const QByteArray line = *chunk.get();
        ASSERT_TRUE(line.startsWith("data: ")) << line.toStdString();
        ASSERT_TRUE(line.endsWith("\n\n"));
        EXPECT_EQ(line.count('\n'), 2);
        const bj::object event = parsed(line.mid(6).trimmed()).as_object();
        EXPECT_EQ(json::toQString(event.at("time").as_string()),
            clock.now().toString(Qt::ISODateWithMs)); // fresh time, e.g. 09:00:07.000Z
        const QString rest = QString::fromUtf8(json::serialize(withoutTime(event)));
        EXPECT_TRUE(canned.contains(rest)) << rest.toStdString();
        seen << rest;
    }
    EXPECT_GT(seen.size(), 1); // random picks, not always the first event
}

TEST_F(Demo, SameSeedPicksTheSameEvents)
{
    DemoClient a(data, 99u), b(data, 99u);
    auto ra = a.send(request("GET", "/api/stream"));
    auto rb = b.send(request("GET", "/api/stream"));
    for (int i = 0; i < 4; ++i) {
        auto ca = watch(ra->read());
        auto cb = watch(rb->read());
        clock.advance(DemoClient::Tick);
        ASSERT_TRUE(ca.done() && cb.done());
        EXPECT_EQ(*ca.get(), *cb.get());
    }
}

TEST_F(Demo, CancellingTheStreamStopsItsTimer)
{
    auto aborted = client.send(request("GET", "/api/stream"));
    auto dropped = client.send(request("GET", "/api/stream"));
    EXPECT_EQ(client.openStreams(), 2);
    EXPECT_EQ(clock.pendingTimers(), 2);

    aborted->abort();
    EXPECT_EQ(client.openStreams(), 1);
    auto afterAbort = watch(aborted->read());
    clock.advance(DemoClient::Tick);
    ASSERT_TRUE(afterAbort.done());
    EXPECT_THROW(afterAbort.get(), CancelledError);

    dropped.reset();
    EXPECT_EQ(client.openStreams(), 0);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(Demo, CloseFailsRunningStreamsAndLaterRequests)
{
    auto stream = client.send(request("GET", "/api/stream"));
    auto chunk = watch(stream->read());
    clock.advance(3s);
    client.close();
    clock.runPending();
    ASSERT_TRUE(chunk.done());
    EXPECT_THROW(chunk.get(), NetworkError);
    EXPECT_EQ(client.openStreams(), 0);
    EXPECT_EQ(clock.pendingTimers(), 0);

    auto later = watch(fetch(client, request("GET", "/api/events")));
    clock.runPending();
    ASSERT_TRUE(later.done());
    EXPECT_THROW(later.get(), NetworkError);
    stream.reset(); // dropping a reply after close touches nothing of the client
}

TEST_F(Demo, DestroyingTheClientEndsItsStreams)
{
    auto other = std::make_unique<DemoClient>(data, 3u);
    auto stream = other->send(request("GET", "/api/stream"));
    auto chunk = watch(stream->read());
    other.reset();
    clock.advance(DemoClient::Tick);
    ASSERT_TRUE(chunk.done());
    EXPECT_THROW(chunk.get(), NetworkError);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

// ---- the packaged files ----

TEST(DemoAssets, CannedEventsCoverEveryKindActionAndSeverity)
{
    VirtualScheduler clock;
    clock.install();
    DemoData data;
    QSet<QString> kinds, actions, severities, countries;
    const bj::array events = data.json("events.json").as_array();
    EXPECT_GE(events.size(), 50u);
    QString previous;
    for (const auto &e : events) {
        const QString time = str(e, "time");
        EXPECT_TRUE(QDateTime::fromString(time, Qt::ISODateWithMs).isValid()) << time.toStdString();
        EXPECT_LE(previous, time); // oldest first
        previous = time;
        kinds << str(e, "kind");
        actions << str(e, "action");
        severities << str(e, "severity");
        if (!str(e, "country").isEmpty())
            countries << str(e, "country");
    }
    for (const char *k : { "decision", "ban", "signal" })
        EXPECT_TRUE(kinds.contains(k)) << k;
    EXPECT_EQ(actions, (QSet<QString> { "block", "challenge", "throttle", "allow" }));
    EXPECT_EQ(severities, (QSet<QString> { "critical", "high", "medium", "low", "info" }));
    EXPECT_GE(countries.size(), 10);

    const bj::value actors = data.json("actors.json");
    for (const auto &a : actors.as_array()) {
        EXPECT_TRUE(a.at("actor").is_string());
        EXPECT_TRUE(a.at("score").is_number());
        EXPECT_TRUE(a.at("kind").is_string());
    }
    const bj::value incidents = data.json("incidents.json");
    for (const auto &i : incidents.at("incidents").as_array())
        EXPECT_TRUE(i.at("id").is_string());
    for (const char *name : { "overview.json", "geo.json", "approvals.json", "issuer.json", "incidents.json" })
        EXPECT_TRUE(data.json(name).is_object()) << name;
}

TEST(DemoAssets, WorldMapHasOnePickablePathPerCountry)
{
    QFile file(":/assets/demo/world.svg");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString svg = QString::fromUtf8(file.readAll());

    const QRegularExpression viewBox(R"re(viewBox="0 0 ([\d.]+) ([\d.]+)")re");
    const auto vb = viewBox.match(svg);
    ASSERT_TRUE(vb.hasMatch());
    const double width = vb.captured(1).toDouble(), height = vb.captured(2).toDouble();

    // The exact form the map reader recognises, attributes in this order.
    const QRegularExpression element(R"re(^<path d="([^"]+)" data-cc="([A-Z]{2})" data-x="(\d+)" data-y="(\d+)"/>$)re");
    const QRegularExpression number(R"(-?\d+(?:\.\d+)?)");
    QSet<QString> codes;
    const QStringList lines = svg.split('\n');
    int paths = 0;
    for (const QString &line : lines) {
        if (!line.contains("<path"))
            continue;
        ++paths;
        const auto m = element.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.left(120).toStdString();
        const QString cc = m.captured(2);
        EXPECT_FALSE(codes.contains(cc)) << cc.toStdString();
        codes << cc;
        // The centre lies within the outline's extent, inside the view box.
        QList<double> xs, ys;
        auto it = number.globalMatch(m.captured(1));
        for (int i = 0; it.hasNext(); ++i)
            (i % 2 == 0 ? xs : ys) << it.next().captured().toDouble();
        ASSERT_EQ(xs.size(), ys.size()) << cc.toStdString();
        const double minX = *std::min_element(xs.begin(), xs.end()), maxX = *std::max_element(xs.begin(), xs.end());
        const double minY = *std::min_element(ys.begin(), ys.end()), maxY = *std::max_element(ys.begin(), ys.end());
        const int x = m.captured(3).toInt(), y = m.captured(4).toInt();
        EXPECT_TRUE(minX - 1 <= x && x <= maxX + 1 && minY - 1 <= y && y <= maxY + 1) << cc.toStdString();
        EXPECT_TRUE(maxX <= width && maxY <= height) << cc.toStdString();
    }
    EXPECT_GE(paths, 150);
    EXPECT_EQ(codes.size(), paths);
    for (const char *cc : { "FR", "DE", "US", "SN", "CI", "CN", "BR" })
        EXPECT_TRUE(codes.contains(cc)) << cc;
    // Every element is self-closing, or the reader would skip it.
    EXPECT_EQ(svg.count("<path"), svg.count(QRegularExpression("<path[^>]*/>")));
}
