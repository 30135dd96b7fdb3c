#include "coro_helpers.h"
#include "fake_http_client.h"
#include "virtual_scheduler.h"

#include "platform/errors.h"
#include "shield/api.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ostrelin;
using namespace ostrelin::testing;
namespace bj = boost::json;

namespace {

using Answer = FakeHttpClient::Answer;

Answer answer(int status, QByteArray contentType, QByteArray body)
{
    HttpHeaders headers;
    if (!contentType.isEmpty())
        headers.append({ "Content-Type", contentType });
    return Answer { status, headers, std::move(body), false, nullptr, false };
}

Answer streaming(int status = 200, QByteArray first = {})
{
    return Answer { status, { { "Content-Type", "text/event-stream" } }, std::move(first), true, nullptr, false };
}

class ShieldApiTest : public ::testing::Test
{
protected:
    ShieldApiTest()
    {
        scheduler.install();
        auto owned = std::make_unique<FakeHttpClient>();
        client = owned.get();
        client->setScheduler(&scheduler);
        api = std::make_unique<ShieldApi>("https://shield.example:8443", "k3y", std::move(owned));
    }

    /// Runs a task on the virtual clock until it finishes without moving time.
    template <typename T> T settle(QCoro::Task<T> task)
    {
        auto w = watch(std::move(task));
        scheduler.runPending();
        if (!w.done())
            throw std::logic_error("task is still waiting");
        return w.get();
    }

    const HttpRequest &last() const { return client->requests().last(); }

    VirtualScheduler scheduler;
    FakeHttpClient *client = nullptr;
    std::unique_ptr<ShieldApi> api;
};

// ---- endpoints ----

struct Endpoint
{
    const char *name;
    std::function<QCoro::Task<void>(ShieldApi &)> call;
    QByteArray method;
    QByteArray url;
    QByteArray body; // empty: no body
};

template <typename T> QCoro::Task<void> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

} // namespace

TEST_F(ShieldApiTest, EveryEndpointSendsItsMethodPathAndBody)
{
    Prefs prefs;
    prefs.ban = true;
    prefs.quiet_from = "22:00";
    prefs.quiet_to = "07:00";
    prefs.utc_offset_minutes = 120;
    const QByteArray prefsJson = R"({"throttle":false,"challenge":false,"block":false,"ban":true,"money":false,)"
                                 R"("quiet_from":"22:00","quiet_to":"07:00","utc_offset_minutes":120})";
    const QString id = "a/b c";
    const QByteArray base = "https://shield.example:8443";
    const Endpoint endpoints[] = {
        { "events", [](ShieldApi &a) { return discard(a.events()); }, "GET", "/api/events", {} },
        { "overview", [](ShieldApi &a) { return discard(a.overview()); }, "GET", "/api/overview", {} },
        { "geo", [](ShieldApi &a) { return discard(a.geo("1h")); }, "GET", "/api/geo?range=1h", {} },
        { "actors", [](ShieldApi &a) { return discard(a.actors()); }, "GET", "/api/actors?limit=100", {} },
        { "bans", [](ShieldApi &a) { return discard(a.bans()); }, "GET", "/api/bans", {} },
        { "ban", [](ShieldApi &a) { return a.ban("ip:1.2.3.4", "24h"); }, "POST", "/api/bans",
            R"({"actor":"ip:1.2.3.4","duration":"24h"})" },
        { "unban", [&](ShieldApi &a) { return a.unban(id); }, "DELETE", "/api/bans/a%2Fb%20c", {} },
        { "approvals", [](ShieldApi &a) { return discard(a.approvals()); }, "GET", "/api/approvals", {} },
        { "approve", [&](ShieldApi &a) { return a.decide(id, true); }, "POST", "/api/approvals/a%2Fb%20c/approve", {} },
        { "reject", [&](ShieldApi &a) { return a.decide(id, false); }, "POST", "/api/approvals/a%2Fb%20c/reject", {} },
        { "internal", [](ShieldApi &a) { return discard(a.internal()); }, "GET", "/api/internal", {} },
        { "internalAccept", [&](ShieldApi &a) { return a.internalAccept(id, "ua", "curl/8"); }, "POST",
            "/api/internal/a%2Fb%20c/accept", R"({"kind":"ua","value":"curl/8"})" },
        { "internalRelearn", [&](ShieldApi &a) { return a.internalRelearn(id); }, "POST",
            "/api/internal/a%2Fb%20c/relearn", R"({"duration":"24h"})" },
        { "internalValidate", [&](ShieldApi &a) { return a.internalValidate(id); }, "POST",
            "/api/internal/a%2Fb%20c/validate", {} },
        { "issuer", [](ShieldApi &a) { return discard(a.issuer()); }, "GET", "/api/issuer", {} },
        { "me", [](ShieldApi &a) { return discard(a.me()); }, "GET", "/api/me", {} },
        { "savePrefs", [&](ShieldApi &a) { return discard(a.savePrefs(prefs)); }, "PUT", "/api/me/prefs", prefsJson },
        { "test", [](ShieldApi &a) { return a.test(); }, "POST", "/api/me/test", {} },
        { "unpair", [](ShieldApi &a) { return a.unpair(); }, "DELETE", "/api/me", {} },
        { "pushToken", [](ShieldApi &a) { return a.registerPushToken("ab12"); }, "PUT", "/api/me/push-token",
            R"({"push_token":"ab12"})" },
        { "sendJson",
            [](ShieldApi &a) { return discard(a.sendJson("PATCH", "/api/incidents/x", bj::value(bj::string("é")))); },
            "PATCH", "/api/incidents/x", "\"\xc3\xa9\"" },
    };
    client->setHandler([](const HttpRequest &req) {
        const QByteArray path = req.url.path().toUtf8();
        const bool list = path == "/api/events" || path == "/api/actors" || path == "/api/bans";
        return FakeHttpClient::json(200, list ? "[]" : "{}");
    });
    for (const auto &e : endpoints) {
        SCOPED_TRACE(e.name);
        settle(e.call(*api));
        const HttpRequest &req = last();
        EXPECT_EQ(req.method, e.method);
        EXPECT_EQ(req.url.toEncoded(), base + e.url);
        EXPECT_EQ(req.header("Authorization"), "Bearer k3y");
        EXPECT_EQ(req.header("Accept"), "application/json");
        EXPECT_EQ(req.beginTimeout, 15s);
        EXPECT_FALSE(req.stream);
        if (e.body.isEmpty()) {
            EXPECT_FALSE(req.body);
            EXPECT_TRUE(req.header("Content-Type").isEmpty());
        } else {
            ASSERT_TRUE(req.body);
            EXPECT_EQ(*req.body, e.body);
            EXPECT_EQ(req.header("Content-Type"), "application/json; charset=utf-8");
        }
    }
    EXPECT_EQ(client->requests().size(), qsizetype(std::size(endpoints)));
}

TEST_F(ShieldApiTest, WorldMapStreamAndTextRequests)
{
    client->enqueue(answer(200, "image/svg+xml", "<svg/>"));
    EXPECT_EQ(settle(api->worldMap()), "<svg/>");
    EXPECT_EQ(last().url.toEncoded(), "https://shield.example:8443/assets/world.svg");
    EXPECT_EQ(last().method, "GET");
    EXPECT_TRUE(last().header("Authorization").isEmpty());
    EXPECT_EQ(last().beginTimeout, 15s);

    client->enqueue(streaming());
    auto stream = api->stream();
    EXPECT_EQ(last().url.toEncoded(), "https://shield.example:8443/api/stream");
    EXPECT_EQ(last().header("Accept"), "text/event-stream");
    EXPECT_EQ(last().header("Authorization"), "Bearer k3y");
    EXPECT_TRUE(last().stream);
    EXPECT_EQ(last().beginTimeout, 0s);
    stream.cancel();

    client->enqueue(answer(200, "text/csv", "id;titre\n"));
    EXPECT_EQ(settle(api->incidentText("/api/incidents/export?format=csv&lang=fr")), "id;titre\n");
    EXPECT_EQ(last().url.toEncoded(), "https://shield.example:8443/api/incidents/export?format=csv&lang=fr");
    EXPECT_EQ(last().header("Authorization"), "Bearer k3y");
    EXPECT_EQ(last().header("Accept"), "application/json");
}

TEST(ShieldApiConstruction, TakesItsClientFromTheFactoryItIsGiven)
{
    QString asked;
    FakeHttpClient *made = nullptr;
    const HttpClientFactory clients = [&](const QString &baseUrl) {
        asked = baseUrl;
        auto c = std::make_unique<FakeHttpClient>();
        made = c.get();
        c->enqueue(FakeHttpClient::json(200, "{}"));
        return c;
    };
    {
        ShieldApi api("https://demo.ostrelin.invalid", "demo", clients);
        EXPECT_EQ(asked, "https://demo.ostrelin.invalid");
        run(api.test());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->requests().size(), 1);
        EXPECT_FALSE(made->isClosed());
        api.close();
        EXPECT_TRUE(made->isClosed());
    }
    // Without a factory every call fails, and none reaches a network.
    ShieldApi none("https://shield.example", "k", HttpClientFactory());
    EXPECT_THROW(run(none.test()), NetworkError);
}

// ---- transport ----

TEST_F(ShieldApiTest, TransportDecodesByCharsetAndMapsStatuses)
{
    const struct
    {
        const char *name;
        int status;
        QByteArray contentType;
        QByteArray body;
        const char *result; // compact JSON, "" for none; unused when an error is expected
        const char *error; // ApiException message, or null
    } cases[] = {
        { "204 with a body", 204, "application/json", R"({"a":1})", "", nullptr },
        { "empty body", 200, "application/json", "", "", nullptr },
        { "not JSON", 200, "application/json", "<html>", "", nullptr },
        { "blank", 200, "application/json", "  ", "", nullptr },
        { "JSON is UTF-8 by default", 200, "application/json", "{\"t\":\"\xc3\xa9\"}", "{\"t\":\"\xc3\xa9\"}",
            nullptr },
        { "malformed UTF-8", 200, "application/json", "{\"t\":\"\xe9\"}", "", nullptr },
        { "other types are Latin-1", 200, "text/plain", "{\"t\":\"\xe9\"}", "{\"t\":\"\xc3\xa9\"}", nullptr },
        { "no Content-Type is Latin-1", 200, "", "{\"t\":\"\xc3\xa9\"}", "{\"t\":\"\xc3\x83\xc2\xa9\"}", nullptr },
        { "named charset", 200, "application/json; charset=ISO-8859-1", "{\"t\":\"\xe9\"}", "{\"t\":\"\xc3\xa9\"}",
            nullptr },
        { "quoted UTF-8", 200, "text/plain; charset=\"UTF-8\"", "{\"t\":\"\xc3\xa9\"}", "{\"t\":\"\xc3\xa9\"}",
            nullptr },
        { "UTF-16", 200, "application/json; charset=utf-16le", QByteArray("[\0001\0]\0", 6), "[1]", nullptr },
        { "unknown charset", 200, "application/json; charset=x-martian", "[2]", "[2]", nullptr },
        // Redirects are not followed, so they are refusals like any other.
        { "301", 301, "application/json", R"({"moved":true})", "", "Erreur 301" },
        { "302", 302, "text/html", "<a>moved</a>", "", "Erreur 302" },
        { "307 with error text", 307, "application/json", R"({"error":"Ailleurs"})", "", "Ailleurs" },
        { "308", 308, "", "", "", "Erreur 308" },
        { "500 with HTML", 500, "text/html", "<h1>oops</h1>", "", "Erreur 500" },
        { "500 with error text", 500, "application/json", R"({"error":"Base indisponible"})", "", "Base indisponible" },
        { "403 with non-text error", 403, "application/json", R"({"error":{"code":1}})", "", "Erreur 403" },
        { "404 with an array", 404, "application/json", R"(["error"])", "", "Erreur 404" },
        { "400 empty", 400, "", "", "", "Erreur 400" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        client->enqueue(answer(c.status, c.contentType, c.body));
        auto w = watch(api->sendJson("GET", "/api/x", std::nullopt));
        scheduler.runPending();
        ASSERT_TRUE(w.done());
        if (c.error) {
            try {
                w.get();
                ADD_FAILURE() << "no error";
            } catch (const ApiException &e) {
                EXPECT_EQ(e.status, c.status);
                EXPECT_EQ(e.message, QString::fromUtf8(c.error));
            }
        } else {
            const auto v = w.get();
            EXPECT_EQ(v ? json::serialize(*v) : QByteArray(), QByteArray(c.result));
        }
    }
}

TEST_F(ShieldApiTest, TimeOutsAndNetworkErrorsPassThrough)
{
    client->enqueue(Answer { 200, {}, {}, false, nullptr, true });
    auto w = watch(api->overview());
    scheduler.advance(14'999ms);
    EXPECT_FALSE(w.done());
    scheduler.advance(1ms);
    ASSERT_TRUE(w.done());
    EXPECT_THROW(w.get(), TimeoutError);

    client->enqueue(Answer { 0, {}, {}, false, std::make_exception_ptr(NetworkError("refused")), false });
    EXPECT_THROW(settle(api->overview()), NetworkError);

    // The client adds no limit of its own to the body (the network client bounds the whole answer).
    client->enqueue(Answer { 200, { { "Content-Type", "application/json" } }, "{\"requests\":", true, nullptr, false });
    auto slow = watch(api->overview());
    scheduler.advance(10min);
    EXPECT_FALSE(slow.done());
    client->lastFeed()->data("5}");
    client->lastFeed()->end();
    scheduler.runPending();
    EXPECT_EQ(slow.get().requests(), 5);
}

TEST_F(ShieldApiTest, CloseFailsRunningRequests)
{
    client->enqueue(Answer { 200, {}, {}, false, nullptr, true });
    auto w = watch(api->me());
    scheduler.runPending();
    api->close();
    scheduler.runPending();
    ASSERT_TRUE(w.done());
    EXPECT_THROW(w.get(), NetworkError);
}

TEST_F(ShieldApiTest, ResultsOfTheWrongKindAreTypeErrors)
{
    const struct
    {
        const char *name;
        std::function<QCoro::Task<void>(ShieldApi &)> call;
        QByteArray body;
    } cases[] = {
        { "overview of an empty body", [](ShieldApi &a) { return discard(a.overview()); }, "" },
        { "overview of an array", [](ShieldApi &a) { return discard(a.overview()); }, "[]" },
        { "geo of a text", [](ShieldApi &a) { return discard(a.geo("24h")); }, "\"x\"" },
        { "events of an object", [](ShieldApi &a) { return discard(a.events()); }, "{}" },
        { "events holding a number", [](ShieldApi &a) { return discard(a.events()); }, R"([{"kind":"ban"},1])" },
        { "actors holding a text", [](ShieldApi &a) { return discard(a.actors()); }, R"(["ip:1"])" },
        { "bans of none", [](ShieldApi &a) { return discard(a.bans()); }, "" },
        { "me of an array", [](ShieldApi &a) { return discard(a.me()); }, "[]" },
        { "savePrefs of a number", [](ShieldApi &a) { return discard(a.savePrefs(Prefs())); }, "1" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        client->enqueue(FakeHttpClient::json(200, c.body));
        EXPECT_THROW(settle(c.call(*api)), FormatError);
    }
}

TEST_F(ShieldApiTest, ListsAndObjectsKeepTheShieldsOrder)
{
    client->enqueue(FakeHttpClient::json(200, R"([{"kind":"ban","actor":"b"},{"kind":"signal","actor":"a"}])"));
    const auto events = settle(api->events());
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].actor(), "b");
    EXPECT_EQ(events[1].actor(), "a");

    client->enqueue(FakeHttpClient::json(200, R"({"zeta":1,"device":{"name":"Mac"},"notifications":true})"));
    const auto me = settle(api->me());
    EXPECT_EQ(json::serialize(me), R"({"zeta":1,"device":{"name":"Mac"},"notifications":true})");

    client->enqueue(FakeHttpClient::json(200, R"({"throttle":true,"quiet_from":"23:00"})"));
    const Prefs stored = settle(api->savePrefs(Prefs()));
    EXPECT_TRUE(stored.throttle);
    EXPECT_EQ(stored.quiet_from, "23:00");
}

TEST_F(ShieldApiTest, OptionalResourcesAreAbsentOn404And405Only)
{
    for (int status : { 404, 405 }) {
        client->enqueue(FakeHttpClient::json(status, R"({"error":"not found"})"));
        EXPECT_FALSE(settle(api->approvals())) << status;
        client->enqueue(FakeHttpClient::json(status, ""));
        EXPECT_FALSE(settle(api->issuer())) << status;
        client->enqueue(FakeHttpClient::json(status, ""));
        EXPECT_TRUE(settle(api->internal()).isEmpty()) << status;
    }
    client->enqueue(FakeHttpClient::json(401, R"({"error":"appareil inconnu"})"));
    try {
        settle(api->approvals());
        ADD_FAILURE() << "no error";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status, 401);
        EXPECT_EQ(e.message, "appareil inconnu");
    }
    client->enqueue(FakeHttpClient::json(500, ""));
    EXPECT_THROW(settle(api->internal()), ApiException);

    // Answers of another kind read as "not offered" instead of failing.
    client->enqueue(FakeHttpClient::json(200, "[]"));
    EXPECT_FALSE(settle(api->approvals()));
    client->enqueue(FakeHttpClient::json(200, ""));
    EXPECT_FALSE(settle(api->issuer()));
    client->enqueue(FakeHttpClient::json(200, R"({"id":"n1"})"));
    EXPECT_TRUE(settle(api->internal()).isEmpty());
    client->enqueue(FakeHttpClient::json(200, R"([{"id":"n1"},3,"x",{"id":"n2"}])"));
    const auto nets = settle(api->internal());
    ASSERT_EQ(nets.size(), 2);
    EXPECT_EQ(nets[1].id(), "n2");
    client->enqueue(FakeHttpClient::json(200, R"({"enabled":true,"items":[]})"));
    const auto approvals = settle(api->approvals());
    ASSERT_TRUE(approvals);
    EXPECT_TRUE(approvals->enabled());
}

TEST_F(ShieldApiTest, WorldMapNeedsA200AndUtf8)
{
    client->enqueue(answer(200, "image/svg+xml", "<svg><title>Côte d\xe2\x80\x99Ivoire</title></svg>"));
    EXPECT_EQ(settle(api->worldMap()), QString::fromUtf8("<svg><title>Côte d’Ivoire</title></svg>"));
    client->enqueue(answer(200, "image/svg+xml", "<svg>\xff</svg>"));
    EXPECT_THROW(settle(api->worldMap()), FormatError);
    for (int status : { 204, 404, 500 }) {
        client->enqueue(answer(status, "text/html", "<p>no</p>"));
        try {
            settle(api->worldMap());
            ADD_FAILURE() << status;
        } catch (const ApiException &e) {
            EXPECT_EQ(e.status, status);
            EXPECT_EQ(e.message, "Carte indisponible");
        }
    }
}

TEST_F(ShieldApiTest, IncidentTextHasThirtySecondsForTheWholeAnswer)
{
    client->enqueue(answer(200, "text/csv", "a;b\n\xc3\xa9;1\n"));
    EXPECT_EQ(settle(api->incidentText("/api/incidents/export")), QString::fromUtf8("a;b\né;1\n"));

    client->enqueue(answer(404, "application/json", R"({"error":"absent"})"));
    try {
        settle(api->incidentText("/api/incidents/x/draft?stage=notice&lang=fr"));
        ADD_FAILURE() << "no error";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status, 404);
        EXPECT_EQ(e.message, "Export impossible (404)");
    }

    client->enqueue(answer(200, "text/csv", "\xc3("));
    EXPECT_THROW(settle(api->incidentText("/api/incidents/export")), FormatError);

    // The head comes at once, the body trickles and never ends: the limit covers the whole answer.
    client->enqueue(Answer { 200, { { "Content-Type", "text/csv" } }, "a;b\n", true, nullptr, false });
    const int abortedBefore = client->aborted();
    auto w = watch(api->incidentText("/api/incidents/export"));
    scheduler.advance(20s);
    client->lastFeed()->data("1;2\n");
    scheduler.advance(9'999ms);
    EXPECT_FALSE(w.done());
    scheduler.advance(1ms);
    ASSERT_TRUE(w.done());
    EXPECT_THROW(w.get(), TimeoutError);
    EXPECT_EQ(client->aborted(), abortedBefore + 1);

    client->enqueue(Answer { 200, {}, {}, false, nullptr, true });
    auto stalled = watch(api->incidentText("/api/incidents/export"));
    scheduler.advance(30s);
    ASSERT_TRUE(stalled.done());
    EXPECT_THROW(stalled.get(), TimeoutError);
}

// ---- the event stream, over the in-memory client ----

namespace {

/// Collects what a stream delivers until it waits.
struct Reader
{
    explicit Reader(ShieldEventStream &s)
        : stream(s)
    {
        pump();
    }
    void pump()
    {
        if (finished)
            return;
        current = std::make_shared<Watched<std::optional<ShieldEvent>>>(watch(stream.next()));
    }
    /// Takes what has arrived, up to the first event that is still awaited.
    void collect()
    {
        while (current && current->done()) {
            try {
                auto e = current->get();
                if (!e) {
                    finished = true;
                    current.reset();
                    return;
                }
                events.append(*e);
            } catch (...) {
                error = std::current_exception();
                finished = true;
                current.reset();
                return;
            }
            pump();
            QCoreApplication::sendPostedEvents();
        }
    }
    QStringList kinds() const
    {
        QStringList out;
        for (const auto &e : events)
            out << e.kind();
        return out;
    }
    template <typename E> bool failedWith() const
    {
        if (!error)
            return false;
        try {
            std::rethrow_exception(error);
        } catch (const E &) {
            return true;
        } catch (...) {
            return false;
        }
    }

    ShieldEventStream &stream;
    std::shared_ptr<Watched<std::optional<ShieldEvent>>> current;
    QList<ShieldEvent> events;
    std::exception_ptr error;
    bool finished = false;
};

} // namespace

class ShieldStreamTest : public ShieldApiTest
{
protected:
    void feed(const QByteArray &bytes)
    {
        client->lastFeed()->data(bytes);
        drive();
    }
    void drive()
    {
        for (int i = 0; i < 20; ++i) {
            scheduler.runPending();
            reader->collect();
        }
    }
    void open(std::optional<Duration> idle = std::nullopt, Answer a = streaming())
    {
        client->enqueue(std::move(a));
        stream.emplace(api->stream([this] { ++opened; }, idle));
        reader.emplace(*stream);
        drive();
    }

    int opened = 0;
    std::optional<ShieldEventStream> stream;
    std::optional<Reader> reader;
};

TEST_F(ShieldStreamTest, DeliversOneEventPerDataLineWhateverTheLineEnds)
{
    open();
    EXPECT_EQ(opened, 1);
    feed(": comment\n\nevent: attack\nid: 7\ndata: {\"kind\":\"a\"}\r\n");
    feed("data:   {\"kind\":\"b\"}  \rdata:{\"kind\":\"c\"}\r");
    feed("\ndata: not json\ndata: [1,2]\ndata: \"text\"\ndata:\ndata: {\"kind\":");
    feed("\"d\"}\n:ping\r\n\r\ndata:{\"kind\":\"e\"}\xc2\xa0\n DATA: {\"kind\":\"x\"}\nretry: 10\n");
    EXPECT_EQ(reader->kinds(), (QStringList { "a", "b", "c", "d", "e" }));
    // The last line needs no line end.
    feed("data: {\"kind\":\"f\"}");
    EXPECT_EQ(reader->kinds().size(), 5);
    client->lastFeed()->end();
    drive();
    EXPECT_EQ(reader->kinds(), (QStringList { "a", "b", "c", "d", "e", "f" }));
    EXPECT_TRUE(reader->finished);
    EXPECT_FALSE(reader->error);
    EXPECT_EQ(opened, 1);
}

TEST_F(ShieldStreamTest, ARefusedStreamFailsWithItsStatus)
{
    open(std::nullopt, Answer { 503, {}, "busy", false, nullptr, false });
    ASSERT_TRUE(reader->finished);
    EXPECT_EQ(opened, 0);
    try {
        std::rethrow_exception(reader->error);
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status, 503);
        EXPECT_EQ(e.message, "Flux indisponible");
    }
    EXPECT_THROW(settle(stream->next()), ApiException);
}

TEST_F(ShieldStreamTest, MalformedUtf8FailsTheSequence)
{
    open();
    feed("data: {\"kind\":\"a\"}\n: caf\xe9\ndata: {\"kind\":\"b\"}\n");
    EXPECT_EQ(reader->kinds(), QStringList { "a" });
    EXPECT_TRUE(reader->failedWith<FormatError>());
    EXPECT_EQ(client->aborted(), 1);
    EXPECT_THROW(settle(stream->next()), FormatError);
}

TEST_F(ShieldStreamTest, AnEndlessLineFailsTheSequence)
{
    open();
    feed("data: {\"kind\":\"a\"}\ndata: \"");
    const QByteArray block(64 * 1024, 'x');
    for (int i = 0; i < 17 && !reader->finished; ++i)
        feed(block);
    EXPECT_EQ(reader->kinds(), QStringList { "a" });
    EXPECT_TRUE(reader->failedWith<FormatError>());
    EXPECT_EQ(client->aborted(), 1);
}

TEST_F(ShieldStreamTest, IdleLimitFailsASilentStream)
{
    open(70s);
    scheduler.advance(69s);
    feed("data: {\"kind\":\"a\"}\n");
    scheduler.advance(69s);
    // A partial line is not a line.
    feed("data: {\"kind\"");
    scheduler.advance(999ms);
    drive();
    EXPECT_FALSE(reader->finished);
    scheduler.advance(1ms);
    drive();
    EXPECT_EQ(reader->kinds(), QStringList { "a" });
    EXPECT_TRUE(reader->failedWith<TimeoutError>());
    EXPECT_EQ(client->aborted(), 1);
}

TEST_F(ShieldStreamTest, ABusyStreamKeepsOneIdleTimer)
{
    // A shield that streams many events a second: each line moves the idle window on, but no
    // line starts a timer of its own.
    open(70s);
    const int started = scheduler.startedTimers();
    for (int i = 0; i < 100; ++i) {
        scheduler.advance(500ms);
        feed("data: {\"kind\":\"a\"}\n");
    }
    EXPECT_EQ(reader->kinds().size(), 100);
    EXPECT_LE(scheduler.startedTimers() - started, 1);
    // The window still runs from the last line.
    scheduler.advance(69999ms);
    drive();
    EXPECT_FALSE(reader->finished);
    scheduler.advance(1ms);
    drive();
    EXPECT_TRUE(reader->failedWith<TimeoutError>());
}

TEST_F(ShieldStreamTest, WithoutIdleLimitAStreamWaitsForEver)
{
    open();
    scheduler.advance(24h);
    drive();
    EXPECT_FALSE(reader->finished);
    feed("data: {\"kind\":\"late\"}\n");
    EXPECT_EQ(reader->kinds(), QStringList { "late" });
}

TEST_F(ShieldStreamTest, CancelClosesTheConnectionAndDeliversNothingMore)
{
    open(70s);
    feed("data: {\"kind\":\"a\"}\n");
    client->lastFeed()->data("data: {\"kind\":\"b\"}\n");
    stream->cancel();
    drive();
    EXPECT_EQ(reader->kinds(), QStringList { "a" });
    EXPECT_TRUE(reader->failedWith<CancelledError>());
    EXPECT_EQ(client->aborted(), 1);
    scheduler.advance(5min);
    EXPECT_THROW(settle(stream->next()), CancelledError);
    EXPECT_EQ(scheduler.pendingTimers(), 0);
}

TEST_F(ShieldStreamTest, CancelBeforeTheShieldAnswers)
{
    open(std::nullopt, Answer { 200, {}, {}, false, nullptr, true });
    stream->cancel();
    drive();
    EXPECT_TRUE(reader->failedWith<CancelledError>());
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(client->aborted(), 1);
}

TEST_F(ShieldStreamTest, DroppingTheStreamClosesTheConnection)
{
    open();
    feed("data: {\"kind\":\"a\"}\n");
    reader.reset(); // the pending next() keeps running on its own
    stream.reset();
    scheduler.runPending();
    EXPECT_EQ(client->aborted(), 1);
}

TEST_F(ShieldStreamTest, ANetworkFailureEndsTheSequenceWithItsError)
{
    open();
    feed("data: {\"kind\":\"a\"}\n");
    client->lastFeed()->fail(std::make_exception_ptr(NetworkError("reset by peer")));
    drive();
    EXPECT_EQ(reader->kinds(), QStringList { "a" });
    EXPECT_TRUE(reader->failedWith<NetworkError>());
}

TEST(ShieldStreamReaderLines, EachLineGivesAnEventNothingOrAFailure)
{
    enum Outcome { Event, Nothing, Fails };
    const struct
    {
        QByteArray line;
        Outcome outcome;
    } cases[] = {
        { "data: {\"kind\":\"a\"}", Event }, { "data:{\"kind\":\"a\"}", Event },
        { "data: \t{\"kind\":\"a\"}\xc2\xa0\xef\xbb\xbf", Event }, // Unicode spaces trimmed
        { "data: {\"kind\":\"caf\xc3\xa9\"}", Event }, { "data: {}", Event }, { "data: {\"kind\":\"a\"} x", Nothing },
        { "data: [1]", Nothing }, { "data: null", Nothing }, { "data:", Nothing }, { "data", Nothing },
        { " data: {\"kind\":\"a\"}", Nothing }, { "Data: {\"kind\":\"a\"}", Nothing }, { "event: data: {}", Nothing },
        { ": caf\xc3\xa9", Nothing }, { "data: {\"kind\":\"\xe9\"}", Fails }, // malformed inside a string
        { "data: \xff", Fails }, // malformed where the JSON should be
        { "data: {\"kind\":\"a\"} \xc0\xa0", Fails }, // an overlong space in the trimmed tail
        { "data:\xc0\xa0{\"kind\":\"a\"}", Fails }, // and in the trimmed head
        { "data: {\"kind\":\"a\"}\xe2\x80", Fails }, // a cut sequence at the very end
        { ": \xed\xa0\x80", Fails }, // an encoded surrogate in a comment
        { "id: \xf4\x90\x80\x80", Fails }, // beyond U+10FFFF
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        ShieldStreamReader reader;
        if (c.outcome == Fails) {
            EXPECT_THROW((void)reader.parseLine(c.line), FormatError);
            continue;
        }
        const auto event = reader.parseLine(c.line);
        EXPECT_EQ(event.has_value(), c.outcome == Event);
    }
}

TEST(ShieldStreamReaderLines, EventsOutliveTheReaderAndEachOther)
{
    QList<ShieldEvent> kept;
    {
        ShieldStreamReader reader;
        reader.feed("data: {\"kind\":\"a\",\"title\":\"a title longer than any short string\"}\n"
                    "data: {\"kind\":\"b\",\"nested\":{\"list\":[\"one long text in a list\",2]}}\n",
            [&](ShieldEvent &&e) { kept.append(std::move(e)); });
    }
    ASSERT_EQ(kept.size(), 2);
    const ShieldEvent copy = kept[1];
    kept.removeLast();
    EXPECT_EQ(kept[0].title(), "a title longer than any short string");
    EXPECT_EQ(copy.kind(), "b");
    EXPECT_EQ(copy.source(), R"({"kind":"b","nested":{"list":["one long text in a list",2]}})");
}

TEST(ShieldApiKey, AKeyWithALineBreakNeverReachesTheHeaders)
{
    VirtualScheduler scheduler;
    scheduler.install();
    auto owned = std::make_unique<FakeHttpClient>();
    FakeHttpClient *client = owned.get();
    client->setHandler([](const HttpRequest &) { return FakeHttpClient::json(200, "{}"); });
    ShieldApi api("https://shield.example", "k\r\nX-Admin: 1", std::move(owned));
    auto call = watch(api.overview());
    auto text = watch(api.incidentText("/api/incidents/export"));
    auto stream = api.stream();
    auto event = watch(stream.next());
    scheduler.runPending();
    ASSERT_TRUE(call.done() && text.done() && event.done());
    EXPECT_THROW(call.get(), FormatError);
    EXPECT_THROW(text.get(), FormatError);
    EXPECT_THROW(event.get(), FormatError);
    EXPECT_TRUE(client->requests().isEmpty());
}

TEST(ShieldIncidents, RoutesGoUnderTheShieldsRegisterOverItsClient)
{
    auto fake = std::make_unique<FakeHttpClient>();
    FakeHttpClient *client = fake.get();
    ShieldApi api(QStringLiteral("https://shield.example"), QStringLiteral("k"), std::move(fake));
    client->enqueue(FakeHttpClient::json(200, R"({"id":"INC-1","title":"t"})"));
    IncidentRoutes routes = api.incidents();
    const CyberIncident incident = ostrelin::testing::run(routes.incident(QStringLiteral("INC/1")));
    EXPECT_EQ(incident.id(), "INC-1");
    ASSERT_EQ(client->requests().size(), 1);
    EXPECT_EQ(client->requests()[0].url.toString(QUrl::FullyEncoded), "https://shield.example/api/incidents/INC%2F1");
    EXPECT_EQ(client->requests()[0].header("Authorization"), "Bearer k");
}

TEST_F(ShieldApiTest, EmptyAndDotSegmentIdsAreRefusedBeforeAnythingIsSent)
{
    for (const char *dots : { "", ".", ".." }) {
        SCOPED_TRACE(dots);
        const QString id = QString::fromLatin1(dots);
        EXPECT_THROW(settle(api->unban(id)), FormatError);
        EXPECT_THROW(settle(api->decide(id, true)), FormatError);
        EXPECT_THROW(settle(api->decide(id, false)), FormatError);
        EXPECT_THROW(settle(api->internalAccept(id, QStringLiteral("ua"), QStringLiteral("x"))), FormatError);
        EXPECT_THROW(settle(api->internalRelearn(id)), FormatError);
        EXPECT_THROW(settle(api->internalValidate(id)), FormatError);
        EXPECT_THROW(settle(discard(api->incidents().incidentStatus(id, true))), FormatError);
    }
    EXPECT_TRUE(client->requests().isEmpty());
    // Dots inside an identifier are harmless and stay as they are.
    client->enqueue(answer(204, "", ""));
    settle(api->unban(QStringLiteral("..a")));
    EXPECT_EQ(last().url.toString(QUrl::FullyEncoded), "https://shield.example:8443/api/bans/..a");
}

TEST_F(ShieldApiTest, ARedirectIsARefusalForAnActionAndForAnOptionalRead)
{
    for (const int status : { 301, 302, 307, 308 }) {
        SCOPED_TRACE(status);
        client->enqueue(answer(status, "text/html", "<a href=\"https://elsewhere.example/\">moved</a>"));
        try {
            settle(api->decide(QStringLiteral("a1"), true));
            ADD_FAILURE() << "reported as done";
        } catch (const ApiException &e) {
            EXPECT_EQ(e.status, status);
            EXPECT_EQ(e.message, QStringLiteral("Erreur %1").arg(status));
        }
        // An optional feature that redirects is not "not offered": the error reaches the caller.
        client->enqueue(answer(status, "", ""));
        try {
            settle(api->approvals());
            ADD_FAILURE() << "read as not offered";
        } catch (const ApiException &e) {
            EXPECT_EQ(e.status, status);
        }
    }
}
