// The shield client over the real network client and a loopback server.
#include "coro_helpers.h"
#include "loopback_server.h"
#include "virtual_scheduler.h"

#include "platform/errors.h"
#include "platform/network_http_client.h"
#include "shield/api.h"

#include <gtest/gtest.h>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

const HttpHeaders Json = { { "Content-Type", "application/json" } };
const HttpHeaders EventStream = { { "Content-Type", "text/event-stream" } };

class ShieldApiNetworkTest : public ::testing::Test
{
protected:
    ShieldApiNetworkTest()
    {
        clock.install();
        auto owned = std::make_unique<NetworkHttpClient>(clock);
        client = owned.get();
        api = std::make_unique<ShieldApi>(server.base(), "s3cret", std::move(owned));
    }

    /// Reads the stream until it ends or fails; events are collected as kinds.
    QStringList readAll(ShieldEventStream &stream, std::exception_ptr &error)
    {
        QStringList kinds;
        try {
            while (auto e = run(stream.next()))
                kinds << e->kind();
        } catch (...) {
            error = std::current_exception();
        }
        return kinds;
    }

    LoopbackServer server;
    VirtualScheduler clock;
    NetworkHttpClient *client = nullptr;
    std::unique_ptr<ShieldApi> api;
};

template <typename E> bool isA(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E &) {
        return true;
    } catch (...) { }
    return false;
}

} // namespace

TEST_F(ShieldApiNetworkTest, RequestsArriveAsTheShieldExpectsThem)
{
    server.setHandler([](Exchange &e) { e.respond(200, "{}", Json); });
    run(api->internalAccept("a/b c", "route", "/caf\xc3\xa9"));
    run(api->unban("ip:1.2.3.4/32"));
    ASSERT_EQ(server.requests().size(), 2);
    const ReceivedRequest &accept = server.requests()[0];
    EXPECT_EQ(accept.method, "POST");
    EXPECT_EQ(accept.target, "/api/internal/a%2Fb%20c/accept");
    EXPECT_EQ(accept.header("Authorization"), "Bearer s3cret");
    EXPECT_EQ(accept.header("Accept"), "application/json");
    EXPECT_EQ(accept.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(accept.body, "{\"kind\":\"route\",\"value\":\"/caf\xc3\xa9\"}");
    EXPECT_EQ(server.requests()[1].method, "DELETE");
    EXPECT_EQ(server.requests()[1].target, "/api/bans/ip%3A1.2.3.4%2F32");

    server.setHandler([](Exchange &e) { e.respond(200, "<svg/>", { { "Content-Type", "image/svg+xml" } }); });
    EXPECT_EQ(run(api->worldMap()), "<svg/>");
    EXPECT_EQ(server.requests().last().target, "/assets/world.svg");
    EXPECT_TRUE(server.requests().last().header("Authorization").isEmpty());
}

TEST_F(ShieldApiNetworkTest, StatusesAndCharsetsOverTheWire)
{
    const struct
    {
        int status;
        QByteArray contentType;
        QByteArray body;
        const char *result; // compact JSON or "" for none
        const char *error; // ApiException message or null
    } cases[] = {
        { 200, "application/json", "{\"t\":\"\xc3\xa9\"}", "{\"t\":\"\xc3\xa9\"}", nullptr },
        { 200, "application/json; charset=iso-8859-1", "{\"t\":\"\xe9\"}", "{\"t\":\"\xc3\xa9\"}", nullptr },
        { 200, "application/json", "{\"t\":\"\xe9\"}", "", nullptr },
        { 200, "application/json", "", "", nullptr },
        { 500, "text/html", "<h1>boom</h1>", "", "Erreur 500" },
        { 409, "application/json", R"({"error":"D\u00e9j\u00e0 banni"})", "", "Déjà banni" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.constData());
        server.setHandler([&](Exchange &e) { e.respond(c.status, c.body, { { "Content-Type", c.contentType } }); });
        try {
            const auto v = run(api->sendJson("GET", "/api/x", std::nullopt));
            EXPECT_FALSE(c.error);
            EXPECT_EQ(v ? json::serialize(*v) : QByteArray(), QByteArray(c.result));
        } catch (const ApiException &e) {
            ASSERT_TRUE(c.error);
            EXPECT_EQ(e.status, c.status);
            EXPECT_EQ(e.message, QString::fromUtf8(c.error));
        }
    }
}

TEST_F(ShieldApiNetworkTest, BodilessActionsSayTheirLengthIsZero)
{
    server.setHandler([](Exchange &e) { e.respond(200, "{}", Json); });
    run(api->decide("a1", true));
    run(api->internalValidate("n1"));
    run(api->test());
    auto routes = api->incidents();
    run(routes.incidentStatus("INC-1", true));
    run(routes.incidentStatus("INC-1", false));
    ASSERT_EQ(server.requests().size(), 5);
    for (const ReceivedRequest &r : server.requests()) {
        SCOPED_TRACE(r.target.constData());
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.header("Content-Length"), "0");
        EXPECT_TRUE(r.body.isEmpty());
    }
}

TEST_F(ShieldApiNetworkTest, ARedirectIsARefusalAndIsNotFollowed)
{
    server.setHandler([this](Exchange &e) {
        e.respond(302, {}, { { "Location", server.base().toUtf8() + "/api/elsewhere" } });
    });
    try {
        run(api->decide("a1", false));
        ADD_FAILURE() << "reported as done";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status, 302);
    }
    try {
        run(api->issuer());
        ADD_FAILURE() << "read as not offered";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status, 302);
    }
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].target, "/api/issuer");
}

TEST_F(ShieldApiNetworkTest, NoAnswerWithinFifteenSecondsIsATimeOut)
{
    server.setHandler([](Exchange &) {}); // never answers
    auto w = watch(api->overview());
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 1; }));
    clock.advance(14s);
    spinUntil([] { return false; }, 50);
    EXPECT_FALSE(w.done());
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return w.done(); }));
    EXPECT_THROW(w.get(), TimeoutError);
    EXPECT_TRUE(spinUntil([&] { return server.peerClosures() == 1; }));
}

TEST_F(ShieldApiNetworkTest, IncidentTextLimitCoversTheWholeAnswer)
{
    server.setHandler([](Exchange &e) {
        e.head(200, { { "Content-Type", "text/csv" } }, 1000);
        e.write("id;titre\n"); // and never the rest
    });
    auto w = watch(api->incidentText("/api/incidents/export?format=csv&lang=fr"));
    ASSERT_TRUE(spinUntil([&] { return server.last() && server.last()->written() > 0; }));
    spinUntil([] { return false; }, 50);
    clock.advance(29s);
    spinUntil([] { return false; }, 50);
    EXPECT_FALSE(w.done());
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return w.done(); }));
    EXPECT_THROW(w.get(), TimeoutError);
    EXPECT_TRUE(spinUntil([&] { return server.peerClosures() == 1; }));
}

TEST_F(ShieldApiNetworkTest, StreamSplitsLinesWhateverTheirEndsAndChunks)
{
    server.setHandler([](Exchange &e) {
        e.head(200, EventStream);
        e.write(": welcome\n\nevent: attack\r\nid: 1\r\ndata: {\"kind\":\"a\"}\r");
        e.writeLater(20, "\ndata:{\"kind\":\"b\"}\rdata:   {\"kind\"");
        e.writeLater(20, ":\"c\"}   \n\r\ndata: oops\ndata: {\"kind\":\"d\"}\n:ping\n");
        e.writeLater(20, "data: {\"kind\":\"e\"}");
        e.close();
    });
    int opened = 0;
    auto stream = api->stream([&] { ++opened; });
    std::exception_ptr error;
    EXPECT_EQ(readAll(stream, error), (QStringList { "a", "b", "c", "d", "e" }));
    EXPECT_FALSE(error);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(server.requests().last().header("Accept"), "text/event-stream");
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer s3cret");
}

TEST_F(ShieldApiNetworkTest, StreamRefusedByStatus)
{
    server.setHandler([](Exchange &e) { e.respond(401, R"({"error":"revoked"})", Json); });
    int opened = 0;
    auto stream = api->stream([&] { ++opened; });
    try {
        run(stream.next());
        ADD_FAILURE() << "no error";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status, 401);
        EXPECT_EQ(e.message, "Flux indisponible");
    }
    EXPECT_EQ(opened, 0);
}

TEST_F(ShieldApiNetworkTest, MalformedUtf8FailsTheStreamAndClosesIt)
{
    server.setHandler([](Exchange &e) {
        e.head(200, EventStream);
        e.write("data: {\"kind\":\"a\"}\n");
        e.writeLater(20, "data: {\"kind\":\"\xed\xa0\x80\"}\n"); // an encoded surrogate
        e.writeLater(20, "data: {\"kind\":\"b\"}\n");
    });
    auto stream = api->stream();
    std::exception_ptr error;
    EXPECT_EQ(readAll(stream, error), QStringList { "a" });
    EXPECT_TRUE(isA<FormatError>(error));
    EXPECT_TRUE(spinUntil([&] { return server.peerClosures() == 1; }));
}

TEST_F(ShieldApiNetworkTest, IdleLimitInVirtualTime)
{
    server.setHandler([](Exchange &e) {
        e.head(200, EventStream);
        e.write("data: {\"kind\":\"a\"}\n");
    });
    auto stream = api->stream({}, 70s);
    const auto first = run(stream.next());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind(), "a");
    auto waiting = watch(stream.next());
    clock.advance(30s);
    server.last()->write(": still here\n");
    spinUntil([] { return false; }, 100);
    clock.advance(69s);
    spinUntil([] { return false; }, 50);
    EXPECT_FALSE(waiting.done()) << "the comment line restarted the idle window";
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return waiting.done(); }));
    EXPECT_THROW(waiting.get(), TimeoutError);
    EXPECT_TRUE(spinUntil([&] { return server.peerClosures() == 1; }));
}

TEST_F(ShieldApiNetworkTest, CancelClosesTheConnectionAtOnce)
{
    server.setHandler([](Exchange &e) {
        e.head(200, EventStream);
        e.write("data: {\"kind\":\"a\"}\n");
    });
    auto stream = api->stream();
    ASSERT_TRUE(run(stream.next()));
    auto waiting = watch(stream.next());
    spinUntil([] { return false; }, 20);
    stream.cancel();
    server.last()->write("data: {\"kind\":\"late\"}\n");
    ASSERT_TRUE(spinUntil([&] { return waiting.done(); }));
    EXPECT_THROW(waiting.get(), CancelledError);
    EXPECT_TRUE(spinUntil([&] { return server.peerClosures() == 1; }));
    EXPECT_EQ(client->running(), 0);
    EXPECT_THROW(run(stream.next()), CancelledError);
}
