// The cloud screen over real sockets: a loopback Skerra whose live stream is cut in the middle of
// an event. The screen reconnects (when, is the links' table's) and the live card shows the events
// of the new connection. The stream's timers run on a virtual clock.
#include "ui/cloud/cloud_screen.h"

#include "common/app_events.h"
#include "coro_helpers.h"
#include "loopback_server.h"
#include "scripted_ui_host.h"
#include "virtual_scheduler.h"

#include "platform/network_http_client.h"

#include <gtest/gtest.h>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

const HttpHeaders Json { { "Content-Type", "application/json" } };
const HttpHeaders EventStream { { "Content-Type", "text/event-stream" } };

QByteArray attack(const char *ip)
{
    return QByteArray("event: attack\ndata: {\"app\":\"p1\",\"host\":\"shop.example\",\"ip\":\"") + ip
        + "\",\"fr\":\"Injection SQL\",\"path\":\"/login\"}\n\n";
}

class CloudLiveLoopback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        AppLifecycle::setState(LifecycleState::Resumed);
        server.setHandler([this](Exchange &e) {
            const QByteArray target = e.request().target;
            if (target == "/api/projects") {
                e.respond(200, R"({"projects":[{"id":"p1","app_url":"https://shop.example"}]})", Json);
            } else if (target == "/api/me") {
                e.respond(200, R"({"device":{"push":false}})", Json);
            } else if (target == "/api/overview") {
                e.respond(404, R"({"error":"none"})", Json);
            } else if (target == "/api/live") {
                ++streams;
                e.head(200, EventStream);
                if (streams == 1) {
                    // One whole event, then the connection drops inside the next one.
                    e.write(attack("203.0.113.1"));
                    e.writeLater(20, "event: attack\ndata: {\"app\":\"p1\",\"ip\":\"203.0");
                    e.closeLater(20);
                } else {
                    e.write(attack("198.51.100.2") + attack("198.51.100.3"));
                }
            } else {
                e.respond(404, R"({"error":"not here"})", Json);
            }
        });
    }
    void TearDown() override
    {
        screen.reset();
        clock.runPending();
        spinUntil([] { return false; }, 50);
        AppLifecycle::setState(std::nullopt);
    }

    /// Lets the sockets work in real time while the clock stands still.
    bool until(const std::function<bool()> &done)
    {
        return spinUntil([&] {
            clock.runPending();
            return done();
        });
    }

    VirtualScheduler clock;
    Pairings pairings { ShieldStore(), [this](const QString &) { return std::make_unique<NetworkHttpClient>(clock); } };
    LoopbackServer server;
    ScriptedUiHost host;
    int streams = 0;
    std::unique_ptr<CloudScreen> screen;
};

QStringList ipsOf(const LiveBoard &board)
{
    QStringList ips;
    for (const LiveRow &row : board.rows())
        ips.append(row.attack() ? row.attack()->ip() : QString());
    return ips;
}

TEST_F(CloudLiveLoopback, AStreamCutMidEventReconnectsAndTheCardShowsTheNextEvents)
{
    Shield account;
    account.id = QStringLiteral("loop#1");
    account.url = server.base();
    account.key = QStringLiteral("tok");
    account.kind = QStringLiteral("cloud");
    CloudScreen::Deps deps;
    deps.host = &host;
    screen = std::make_unique<CloudScreen>(account, pairings, std::nullopt, std::move(deps));
    CloudScreen &s = *screen;

    ASSERT_TRUE(until([&] { return s.loadedProjects().has_value() && s.liveState() == QLatin1String("retry"); }))
        << s.liveState().toStdString();
    EXPECT_EQ(ipsOf(s.board()), QStringList { QStringLiteral("203.0.113.1") }) << "the cut event is not delivered";
    EXPECT_TRUE(s.everOpen());
    EXPECT_TRUE(s.showLiveCard());
    EXPECT_FALSE(AppEvents::instance().isLive(account.id));

    clock.advance(LinkBase::backoff(1));
    ASSERT_TRUE(until([&] { return s.board().rows().size() == 3; })) << streams;
    EXPECT_EQ(streams, 2);
    EXPECT_EQ(s.liveState(), QStringLiteral("open"));
    EXPECT_TRUE(AppEvents::instance().isLive(account.id));

    clock.advance(1s);
    clock.runPending();
    const LiveRowList &rows = *s.liveCard()->rows();
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_TRUE(rows.entries()[0].subtitle.contains(QStringLiteral("198.51.100.3")));
    EXPECT_TRUE(rows.entries()[1].subtitle.contains(QStringLiteral("198.51.100.2")));
    EXPECT_TRUE(rows.entries()[2].subtitle.contains(QStringLiteral("203.0.113.1")));
    EXPECT_EQ(s.liveCard()->stateText(), QStringLiteral("En direct"));
    for (const ReceivedRequest &r : server.requests())
        EXPECT_EQ(r.header("Authorization"), "Bearer tok") << r.target.toStdString();
}

} // namespace
