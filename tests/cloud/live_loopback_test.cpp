// The live stream over real sockets: the network client against the loopback server, with the
// stream's own timers on a virtual clock so that no test waits for a reconnect delay.
#include "cloud/live.h"

#include "coro_helpers.h"
#include "loopback_server.h"
#include "virtual_scheduler.h"

#include "platform/network_http_client.h"

#include <gtest/gtest.h>

using namespace ostrelin;
using namespace ostrelin::testing;

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

QString describe(const LiveEvent &e)
{
    if (const auto *s = e.as<LiveStatus>())
        return s->retry ? QStringLiteral("%1 %2").arg(s->state).arg(s->retry->count() / 1000) : s->state;
    if (const auto *t = e.as<LiveTick>())
        return QStringLiteral("tick %1").arg(t->requests());
    if (const auto *a = e.as<LiveAttack>())
        return QStringLiteral("attack ") + a->ip();
    return QStringLiteral("other");
}

QCoro::Task<void> pump(LiveStream &s, std::shared_ptr<QStringList> out, std::shared_ptr<bool> ended)
{
    while (auto e = co_await s.next())
        out->append(describe(*e));
    *ended = true;
}

class LiveLoopback : public ::testing::Test
{
protected:
    // Cancelled coroutines finish on the next loop turn; give them that turn.
    ~LiveLoopback() override
    {
        stream.reset();
        clock.runPending();
    }

    void start(Duration idle = 45s)
    {
        stream = std::make_unique<LiveStream>(
            client, server.base(), QStringLiteral("tok-9"), LiveStream::Options { idle, "fr", &clock });
        pump(*stream, seen, ended);
    }
    /// Waits (in real time, for the sockets) until the listener has seen `n` events in all.
    bool seenAtLeast(int n)
    {
        return spinUntil([&] { return seen->size() >= n; });
    }

    VirtualScheduler clock;
    LoopbackServer server;
    NetworkHttpClient client { clock };
    std::unique_ptr<LiveStream> stream;
    std::shared_ptr<QStringList> seen = std::make_shared<QStringList>();
    std::shared_ptr<bool> ended = std::make_shared<bool>(false);
};

} // namespace

TEST_F(LiveLoopback, StreamsEventsThenReconnectsWhenTheBodyEnds)
{
    server.setHandler([](Exchange &e) {
        e.head(200, { { "Content-Type", "text/event-stream" } });
        e.write("event: tick\ndata: {\"requests\":5}\n\n: ping\n\n");
        e.writeLater(20, "event: attack\r\ndata: {\"ip\":\"203.0.113.5\"}\r\n\r\nevent: tick\rdata: {\"req");
        e.writeLater(20, "uests\":6}\r\r");
        e.closeLater(20);
    });
    start();
    ASSERT_TRUE(seenAtLeast(5));
    EXPECT_EQ(*seen, (QStringList { "open", "tick 5", "attack 203.0.113.5", "tick 6", "retry 3" }));
    ASSERT_EQ(server.requests().size(), 1);
    const ReceivedRequest &r = server.requests()[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/api/live");
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-9");
    EXPECT_EQ(r.header("Accept"), "text/event-stream");
    EXPECT_EQ(r.header("Cache-Control"), "no-cache");
    EXPECT_EQ(r.header("X-Lang"), "fr");

    clock.advance(2999ms);
    EXPECT_FALSE(spinUntil([&] { return server.requests().size() > 1; }, 150));
    clock.advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 2; }));
    ASSERT_TRUE(seenAtLeast(10));
    EXPECT_EQ(seen->mid(5), (QStringList { "open", "tick 5", "attack 203.0.113.5", "tick 6", "retry 3" }));
}

TEST_F(LiveLoopback, AnIdleStreamIsClosedAndRetried)
{
    server.setHandler([](Exchange &e) {
        e.head(200, { { "Content-Type", "text/event-stream" } });
        e.write(": only comments\n\n");
    });
    start(45s);
    ASSERT_TRUE(seenAtLeast(1));
    clock.advance(44s);
    EXPECT_FALSE(spinUntil([&] { return server.peerClosures() > 0; }, 150));
    clock.advance(1s);
    ASSERT_TRUE(seenAtLeast(2));
    EXPECT_EQ(*seen, (QStringList { "open", "retry 3" }));
    ASSERT_TRUE(spinUntil([&] { return server.peerClosures() == 1; })) << "the silent connection stays open";
    clock.advance(3s);
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 2; }));
}

TEST_F(LiveLoopback, CancelClosesTheConnectionAtOnce)
{
    server.setHandler([](Exchange &e) {
        e.head(200, { { "Content-Type", "text/event-stream" } });
        e.write("event: tick\ndata: {\"requests\":1}\n\n");
    });
    start();
    ASSERT_TRUE(seenAtLeast(2));
    stream->cancel();
    ASSERT_TRUE(spinUntil([&] { return server.peerClosures() == 1; })) << "the stream's connection stays open";
    ASSERT_TRUE(spinUntil([&] { return *ended; }));
    server.last()->write("event: tick\ndata: {\"requests\":2}\n\n");
    clock.advance(10min);
    EXPECT_FALSE(spinUntil([&] { return seen->size() > 2; }, 150));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(client.running(), 0);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(LiveLoopback, CancelAbortsARequestStillWaitingForItsAnswer)
{
    server.setHandler([](Exchange &) {}); // never answers
    start();
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 1; }));
    stream->cancel();
    ASSERT_TRUE(spinUntil([&] { return server.peerClosures() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return *ended; }));
    EXPECT_TRUE(seen->isEmpty());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(LiveLoopback, FailuresBackOffAndAnswersThatEndTheStreamEndIt)
{
    int n = 0;
    server.setHandler([&](Exchange &e) {
        switch (n++) {
        case 0:
            e.respond(500, "{\"error\":\"down\"}");
            break;
        case 1:
            e.head(200, { { "Content-Type", "text/event-stream" } });
            e.write("data: \xff\xfe\n\n"); // malformed UTF-8 breaks the body
            break;
        case 2:
            e.respond(429, "");
            break;
        default:
            e.respond(401, "{\"error\":\"removed\"}");
        }
    });
    start();
    ASSERT_TRUE(seenAtLeast(1));
    clock.advance(3s);
    ASSERT_TRUE(seenAtLeast(3));
    clock.advance(3s);
    ASSERT_TRUE(seenAtLeast(4));
    clock.advance(30s);
    ASSERT_TRUE(spinUntil([&] { return *ended; }));
    EXPECT_EQ(*seen, (QStringList { "retry 3", "open", "retry 3", "busy 30", "unauthorized" }));
    EXPECT_EQ(server.requests().size(), 4);
    EXPECT_EQ(clock.pendingTimers(), 0);
    ASSERT_TRUE(spinUntil([&] { return server.openConnections() == 0; }));
}
