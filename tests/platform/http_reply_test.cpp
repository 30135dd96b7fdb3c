#include "coro_helpers.h"
#include "fake_http_client.h"
#include "virtual_scheduler.h"

#include "platform/errors.h"
#include "platform/line_reader.h"

#include <gtest/gtest.h>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

QCoro::Task<QByteArrayList> readChunks(HttpReply &reply)
{
    co_await reply.started();
    QByteArrayList chunks;
    while (auto c = co_await reply.read())
        chunks << *c;
    co_return chunks;
}

} // namespace

TEST(HttpReply, StreamsChunksInOrderThenEnds)
{
    VirtualScheduler s;
    FakeHttpClient client;
    client.setScheduler(&s);
    client.enqueue({200, {{"X-A", "1"}}, "first", true, nullptr, false});
    auto reply = client.send(HttpRequest{});
    auto w = watch(readChunks(*reply));
    s.runPending();
    EXPECT_FALSE(w.done());
    EXPECT_EQ(reply->status(), 200);
    EXPECT_EQ(reply->header("x-a"), "1");
    client.lastFeed()->data("second");
    client.lastFeed()->end();
    s.runPending();
    ASSERT_TRUE(w.done());
    EXPECT_EQ(w.get(), (QByteArrayList{"first", "second"}));
}

TEST(HttpReply, BeginDeadlineFailsOnlyARequestWhoseHeadNeverCame)
{
    VirtualScheduler s;
    FakeHttpClient client;
    client.setScheduler(&s);
    client.enqueue({200, {}, {}, false, nullptr, true}); // stalls
    client.enqueue({200, {}, "x", true, nullptr, false}); // begins, then streams slowly
    HttpRequest req;
    req.beginTimeout = 15s;
    auto stalled = client.send(req);
    auto streaming = client.send(req);
    auto a = watch(readChunks(*stalled));
    auto b = watch(readChunks(*streaming));
    s.advance(14s);
    EXPECT_FALSE(a.done());
    s.advance(1s);
    ASSERT_TRUE(a.done());
    EXPECT_THROW(a.get(), TimeoutError);
    EXPECT_EQ(client.aborted(), 1); // the stalled connection was closed
    s.advance(60s);
    EXPECT_FALSE(b.done());
    client.lastFeed()->end();
    s.runPending();
    EXPECT_EQ(b.get(), QByteArrayList{"x"});
}

TEST(HttpReply, AbortAndDropCloseTheConnectionAndWakeTheReader)
{
    VirtualScheduler s;
    FakeHttpClient client;
    client.enqueue({200, {}, {}, true, nullptr, false});
    auto reply = client.send(HttpRequest{});
    auto w = watch(readChunks(*reply));
    s.runPending();
    reply->abort();
    s.runPending();
    ASSERT_TRUE(w.done());
    EXPECT_THROW(w.get(), CancelledError);
    EXPECT_EQ(client.aborted(), 1);
    client.lastFeed()->data("late"); // ignored

    client.enqueue({200, {}, {}, true, nullptr, false});
    auto dropped = client.send(HttpRequest{});
    dropped.reset();
    EXPECT_EQ(client.aborted(), 2);
}

TEST(HttpReply, CloseFailsRunningRequestsAndLaterOnes)
{
    VirtualScheduler s;
    FakeHttpClient client;
    client.enqueue({200, {}, {}, true, nullptr, false});
    auto reply = client.send(HttpRequest{});
    auto w = watch(readChunks(*reply));
    s.runPending();
    client.close();
    s.runPending();
    ASSERT_TRUE(w.done());
    EXPECT_THROW(w.get(), NetworkError);
    auto later = client.send(HttpRequest{});
    EXPECT_THROW(run(later->started()), NetworkError);
}

TEST(HttpReply, ReadAllRefusesABodyOverItsLimit)
{
    FakeHttpClient client;
    client.enqueue({200, {}, QByteArray(100, 'a'), false, nullptr, false});
    auto reply = client.send(HttpRequest{});
    EXPECT_THROW(run(reply->readAll(99)), FormatError);
    client.enqueue({204, {}, {}, false, nullptr, false});
    auto r = run(fetch(client, HttpRequest{}));
    EXPECT_EQ(r.status, 204);
    EXPECT_TRUE(r.body.isEmpty());
}

TEST(LineSplitter, SplitsAtLfCrAndCrlfAcrossChunkBoundaries)
{
    const QByteArray text = "a\nb\rc\r\nd\r\r\ne\n\nf";
    QByteArrayList whole;
    LineSplitter one;
    one.feed(text, [&](QByteArrayView l) { whole << l.toByteArray(); });
    EXPECT_EQ(whole, (QByteArrayList{"a", "b", "c", "d", "", "e", ""}));
    EXPECT_EQ(one.pending(), "f");

    QByteArrayList bytewise;
    LineSplitter two;
    for (char c : text)
        two.feed(QByteArrayView(&c, 1), [&](QByteArrayView l) { bytewise << l.toByteArray(); });
    EXPECT_EQ(bytewise, whole);
}

TEST(LineSplitter, AnEndlessLineFailsAtTheCap)
{
    LineSplitter splitter(1000);
    const QByteArray chunk(300, 'x');
    int lines = 0;
    auto count = [&](QByteArrayView) { ++lines; };
    splitter.feed(chunk, count);
    splitter.feed(chunk, count);
    splitter.feed(chunk, count);
    EXPECT_THROW(splitter.feed(chunk, count), FormatError);
    LineSplitter exact(3);
    EXPECT_NO_THROW(exact.feed("abc\n", count));
    EXPECT_THROW(exact.feed("abcd\n", count), FormatError);
    EXPECT_EQ(lines, 1);
}

TEST(Utf8, ValidatesWellFormedTextOnly)
{
    struct Case
    {
        QByteArray bytes;
        bool valid;
    };
    const Case cases[] = {
        {"plain ascii text, long enough for the fast path", true},
        {"caf\xc3\xa9 \xe2\x80\xaf \xf0\x9f\x87\xab", true},
        {"\xc3", false},                 // truncated
        {"\xc0\xaf", false},             // overlong
        {"\xe0\x80\xaf", false},         // overlong
        {"\xed\xa0\x80", false},         // surrogate
        {"\xf4\x90\x80\x80", false},     // above U+10FFFF
        {"abcdefgh\x80", false},         // stray continuation after the fast path
        {"", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes.toHex().constData();
}
