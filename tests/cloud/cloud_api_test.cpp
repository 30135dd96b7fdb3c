#include "coro_helpers.h"
#include "fake_http_client.h"
#include "loopback_server.h"
#include "virtual_scheduler.h"

#include "cloud/cloud_api.h"
#include "common/lang.h"
#include "platform/errors.h"
#include "platform/network_http_client.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ostrelin;
using namespace ostrelin::testing;
namespace bj = ostrelin::json::bj;

namespace {

constexpr auto Base = "https://skerra.example/acct";

struct EnglishForTest
{
    EnglishForTest() { AppLang::instance().setValue(QStringLiteral("en")); }
    ~EnglishForTest() { AppLang::instance().setValue(QStringLiteral("fr")); }
};

class CloudApiTest : public ::testing::Test
{
protected:
    CloudApiTest()
    {
        scheduler.install();
        auto client = std::make_unique<FakeHttpClient>();
        http = client.get();
        http->setScheduler(&scheduler);
        api = std::make_unique<CloudApi>(QString::fromLatin1(Base), QStringLiteral("tok-1"), std::move(client));
    }

    /// Runs a task that completes without the clock moving.
    template <typename T> Watched<T> now(QCoro::Task<T> task)
    {
        auto w = watch(std::move(task));
        scheduler.runPending();
        scheduler.runPending();
        EXPECT_TRUE(w.done());
        return w;
    }

    void answer(int status, const QByteArray &body, const QByteArray &contentType = "application/json")
    {
        FakeHttpClient::Answer a;
        a.status = status;
        if (!contentType.isEmpty())
            a.headers = { { "Content-Type", contentType } };
        a.body = body;
        http->enqueue(a);
    }

    const HttpRequest &last() const { return http->requests().last(); }

    VirtualScheduler scheduler;
    FakeHttpClient *http = nullptr;
    std::unique_ptr<CloudApi> api;
};

QString encodedUrl(const HttpRequest &req)
{
    return req.url.toString(QUrl::FullyEncoded);
}

// ---- request shapes ----

struct Shape
{
    const char *name;
    std::function<QCoro::Task<void>(CloudApi &)> call;
    QByteArray method;
    QString path; // after the base URL
    std::optional<QByteArray> body;
};

template <typename T> QCoro::Task<void> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

template <typename T> std::function<QCoro::Task<void>(CloudApi &)> drop(std::function<QCoro::Task<T>(CloudApi &)> f)
{
    return [f](CloudApi &api) { return discard(f(api)); };
}

// An id with a slash, a question mark and a space must stay one path segment.
const QString Odd = QStringLiteral("a/b?c d");
const QString OddEnc = QStringLiteral("a%2Fb%3Fc%20d");

std::vector<Shape> shapes()
{
    using O = std::optional<bj::value>;
    const QString p = QStringLiteral("/api/projects/") + OddEnc;
    return {
        { "me", drop<bj::object>([](CloudApi &a) { return a.me(); }), "GET", "/api/me", {} },
        { "projects", drop<QList<CloudProject>>([](CloudApi &a) { return a.projects(); }), "GET", "/api/projects", {} },
        { "overview", drop<std::optional<CloudOverview>>([](CloudApi &a) { return a.overview(); }), "GET",
            "/api/overview", {} },
        { "project", drop<CloudProject>([](CloudApi &a) { return a.project(Odd); }), "GET", p, {} },
        { "activity", drop<Activity>([](CloudApi &a) { return a.activity(Odd); }), "GET", p + "/activity", {} },
        { "setOrigin",
            drop<O>([](CloudApi &a) { return a.setOrigin(Odd, QStringLiteral("https://api.shop.example")); }), "PUT",
            p + "/origin", QByteArray(R"({"upstream":"https://api.shop.example"})") },
        { "setOriginEmpty", drop<O>([](CloudApi &a) { return a.setOrigin(Odd, QString()); }), "PUT", p + "/origin",
            QByteArray(R"({"upstream":""})") },
        { "checkOrigin", drop<O>([](CloudApi &a) { return a.checkOrigin(Odd); }), "POST", p + "/origin/check", {} },
        { "setDomain", drop<O>([](CloudApi &a) { return a.setDomain(Odd, QStringLiteral("boutique.example")); }), "PUT",
            p + "/domain", QByteArray(R"({"domain":"boutique.example"})") },
        { "checkDomain", drop<O>([](CloudApi &a) { return a.checkDomain(Odd); }), "POST", p + "/domain/check", {} },
        { "rescan", drop<O>([](CloudApi &a) { return a.rescan(Odd); }), "POST", p + "/scan", {} },
        { "setAlerts", drop<O>([](CloudApi &a) { return a.setAlerts(Odd, false); }), "PUT", p + "/alerts",
            QByteArray(R"({"on":false})") },
        { "setMode", drop<O>([](CloudApi &a) { return a.setMode(Odd, QStringLiteral("enforce")); }), "PUT", p + "/mode",
            QByteArray(R"({"mode":"enforce"})") },
        { "setWeekly", drop<std::optional<bool>>([](CloudApi &a) { return a.setWeekly(true); }), "PUT",
            "/api/me/weekly", QByteArray(R"({"on":true})") },
        { "test", drop<O>([](CloudApi &a) { return a.test(); }), "POST", "/api/me/test", {} },
        { "unpair", drop<O>([](CloudApi &a) { return a.unpair(); }), "DELETE", "/api/me", {} },
        { "brand", drop<BrandView>([](CloudApi &a) { return a.brand(Odd); }), "GET", p + "/brand", {} },
        { "brandRun", [](CloudApi &a) { return a.brandRun(Odd); }, "POST", p + "/brand/run", {} },
        { "brandDecide", [](CloudApi &a) { return a.brandDecide(Odd, 42, QStringLiteral("dismissed")); }, "PUT",
            p + "/brand/42", QByteArray(R"({"state":"dismissed"})") },
        { "brandEvidence", drop<BrandEvidence>([](CloudApi &a) { return a.brandEvidence(Odd, 7); }), "GET",
            p + "/brand/7/evidence", {} },
        { "ci", drop<CiView>([](CloudApi &a) { return a.ci(Odd); }), "GET", p + "/ci", {} },
        { "ciReport", drop<CiReport>([](CloudApi &a) { return a.ciReport(Odd, QStringLiteral("r/1")); }), "GET",
            p + "/ci/r%2F1", {} },
        { "ciNewKey", drop<QString>([](CloudApi &a) { return a.ciNewKey(Odd); }), "POST", p + "/ci/key", {} },
        { "ciDeleteKey", [](CloudApi &a) { return a.ciDeleteKey(Odd); }, "DELETE", p + "/ci/key", {} },
    };
}

} // namespace

TEST_F(CloudApiTest, EveryEndpointSendsItsMethodPathHeadersAndBody)
{
    for (const Shape &s : shapes()) {
        SCOPED_TRACE(s.name);
        answer(200, R"({"id":"x"})");
        auto w = now(s.call(*api));
        ASSERT_NO_THROW(w.get());
        const HttpRequest &req = last();
        EXPECT_EQ(req.method, s.method);
        EXPECT_EQ(encodedUrl(req), QString::fromLatin1(Base) + s.path);
        EXPECT_EQ(req.header("Authorization"), "Bearer tok-1");
        EXPECT_EQ(req.header("Accept"), "application/json");
        EXPECT_EQ(req.header("X-Lang"), "fr");
        EXPECT_EQ(req.beginTimeout, 15s);
        EXPECT_EQ(req.body, s.body);
        EXPECT_EQ(req.header("Content-Type"), s.body ? QByteArray("application/json") : QByteArray());
    }
    EXPECT_EQ(http->requests().size(), qsizetype(shapes().size()));
}

TEST_F(CloudApiTest, EvidenceIsAskedInTheApplicationLanguage)
{
    {
        EnglishForTest en;
        answer(200, R"({"to":"abuse@registrar.example","subject":"Takedown","text":"Hello"})");
        auto w = now(api->brandEvidence(QStringLiteral("p1"), 3));
        EXPECT_EQ(last().header("X-Lang"), "en");
        EXPECT_EQ(w.get().to(), "abuse@registrar.example");
        EXPECT_EQ(w.get().subject(), "Takedown");
        // Every other call stays French whatever the application language.
        answer(200, "{}");
        now(api->brand(QStringLiteral("p1"))).get();
        EXPECT_EQ(last().header("X-Lang"), "fr");
    }
    answer(200, "{}");
    now(api->brandEvidence(QStringLiteral("p1"), 3)).get();
    EXPECT_EQ(last().header("X-Lang"), "fr");
}

TEST_F(CloudApiTest, SendJsonKeepsTheBodysKeyOrderAndTheLanguageHeader)
{
    bj::object body;
    body["title"] = "Fuite";
    body["severity"] = "major";
    body["at"] = 3;
    answer(200, R"({"z":1,"a":2})");
    auto w = now(api->sendJson("POST", QStringLiteral("/api/projects/p/incidents"), bj::value(body)));
    EXPECT_EQ(last().body, QByteArray(R"({"title":"Fuite","severity":"major","at":3})"));
    EXPECT_EQ(last().header("X-Lang"), "fr");
    EXPECT_EQ(json::serialize(*w.get()), QByteArray(R"({"z":1,"a":2})"));
}

TEST_F(CloudApiTest, EmptyAndDotSegmentIdsAreRefusedBeforeAnythingIsSent)
{
    for (const char *id : { "", ".", ".." }) {
        EXPECT_THROW(now(api->project(QString::fromLatin1(id))).get(), FormatError);
        EXPECT_THROW(now(api->activity(QString::fromLatin1(id))).get(), FormatError);
        EXPECT_THROW(now(api->setOrigin(QString::fromLatin1(id), QString())).get(), FormatError);
        EXPECT_THROW(now(api->ciReport(QStringLiteral("p"), QString::fromLatin1(id))).get(), FormatError);
    }
    EXPECT_TRUE(http->requests().isEmpty());
    // Dots inside an id are harmless and stay as they are.
    answer(200, R"({"id":"a.b"})");
    now(api->project(QStringLiteral("a.b"))).get();
    EXPECT_EQ(encodedUrl(last()), QString::fromLatin1(Base) + "/api/projects/a.b");
}

// ---- transport rules ----

namespace {
struct StatusCase
{
    const char *name;
    int status;
    QByteArray contentType;
    QByteArray body;
    // Expected: an ApiException with this message, or else this value (empty = none).
    std::optional<QString> error;
    QByteArray value;
};
} // namespace

TEST_F(CloudApiTest, StatusesAndBodiesMapToValuesOrApiExceptions)
{
    const StatusCase cases[] = {
        { "429 with a text error", 429, "application/json", R"({"error":"Trop de requêtes, réessayez."})",
            QStringLiteral("Trop de requêtes, réessayez."), {} },
        { "500 empty", 500, "application/json", "", QStringLiteral("Erreur 500"), {} },
        { "500 html", 500, "text/html", "<html><b>oops</b></html>", QStringLiteral("Erreur 500"), {} },
        { "500 numeric error", 500, "application/json", R"({"error":12})", QStringLiteral("Erreur 500"), {} },
        { "403 error array", 403, "application/json", R"([{"error":"x"}])", QStringLiteral("Erreur 403"), {} },
        { "401 removed", 401, "application/json", R"({"error":"Appareil inconnu"})", QStringLiteral("Appareil inconnu"),
            {} },
        { "204 empty", 204, "", "", std::nullopt, {} },
        { "204 with a body", 204, "application/json", R"({"a":1})", std::nullopt, {} },
        { "200 not json", 200, "application/json", "<!doctype html>", std::nullopt, {} },
        { "200 text", 200, "application/json", R"("ok")", std::nullopt, R"("ok")" },
        { "200 malformed utf-8", 200, "application/json", "{\"a\":\"\xC3\"}", std::nullopt, {} },
        { "200 latin-1 charset", 200, "application/json; charset=ISO-8859-1", "{\"a\":\"\xE9\"}", std::nullopt,
            "{\"a\":\"\xC3\xA9\"}" },
        { "200 quoted utf-8 charset", 200, "application/json; charset=\"utf-8\"", "{\"a\":\"\xC3\xA9\"}", std::nullopt,
            "{\"a\":\"\xC3\xA9\"}" },
        { "200 other type reads latin-1", 200, "text/plain", "{\"a\":\"\xC3\xA9\"}", std::nullopt,
            "{\"a\":\"\xC3\x83\xC2\xA9\"}" },
        // Redirects are not followed, so they are refusals like any other.
        { "301", 301, "application/json", R"({"to":"x"})", QStringLiteral("Erreur 301"), {} },
        { "302", 302, "text/html", "<a>moved</a>", QStringLiteral("Erreur 302"), {} },
        { "307 with error text", 307, "application/json", R"({"error":"Ailleurs"})", QStringLiteral("Ailleurs"), {} },
        { "308", 308, "", "", QStringLiteral("Erreur 308"), {} },
        { "404 with latin-1 error", 404, "application/json; charset=iso-8859-1", "{\"error\":\"Introuvable \xE9\"}",
            QStringLiteral("Introuvable é"), {} },
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.status, c.body, c.contentType);
        auto w = now(api->sendJson("GET", QStringLiteral("/api/x"), std::nullopt));
        if (c.error) {
            try {
                w.get();
                ADD_FAILURE() << "no error";
            } catch (const ApiException &e) {
                EXPECT_EQ(e.status, c.status);
                EXPECT_EQ(e.message, *c.error);
            }
        } else {
            const auto v = w.get();
            if (c.value.isEmpty())
                EXPECT_FALSE(v.has_value());
            else
                EXPECT_EQ(v ? json::serialize(*v) : QByteArray("<none>"), c.value);
        }
    }
}

TEST_F(CloudApiTest, ResponseMustBeginWithinFifteenSecondsButTheBodyMayTakeLonger)
{
    FakeHttpClient::Answer stall;
    stall.stall = true;
    http->enqueue(stall);
    auto stalled = watch(api->me());
    scheduler.advance(14900ms);
    EXPECT_FALSE(stalled.done());
    scheduler.advance(100ms);
    scheduler.runPending();
    ASSERT_TRUE(stalled.done());
    EXPECT_THROW(stalled.get(), TimeoutError);
    try {
        stalled.get();
    } catch (const ApiException &) {
        ADD_FAILURE() << "a time-out is not an ApiException";
    } catch (...) { }

    FakeHttpClient::Answer slow = FakeHttpClient::json(200, R"({"weekly":)");
    slow.stream = true;
    http->enqueue(slow);
    auto streaming = watch(api->me());
    scheduler.advance(120s);
    EXPECT_FALSE(streaming.done());
    http->lastFeed()->data("true}");
    http->lastFeed()->end();
    scheduler.runPending();
    ASSERT_TRUE(streaming.done());
    EXPECT_TRUE(streaming.get().at("weekly").as_bool());
}

TEST_F(CloudApiTest, NetworkErrorsPassThroughUnchanged)
{
    FakeHttpClient::Answer fail;
    fail.error = std::make_exception_ptr(NetworkError(QStringLiteral("connection refused")));
    http->enqueue(fail);
    EXPECT_THROW(now(api->projects()).get(), NetworkError);
}

TEST_F(CloudApiTest, CloseAndDestructionFailRunningRequests)
{
    FakeHttpClient::Answer stall;
    stall.stall = true;
    http->enqueue(stall);
    auto running = watch(api->projects());
    scheduler.runPending();
    api->close();
    scheduler.runPending();
    ASSERT_TRUE(running.done());
    EXPECT_THROW(running.get(), NetworkError);
    EXPECT_THROW(now(api->me()).get(), NetworkError);

    auto other = std::make_unique<FakeHttpClient>();
    FakeHttpClient *otherHttp = other.get();
    otherHttp->enqueue(stall);
    auto api2 = std::make_unique<CloudApi>(QString::fromLatin1(Base), QStringLiteral("t"), std::move(other));
    auto orphan = watch(api2->overview());
    scheduler.runPending();
    api2.reset(); // the screen went away with its client
    scheduler.runPending();
    ASSERT_TRUE(orphan.done());
    EXPECT_THROW(orphan.get(), NetworkError);
}

TEST_F(CloudApiTest, TheStoredAccountsConstructorTakesItsClientFromTheFactoryItIsGiven)
{
    QString askedFor;
    FakeHttpClient *made = nullptr;
    const HttpClientFactory clients = [&](const QString &baseUrl) -> std::unique_ptr<HttpClient> {
        askedFor = baseUrl;
        auto c = std::make_unique<FakeHttpClient>();
        c->enqueue(FakeHttpClient::json(200, R"({"projects":[]})"));
        made = c.get();
        return c;
    };
    {
        CloudApi own(QStringLiteral("https://other.example"), QStringLiteral("k"), clients);
        EXPECT_EQ(askedFor, "https://other.example");
        EXPECT_TRUE(now(own.projects()).get().isEmpty());
        EXPECT_EQ(encodedUrl(made->requests().last()), "https://other.example/api/projects");
    }
}

// ---- result shapes ----

TEST_F(CloudApiTest, ProjectsKeepServerOrderAndTolerateMissingOrNullLists)
{
    answer(200, R"({"projects":[{"id":"b"},{"id":"a"}]})");
    const auto list = now(api->projects()).get();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id(), "b");
    EXPECT_EQ(list[1].id(), "a");

    for (const QByteArray &body : { QByteArray("{}"), QByteArray(R"({"projects":null})") }) {
        answer(200, body);
        EXPECT_TRUE(now(api->projects()).get().isEmpty()) << body.constData();
    }
    for (const QByteArray &body : { QByteArray(R"({"projects":[{"id":"a"},3]})"), QByteArray(R"({"projects":"a"})"),
             QByteArray("[]"), QByteArray("") }) {
        answer(200, body);
        EXPECT_THROW(now(api->projects()).get(), FormatError) << body.constData();
    }
}

TEST_F(CloudApiTest, ObjectEndpointsFailOnAnyOtherShape)
{
    for (const QByteArray &body : { QByteArray("[]"), QByteArray(""), QByteArray("\"x\""), QByteArray("nope") }) {
        SCOPED_TRACE(body.constData());
        answer(200, body);
        EXPECT_THROW(now(api->me()).get(), FormatError);
        answer(200, body);
        EXPECT_THROW(now(api->project(QStringLiteral("p"))).get(), FormatError);
        answer(200, body);
        EXPECT_THROW(now(api->activity(QStringLiteral("p"))).get(), FormatError);
        answer(200, body);
        EXPECT_THROW(now(api->brand(QStringLiteral("p"))).get(), FormatError);
        answer(200, body);
        EXPECT_THROW(now(api->ci(QStringLiteral("p"))).get(), FormatError);
    }
    answer(200, R"({"device":{"push":true},"weekly":false})");
    const bj::object me = now(api->me()).get();
    EXPECT_TRUE(me.at("device").at("push").as_bool());
}

TEST_F(CloudApiTest, OverviewIsAbsentOn404And405AndNonObjects)
{
    for (int status : { 404, 405 }) {
        answer(status, R"({"error":"nope"})");
        EXPECT_FALSE(now(api->overview()).get().has_value()) << status;
    }
    answer(200, "[1]");
    EXPECT_FALSE(now(api->overview()).get().has_value());
    answer(204, "");
    EXPECT_FALSE(now(api->overview()).get().has_value());

    answer(500, R"({"error":"Panne"})");
    try {
        now(api->overview()).get();
        ADD_FAILURE() << "500 must raise";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status, 500);
        EXPECT_EQ(e.message, "Panne");
    }
    answer(401, "");
    EXPECT_THROW(now(api->overview()).get(), ApiException);

    answer(200, R"({"totals":{"attempts_30d":9}})");
    const auto o = now(api->overview()).get();
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->attempts(), 9);
}

TEST_F(CloudApiTest, SetWeeklyReturnsTheServersTruthValueOnly)
{
    const std::pair<QByteArray, std::optional<bool>> cases[] = {
        { R"({"weekly":true})", true },
        { R"({"weekly":false})", false },
        { "{}", std::nullopt },
        { "", std::nullopt },
        { R"({"weekly":"yes"})", std::nullopt },
        { "[true]", std::nullopt },
    };
    for (const auto &[body, expected] : cases) {
        answer(200, body);
        EXPECT_EQ(now(api->setWeekly(true)).get(), expected) << body.constData();
    }
}

TEST_F(CloudApiTest, NewCiKeyIsTheAnswersKeyTextOrEmpty)
{
    const std::pair<QByteArray, QString> cases[] = {
        { R"({"key":"qm_ci_123"})", QStringLiteral("qm_ci_123") },
        { "{}", QString() },
        { R"({"key":5})", QString() },
        { "", QString() },
    };
    for (const auto &[body, expected] : cases) {
        answer(200, body);
        EXPECT_EQ(now(api->ciNewKey(QStringLiteral("p"))).get(), expected) << body.constData();
    }
    answer(409, R"({"error":"Clé déjà créée"})");
    EXPECT_THROW(now(api->ciNewKey(QStringLiteral("p"))).get(), ApiException);
}

TEST_F(CloudApiTest, ActionEndpointsRaiseTheServersMessage)
{
    answer(429, R"({"error":"Recherche déjà faite aujourd’hui"})");
    try {
        now(api->brandRun(QStringLiteral("p"))).get();
        ADD_FAILURE() << "no error";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status, 429);
        EXPECT_EQ(e.message, QStringLiteral("Recherche déjà faite aujourd’hui"));
    }
}

// ---- text transport ----

TEST_F(CloudApiTest, IncidentTextSendsTheBindingHeadersAndReturnsUtf8)
{
    FakeHttpClient::Answer a { 200, { { "Content-Type", "text/csv" } }, "id;titre\n1;Fuite é\n", false, nullptr,
        false };
    http->enqueue(a);
    auto w = now(api->incidentText(QStringLiteral("/api/projects/p/incidents/export?format=csv&lang=fr")));
    EXPECT_EQ(w.get(), QStringLiteral("id;titre\n1;Fuite é\n"));
    const HttpRequest &req = last();
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(encodedUrl(req), QString::fromLatin1(Base) + "/api/projects/p/incidents/export?format=csv&lang=fr");
    EXPECT_EQ(req.header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(req.header("X-Lang"), "fr");
    EXPECT_FALSE(req.body.has_value());
}

TEST_F(CloudApiTest, IncidentTextFailures)
{
    for (int status : { 204, 302, 404, 500 }) {
        answer(status, R"({"error":"ignored"})");
        try {
            now(api->incidentText(QStringLiteral("/x"))).get();
            ADD_FAILURE() << status;
        } catch (const ApiException &e) {
            EXPECT_EQ(e.status, status);
            EXPECT_EQ(e.message, QStringLiteral("Export impossible (%1)").arg(status));
        }
    }
    answer(200, "caf\xC3", "text/csv");
    EXPECT_THROW(now(api->incidentText(QStringLiteral("/x"))).get(), FormatError);
}

TEST_F(CloudApiTest, IncidentTextLimitCoversTheWholeResponse)
{
    // The head comes at once but the body trickles: the limit still ends it at 30 s.
    FakeHttpClient::Answer trickle { 200, {}, "id;", true, nullptr, false };
    http->enqueue(trickle);
    auto w = watch(api->incidentText(QStringLiteral("/x")));
    scheduler.advance(20s);
    http->lastFeed()->data("titre\n");
    scheduler.advance(9900ms);
    EXPECT_FALSE(w.done());
    scheduler.advance(100ms);
    scheduler.runPending();
    ASSERT_TRUE(w.done());
    EXPECT_THROW(w.get(), TimeoutError);
    EXPECT_EQ(http->aborted(), 1);

    FakeHttpClient::Answer stall;
    stall.stall = true;
    http->enqueue(stall);
    auto silent = watch(api->incidentText(QStringLiteral("/x")));
    scheduler.advance(30s);
    scheduler.runPending();
    ASSERT_TRUE(silent.done());
    EXPECT_THROW(silent.get(), TimeoutError);

    // A complete answer in time leaves no timer behind.
    answer(200, "ok", "text/plain");
    EXPECT_EQ(now(api->incidentText(QStringLiteral("/x"))).get(), "ok");
    EXPECT_EQ(scheduler.pendingTimers(), 0);
}

// ---- over a real socket ----

TEST(CloudApiWire, WhatTheServerReceivesAndWhatComesBack)
{
    LoopbackServer server;
    server.setHandler([](Exchange &e) {
        if (e.request().method == "PUT")
            e.respond(200, R"({"ok":true})", { { "Content-Type", "application/json" } });
        else
            e.respond(429, R"({"error":"Trop de recherches aujourd’hui"})",
                { { "Content-Type", "application/json; charset=utf-8" } });
    });
    CloudApi api(
        server.base() + QStringLiteral("/acct"), QStringLiteral("tok-9"), std::make_unique<NetworkHttpClient>());

    const auto ok = run(api.setOrigin(QStringLiteral("a/b?c"), QStringLiteral("https://api.shop.example")));
    ASSERT_TRUE(ok.has_value());
    ASSERT_EQ(server.requests().size(), 1);
    const ReceivedRequest &put = server.requests().first();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.target, "/acct/api/projects/a%2Fb%3Fc/origin");
    EXPECT_EQ(put.header("Authorization"), "Bearer tok-9");
    EXPECT_EQ(put.header("Accept"), "application/json");
    EXPECT_EQ(put.header("X-Lang"), "fr");
    EXPECT_TRUE(put.header("Content-Type").startsWith("application/json"));
    EXPECT_EQ(put.body, R"({"upstream":"https://api.shop.example"})");

    try {
        run(api.brandRun(QStringLiteral("p1")));
        ADD_FAILURE() << "429 must raise";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status, 429);
        EXPECT_EQ(e.message, QStringLiteral("Trop de recherches aujourd’hui"));
    }
    const ReceivedRequest &post = server.requests().last();
    EXPECT_EQ(post.target, "/acct/api/projects/p1/brand/run");
    EXPECT_TRUE(post.body.isEmpty());
    EXPECT_TRUE(post.header("Content-Type").isEmpty());
}

TEST(CloudApiWire, ExportThatTricklesIsCutAtThirtySeconds)
{
    VirtualScheduler clock;
    clock.install();
    LoopbackServer server;
    server.setHandler([](Exchange &e) {
        e.head(200, { { "Content-Type", "text/csv" } });
        e.write("id;titre\n");
    });
    CloudApi api(server.base(), QStringLiteral("k"), std::make_unique<NetworkHttpClient>(clock));
    auto w = watch(api.incidentText(QStringLiteral("/api/projects/p/incidents/export?format=csv&lang=fr")));
    ASSERT_TRUE(spinUntil([&] { return server.last() && server.last()->written() > 0; }));
    spinUntil([] { return false; }, 50); // let the head and the first bytes arrive
    clock.advance(29s);
    EXPECT_FALSE(w.done());
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return w.done(); }));
    EXPECT_THROW(w.get(), TimeoutError);
    EXPECT_TRUE(spinUntil([&] { return server.peerClosures() == 1; })) << "the connection stays open";
    EXPECT_EQ(server.requests().first().header("X-Lang"), "fr");
}

TEST(CloudIncidents, RoutesGoUnderTheProjectOverTheAccountsClient)
{
    auto fake = std::make_unique<FakeHttpClient>();
    FakeHttpClient *client = fake.get();
    CloudApi api(QStringLiteral("https://api.skerra.example"), QStringLiteral("tok"), std::move(fake));
    client->enqueue(FakeHttpClient::json(200, R"({"enabled":true,"incidents":[]})"));
    IncidentRoutes routes = api.incidents(QStringLiteral("shop one"));
    const auto reg = ostrelin::testing::run(routes.incidents());
    ASSERT_TRUE(reg.has_value());
    EXPECT_TRUE(reg->enabled());
    ASSERT_EQ(client->requests().size(), 1);
    EXPECT_EQ(client->requests()[0].url.toString(QUrl::FullyEncoded),
        "https://api.skerra.example/api/projects/shop%20one/incidents");
    EXPECT_EQ(client->requests()[0].header("Authorization"), "Bearer tok");
}

TEST(CloudLive, StreamsTheAccountsLiveEndpointOverItsClient)
{
    ostrelin::testing::VirtualScheduler clock;
    clock.install();
    auto fake = std::make_unique<FakeHttpClient>();
    FakeHttpClient *client = fake.get();
    client->setScheduler(&clock);
    CloudApi api(QStringLiteral("https://api.skerra.example"), QStringLiteral("tok"), std::move(fake));
    client->enqueue({ 200, { { "Content-Type", "text/event-stream" } }, {}, true, nullptr, false });
    auto live = api.live(70s);
    EXPECT_TRUE(client->requests().isEmpty()); // nothing before a listener reads
    auto first = ostrelin::testing::watch(live->next());
    clock.runPending();
    ASSERT_EQ(client->requests().size(), 1);
    const HttpRequest &r = client->requests()[0];
    EXPECT_EQ(r.url.toString(), "https://api.skerra.example/api/live");
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
    EXPECT_EQ(r.header("Accept"), "text/event-stream");
    EXPECT_EQ(r.header("X-Lang"), "fr");
    live->cancel();
    clock.runPending();
}
