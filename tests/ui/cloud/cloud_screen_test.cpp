// The cloud screen's rules in virtual time against an in-memory Skerra: loading and polling, the
// early reload after live activity, the live states and the live card's visibility, the
// application lifecycle, notices as banners, opening apps, the settings, the menu and removal.
#include "ui/cloud/cloud_screen.h"

#include "cloud/cloud_api.h"
#include "common/app_events.h"
#include "common/lang.h"
#include "coro_helpers.h"
#include "fake_skerra.h"
#include "memory_secure_store.h"
#include "platform/secure_store.h"
#include "scripted_ui_host.h"
#include "shield/seal.h"
#include "ui/cloud/cloud_app_screen.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

const QString Projects = QStringLiteral("GET /api/projects");
const QString Me = QStringLiteral("GET /api/me");
const QString Overview = QStringLiteral("GET /api/overview");
const QString Live = QStringLiteral("GET /api/live");

QByteArray project(const char *id, const char *url, const char *extra = "")
{
    return QStringLiteral(R"({"id":"%1","app_url":"%2","mode":"enforce","protected":true,)"
                          R"("usage":{"requests":1200},"quota":10000,"scan":{"state":"done","verdict":"danger",)"
                          R"("counts":{"critical":2,"high":0,"medium":1}}%3})")
        .arg(QLatin1String(id), QLatin1String(url), QLatin1String(extra))
        .toUtf8();
}

QByteArray projectsOf(const QList<QByteArray> &list)
{
    QByteArray out = "{\"projects\":[";
    for (qsizetype i = 0; i < list.size(); ++i)
        out += (i ? "," : "") + list[i];
    return out + "]}";
}

Shield account()
{
    return FakeSkerra::account(QStringLiteral("Mon espace"));
}

QByteArray attack(const char *ip, const char *app = "p1")
{
    return QStringLiteral(R"({"app":"%1","host":"shop.example","ip":"%2","country":"FR","fr":"Injection SQL",)"
                          R"("en":"SQL injection","path":"/login"})")
        .arg(QLatin1String(app), QLatin1String(ip))
        .toUtf8();
}

class CloudScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        SecureStore::setInstance(&memory);
        AppLifecycle::setState(LifecycleState::Resumed);
        skerra->answers[Projects]
            = { 200, projectsOf({ project("p1", "https://shop.example"), project("p2", "https://blog.example") }) };
        skerra->answers[Me] = { 200, R"({"device":{"push":true},"weekly":false})" };
        skerra->answers[Overview] = { 200,
            R"({"totals":{"requests_30d":5000,"blocked_30d":40,"attempts_30d":150,"attempts_prev_30d":100},)"
            R"("apps":[{"id":"p1","attempts_30d":10,"attempts_prev_30d":20,"health":"ok","spark":[1,2,3],)"
            R"("quota":10000,"quota_date":""}]})" };
    }
    void TearDown() override
    {
        screen.reset();
        clock.runPending();
        host.clearAnswers();
        while (!host.openPages().empty())
            host.closeTop();
        clock.runPending();
        AppLifecycle::setState(std::nullopt);
        AppLang::instance().setValue(QStringLiteral("fr"));
        SecureStore::setInstance(nullptr);
    }

    CloudScreen &open(std::optional<QString> app = std::nullopt)
    {
        CloudScreen::Deps deps;
        deps.host = &host;
        screen = std::make_unique<CloudScreen>(account(), pairings, std::move(app), std::move(deps));
        clock.runPending();
        return *screen;
    }
    void advance(Duration d)
    {
        clock.advance(d);
        clock.runPending();
    }
    /// The stream's status event "open": the fake answers 200 at once.
    void liveOpen() { clock.runPending(); }
    void send(const QByteArray &event, const QByteArray &json)
    {
        skerra->send(event, json);
        clock.runPending();
    }
    /// Ends the newest stream: the screen sees "retry".
    void endStream()
    {
        skerra->stream()->end();
        clock.runPending();
    }

    VirtualScheduler clock;
    MemorySecureStore memory;
    ScriptedUiHost host;
    std::shared_ptr<FakeSkerra> skerra = std::make_shared<FakeSkerra>();
    Pairings pairings { ShieldStore(), FakeSkerra::clients(skerra) };
    std::unique_ptr<CloudScreen> screen;
};

TEST_F(CloudScreenTest, StartLoadsProjectsMeAndOverviewThenPollsEvery30Seconds)
{
    skerra->held.insert(Live); // connecting: the poll stays at 30 s
    CloudScreen &s = open();
    QStringList order;
    for (const HttpRequest &r : skerra->requests)
        order.append(QString::fromLatin1(r.method) + QLatin1Char(' ') + r.url.path());
    order.removeAll(Live);
    EXPECT_EQ(order, (QStringList { Projects, Me, Overview }));
    EXPECT_EQ(skerra->count(Live), 1);
    EXPECT_FALSE(s.loading());
    EXPECT_TRUE(s.error().isEmpty());
    EXPECT_EQ(s.projects()->cardCount(), 2);
    EXPECT_TRUE(s.pushOn());
    EXPECT_TRUE(s.showWeekly());
    EXPECT_FALSE(s.weekly());
    EXPECT_TRUE(s.showTotals());
    const QVariantList totals = s.totals();
    ASSERT_EQ(totals.size(), 3);
    EXPECT_EQ(totals[2].toMap().value("note").toString(),
        QStringLiteral("+50") + QChar(0x00A0) + QStringLiteral("% par rapport aux 30 jours d’avant"));

    const ProjectCard *card = s.projects()->card(0);
    EXPECT_EQ(card->host(), QStringLiteral("shop.example"));
    EXPECT_EQ(card->verdict(), QStringLiteral("Danger"));
    EXPECT_EQ(card->findings(), QStringLiteral("2 critiques · 1 moyen"));
    EXPECT_EQ(card->protection(), QStringLiteral("Protégée · Bloquer"));
    EXPECT_DOUBLE_EQ(card->quotaFraction(), 0.12);
    EXPECT_EQ(card->forecast(), QStringLiteral("Votre quota suffira ce mois-ci"));
    EXPECT_FALSE(card->forecastAmber());
    EXPECT_EQ(card->health(), QStringLiteral("En forme"));
    EXPECT_TRUE(card->trendLabel().startsWith(QStringLiteral("ATTAQUES · 14 JOURS · 6")));
    EXPECT_EQ(card->compareColor(), QColor::fromRgba(Qel::Green));
    EXPECT_FALSE(s.projects()->card(1)->showTrend());

    EXPECT_EQ(skerra->count(Projects), 1);
    advance(29s);
    EXPECT_EQ(skerra->count(Projects), 1);
    advance(1s);
    EXPECT_EQ(skerra->count(Projects), 2);
    advance(30s);
    EXPECT_EQ(skerra->count(Projects), 3);
}

TEST_F(CloudScreenTest, LiveOpenPollsEvery120SecondsAndRetryGoesBackTo30WithoutRestartingOnRepeats)
{
    CloudScreen &s = open();
    liveOpen();
    EXPECT_EQ(s.liveState(), QStringLiteral("open"));
    EXPECT_EQ(s.pollInterval(), 120s);
    EXPECT_TRUE(AppEvents::instance().isLive(account().id));
    EXPECT_TRUE(s.showLiveCard());

    endStream();
    EXPECT_EQ(s.liveState(), QStringLiteral("retry"));
    EXPECT_EQ(s.pollInterval(), 30s);
    EXPECT_FALSE(AppEvents::instance().isLive(account().id));
    EXPECT_TRUE(s.showLiveCard()) << "once open, the card stays while reconnecting";

    // A second "retry" 20 s later does not start the 30-second timer again.
    const int loads = skerra->count(Projects);
    skerra->liveStatus = 500;
    advance(20s); // the reconnect (after 3 s) fails: another "retry"
    EXPECT_EQ(s.liveState(), QStringLiteral("retry"));
    EXPECT_EQ(skerra->count(Projects), loads);
    advance(10s);
    EXPECT_EQ(skerra->count(Projects), loads + 1);
}

TEST_F(CloudScreenTest, TheLiveCardWaitsForTheFirstOpenOrBusyAndGoesForGoodOnUnauthorized)
{
    skerra->held.insert(Live); // the stream stays connecting
    skerra->liveStatus = 429;
    CloudScreen &s = open();
    EXPECT_EQ(s.liveState(), QStringLiteral("connecting"));
    EXPECT_FALSE(s.showLiveCard()) << "not before the first open";
    skerra->release(Live);
    clock.runPending();
    EXPECT_EQ(s.liveState(), QStringLiteral("busy"));
    EXPECT_TRUE(s.showLiveCard());

    skerra->held.clear();
    skerra->liveStatus = 401;
    advance(30s);
    EXPECT_EQ(s.liveState(), QStringLiteral("unauthorized"));
    EXPECT_TRUE(s.liveDead());
    EXPECT_FALSE(s.showLiveCard());
    EXPECT_FALSE(s.liveRunning());

    // Polling goes on; neither a resume nor a return from an app screen restarts the stream.
    const int loads = skerra->count(Projects);
    const int streams = skerra->count(Live);
    advance(30s);
    EXPECT_EQ(skerra->count(Projects), loads + 1);
    AppLifecycle::setState(LifecycleState::Hidden);
    AppLifecycle::setState(LifecycleState::Resumed);
    clock.runPending();
    s.openProject(0);
    clock.runPending();
    host.closeTop();
    clock.runPending();
    EXPECT_EQ(skerra->count(Live), streams);
    EXPECT_EQ(s.liveState(), QStringLiteral("unauthorized"));
}

TEST_F(CloudScreenTest, AnAttackReloadsEarlyAtMostOncePer30SecondsAndNeverSoonerThan2)
{
    CloudScreen &s = open();
    liveOpen();
    const int first = skerra->count(Projects);
    advance(10s);
    send("attack", attack("203.0.113.1"));
    EXPECT_TRUE(s.soonPending());
    send("attack", attack("203.0.113.2"));
    advance(19s);
    EXPECT_EQ(skerra->count(Projects), first);
    advance(1s);
    EXPECT_EQ(skerra->count(Projects), first + 1) << "20 s after the attack";
    EXPECT_FALSE(s.soonPending());

    advance(29s);
    send("attack", attack("203.0.113.3"));
    advance(1s);
    EXPECT_EQ(skerra->count(Projects), first + 1);
    advance(1s);
    EXPECT_EQ(skerra->count(Projects), first + 2) << "never sooner than 2 s";
}

TEST_F(CloudScreenTest, TheLifecycleStopsTheStreamWhenHiddenAndRestartsItOnResume)
{
    CloudScreen &s = open();
    liveOpen();
    ASSERT_TRUE(s.liveRunning());
    const auto feed = skerra->stream();

    AppLifecycle::setState(LifecycleState::Inactive);
    clock.runPending();
    EXPECT_TRUE(s.liveRunning()) << "visible but not in front: nothing changes";

    AppLifecycle::setState(LifecycleState::Hidden);
    clock.runPending();
    EXPECT_FALSE(s.liveRunning());
    EXPECT_TRUE(feed->closed()) << "the stream's connection is closed";
    EXPECT_EQ(s.liveState(), QStringLiteral("off"));
    EXPECT_EQ(s.pollInterval(), 30s);
    EXPECT_FALSE(AppEvents::instance().isLive(account().id));

    const int loads = skerra->count(Projects);
    const int streams = skerra->count(Live);
    AppLifecycle::setState(LifecycleState::Resumed);
    clock.runPending();
    EXPECT_EQ(skerra->count(Live), streams + 1);
    EXPECT_EQ(skerra->count(Projects), loads + 1);
    EXPECT_EQ(s.liveState(), QStringLiteral("open"));
}

TEST_F(CloudScreenTest, NoticesBecomeBannersThatOpenTheirAppOnlyWhenTheyNameOne)
{
    CloudScreen &s = open();
    liveOpen();
    const int loads = skerra->count(Projects);
    send("notice", R"({"kind":"quota","level":"over","app":"p2","host":"blog.example"})");
    ASSERT_EQ(host.banners().size(), 1);
    const BannerContent &quota = host.banners().last();
    EXPECT_EQ(quota.title, QStringLiteral("Quota gratuit atteint · blog.example"));
    EXPECT_EQ(quota.levelColor, Qel::Red);
    EXPECT_EQ(quota.sourceColor, Qel::Blue);
    ASSERT_TRUE(bool(quota.onOpen));
    EXPECT_TRUE(s.soonPending());

    // A kind this version does not know is told like an attack, in the standard colour.
    send("notice", R"({"kind":"novel","level":"weird","title":"Quelque chose","count":3})");
    ASSERT_EQ(host.banners().size(), 2);
    EXPECT_EQ(host.banners().last().levelColor, Qel::Orange);
    EXPECT_FALSE(bool(host.banners().last().onOpen));

    host.banners().first().onOpen();
    clock.runPending();
    ASSERT_EQ(host.pushedViews(), QStringList { QStringLiteral("CloudAppScreen") });
    auto *app = host.topController<CloudAppScreen>();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->appId(), QStringLiteral("p2"));
    EXPECT_EQ(app->title(), QStringLiteral("blog.example"));
    EXPECT_GE(skerra->count(Projects), loads);
}

TEST_F(CloudScreenTest, InEnglishTheLiveCardAndTheBannersSpeakEnglish)
{
    AppLang::instance().setValue(QStringLiteral("en"));
    CloudScreen &s = open();
    liveOpen();
    advance(1s);
    EXPECT_EQ(s.liveCard()->stateText(), QStringLiteral("Live"));
    EXPECT_EQ(s.liveCard()->attemptsLabel(), QStringLiteral("Attempts · 60 s"));
    send("notice",
        R"({"kind":"incident","level":"observed","count":1,"country":"FR","ip":"203.0.113.9","title":"Scan"})");
    ASSERT_FALSE(host.banners().isEmpty());
    EXPECT_EQ(host.banners().last().title, QStringLiteral("Attack observed, not blocked"));
    EXPECT_EQ(host.banners().last().body,
        QStringLiteral("Scan · 1 attempt · ") + QString::fromUtf8("\U0001F1EB\U0001F1F7")
            + QStringLiteral(" FR · 203.0.113.9"));
}

TEST_F(CloudScreenTest, OpeningAnAppStopsTheStreamUntilItsScreenCloses)
{
    CloudScreen &s = open();
    liveOpen();
    ASSERT_TRUE(AppEvents::instance().isLive(account().id));
    s.openProject(1);
    clock.runPending();
    EXPECT_TRUE(s.away());
    EXPECT_FALSE(s.liveRunning());
    EXPECT_FALSE(AppEvents::instance().isLive(account().id));
    auto *app = host.topController<CloudAppScreen>();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->appId(), QStringLiteral("p2"));
    EXPECT_EQ(app->title(), QStringLiteral("blog.example"));

    AppLifecycle::setState(LifecycleState::Hidden);
    AppLifecycle::setState(LifecycleState::Resumed);
    clock.runPending();
    EXPECT_FALSE(s.liveRunning()) << "no stream while the app screen is on top";

    const int loads = skerra->count(Projects);
    host.closeTop();
    clock.runPending();
    EXPECT_FALSE(s.away());
    EXPECT_TRUE(s.liveRunning());
    EXPECT_GT(skerra->count(Projects), loads);
    EXPECT_TRUE(AppEvents::instance().isLive(account().id)) << "back in the live set once the stream is open";
}

TEST_F(CloudScreenTest, TheGivenAppOpensOnceWhenItsProjectIsLoaded)
{
    CloudScreen &s = open(QStringLiteral("p2"));
    ASSERT_EQ(host.pushedViews().size(), 1);
    EXPECT_EQ(host.topController<CloudAppScreen>()->title(), QStringLiteral("blog.example"));
    host.closeTop();
    clock.runPending();
    s.refresh();
    advance(30s);
    EXPECT_EQ(host.pushedViews().size(), 1);

    screen.reset();
    open(QStringLiteral("gone"));
    EXPECT_TRUE(host.pushedViews().size() == 1) << "an id no project has opens nothing";
}

TEST_F(CloudScreenTest, LoadFailuresSayWhyAndKeepTheLastGoodData)
{
    CloudScreen &s = open();
    ASSERT_EQ(s.projects()->cardCount(), 2);
    struct Case
    {
        int status;
        QByteArray body;
        QString error;
    };
    const QString unreachable = QStringLiteral("Injoignable. Vérifiez votre connexion.");
    for (const Case &c : {
             Case { 401, R"({"error":"removed"})", QStringLiteral("Cet ordinateur a été retiré de votre espace.") },
             Case { 500, R"({"error":"down"})", unreachable },
             Case { 200, R"({"projects":{"not":"a list"}})", unreachable },
             Case { 200, R"([1,2,3])", unreachable },
             Case { 200, R"({"projects":[1,"x"]})", unreachable },
             Case { 200, R"({"projects":[{"id":"p1","mode":5}]})", unreachable },
         }) {
        skerra->answers[Projects] = { c.status, c.body };
        s.refresh();
        clock.runPending();
        EXPECT_EQ(s.error(), c.error) << c.body.toStdString();
        EXPECT_EQ(s.projects()->cardCount(), 2) << c.body.toStdString();
    }
    skerra->answers[Projects] = { 200, projectsOf({ project("p1", "https://shop.example") }) };
    skerra->answers[Overview] = { 500, "{}" };
    s.refresh();
    clock.runPending();
    EXPECT_TRUE(s.error().isEmpty());
    EXPECT_TRUE(s.overview().has_value()) << "a failing overview keeps the previous one";
}

// A list holding a project this program cannot read is a failed load, said as such: never an empty list.
TEST_F(CloudScreenTest, AListWithAProjectOfTheWrongShapeIsAFailedLoadNotAnEmptyList)
{
    const QString unreachable = QStringLiteral("Injoignable. Vérifiez votre connexion.");
    for (const char *wrong :
        { R"({"app_url":"https://noid.example"})", R"({"id":7})", R"({"id":"p3","scan":"not an object"})",
            R"({"id":"p3","mode":5})", R"({"id":"p3","app_url":null,"cname":[]})" }) {
        SCOPED_TRACE(wrong);
        screen.reset();
        skerra->answers[Projects] = { 200, projectsOf({ project("p1", "https://shop.example"), wrong }) };
        CloudScreen &s = open();
        EXPECT_EQ(s.error(), unreachable);
        EXPECT_FALSE(s.showEmpty());
        EXPECT_EQ(s.projects()->cardCount(), 0);
    }

    skerra->answers[Projects] = { 200, R"({"projects":[]})" };
    screen->refresh();
    clock.runPending();
    EXPECT_TRUE(screen->error().isEmpty());
    EXPECT_TRUE(screen->showEmpty());
    EXPECT_FALSE(screen->showTotals());
    EXPECT_FALSE(screen->showLiveCard());
}

TEST_F(CloudScreenTest, FiveHundredAppsAreRowsOfTwoOnAWideScreen)
{
    QList<QByteArray> many;
    for (int i = 0; i < 500; ++i)
        many.append(project(QByteArray("p" + QByteArray::number(i)).constData(), "https://a.example"));
    skerra->answers[Projects] = { 200, projectsOf(many) };
    CloudScreen &s = open();
    EXPECT_EQ(s.projects()->cardCount(), 500);
    EXPECT_EQ(s.projects()->rowCount(), 500);
    s.setWidth(800);
    EXPECT_EQ(s.projects()->rowCount(), 250);
    const QModelIndex last = s.projects()->index(249);
    EXPECT_EQ(last.data(ProjectRows::FirstIndexRole).toInt(), 498);
    EXPECT_NE(last.data(ProjectRows::SecondRole).value<QObject *>(), nullptr);

    // A reload of the same apps changes the cards in place: the rows are not rebuilt.
    QSignalSpy resets(s.projects(), &QAbstractItemModel::modelReset);
    s.refresh();
    clock.runPending();
    EXPECT_EQ(resets.size(), 0);
}

TEST_F(CloudScreenTest, TheWeeklySwitchFollowsTheServerAndGoesBackOnFailure)
{
    CloudScreen &s = open();
    skerra->answers[QStringLiteral("PUT /api/me/weekly")] = { 200, R"({"weekly":true})" };
    s.setWeekly(true);
    EXPECT_TRUE(s.weekly()) << "shown at once";
    clock.runPending();
    EXPECT_TRUE(s.weekly());

    skerra->answers.erase(QStringLiteral("PUT /api/me/weekly"));
    s.setWeekly(false);
    clock.runPending();
    EXPECT_TRUE(s.weekly()) << "back to the opposite of what was asked";
    ASSERT_FALSE(host.snacks().isEmpty());
    EXPECT_EQ(host.snacks().last(), QStringLiteral("not here"));
}

TEST_F(CloudScreenTest, TheTestAlertSaysWhetherItWasSent)
{
    CloudScreen &s = open();
    skerra->answers[QStringLiteral("POST /api/me/test")] = { 200, "{}" };
    s.sendTest();
    clock.runPending();
    ASSERT_EQ(host.snacks().size(), 1);
    EXPECT_EQ(host.snacks().last(), QStringLiteral("Alerte de test envoyée."));

    skerra->answers.clear();
    skerra->answers[Projects] = { 200, projectsOf({}) };
    s.sendTest();
    clock.runPending();
    EXPECT_EQ(host.snacks().last(), QStringLiteral("not here"));
}

TEST_F(CloudScreenTest, RemovingWhileOfflineStillForgetsTheAccountAndClosesTheScreen)
{
    ShieldStore store;
    run(pairings.add(account(), newDeviceKey()));
    ASSERT_EQ(run(store.all()).size(), 1);
    CloudScreen &s = open();

    host.answerConfirm(false);
    s.remove();
    clock.runPending();
    clock.runPending();
    EXPECT_EQ(run(store.all()).size(), 1);
    ASSERT_EQ(host.confirms().size(), 1);
    EXPECT_EQ(host.confirms()[0].title, QStringLiteral("Retirer cet espace ?"));
    EXPECT_EQ(host.confirms()[0].confirmLabel, QStringLiteral("Retirer"));

    skerra->answers.clear(); // the server cannot be told: every call fails
    // A keyring that refuses the removal: the account and its screen stay, and the user is told.
    memory.setFailing(storage::currentLocation(), true);
    host.answerConfirm(true);
    s.remove();
    ASSERT_TRUE(spinUntil([&] { return !host.snacks().isEmpty(); }));
    EXPECT_TRUE(host.snacks().last().startsWith(QStringLiteral("Le trousseau"))) << host.snacks().last().toStdString();
    EXPECT_EQ(host.closeRequests(), 0);
    memory.setFailing(storage::currentLocation(), false);
    EXPECT_EQ(run(store.all()).size(), 1);

    host.answerConfirm(true);
    s.remove();
    EXPECT_TRUE(spinUntil([&] { return host.closeRequests() == 1; }));
    EXPECT_TRUE(run(store.all()).isEmpty());
}

TEST_F(CloudScreenTest, ResultsThatArriveAfterTheScreenClosedAreDropped)
{
    skerra->held.insert(Projects);
    open();
    screen.reset();
    EXPECT_EQ(skerra->clientsClosed, 1);
    EXPECT_FALSE(AppEvents::instance().isLive(account().id));
    skerra->release(Projects);
    clock.runPending();
    advance(5min);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(CloudScreenTest, TheLiveCardRedrawsAtMostOnceASecondAndNotWhileHidden)
{
    CloudScreen &s = open();
    liveOpen();
    advance(2s);
    const int before = s.redraws();
    for (int i = 0; i < 50; ++i) {
        send("attack", attack("203.0.113.7"));
        advance(20ms);
    }
    EXPECT_LE(s.redraws() - before, 2);
    advance(1s);
    EXPECT_EQ(s.liveCard()->rows()->rowCount(), LiveCard::CollapsedRows);
    EXPECT_EQ(s.liveCard()->toggleText(), QStringLiteral("Tout voir (50)"));

    // An inactive window still draws; a hidden one draws nothing until it is shown again.
    AppLifecycle::setState(LifecycleState::Inactive);
    const int shown = s.redraws();
    send("tick", R"({"requests":9,"blocked":1,"apps":[{"id":"p1","requests":9}]})");
    advance(2s);
    EXPECT_EQ(s.redraws(), shown + 1);
    AppLifecycle::setState(LifecycleState::Hidden);
    advance(10s);
    EXPECT_EQ(s.redraws(), shown + 1);
    AppLifecycle::setState(LifecycleState::Resumed);
    advance(2s);
    EXPECT_GT(s.redraws(), shown + 1);
}

TEST_F(CloudScreenTest, TheLiveCardShowsEightRowsUntilExpandedAndFlashesOnlyNewOnes)
{
    CloudScreen &s = open();
    liveOpen();
    LiveCard &card = *s.liveCard();
    for (int i = 0; i < 8; ++i)
        send("attack", attack("198.51.100.1"));
    advance(1s);
    EXPECT_FALSE(card.showToggle());
    send("attack", attack("198.51.100.9", ""));
    advance(1s);
    EXPECT_TRUE(card.showToggle());
    EXPECT_EQ(card.toggleText(), QStringLiteral("Tout voir (9)"));
    LiveRowList &rows = *card.rows();
    ASSERT_EQ(rows.rowCount(), 8);
    EXPECT_TRUE(rows.entries()[0].fresh);
    EXPECT_FALSE(rows.entries()[1].fresh);
    EXPECT_FALSE(rows.index(0).data(LiveRowList::CanOpenRole).toBool()) << "a row without an app";
    EXPECT_TRUE(rows.index(1).data(LiveRowList::CanOpenRole).toBool());
    EXPECT_EQ(rows.entries()[1].title, QStringLiteral("Injection SQL"));
    EXPECT_TRUE(rows.entries()[1].subtitle.contains(QStringLiteral(" · 198.51.100.1 · shop.example")));

    card.openRow(0);
    clock.runPending();
    EXPECT_TRUE(host.pushedViews().isEmpty());

    card.toggleExpanded();
    EXPECT_EQ(rows.rowCount(), 9);
    EXPECT_EQ(card.toggleText(), QStringLiteral("Réduire"));
    AppLang::instance().setValue(QStringLiteral("en"));
    card.toggleExpanded();
    EXPECT_EQ(card.toggleText(), QStringLiteral("Show all (9)"));

    // A skipped batch reads as a count of further attempts, without an outcome.
    AppLang::instance().setValue(QStringLiteral("fr"));
    send("tick", R"({"requests":3,"blocked":0,"apps":[{"id":"p1","host":"shop.example","skipped":12}]})");
    advance(1s);
    EXPECT_TRUE(rows.entries()[0].skipped);
    EXPECT_EQ(rows.entries()[0].title, QStringLiteral("+12 autres tentatives"));
    EXPECT_TRUE(rows.entries()[0].outcome.isEmpty());
    EXPECT_FALSE(rows.entries()[1].fresh);

    // Rates read "–" unless the stream is open; the attempts still count.
    endStream();
    advance(1s);
    EXPECT_EQ(card.rateText(), QStringLiteral("–"));
    EXPECT_EQ(card.attemptsText(), QStringLiteral("21")) << "9 attacks and a batch of 12";
}

TEST_F(CloudScreenTest, AStreamOfGarbageOrSilenceChangesNothingButTheLiveState)
{
    CloudScreen &s = open();
    liveOpen();
    skerra->stream()->data(
        "\x01\x02garbage\n\ndata: {not json\n\nevent: attack\ndata: [1,2]\n\nevent: tick\ndata: \"x\"\n\n");
    clock.runPending();
    advance(1s);
    EXPECT_TRUE(s.board().rows().empty());
    EXPECT_EQ(s.projects()->cardCount(), 2);
    // Silence for the idle limit (the links' table's): the stream counts as broken and reconnects.
    advance(CloudLink::ScreenSilence);
    EXPECT_EQ(s.liveState(), QStringLiteral("retry"));
    advance(LinkBase::backoff(1));
    EXPECT_EQ(skerra->count(Live), 2);
    EXPECT_EQ(s.liveState(), QStringLiteral("open"));
    EXPECT_EQ(s.error(), QString());
}

TEST_F(CloudScreenTest, ProjectCardsShowTheLiveRateOnlyWhileTheStreamIsOpen)
{
    CloudScreen &s = open();
    liveOpen();
    send("tick", R"({"requests":20,"blocked":2,"apps":[{"id":"p1","requests":12}]})");
    advance(1s);
    const ProjectCard *card = s.projects()->card(0);
    EXPECT_TRUE(card->hasRate());
    EXPECT_EQ(card->rateText(), QStringLiteral("12 REQ/S EN DIRECT"));
    EXPECT_EQ(s.projects()->card(1)->rateText(), QStringLiteral("0 REQ/S EN DIRECT"));
    endStream();
    advance(1s);
    EXPECT_FALSE(card->hasRate());
}

} // namespace
