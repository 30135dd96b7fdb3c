#include "cloud/live.h"

#include "coro_helpers.h"
#include "fake_http_client.h"
#include "virtual_scheduler.h"

#include "platform/errors.h"

#include <gtest/gtest.h>

using namespace ostrelin;
using namespace ostrelin::testing;

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using Answer = FakeHttpClient::Answer;

Answer status(int code, QByteArray body = {})
{
    return Answer { code, {}, std::move(body), false, nullptr, false };
}
Answer streaming(QByteArray first = {})
{
    return Answer { 200, { { "Content-Type", "text/event-stream" } }, std::move(first), true, nullptr, false };
}
Answer failing()
{
    return Answer { 0, {}, {}, false, std::make_exception_ptr(NetworkError(QStringLiteral("refused"))), false };
}
Answer stalled()
{
    return Answer { 0, {}, {}, false, nullptr, true };
}

/// What the listener saw, one word per event: "open", "retry 3", "busy 30", "tick", "attack", ...
QString describe(const LiveEvent &e)
{
    if (const auto *s = e.as<LiveStatus>())
        return s->retry ? QStringLiteral("%1 %2").arg(s->state).arg(s->retry->count() / 1000) : s->state;
    if (e.is<LiveHello>())
        return QStringLiteral("hello");
    if (const auto *t = e.as<LiveTick>())
        return QStringLiteral("tick %1").arg(t->requests());
    if (const auto *a = e.as<LiveAttack>())
        return QStringLiteral("attack ") + a->ip();
    if (e.is<LiveAction>())
        return QStringLiteral("action");
    return QStringLiteral("notice");
}

class LiveStreamTest : public ::testing::Test
{
protected:
    LiveStreamTest()
    {
        clock.install();
        http.setScheduler(&clock);
    }
    // Cancelled coroutines finish on the next loop turn; give them that turn.
    ~LiveStreamTest() override
    {
        stream.reset();
        clock.runPending();
    }

    void start(Duration idle = 45s)
    {
        stream = std::make_unique<LiveStream>(http, QStringLiteral("https://api.skerra.example"),
            QStringLiteral("tok-1"), LiveStream::Options { idle, "fr", &clock });
        listen();
    }
    void listen() { pump(*stream, seen, ended); }
    static QCoro::Task<void> pump(LiveStream &s, std::shared_ptr<QStringList> out, std::shared_ptr<bool> ended)
    {
        while (auto e = co_await s.next())
            out->append(describe(*e));
        *ended = true;
    }
    /// Takes what was seen since the last call.
    QStringList take()
    {
        clock.runPending();
        return std::exchange(*seen, {});
    }
    void feed(const QByteArray &bytes)
    {
        http.lastFeed()->data(bytes);
        clock.runPending();
    }

    VirtualScheduler clock;
    FakeHttpClient http;
    std::unique_ptr<LiveStream> stream;
    std::shared_ptr<QStringList> seen = std::make_shared<QStringList>();
    std::shared_ptr<bool> ended = std::make_shared<bool>(false);
};

} // namespace

TEST(LiveBackoff, DoublesFromThreeAndCapsAtThirty)
{
    const std::pair<int, int> table[] = { { -1, 3 }, { 0, 3 }, { 1, 3 }, { 2, 6 }, { 3, 12 }, { 4, 24 }, { 5, 30 },
        { 6, 30 }, { 31, 30 }, { 64, 30 }, { 1000, 30 }, { INT_MAX, 30 } };
    for (const auto &[n, seconds] : table)
        EXPECT_EQ(liveBackoff(n), Duration(seconds * 1000)) << n;
}

TEST_F(LiveStreamTest, SendsNothingBeforeTheListenerThenTheStreamRequest)
{
    stream = std::make_unique<LiveStream>(http, QStringLiteral("https://api.skerra.example"), QStringLiteral("tok-1"),
        LiveStream::Options { 45s, "fr", &clock });
    http.enqueue(streaming());
    clock.advance(60s);
    EXPECT_TRUE(http.requests().isEmpty());
    listen();
    ASSERT_EQ(http.requests().size(), 1);
    const HttpRequest &r = http.requests()[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.url, QUrl("https://api.skerra.example/api/live"));
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(r.header("Accept"), "text/event-stream");
    EXPECT_EQ(r.header("Cache-Control"), "no-cache");
    EXPECT_EQ(r.header("X-Lang"), "fr");
    EXPECT_EQ(r.beginTimeout, 15s);
    EXPECT_TRUE(r.stream);
    EXPECT_EQ(take(), QStringList { "open" });
}

TEST_F(LiveStreamTest, TypesEventsDropsTheRestAndReconnectsAfterANormalEnd)
{
    http.enqueue(streaming("event: hello\ndata: {}\n\n"));
    start();
    feed("event: tick\ndata: {\"requests\":5}\n\n"
         "event: attack\ndata: {\"ip\":\"203.0.113.5\"}\n\n"
         "event: message\ndata: {}\n\n"
         "event: tick\ndata: [1]\n\n"
         "event: bogus\ndata: {}\n\n"
         "data: {}\n\n"
         "event: action\ndata: {}\n\n"
         "event: notice\ndata: {}\n\n"
         "event: attack\ndata: {\"ip\":\"unfinished\"}\n");
    EXPECT_EQ(take(), (QStringList { "open", "hello", "tick 5", "attack 203.0.113.5", "action", "notice" }));
    http.enqueue(status(500));
    http.lastFeed()->end();
    EXPECT_EQ(take(), QStringList { "retry 3" }); // the unfinished attack is dropped
    EXPECT_EQ(http.requests().size(), 1);
    clock.advance(2999ms);
    EXPECT_EQ(http.requests().size(), 1);
    clock.advance(1ms);
    EXPECT_EQ(http.requests().size(), 2);
    // The normal end did not count as a failure: the first real one waits 3 s, not 6 s.
    EXPECT_EQ(take(), QStringList { "retry 3" });
}

TEST_F(LiveStreamTest, BackOffGrowsCapsAndResetsOnA200)
{
    http.setHandler([](const HttpRequest &) { return status(500, "{\"error\":\"down\"}"); });
    start();
    QStringList delays;
    for (int i = 0; i < 300; ++i) {
        const QStringList got = take();
        ASSERT_EQ(got.size(), 1);
        delays << got[0];
        clock.advance(Duration(got[0].section(' ', 1).toInt() * 1000));
    }
    EXPECT_EQ(delays.mid(0, 6), (QStringList { "retry 3", "retry 6", "retry 12", "retry 24", "retry 30", "retry 30" }));
    EXPECT_EQ(delays.count("retry 30"), 296);
    EXPECT_EQ(http.requests().size(), 301);

    // A 200 resets the counter: the body then breaks, and that failure waits 3 s.
    http.setHandler({});
    http.enqueue(streaming());
    clock.advance(30s);
    EXPECT_EQ(take(), (QStringList { "retry 30", "open" }));
    http.lastFeed()->fail(std::make_exception_ptr(NetworkError(QStringLiteral("reset"))));
    EXPECT_EQ(take(), QStringList { "retry 3" });
}

TEST_F(LiveStreamTest, BusyWaitsThirtySecondsAndLeavesTheCounterAlone)
{
    http.enqueue(status(500));
    http.enqueue(failing());
    http.enqueue(status(429, "{\"error\":\"too many\"}"));
    http.enqueue(status(503));
    http.enqueue(status(429));
    http.enqueue(status(429));
    http.enqueue(stalled());
    start();
    clock.advance(3s);
    clock.advance(6s);
    EXPECT_EQ(take(), (QStringList { "retry 3", "retry 6", "busy 30" }));
    clock.advance(29s);
    EXPECT_EQ(http.requests().size(), 3);
    clock.advance(1s);
    EXPECT_EQ(take(), QStringList { "retry 12" }); // third failure in a row
    clock.advance(12s);
    clock.advance(30s);
    EXPECT_EQ(take(), (QStringList { "busy 30", "busy 30" }));
    clock.advance(30s);
    clock.advance(15s); // the stalled request times out: fourth failure
    EXPECT_EQ(take(), QStringList { "retry 24" });
}

TEST_F(LiveStreamTest, UnauthorizedAndUnsupportedEndTheSequenceForGood)
{
    const std::pair<int, const char *> table[]
        = { { 401, "unauthorized" }, { 403, "unauthorized" }, { 404, "unsupported" }, { 405, "unsupported" } };
    for (const auto &[code, state] : table) {
        FakeHttpClient client;
        client.setScheduler(&clock);
        client.enqueue(status(500));
        client.enqueue(status(code, "{\"error\":\"no\"}"));
        auto s = std::make_unique<LiveStream>(client, QStringLiteral("https://x.example"), QStringLiteral("t"),
            LiveStream::Options { 45s, "fr", &clock });
        auto out = std::make_shared<QStringList>();
        auto done = std::make_shared<bool>(false);
        pump(*s, out, done);
        clock.advance(3s);
        EXPECT_EQ(*out, (QStringList { "retry 3", QString::fromLatin1(state) })) << code;
        EXPECT_TRUE(*done) << code;
        EXPECT_EQ(clock.pendingTimers(), 0) << code;
        clock.advance(3600s);
        EXPECT_EQ(client.requests().size(), 2) << code;
    }
}

TEST_F(LiveStreamTest, CommentsDoNotKeepAnIdleStreamAliveButEventsDo)
{
    http.enqueue(streaming());
    http.enqueue(streaming());
    start(45s);
    EXPECT_EQ(take(), QStringList { "open" });
    // Events the typing step drops still count as activity; comments and data-less events do not.
    for (int i = 0; i < 5; ++i) {
        clock.advance(44s);
        feed("event: unknown\ndata: 1\n\n");
    }
    EXPECT_EQ(take(), QStringList {});
    for (int i = 0; i < 4; ++i) {
        clock.advance(10s);
        feed(": ping\n\nevent: tick\n\n");
    }
    EXPECT_EQ(take(), QStringList {});
    clock.advance(4999ms); // 44.999 s after the last event
    EXPECT_EQ(take(), QStringList {});
    EXPECT_EQ(http.aborted(), 0);
    clock.advance(1ms);
    EXPECT_EQ(take(), QStringList { "retry 3" });
    EXPECT_EQ(http.aborted(), 1); // the silent connection was closed
    clock.advance(3s);
    EXPECT_EQ(take(), QStringList { "open" });
    EXPECT_EQ(http.requests().size(), 2);
}

TEST_F(LiveStreamTest, BrokenBodiesCountAsFailures)
{
    http.enqueue(streaming());
    http.enqueue(streaming());
    http.enqueue(streaming());
    start();
    feed("event: tick\ndata: {\"requests\":1}\n\n");
    feed("data: \xff\n\n");
    EXPECT_EQ(take(), (QStringList { "open", "tick 1", "retry 3" }));
    EXPECT_EQ(http.aborted(), 1);
    clock.advance(3s);
    feed(QByteArray(LineSplitter::DefaultMaxLine + 1, 'a'));
    EXPECT_EQ(take(), (QStringList { "open", "retry 3" }));
    clock.advance(3s);
    // A body ending in the middle of a UTF-8 sequence is broken too, not a normal end.
    feed("data: \xe2\x82");
    http.lastFeed()->end();
    EXPECT_EQ(take(), (QStringList { "open", "retry 3" }));
}

TEST_F(LiveStreamTest, ErrorBodiesAreDiscardedWithinTheIdleLimit)
{
    http.enqueue(Answer { 500, {}, "partial", true, nullptr, false }); // never ends
    http.enqueue(streaming());
    start(45s);
    clock.advance(44s);
    EXPECT_EQ(take(), QStringList {});
    clock.advance(1s);
    EXPECT_EQ(take(), QStringList { "retry 3" });
    EXPECT_EQ(http.aborted(), 1);
    clock.advance(3s);
    EXPECT_EQ(take(), QStringList { "open" });
}

TEST_F(LiveStreamTest, CancelAbortsTheRequestInFlightAndDeliversNothingMore)
{
    http.enqueue(stalled());
    start();
    EXPECT_EQ(http.requests().size(), 1);
    stream->cancel();
    EXPECT_EQ(http.aborted(), 1); // at once, not on the next loop turn
    EXPECT_TRUE(http.lastFeed() == nullptr || http.lastFeed()->closed());
    clock.advance(3600s);
    EXPECT_EQ(take(), QStringList {});
    EXPECT_TRUE(*ended);
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_EQ(http.requests().size(), 1);
}

TEST_F(LiveStreamTest, CancelDropsQueuedEventsAndThePendingReconnect)
{
    http.enqueue(streaming());
    start();
    EXPECT_EQ(take(), QStringList { "open" });
    // Events arrive, but the listener has not pulled them yet when it cancels.
    http.lastFeed()->data("event: tick\ndata: {\"requests\":1}\n\nevent: tick\ndata: {\"requests\":2}\n\n");
    stream->cancel();
    clock.runPending();
    EXPECT_EQ(take(), QStringList {});
    EXPECT_TRUE(*ended);
    EXPECT_EQ(http.aborted(), 1);

    // Cancelling while waiting to reconnect: no further request.
    FakeHttpClient other;
    other.setScheduler(&clock);
    other.enqueue(status(500));
    LiveStream s(
        other, QStringLiteral("https://x.example"), QStringLiteral("t"), LiveStream::Options { 45s, "fr", &clock });
    auto out = std::make_shared<QStringList>();
    auto done = std::make_shared<bool>(false);
    pump(s, out, done);
    clock.runPending();
    EXPECT_EQ(*out, QStringList { "retry 3" });
    s.cancel();
    clock.advance(60s);
    EXPECT_EQ(other.requests().size(), 1);
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_TRUE(*done);
}

TEST_F(LiveStreamTest, DestroyingTheStreamCancelsIt)
{
    http.enqueue(streaming());
    start();
    EXPECT_EQ(take(), QStringList { "open" });
    stream.reset();
    EXPECT_EQ(http.aborted(), 1);
    clock.advance(3600s);
    EXPECT_EQ(http.requests().size(), 1);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(LiveStreamTest, AtMostOneRequestIsActiveAndLateAnswersAreIgnored)
{
    http.enqueue(stalled());
    http.enqueue(streaming());
    start();
    const auto first = http.lastFeed();
    clock.advance(15s);
    EXPECT_EQ(take(), QStringList { "retry 3" });
    EXPECT_TRUE(first->closed());
    // The timed-out attempt answers after all: nothing of it reaches the listener.
    first->head(200, {});
    first->data("event: tick\ndata: {\"requests\":99}\n\n");
    EXPECT_EQ(take(), QStringList {});
    clock.advance(3s);
    EXPECT_EQ(http.requests().size(), 2);
    feed("event: tick\ndata: {\"requests\":1}\n\n");
    EXPECT_EQ(take(), (QStringList { "open", "tick 1" }));

    // Over many reconnects, every earlier request is closed before the next one starts.
    std::vector<std::shared_ptr<HttpReplyFeed>> feeds;
    http.setHandler([](const HttpRequest &) { return streaming("event: tick\ndata: {}\n\n"); });
    for (int i = 0; i < 20; ++i) {
        feeds.push_back(http.lastFeed());
        if (i % 2)
            http.lastFeed()->end();
        else
            clock.advance(45s);
        clock.advance(3s);
        for (size_t k = 0; k < feeds.size(); ++k)
            ASSERT_TRUE(feeds[k]->closed()) << i << " " << k;
    }
    EXPECT_EQ(http.requests().size(), 22);
}

TEST_F(LiveStreamTest, DeliversAtTheListenersPace)
{
    http.enqueue(streaming());
    start();
    EXPECT_EQ(take(), QStringList { "open" });
    QByteArray burst;
    for (int i = 0; i < 1000; ++i)
        burst += "event: tick\ndata: {\"requests\":" + QByteArray::number(i) + "}\n\n";
    feed(burst);
    const QStringList got = take();
    ASSERT_EQ(got.size(), 1000);
    EXPECT_EQ(got.front(), "tick 0");
    EXPECT_EQ(got.back(), "tick 999");
}
