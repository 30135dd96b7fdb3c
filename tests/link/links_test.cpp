// The live links on virtual time: when a pairing's one stream opens, reconnects and stays shut, for
// the screens' pace and the background watch's, for shields and Skerra accounts; and how Links follows
// the list of pairings.
#include "link/links.h"

#include "coro_helpers.h"
#include "fake_http_client.h"
#include "link/pairing_record.h"
#include "memory_secure_store.h"
#include "virtual_scheduler.h"

#include "common/app_events.h"
#include "platform/errors.h"
#include "platform/secure_store.h"
#include "shield/seal.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <vector>

using namespace ostrelin;
using namespace ostrelin::testing;
using Pace = LinkBase::Pace;

namespace {

// The default kind makes a shield; the account tests pass "cloud". Equal arguments give equal
// fields, so record("a") can be built afresh wherever the same pairing is meant.
Shield record(const QString &id, const QString &kind = QStringLiteral("shield"))
{
    return pairingRecord(id, kind);
}

/// How the far end answers each stream request.
enum class Answer {
    /// 200, then the stream ends at once.
    Ends,
    /// 200, then nothing at all, the connection open.
    Silent,
    /// 200, then a comment line every 40 s, the connection open.
    Comments,
    /// 200, then an event every 40 s, the connection open.
    Speaks,
    /// 200, then the connection breaks at once.
    Breaks,
    /// 500.
    Refused,
    /// 401.
    Unauthorized,
};

/// A pairing's far end on a fake client: when each stream request came (seconds of virtual time).
struct FarEnd
{
    // The handler captures this, so a FarEnd must stay where it was built and outlive the link
    // that takes its client. The tests declare it before the link, which makes it the later of the
    // two to be destroyed.
    explicit FarEnd(VirtualScheduler &clock, QString streamPath)
        : clock(clock)
        , path(std::move(streamPath))
    {
        owned->setScheduler(&clock);
        owned->setHandler([this](const HttpRequest &request) {
            // Requests at other paths get a plain 200 and are not recorded, so streamAt holds
            // stream requests alone. If the path given here is not the one the link asks for,
            // streamAt stays empty.
            if (request.url.path() != path)
                return FakeHttpClient::json(200, R"({"device":{}})");
            // The constructor's parameter hides the member of the same name and is not captured,
            // hence this->clock. Times count from start: a request 73 s after the far end was
            // built is recorded as 73.
            streamAt.push_back(int(start.secsTo(this->clock.now())));
            switch (answer) {
            case Answer::Ends:
            case Answer::Silent:
            case Answer::Comments:
            case Answer::Speaks:
            case Answer::Breaks:
                // All five accepting answers send the same 200 head. What sets them apart comes
                // later from answerStream, so a stream is first accepted and then ended, broken or
                // fed as a separate step.
                return FakeHttpClient::Answer { 200, { { "Content-Type", "text/event-stream" } }, {}, true, nullptr,
                    false };
            case Answer::Refused:
                return FakeHttpClient::json(500, R"({"error":"starting"})");
            // Leaves the switch for the 401 below it, the answer that makes the link treat its key
            // as refused.
            case Answer::Unauthorized:
                break;
            }
            return FakeHttpClient::json(401, R"({"error":"unknown device"})");
        });
    }

    /// Ends, breaks or speaks on the newest stream as the far end is told to.
    void answerStream()
    {
        // Nothing is sent unless the newest request was for the stream, since the feed used below
        // is simply the client's last one.
        if (client->requests().isEmpty() || client->requests().last().url.path() != path)
            return;
        const std::shared_ptr<HttpReplyFeed> feed = client->lastFeed();
        // A feed that is already closed gets nothing more; the link closes its stream when it is
        // revoked, closed or left by its last subscriber.
        if (!feed || feed->closed())
            return;
        // For the two speaking answers, the remainder 39 puts lines at 39, 79 and 119 s, counted
        // from start and not from the stream's opening. The 40 s gaps stay under both limits, 45 s
        // and 70 s. The test is for an exact second, so the clock has to move in steps of one
        // second, as seconds() does; a longer step could jump over the moment to speak.
        if (answer == Answer::Ends)
            feed->end();
        else if (answer == Answer::Breaks)
            feed->fail(std::make_exception_ptr(NetworkError(QStringLiteral("connection reset"))));
        else if (answer == Answer::Comments && start.secsTo(clock.now()) % 40 == 39)
            feed->data(": keep-alive\n\n");
        else if (answer == Answer::Speaks && start.secsTo(clock.now()) % 40 == 39)
            feed->data("data: {}\n\n");
    }

    // Works once, as it empties owned. Afterwards the far end reaches the client through the plain
    // pointer, which is good for as long as the link's side keeps the client alive.
    [[nodiscard]] std::unique_ptr<HttpClient> take() { return std::move(owned); }
    [[nodiscard]] std::shared_ptr<HttpReplyFeed> stream() const { return client->lastFeed(); }

    // The order of these fields matters, as members are initialised in the order they are
    // declared: start reads clock, and client is taken from owned.
    VirtualScheduler &clock;
    QString path;
    QDateTime start = clock.now();
    // Read when a request comes and again in answerStream, so a test sets it before the clock
    // first runs.
    Answer answer = Answer::Ends;
    std::vector<int> streamAt;
    std::unique_ptr<FakeHttpClient> owned = std::make_unique<FakeHttpClient>();
    FakeHttpClient *client = owned.get();
};

/// What one subscriber heard.
struct Heard
{
    int opened = 0;
    int ended = 0;
    int revoked = 0;
    QStringList states;
};

// The handlers keep a reference to heard, which must therefore outlive the subscription made with
// them. The event handler stays unset, so events leave no trace in Heard.
ShieldLink::Handlers shieldEars(Heard &heard)
{
    ShieldLink::Handlers h;
    h.opened = [&heard] { ++heard.opened; };
    h.ended = [&heard](const std::exception_ptr &) { ++heard.ended; };
    h.revoked = [&heard] { ++heard.revoked; };
    return h;
}

// An account's handlers are given no opened callback here: the state of the stream arrives as a
// LiveStatus event and is kept in states, while opened stays 0. As with shieldEars, heard must
// outlive the subscription.
CloudLink::Handlers cloudEars(Heard &heard)
{
    CloudLink::Handlers h;
    // Other kinds of event give a null pointer here and are passed over.
    h.event = [&heard](const LiveEvent &event) {
        if (const LiveStatus *status = event.as<LiveStatus>())
            heard.states << status->state;
    };
    h.ended = [&heard] { ++heard.ended; };
    h.revoked = [&heard] { ++heard.revoked; };
    return h;
}

class LinkTest : public ::testing::Test
{
protected:
    // Runs before the test body, so the links are built and their waits begun with the virtual
    // clock already in place.
    void SetUp() override { clock.install(); }

    std::shared_ptr<ShieldLink> shieldLink(FarEnd &end)
    {
        // Takes the client out of the far end, so one FarEnd serves one link. The API gets the
        // record's own address and key.
        const Shield s = record("a");
        return ShieldLink::create(s, std::make_shared<ShieldApi>(s.url, s.key, end.take()));
    }
    std::shared_ptr<CloudLink> cloudLink(FarEnd &end)
    {
        const Shield s = record("c", QStringLiteral("cloud"));
        return CloudLink::create(s, std::make_shared<CloudApi>(s.url, s.key, end.take()));
    }

    /// Moves the clock on second by second, the far end answering as it is told.
    void seconds(int n, FarEnd &end)
    {
        // The order within a second matters. The first run lets a request that is due go out, the
        // far end then answers it, and the second run brings that answer to the link while the
        // clock still shows the same second. A wait that starts there is counted from the right
        // instant: a stream that ends at 0 is asked for again at 3 and not at 4.
        for (int i = 0; i < n; ++i) {
            clock.runPending();
            end.answerStream();
            clock.runPending();
            clock.advance(std::chrono::seconds(1));
        }
        // Runs what falls due at the last instant, without an answer from the far end. seconds(3)
        // from the start thus covers requests at 0 and at 3, and the one at 3 is answered by the
        // next call.
        clock.runPending();
    }

    VirtualScheduler clock;
};

} // namespace

TEST(LinkBaseTest, TheWatchBacksOffThreeSixTwelveTwentyFourThenThirtySeconds)
{
    // Attempts count from 1. The wait doubles from 3 s up to 24 s at the fourth; the fifth would
    // be 48 s and is held at 30 s, as are those after it.
    const int expected[] = { 3, 6, 12, 24, 30, 30, 30 };
    for (int attempt = 1; attempt <= 7; ++attempt)
        EXPECT_EQ(LinkBase::backoff(attempt), std::chrono::seconds(expected[attempt - 1])) << attempt;
}

// Every reconnect rule of a pairing's stream, for who subscribes and how the far end answers: each
// reconnect is one request, at the instant the rule says.
TEST_F(LinkTest, WhenAStreamIsAskedForAgain)
{
    struct Case
    {
        const char *name;
        // True for an account's link, false for a shield's; it picks the path, the link type and
        // the handlers.
        bool cloud;
        std::vector<Pace> subscribers;
        Answer answer;
        // How long the case runs. It has to reach the last expected request, and a request too
        // many is noticed only if it falls within this time.
        int seconds;
        // The whole list of request times, compared exactly, so an extra or a missing request
        // fails the case as well as a late one.
        std::vector<int> streamAt;
        bool revoked = false;
    };
    // The expected times add the stream's life to the wait after it. A silent shield stream ends
    // at 70 s, so the watch asks again at 73 and a screen at 75; a silent account stream on a
    // screen is cut at 45 s and asked for at 48. Refusals on the watch add up as 0, 3, 3+6=9,
    // 9+12=21, 21+24=45, then steps of 30. The cases with a 401 run for 1000 s, past the 900 s
    // after which a recheck falls due, and still expect the single request at 0.
    const std::vector<Case> cases {
        { "watch: refused streams back off", false, { Pace::Watch }, Answer::Refused, 110,
            { 0, 3, 9, 21, 45, 75, 105 } },
        { "watch: an accepted stream starts the count afresh", false, { Pace::Watch }, Answer::Ends, 10,
            { 0, 3, 6, 9 } },
        { "watch: silent for 70 s is ended", false, { Pace::Watch }, Answer::Silent, 150, { 0, 73, 146 } },
        { "screen: 5 s after every end", false, { Pace::Screen }, Answer::Ends, 16, { 0, 5, 10, 15 } },
        { "screen: 5 s after every refusal", false, { Pace::Screen }, Answer::Refused, 16, { 0, 5, 10, 15 } },
        { "screen: silent for 70 s is ended", false, { Pace::Screen }, Answer::Silent, 151, { 0, 75, 150 } },
        { "screen and watch: the screen's pace", false, { Pace::Screen, Pace::Watch }, Answer::Refused, 16,
            { 0, 5, 10, 15 } },
        { "watch: a 401 keeps the stream shut", false, { Pace::Watch }, Answer::Unauthorized, 1000, { 0 }, true },
        { "screen: a 401 keeps the stream shut", false, { Pace::Screen }, Answer::Unauthorized, 1000, { 0 }, true },
        { "account, watch: refused streams back off", true, { Pace::Watch }, Answer::Refused, 110,
            { 0, 3, 9, 21, 45, 75, 105 } },
        { "account, watch: silent for 70 s is broken", true, { Pace::Watch }, Answer::Silent, 80, { 0, 73 } },
        { "account, screen: silent for 45 s is broken", true, { Pace::Screen }, Answer::Silent, 80, { 0, 48 } },
        { "account: a 401 keeps the stream shut", true, { Pace::Watch, Pace::Screen }, Answer::Unauthorized, 1000,
            { 0 }, true },
        { "account, watch: a 401 keeps the stream shut", true, { Pace::Watch }, Answer::Unauthorized, 1000, { 0 },
            true },
        // The silence counts from the last line, not from the start of the stream; for an account, from
        // the last event, as its comment lines are no sign of life.
        { "watch: a line every 40 s keeps the stream", false, { Pace::Watch }, Answer::Comments, 200, { 0 } },
        { "screen: a line every 40 s keeps the stream", false, { Pace::Screen }, Answer::Comments, 200, { 0 } },
        { "account, watch: an event every 40 s keeps the stream", true, { Pace::Watch }, Answer::Speaks, 200,
            { 0 } },
        { "account, screen: an event every 40 s keeps the stream", true, { Pace::Screen }, Answer::Speaks, 200,
            { 0 } },
        { "account, watch: comment lines do not keep the stream", true, { Pace::Watch }, Answer::Comments, 150,
            { 0, 73, 146 } },
        { "account, screen: comment lines do not keep the stream", true, { Pace::Screen }, Answer::Comments, 100,
            { 0, 48, 96 } },
        { "watch: an accepted stream that breaks starts the count afresh", false, { Pace::Watch }, Answer::Breaks,
            10, { 0, 3, 6, 9 } },
        { "screen: 5 s after a broken stream", false, { Pace::Screen }, Answer::Breaks, 16, { 0, 5, 10, 15 } },
        // An account's stream keeps its own backoff on a screen too.
        { "account, screen: refused streams back off", true, { Pace::Screen }, Answer::Refused, 110,
            { 0, 3, 9, 21, 45, 75, 105 } },
        { "account, screen: an ended stream is asked again 3 s later", true, { Pace::Screen }, Answer::Ends, 10,
            { 0, 3, 6, 9 } },
        { "account, screen: a broken stream is asked again 3 s later", true, { Pace::Screen }, Answer::Breaks, 10,
            { 0, 3, 6, 9 } },
    };
    // All cases share one clock that is never set back. A new FarEnd per case takes its start from
    // the current time, so the expected lists can begin at 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FarEnd end(clock, c.cloud ? QStringLiteral("/api/live") : QStringLiteral("/api/stream"));
        end.answer = c.answer;
        std::shared_ptr<LinkBase> link;
        std::vector<std::unique_ptr<LinkBase::Subscription>> subscriptions;
        // Sized once and never grown: the handlers hold references to its elements, which a
        // reallocation would leave dangling.
        std::vector<Heard> heard(c.subscribers.size());
        // Subscribing needs the concrete link, as the two kinds take different handlers. What is
        // checked afterwards is common to both, so the link is then kept as a LinkBase.
        if (c.cloud) {
            auto cloud = cloudLink(end);
            for (size_t i = 0; i < c.subscribers.size(); ++i)
                subscriptions.push_back(cloud->subscribe(c.subscribers[i], cloudEars(heard[i])));
            link = cloud;
        } else {
            auto shield = shieldLink(end);
            for (size_t i = 0; i < c.subscribers.size(); ++i)
                subscriptions.push_back(shield->subscribe(c.subscribers[i], shieldEars(heard[i])));
            link = shield;
        }
        seconds(c.seconds, end);
        EXPECT_EQ(end.streamAt, c.streamAt);
        EXPECT_EQ(link->revoked(), c.revoked);
        for (const Heard &h : heard)
            EXPECT_EQ(h.revoked, c.revoked ? 1 : 0) << "every subscriber hears of a refused key once";
        // heard is declared after subscriptions and would be destroyed before them. Clearing here
        // removes the handlers while their counters still exist, and the run below lets the link
        // finish with this case's far end before the next case starts.
        subscriptions.clear();
        clock.runPending();
    }
}

TEST_F(LinkTest, OneStreamOpensAtTheFirstSubscriberAndClosesAfterTheLast)
{
    // The silent answer keeps the stream open for as long as the test wants, so a close seen here
    // comes from the subscribers leaving.
    FarEnd end(clock, QStringLiteral("/api/stream"));
    end.answer = Answer::Silent;
    auto link = shieldLink(end);
    clock.runPending();
    EXPECT_TRUE(end.streamAt.empty()) << "nothing is asked before anyone subscribes";

    Heard watch;
    Heard screen;
    auto first = link->subscribe(Pace::Watch, shieldEars(watch));
    clock.runPending();
    ASSERT_EQ(end.streamAt.size(), 1u);
    EXPECT_TRUE(link->open());
    // The 200 alone counts as open; the far end has sent no line yet.
    EXPECT_EQ(watch.opened, 1);
    auto second = link->subscribe(Pace::Screen, shieldEars(screen));
    clock.runPending();
    EXPECT_EQ(end.streamAt.size(), 1u) << "the second subscriber shares the stream";
    EXPECT_EQ(screen.opened, 1) << "a late subscriber hears that the stream is open";

    QList<ShieldEvent> seen;
    // Sets the event handler alone and leaves the other three empty, although this subscriber too
    // joins a stream that is already open.
    auto third = link->subscribe(Pace::Watch, { {}, [&](const ShieldEvent &e) { seen << e; }, {}, {} });
    const std::shared_ptr<HttpReplyFeed> stream = end.stream();
    // The blank line completes the event in the stream's format; without it nothing would be
    // delivered yet.
    stream->data("data: {\"kind\":\"decision\",\"title\":\"x\"}\n\n");
    clock.runPending();
    EXPECT_EQ(seen.size(), 1);

    first.reset();
    second.reset();
    clock.runPending();
    EXPECT_FALSE(stream->closed()) << "one subscriber is left";
    third.reset();
    clock.runPending();
    EXPECT_TRUE(stream->closed()) << "closed after the last";
    EXPECT_EQ(watch.ended + screen.ended, 0) << "those who left hear nothing of it";
    // 100 s is longer than the 70 s of silence and the 5 s wait together, so a link still at work
    // would have asked a second time by then.
    seconds(100, end);
    EXPECT_EQ(end.streamAt.size(), 1u) << "and not asked for again";
}

TEST_F(LinkTest, AScreenThatComesWhileTheWatchWaitsToReconnectConnectsAtOnce)
{
    FarEnd end(clock, QStringLiteral("/api/stream"));
    end.answer = Answer::Refused;
    auto link = shieldLink(end);
    Heard watch;
    auto watching = link->subscribe(Pace::Watch, shieldEars(watch));
    // Stops at 20, one second before the watch's next request, due at 9+12=21. A request at 20 can
    // then come from the new screen alone.
    seconds(20, end);
    ASSERT_EQ(end.streamAt, (std::vector<int> { 0, 3, 9 }));
    Heard screen;
    auto shown = link->subscribe(Pace::Screen, shieldEars(screen));
    // The clock now stands at 31. The refusal at 30 has begun a wait of 5 s, which is why a
    // request still comes at 35 after the screen has gone.
    seconds(11, end);
    EXPECT_EQ(end.streamAt, (std::vector<int> { 0, 3, 9, 20, 25, 30 }));
    // The screen closes: the wait it began ends as it was set, then the watch's backoff goes on from
    // where it was.
    shown.reset();
    // The refusals at 20, 25 and 30 did not raise the watch's count. The one at 35 is its fourth,
    // so the next requests come at 35+24=59 and 59+30=89.
    seconds(60, end);
    EXPECT_EQ(end.streamAt, (std::vector<int> { 0, 3, 9, 20, 25, 30, 35, 59, 89 }));
}

TEST_F(LinkTest, ARefusedKeyIsAskedAgainEveryFifteenMinutesAndTakenAgainReopensTheStream)
{
    for (const bool cloud : { false, true }) {
        SCOPED_TRACE(cloud ? "account" : "shield");
        FarEnd end(clock, cloud ? QStringLiteral("/api/live") : QStringLiteral("/api/stream"));
        end.answer = Answer::Silent;
        std::shared_ptr<LinkBase> link;
        Heard heard;
        std::unique_ptr<LinkBase::Subscription> subscription;
        if (cloud) {
            auto c = cloudLink(end);
            subscription = c->subscribe(Pace::Watch, cloudEars(heard));
            link = c;
        } else {
            auto s = shieldLink(end);
            subscription = s->subscribe(Pace::Watch, shieldEars(heard));
            link = s;
        }
        seconds(1, end);
        ASSERT_EQ(end.streamAt.size(), 1u);
        // A poll found the key refused: the stream is shut at once.
        const std::shared_ptr<HttpReplyFeed> stream = end.stream();
        // The second call must change nothing: the subscriber is told once. It is told within the
        // call, as the clock has not been run before the check.
        link->revoke();
        link->revoke();
        EXPECT_EQ(heard.revoked, 1);
        clock.runPending();
        EXPECT_TRUE(stream->closed());
        EXPECT_FALSE(link->recheckDue());
        // The question asked at 0 s and again at 899 s gets a no and does not move the due time,
        // which is still 900 s after the revoke.
        seconds(899, end);
        EXPECT_FALSE(link->recheckDue()) << "not before 15 minutes";
        seconds(1, end);
        // A yes uses up the turn and starts the next 900 s, so a caller must act on it; asking
        // again at once gives false.
        EXPECT_TRUE(link->recheckDue());
        EXPECT_FALSE(link->recheckDue()) << "once, then 15 minutes later again";
        seconds(900, end);
        EXPECT_TRUE(link->recheckDue());
        EXPECT_EQ(end.streamAt.size(), 1u) << "the stream stays shut meanwhile";
        // Another subscriber hears of it as it comes.
        Heard late;
        // The casts hold because link was made as that same type in the branch above.
        auto second = cloud ? std::static_pointer_cast<CloudLink>(link)->subscribe(Pace::Screen, cloudEars(late))
                            : std::static_pointer_cast<ShieldLink>(link)->subscribe(Pace::Screen, shieldEars(late));
        // Told during subscribe itself, before the clock runs.
        EXPECT_EQ(late.revoked, 1);
        // Both subscribers are still there, so the link has someone to open for. The request goes
        // out in the next run with no wait before it.
        link->restored();
        clock.runPending();
        EXPECT_FALSE(link->revoked());
        EXPECT_EQ(end.streamAt.size(), 2u) << "reopened at once";
        second.reset();
        subscription.reset();
        clock.runPending();
    }
}

TEST_F(LinkTest, AClosedLinkCutsItsStreamClosesItsClientAndTellsNothingMore)
{
    FarEnd end(clock, QStringLiteral("/api/stream"));
    end.answer = Answer::Silent;
    FakeHttpClient *client = end.client;
    auto link = shieldLink(end);
    Heard heard;
    auto subscription = link->subscribe(Pace::Screen, shieldEars(heard));
    clock.runPending();
    ASSERT_EQ(heard.opened, 1);
    const std::shared_ptr<HttpReplyFeed> stream = end.stream();
    // The subscription is still held, so it is the close that ends the stream here and not the
    // last subscriber leaving.
    link->close();
    clock.runPending();
    EXPECT_TRUE(stream->closed());
    EXPECT_TRUE(client->isClosed());
    seconds(100, end);
    EXPECT_EQ(end.streamAt.size(), 1u);
    EXPECT_EQ(heard.ended + heard.revoked, 0);
    // Neither a restored key nor a new subscriber, each of which would open a stream on a live
    // link, brings a closed one back.
    link->restored();
    Heard late;
    auto second = link->subscribe(Pace::Watch, shieldEars(late));
    seconds(10, end);
    EXPECT_EQ(end.streamAt.size(), 1u) << "a closed link never opens again";
}

TEST_F(LinkTest, AnAccountsLateSubscriberHearsTheStateOfTheStream)
{
    FarEnd end(clock, QStringLiteral("/api/live"));
    end.answer = Answer::Silent;
    auto link = cloudLink(end);
    Heard watch;
    auto watching = link->subscribe(Pace::Watch, cloudEars(watch));
    seconds(1, end);
    // The account's stream reports itself open through an event, though the far end has sent
    // nothing but the 200.
    EXPECT_EQ(watch.states, QStringList { "open" });
    Heard screen;
    auto shown = link->subscribe(Pace::Screen, cloudEars(screen));
    // Checked without running the clock: the state is handed over during subscribe, and no second
    // request is needed for it.
    EXPECT_EQ(screen.states, QStringList { "open" });
    EXPECT_EQ(end.streamAt.size(), 1u);
}

// ---- Links over the list of pairings ----

namespace {

class LinksTest : public ::testing::Test
{
protected:
    // pairings and links are built by their member initialisers before this body runs; the clock
    // and the store are in place before the test body uses them.
    LinksTest()
    {
        clock.install();
        SecureStore::setInstance(&secure);
    }
    ~LinksTest() override
    {
        // Links was built on a reference to the pairings, so it goes first. What the two leave
        // queued then runs while the clock and the store still exist, and the store is unset last
        // because it is a member about to be destroyed.
        links.reset();
        pairings.reset();
        clock.runPending();
        SecureStore::setInstance(nullptr);
    }

    VirtualScheduler clock;
    MemorySecureStore secure;
    ShieldStore store;
    std::unique_ptr<Pairings> pairings = std::make_unique<Pairings>();
    std::unique_ptr<Links> links = std::make_unique<Links>(*pairings);
};

} // namespace

TEST_F(LinksTest, OneLinkPerPairingFollowingTheList)
{
    run(pairings->add(record("a"), newDeviceKey()));
    run(pairings->add(record("c", QStringLiteral("cloud")), newDeviceKey()));
    (void)run(pairings->all());
    const auto a = links->shield(record("a"));
    // Equal pointers: the record passed in is a new object, so the link is found by what the
    // record holds.
    EXPECT_EQ(links->shield(record("a")), a) << "one link per pairing";
    const auto c = links->cloud(record("c", QStringLiteral("cloud")));
    EXPECT_EQ(links->linked(), (QList<QString> { "a", "c" }));

    // A renewed record: a new link, with its new key.
    Shield renewed = record("a");
    // Same id, other key. Adding it replaces the record, and the old link is closed because its
    // API was built with the old key.
    renewed.key = QStringLiteral("k-new");
    QSignalSpy dropped(links.get(), &Links::dropped);
    run(pairings->add(renewed, newDeviceKey()));
    EXPECT_TRUE(a->closed());
    const auto fresh = links->shield(renewed);
    EXPECT_NE(fresh, a);
    EXPECT_EQ(fresh->api()->key(), QStringLiteral("k-new"));

    // Gone from the list by another process: dropped at the re-read.
    secure.entries(storage::currentLocation()).insert("shields", "[]");
    (void)run(pairings->refresh());
    EXPECT_TRUE(fresh->closed());
    EXPECT_TRUE(c->closed());
    EXPECT_TRUE(links->linked().isEmpty());
    // One for the link with the old key, one for its successor and one for the account.
    EXPECT_EQ(dropped.count(), 3);
}

TEST_F(LinksTest, ARemovalMadeHereDropsTheLinkAsItStartsBeforeTheStoreIsWritten)
{
    run(pairings->add(record("a"), newDeviceKey()));
    (void)run(pairings->all());
    const auto link = links->shield(record("a"));
    QSignalSpy dropped(links.get(), &Links::dropped);
    // Holds back the store's answers, so that what follows can be checked while the removal is
    // still under way.
    secure.setDelay(std::chrono::seconds(20));
    auto removal = ostrelin::testing::watch(pairings->remove(QStringLiteral("a")));
    EXPECT_TRUE(link->closed()) << "at once, before the keyring has answered";
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.first().at(0).toString(), QStringLiteral("a"));
    EXPECT_FALSE(removal.done());
    // Steps of 10 s against a delay of 20 s leave room for more than one call to the store; the
    // limit of 30 rounds keeps a removal that never finishes from hanging the test.
    for (int i = 0; i < 30 && !removal.done(); ++i) {
        clock.advance(std::chrono::seconds(10));
        clock.runPending();
    }
    ASSERT_TRUE(removal.done());
    removal.get();
    // The end of the write brings no second signal for a link already dropped.
    EXPECT_EQ(dropped.count(), 1) << "dropped once";
    EXPECT_TRUE(links->linked().isEmpty());
}
