// The cloud views over live controllers: the cloud screen with its projects and live card, the
// app screen with its set-up card and its brand and CI sections. They show without a warning, a
// long project list builds only the rows on screen, and DISABLED_Render draws them for a person
// to look at (scripts/screenshots).
#include "ui/cloud/cloud_app_screen.h"
#include "ui/cloud/cloud_screen.h"

#include "cloud/cloud_api.h"
#include "common/lang.h"
#include "coro_helpers.h"
#include "fake_skerra.h"
#include "link/pairings.h"
#include "memory_secure_store.h"
#include "mistyped.h"
#include "platform/secure_store.h"
#include "scripted_ui_host.h"
#include "shield/seal.h"
#include "ui/app/app_root.h"
#include "ui/common/qml_ui_host.h"
#include "ui/common/theme.h"
#include "ui/home/home.h"
#include "ui/qml_harness.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <array>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string_view>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

QByteArray projectJson(int i, const char *host)
{
    return QStringLiteral(R"({"id":"p%1","app_url":"https://%2","mode":"%3","protected":true,"quota":10000,)"
                          R"("usage":{"requests":%4},"over_quota":%5,"scan":{"state":"done","verdict":"%6",)"
                          R"("counts":{"critical":%7,"high":1,"medium":2}}})")
        .arg(i)
        .arg(QLatin1String(host))
        .arg(i % 2 ? QStringLiteral("monitor") : QStringLiteral("enforce"))
        .arg(1200 + 900 * i)
        .arg(i == 2 ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(i % 3 == 0 ? QStringLiteral("danger") : QStringLiteral("à corriger"))
        .arg(i % 2)
        .toUtf8();
}

const QByteArray Overview
    = R"({"totals":{"requests_30d":1284000,"blocked_30d":4210,"attempts_30d":9120,)"
      R"("attempts_prev_30d":7400},"apps":[)"
      R"({"id":"p0","attempts_30d":620,"attempts_prev_30d":410,"health":"ok","spark":[3,5,2,9,14,6,4,8,12,30,18,9,7,11],"quota":10000,"quota_date":""},)"
      R"({"id":"p1","attempts_30d":80,"attempts_prev_30d":120,"health":"errors","spark":[0,0,1,0,2,0,0,0,3,1,0,0,0,1],"quota":10000,"quota_date":"2026-03-27"},)"
      R"({"id":"p2","attempts_30d":0,"attempts_prev_30d":0,"health":"down","spark":[],"quota":10000,"quota_date":"2026-03-16"}]})";

const QByteArray Project
    = R"({"id":"p0","app_url":"https://shop.example","mode":"enforce","protected":true,)"
      R"("quota":10000,"near_quota":true,"usage":{"requests":8700,"blocked":412},"alerts":true,)"
      R"("origin":"api","upstream":"https://api.shop.example","origin_ok":false,)"
      R"("proof_url":"https://api.shop.example/.well-known/skerra.txt","proof_value":"sk-proof-91ab",)"
      R"("proof_txt":"_skerra.api.shop.example","edge_url":"https://shop.edge.skerra.example",)"
      R"("domain":"www.shop.example","domain_state":"pending","cname":"edge.skerra.example",)"
      R"("scan":{"state":"done","verdict":"à corriger","counts":{"critical":0,"high":1,"medium":1}},)"
      R"("report":{"findings":[{"severity":"élevé","title":"Table lisible par tous",)"
      R"("detail":"La table orders se lit sans connexion.","fix":"Ajoutez une règle RLS."}]}})";

const QByteArray Activity
    = R"({"days":[{"attempts":3},{"attempts":8},{"attempts":0},{"attempts":14},{"attempts":22},)"
      R"({"attempts":9},{"attempts":4},{"attempts":31},{"attempts":12},{"attempts":6}],)"
      R"("total_30d":109,"previous_30d":80,)"
      R"("traffic":[{"requests":900,"blocked":12,"errors":1},{"requests":1200,"blocked":30,"errors":0},)"
      R"({"requests":700,"blocked":8,"errors":4},{"requests":1500,"blocked":41,"errors":2}],)"
      R"("families":[{"code":"sqli","fr":"Injection SQL","count":48},{"code":"xss","count":21}],)"
      R"("hours":[0,1,0,0,2,5,9,4,3,1,0,0,6,8,2,1,0,0,3,4,7,2,1,0],)"
      R"("top_paths":[{"path":"/login","attempts":40},{"path":"/api/orders","attempts":12}],)"
      R"("top_ips":[{"ip":"203.0.113.5","country":"FR","attempts":31,"outcome":"blocked"},)"
      R"({"ip":"198.51.100.7","country":"US","attempts":1,"outcome":"observed"}],)"
      R"("countries":[{"country":"FR","attempts":31},{"country":"US","attempts":12}],)"
      R"("incidents":[{"text_fr":"Injection SQL sur /login","time":1773468000,"ip":"203.0.113.5","country":"FR",)"
      R"("path":"/login","outcome":"blocked","attempts":6}],)"
      R"("quota":{"quota":10000,"date":"2026-03-27"},)"
      R"("health":{"loaded":true,"errors_1h":2,"p50_ms":84,"p95_ms":420}})";

const QByteArray Brand
    = R"({"shared":false,"target":"shop.example","run":{"running":false,"finished":1773475200,)"
      R"("checked":1840,"ct":"error"},"counts":{"high":1,"medium":1,"low":3,"dismissed":1},"hits":[)"
      R"({"id":1,"source":"ct","domain":"shop-example-login.com","risk":"high","state":"new",)"
      R"("similarity":82,"password":true,"mx":"mx.mail.example","ips":"192.0.2.10","registrar":"NameCo",)"
      R"("created_on":"2026-03-01","first_seen":1773388800,"change":"ip,clone,zzz","changed_at":1773460800},)"
      R"({"id":2,"source":"leak","title":"config.js sur un dépôt public","risk":"medium","state":"watch",)"
      R"("secret":"stripe_secret"},)"
      R"({"id":3,"domain":"shopp.example","risk":"low","state":"dismissed"}]})";

const QByteArray Ci
    = R"({"key":{"hint":"a91f","created":1773302400,"last_used":1773471600},)"
      R"("cloud_url":"https://eu.skerra.example","latest":{"id":12,"verdict":"BLOQUÉ","blocked":true,)"
      R"("counts":{"critical":1,"high":2,"info":1},"attacked_now":1,"in_test_files":2,"truncated":0,)"
      R"("git":{"repo":"acme/shop","branch":"feature/pay","review":"#42",)"
      R"("commit":"9f3c2a71b0e4d5c6a7b8c9d0e1f2a3b4c5d6e7f8"},"created":1773468000,"findings":[)"
      R"({"severity":"critique","title":"Secret Stripe dans le code","detail":"Une clé secrète est écrite en clair.",)"
      R"("fix":"Mettez-la dans une variable d’environnement.","en":{"title":"Stripe secret in the code"},)"
      R"("file":"src/pay.ts","line":12,"code":"SEC-1","attack":{"count":14,"days":3,"ips":4,)"
      R"("last":1773471600,"fr":"vol de clé","en":"key theft","path":"/api/pay"},"raised_from":"élevé"},)"
      R"({"severity":"faible","title":"En-tête manquant","file":"src/a.ts","line":0,"code":"HDR-2"}]},)"
      R"("reports":[{"id":12,"verdict":"BLOQUÉ","blocked":true,"counts":{"critical":1},"attacked":1,)"
      R"("git":{"branch":"feature/pay"},"created":1773468000},)"
      R"({"id":11,"verdict":"OK","counts":{},"git":{"branch":"main"},"created":1773381600}]})";

const QByteArray Register
    = R"({"enabled":true,"open":1,"late":1,"integrity":{"ok":true,"entries":42},"incidents":[)"
      R"({"id":"INC-2026-003","title":"Injection SQL sur /login","severity":"significant","status":"open",)"
      R"("detected_at":"2026-03-13T22:14:00Z","events":18,"notices":[{"stage":"notice",)"
      R"("due":"2026-03-14T08:14:00Z","late":true}]},)"
      R"({"id":"INC-2026-001","title":"Bourrage d’identifiants","severity":"minor","status":"closed",)"
      R"("detected_at":"2026-02-02T10:00:00Z"}]})";

Shield account()
{
    return FakeSkerra::account(QStringLiteral("Atelier Lune"));
}

QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name)
            found.append(child);
        found.append(itemsNamed(child, name));
    }
    return found;
}

class CloudViewsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.setNow(QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC));
        clock.install();
        SecureStore::setInstance(&memory);
        AppLifecycle::setState(LifecycleState::Resumed);
        skerra->answers[QStringLiteral("GET /api/projects")] = { 200,
            "{\"projects\":[" + projectJson(0, "shop.example") + "," + projectJson(1, "blog.example") + ","
                + projectJson(2, "docs.example") + "]}" };
        skerra->answers[QStringLiteral("GET /api/me")] = { 200, R"({"device":{"push":true},"weekly":true})" };
        skerra->answers[QStringLiteral("GET /api/overview")] = { 200, Overview };
        skerra->answers[QStringLiteral("GET /api/projects/p0")] = { 200, Project };
        skerra->answers[QStringLiteral("GET /api/projects/p0/activity")] = { 200, Activity };
        skerra->answers[QStringLiteral("GET /api/projects/p0/brand")] = { 200, Brand };
        skerra->answers[QStringLiteral("GET /api/projects/p0/ci")] = { 200, Ci };
        skerra->answers[QStringLiteral("GET /api/projects/p0/incidents")] = { 200, Register };
    }
    void TearDown() override
    {
        AppLifecycle::setState(std::nullopt);
        AppLang::instance().setValue(QStringLiteral("fr"));
        Theme::instance().setDark(false);
        SecureStore::setInstance(nullptr);
    }

    std::unique_ptr<CloudScreen> cloudScreen()
    {
        CloudScreen::Deps deps;
        deps.host = &host;
        auto s = std::make_unique<CloudScreen>(account(), pairings, std::nullopt, std::move(deps));
        clock.runPending();
        return s;
    }
    void feedLive()
    {
        const char *ips[] = { "203.0.113.5", "198.51.100.7", "192.0.2.44", "203.0.113.9" };
        const char *apps[] = { "p0", "p1", "p0", "p2" };
        for (int t = 0; t < 60; ++t) {
            skerra->send("tick",
                QStringLiteral(
                    R"({"requests":%1,"blocked":%2,"apps":[{"id":"p0","requests":%3},{"id":"p1","requests":4}]})")
                    .arg(20 + (t * 7) % 23)
                    .arg((t * 3) % 7)
                    .arg(12 + t % 5)
                    .toUtf8());
            if (t % 6 == 0) {
                const int i = (t / 6) % 4;
                skerra->send("attack",
                    QStringLiteral(R"({"app":"%1","host":"%2","ip":"%3","country":"%4","fr":"Injection SQL",)"
                                   R"("en":"SQL injection","path":"/login?user=admin'--","enforced":%5})")
                        .arg(QLatin1String(apps[i]),
                            i == 1 ? QStringLiteral("blog.example") : QStringLiteral("shop.example"),
                            QLatin1String(ips[i]), i % 2 ? QStringLiteral("US") : QStringLiteral("FR"),
                            i == 3 ? QStringLiteral("false") : QStringLiteral("true"))
                        .toUtf8());
                skerra->send(
                    "action", QStringLiteral(R"({"ip":"%1","outcome":"blocked"})").arg(QLatin1String(ips[0])).toUtf8());
            }
            clock.advance(1s);
            clock.runPending();
        }
    }
    QQuickItem *show(QmlHarness &harness, const QString &view, QObject *controller)
    {
        QString error;
        auto *item
            = qobject_cast<QQuickItem *>(harness.show(viewUrl(view + QStringLiteral(".qml")), {}, &error, controller));
        EXPECT_NE(item, nullptr) << error.toStdString();
        clock.runPending();
        harness.settle(10);
        return item;
    }

    VirtualScheduler clock;
    MemorySecureStore memory;
    ScriptedUiHost host;
    std::shared_ptr<FakeSkerra> skerra = std::make_shared<FakeSkerra>();
    Pairings pairings { ShieldStore(), FakeSkerra::clients(skerra) };
};

TEST_F(CloudViewsTest, TheScreensShowTheirDataWithoutAWarning)
{
    WarningRecorder warnings;
    {
        auto screen = cloudScreen();
        feedLive();
        QmlHarness harness(QSize(1100, 900));
        QQuickItem *page = show(harness, QStringLiteral("CloudScreen"), screen.get());
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(screen->showLiveCard());
        // The list lays its rows out over a few frames; a loaded machine needs more of them.
        const auto visibleHosts = [&] {
            const auto hosts = itemsNamed(page, QStringLiteral("projectHost"));
            return std::count_if(hosts.begin(), hosts.end(), [](QQuickItem *i) { return i->isVisible(); });
        };
        EXPECT_TRUE(spinUntil([&] { return visibleHosts() == 3; })) << visibleHosts();
        EXPECT_EQ(itemsNamed(page, QStringLiteral("liveRows")).size(), 1);
        // The three totals stand in one row of one height and one top, the third with its sub-line.
        QList<QQuickItem *> totals;
        for (QQuickItem *stat : itemsNamed(page, QStringLiteral("totals")).value(0)->childItems()) {
            if (stat->isVisible() && stat->property("note").isValid())
                totals.append(stat);
        }
        ASSERT_EQ(totals.size(), 3);
        for (QQuickItem *stat : totals) {
            EXPECT_DOUBLE_EQ(stat->y(), totals[0]->y());
            EXPECT_DOUBLE_EQ(stat->height(), totals[2]->height());
        }

        auto app = std::make_shared<CloudApi>(
            QStringLiteral("https://skerra.example"), QStringLiteral("k"), pairings.clients());
        CloudAppScreen appScreen(app, QStringLiteral("p0"), QStringLiteral("shop.example"), host);
        clock.runPending();
        ASSERT_TRUE(appScreen.loaded());
        QQuickItem *appPage = show(harness, QStringLiteral("CloudAppScreen"), &appScreen);
        ASSERT_NE(appPage, nullptr);
        ASSERT_EQ(itemsNamed(appPage, QStringLiteral("origin-checkOrigin")).size(), 1);
        const auto registerCards = itemsNamed(appPage, QStringLiteral("incidentsCard"));
        ASSERT_EQ(registerCards.size(), 1);
        EXPECT_TRUE(registerCards[0]->isVisible());
        harness.clear();
        app->close();
    }
    const QStringList seen = warnings.take();
    EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
}

// A Skerra of another version, or a broken one, may send any member in any kind: both screens, with their
// cards and sections, load such answers and their reloads without an abort, a warning or a TypeError.
TEST_F(CloudViewsTest, TheScreensTakeAnswersOfTheWrongKindWithoutAWarning)
{
    std::map<QString, QByteArray> good;
    for (const auto &[key, answer] : skerra->answers)
        good[key] = answer.second;
    for (const Mistype kind : AllMistypes) {
        SCOPED_TRACE(mistypeName(kind));
        WarningRecorder warnings;
        for (const auto &[key, body] : good)
            skerra->answers[key] = { 200, mistyped(body, kind) };
        {
            auto screen = cloudScreen();
            skerra->send("attack",
                mistyped(R"({"app":"p0","host":"shop.example","ip":"203.0.113.5","country":"FR",)"
                         R"("fr":"Injection SQL","path":"/login","enforced":true})",
                    kind));
            skerra->send("tick", mistyped(R"({"requests":20,"blocked":3,"apps":[{"id":"p0","requests":12}]})", kind));
            QmlHarness harness(QSize(1100, 900));
            ASSERT_NE(show(harness, QStringLiteral("CloudScreen"), screen.get()), nullptr);
            auto app = std::make_shared<CloudApi>(
                QStringLiteral("https://skerra.example"), QStringLiteral("k"), pairings.clients());
            CloudAppScreen appScreen(app, QStringLiteral("p0"), QStringLiteral("shop.example"), host);
            clock.runPending();
            ASSERT_NE(show(harness, QStringLiteral("CloudAppScreen"), &appScreen), nullptr);
            for (int i = 0; i < 3; ++i) {
                clock.advance(30s);
                clock.runPending();
                harness.settle();
            }
            harness.clear();
            app->close();
        }
        const QStringList seen = warnings.take();
        EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(CloudViewsTest, FiveHundredAppsBuildOnlyTheRowsOnScreen)
{
    QByteArray many = "{\"projects\":[";
    for (int i = 0; i < 500; ++i)
        many += (i ? "," : "") + projectJson(i, "a.example");
    skerra->answers[QStringLiteral("GET /api/projects")] = { 200, many + "]}" };
    auto screen = cloudScreen();
    ASSERT_EQ(screen->projects()->cardCount(), 500);
    QmlHarness harness(QSize(1000, 700));
    QQuickItem *page = show(harness, QStringLiteral("CloudScreen"), screen.get());
    ASSERT_NE(page, nullptr);
    const qsizetype built = itemsNamed(page, QStringLiteral("projectHost")).size();
    EXPECT_GT(built, 0);
    EXPECT_LT(built, 60) << "a list view builds the rows it shows, not 500 cards";
}

TEST_F(CloudViewsTest, LongCiAndBrandListsEndUpWithEveryCardBuiltInOrder)
{
    QByteArray findings;
    for (int i = 0; i < 500; ++i)
        findings += (i ? "," : "")
            + QStringLiteral(R"({"severity":"moyen","title":"Constat %1","detail":"%2","file":"src/r%1.ts","line":%1})")
                  .arg(i)
                  .arg(i % 7 ? QString()
                             : QStringLiteral("Une explication qui tient sur plusieurs lignes. ").repeated(6))
                  .toUtf8();
    skerra->answers[QStringLiteral("GET /api/projects/p0/ci")] = { 200,
        R"({"key":{"hint":"a91f","created":1773302400},"latest":{"id":12,"verdict":"À CORRIGER",)"
        R"("counts":{"medium":500},"findings":[)"
            + findings + R"(]},"reports":[{"id":12}]})" };
    QByteArray hits;
    for (int i = 0; i < 300; ++i)
        hits += (i ? "," : "")
            + QStringLiteral(R"({"id":%1,"domain":"shop-%1.example","risk":"%2","state":"new"})")
                  .arg(i + 1)
                  .arg(i % 2 ? QStringLiteral("high") : QStringLiteral("low"))
                  .toUtf8();
    skerra->answers[QStringLiteral("GET /api/projects/p0/brand")]
        = { 200, R"({"target":"shop.example","hits":[)" + hits + "]}" };

    WarningRecorder warnings;
    {
        auto app = std::make_shared<CloudApi>(
            QStringLiteral("https://skerra.example"), QStringLiteral("k"), pairings.clients());
        CloudAppScreen appScreen(app, QStringLiteral("p0"), QStringLiteral("shop.example"), host);
        clock.runPending();
        appScreen.brand()->toggleShowAll();
        ASSERT_EQ(appScreen.brand()->hits().size(), 300);
        QmlHarness harness(QSize(1000, 900));
        // Left while its cards are still being built, the page goes without a word.
        ASSERT_NE(show(harness, QStringLiteral("CloudAppScreen"), &appScreen), nullptr);
        harness.clear();
        {
            // Making the page makes none of the cards: they are all made in the frames after.
            QQmlComponent component(&harness.engine(), viewUrl(QStringLiteral("CloudAppScreen.qml")));
            const std::unique_ptr<QObject> made(component.createWithInitialProperties(
                { { QStringLiteral("controller"), QVariant::fromValue(static_cast<QObject *>(&appScreen)) } }));
            auto *item = qobject_cast<QQuickItem *>(made.get());
            ASSERT_NE(item, nullptr) << component.errorString().toStdString();
            EXPECT_EQ(itemsNamed(item, QStringLiteral("ciFindingCard")).size()
                    + itemsNamed(item, QStringLiteral("brandHitCard")).size(),
                0);
        }
        harness.settle();
        QQuickItem *page = show(harness, QStringLiteral("CloudAppScreen"), &appScreen);
        ASSERT_NE(page, nullptr);

        const auto cards = [&](const char *name) { return itemsNamed(page, QLatin1String(name)); };
        EXPECT_TRUE(spinUntil(
            [&] { return cards("ciFindingCard").size() == 500 && cards("brandHitCard").size() == 300; }, 20000))
            << cards("ciFindingCard").size() << " findings, " << cards("brandHitCard").size() << " hits";
        harness.settle();

        // Built late or not, every card stands in its place in the list: below the one before
        // it, at its own height (no slot keeps the height it held before its card came).
        for (const char *name : { "ciFindingCard", "brandHitCard" }) {
            QList<QQuickItem *> list = cards(name);
            std::sort(list.begin(), list.end(),
                [](QQuickItem *a, QQuickItem *b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
            for (qsizetype i = 0; i < list.size(); ++i) {
                QQuickItem *slot = list[i]->parentItem();
                ASSERT_DOUBLE_EQ(slot->height(), list[i]->implicitHeight()) << name << " " << i;
                if (i > 0) {
                    ASSERT_GE(list[i]->mapToScene({}).y(), list[i - 1]->mapToScene({}).y() + list[i - 1]->height())
                        << name << " " << i;
                }
            }
        }
        const auto titles = [](QQuickItem *card) {
            QStringList found;
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                const QString text = item->property("text").toString();
                if (!text.isEmpty())
                    found.append(text);
                for (QQuickItem *child : item->childItems())
                    walk(child);
            };
            walk(card);
            return found;
        };
        QList<QQuickItem *> ci = cards("ciFindingCard");
        const auto lowest = std::max_element(ci.begin(), ci.end(),
            [](QQuickItem *a, QQuickItem *b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
        EXPECT_TRUE(titles(*lowest).contains(QStringLiteral("Constat 499")))
            << titles(*lowest).join(u'|').toStdString();
        harness.clear();
        app->close();
    }
    const QStringList seen = warnings.take();
    EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
}

/// The program's window with the account paired: the home screen, and above it the pages the test
/// opens through the window's own routes.
struct PairedWindow
{
    PairedWindow(QSize size, const std::shared_ptr<FakeSkerra> &skerra, Shield pairing = account())
        : harness(size)
        , paired(std::move(pairing))
        , pairings(ShieldStore(), FakeSkerra::clients(skerra))
    {
        QString error;
        root = harness.show(harness.rootUrl(), {}, &error);
        EXPECT_NE(root, nullptr) << error.toStdString();
        harness.window().requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&harness.window()));
        run(pairings.add(paired, newDeviceKey()));
        HomeScreen::Deps deps;
        deps.host = &ui;
        deps.pages = pages;
        deps.pushToken = [] { return QString(); };
        deps.startCamera = false;
        home = new HomeScreen(pairings, std::move(deps));
        ui.setFirstPage(Page(QStringLiteral("HomeScreen"), std::unique_ptr<HomeScreen>(home)));
        EXPECT_TRUE(spinUntil([&] { return home->cards()->size() == 1; }));
    }
    ~PairedWindow()
    {
        // Every page closed before the window goes, so that the next window starts from its home.
        ui.showFirstPage();
        EXPECT_TRUE(spinUntil([&] { return depth() == 1; }, 3000));
        still();
        harness.clear();
    }
    /// The account's screen (unless it is open), and with `app` its first project's screen above it.
    void open(bool app)
    {
        if (depth() == 1) {
            openShield(paired, pages, pairings, 0, std::nullopt, ui);
            EXPECT_TRUE(spinUntil([&] { return depth() == 2; }, 3000));
            still();
        }
        if (!app)
            return;
        QObject *cloud = stack()->property("currentItem").value<QObject *>()->property("controller").value<QObject *>();
        QMetaObject::invokeMethod(cloud, "openProject", Q_ARG(int, 0));
        EXPECT_TRUE(spinUntil([&] { return depth() == 3; }, 3000));
        still();
    }
    [[nodiscard]] QObject *stack() const { return root->findChild<QObject *>(QStringLiteral("stack")); }
    [[nodiscard]] int depth() const { return stack()->property("depth").toInt(); }
    /// Waits for the stack's transition to end: until then the page below is still shown.
    void still()
    {
        EXPECT_TRUE(spinUntil([&] { return !stack()->property("busy").toBool(); }, 3000));
        harness.settle(10);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::keyClick(&harness.window(), k, m);
        harness.settle(10);
    }

    QmlUiHost &ui = QmlUiHost::instance();
    QmlHarness harness;
    Shield paired;
    QObject *root = nullptr;
    const HomeScreen::Pages pages = HomeScreen::windowPages();
    Pairings pairings;
    HomeScreen *home = nullptr;
};

// F5 and Ctrl+R reload the page on top of the home, cloud and app pages, and only it; once the top
// page is closed, the one below takes the keys.
TEST_F(CloudViewsTest, OnlyThePageOnTopTakesTheRefreshKeys)
{
    WarningRecorder warnings;
    {
        PairedWindow window(QSize(1100, 800), skerra);
        window.open(true);
        // What each page's reload does: the home rereads its list, the cloud screen asks who it is, the
        // app screen asks for its project.
        QSignalSpy homeReads(window.home, &HomeScreen::refreshingChanged);
        const auto loads = [&] {
            return std::array { int(homeReads.count()), skerra->count(QStringLiteral("GET /api/me")),
                skerra->count(QStringLiteral("GET /api/projects/p0")) };
        };
        const std::pair<const char *, int> pages[] = { { "app", 2 }, { "cloud", 1 }, { "home", 0 } };
        for (const auto &[name, top] : pages) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(spinUntil([&] { return window.depth() == top + 1; }, 3000));
            window.still();
            clock.runPending();
            for (const auto &[k, m] : { std::pair { Qt::Key_F5, Qt::KeyboardModifiers() },
                     std::pair { Qt::Key_R, Qt::KeyboardModifiers(Qt::ControlModifier) } }) {
                const auto before = loads();
                window.key(k, m);
                clock.runPending();
                window.harness.settle();
                const auto after = loads();
                for (int page = 0; page < 3; ++page) {
                    if (page == top)
                        EXPECT_GT(after[page], before[page]) << "the page on top reloads, key " << k;
                    else
                        EXPECT_EQ(after[page], before[page]) << "page " << page << " stays, key " << k;
                }
            }
            window.key(Qt::Key_Escape);
        }
    }
    const QStringList seen = warnings.take();
    EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
}

// The cloud screen opens at its top and stays there while its header changes: the rows arrive, the
// live card shows, an error shows, the live card goes after a 401. Its menu stands in the page's
// bar, in reach when the removal is the one action left. Scrolled down, the rows in view stay.
TEST_F(CloudViewsTest, TheCloudScreenStandsAtItsTopWhateverItsHeaderDoes)
{
    QByteArray many = "{\"projects\":[";
    for (int i = 0; i < 12; ++i)
        many += (i ? "," : "") + projectJson(i, "shop.example");
    skerra->answers[QStringLiteral("GET /api/projects")] = { 200, many + "]}" };
    skerra->held = { QStringLiteral("GET /api/projects") };
    WarningRecorder warnings;
    {
        PairedWindow window(QSize(1100, 800), skerra);
        // The home's card asks for the projects too: it gets them before the screen opens.
        skerra->release(QStringLiteral("GET /api/projects"));
        window.open(false);
        QQuickItem *page = window.stack()->property("currentItem").value<QQuickItem *>();
        QQuickItem *name = itemsNamed(page, QStringLiteral("accountName")).value(0);
        QQuickItem *list = itemsNamed(page, QStringLiteral("projectList")).value(0);
        QQuickItem *menu = itemsNamed(page, QStringLiteral("menuButton")).value(0);
        ASSERT_NE(name, nullptr);
        ASSERT_NE(list, nullptr);
        ASSERT_NE(menu, nullptr);
        EXPECT_FALSE(list->isAncestorOf(menu)) << "the menu is in the bar, not in the list";
        const auto top = [&] { return name->mapToItem(list, QPointF()).y(); };
        const qreal first = top();
        EXPECT_GE(first, 0) << "the account's name is in view";
        EXPECT_LT(first, 24);
        const auto step = [&](const char *what, const std::function<void()> &change) {
            change();
            clock.runPending();
            window.harness.settle(20);
            EXPECT_DOUBLE_EQ(top(), first) << what;
            EXPECT_TRUE(menu->isVisible() && menu->isEnabled()) << what;
        };
        QObject *controller = page->property("controller").value<QObject *>();
        step("the rows arrive", [&] {
            skerra->held.clear();
            skerra->release(QStringLiteral("GET /api/projects"));
        });
        step("the live card shows", [&] { feedLive(); });
        EXPECT_TRUE(controller->property("showLiveCard").toBool());
        step("the error shows and the live card goes", [&] {
            skerra->answers[QStringLiteral("GET /api/projects")] = { 401, R"({"error":"removed"})" };
            skerra->liveStatus = 401;
            skerra->stream()->end();
            clock.advance(3s);
            QMetaObject::invokeMethod(controller, "refresh");
        });
        EXPECT_FALSE(controller->property("error").toString().isEmpty());
        EXPECT_FALSE(controller->property("showLiveCard").toBool());
        const QStringList seen = warnings.take();
        EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();

        // Scrolled down, a change of the header leaves the rows in view where they are.
        list->setProperty("contentY", list->property("originY").toReal() + 600);
        window.harness.settle(10);
        QQuickItem *row = nullptr;
        for (QQuickItem *host : itemsNamed(page, QStringLiteral("projectHost"))) {
            const qreal y = host->mapToItem(list, QPointF()).y();
            if (host->isVisible() && y > 0 && y < 400 && !row)
                row = host;
        }
        ASSERT_NE(row, nullptr);
        const qreal rowY = row->mapToItem(list, QPointF()).y();
        skerra->answers[QStringLiteral("GET /api/projects")] = { 200, many + "]}" };
        QMetaObject::invokeMethod(controller, "refresh");
        clock.runPending();
        window.harness.settle(20);
        EXPECT_DOUBLE_EQ(row->mapToItem(list, QPointF()).y(), rowY) << "the error went; the rows stay";
    }
    const QStringList seen = warnings.take();
    EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
}

// Tab walks every control of the cloud screen and of the app screen, in the program's window and with
// long data, each one scrolled into view as it gets the focus.
TEST_F(CloudViewsTest, AKeyboardWalkReachesEveryControlInView)
{
    WarningRecorder warnings;
    {
        PairedWindow window(QSize(1000, 640), skerra);
        for (const bool app : { false, true }) {
            SCOPED_TRACE(app ? "app screen" : "cloud screen");
            window.open(app);
            if (!app)
                feedLive();
            window.still();
            QQuickItem *page = window.stack()->property("currentItem").value<QQuickItem *>();
            const std::vector<TabStep> walk = tabWalk(window.harness.window());
            for (const TabStep &step : walk)
                EXPECT_TRUE(step.inView) << describeItem(step.item);
            for (QQuickItem *stop : tabStops(page))
                EXPECT_TRUE(reachedBy(stop, walk)) << "not reached: " << describeItem(stop);
            EXPECT_GT(walk.size(), app ? 20u : 5u);
            window.key(Qt::Key_Escape);
            if (app)
                window.key(Qt::Key_Escape);
            window.still();
        }
    }
    const QStringList seen = warnings.take();
    EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
}

// The weekly switch, the alerts switch and the mode selector show the user's move at once and end in
// the server's state, with their bindings kept: a view that assigns over them says so in the log.
TEST_F(CloudViewsTest, SwitchesAndTheSelectorEndInTheServersState)
{
    struct Case
    {
        const char *name;
        const char *view;
        const char *control;
        const char *property;
        Qt::Key key;
        const char *route;
        int status;
        /// What the reload after the change reads, when the server took it.
        const char *reloadRoute;
        QByteArray reloaded;
        QVariant before;
        QVariant picked;
        QVariant after;
    };
    QByteArray monitorProject = Project;
    monitorProject.replace(R"("mode":"enforce")", R"("mode":"monitor")");
    QByteArray alertsOff = Project;
    alertsOff.replace(R"("alerts":true)", R"("alerts":false)");
    const Case cases[] = {
        { "weekly refused", "CloudScreen", "weeklySwitch", "checked", Qt::Key_Space, "PUT /api/me/weekly", 400, "", {},
            true, false, true },
        { "weekly taken", "CloudScreen", "weeklySwitch", "checked", Qt::Key_Space, "PUT /api/me/weekly", 200, "", {},
            true, false, false },
        { "alerts refused", "CloudAppScreen", "alertsSwitch", "checked", Qt::Key_Space, "PUT /api/projects/p0/alerts",
            400, "", {}, true, false, true },
        { "alerts taken", "CloudAppScreen", "alertsSwitch", "checked", Qt::Key_Space, "PUT /api/projects/p0/alerts",
            200, "GET /api/projects/p0", alertsOff, true, false, false },
        { "mode refused", "CloudAppScreen", "modeSelector", "currentIndex", Qt::Key_Left, "PUT /api/projects/p0/mode",
            400, "", {}, 1, 0, 1 },
        { "mode taken", "CloudAppScreen", "modeSelector", "currentIndex", Qt::Key_Left, "PUT /api/projects/p0/mode",
            200, "GET /api/projects/p0", monitorProject, 1, 0, 0 },
    };
    const auto good = skerra->answers;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        skerra->answers = good;
        skerra->answers[QLatin1String(c.route)]
            = { c.status, c.status == 200 ? R"({"weekly":false})" : R"({"error":"Refusé."})" };
        skerra->held = { QLatin1String(c.route) };
        WarningRecorder warnings;
        {
            auto screen = cloudScreen();
            auto api = std::make_shared<CloudApi>(
                QStringLiteral("https://skerra.example"), QStringLiteral("k"), pairings.clients());
            CloudAppScreen appScreen(api, QStringLiteral("p0"), QStringLiteral("shop.example"), host);
            clock.runPending();
            QmlHarness harness(QSize(1100, 4000));
            harness.window().requestActivate();
            QObject *controller
                = c.view == std::string_view("CloudScreen") ? static_cast<QObject *>(screen.get()) : &appScreen;
            QQuickItem *page = show(harness, QLatin1String(c.view), controller);
            ASSERT_NE(page, nullptr);
            QQuickItem *control = itemsNamed(page, QLatin1String(c.control)).value(0);
            ASSERT_NE(control, nullptr);
            ASSERT_EQ(control->property(c.property), c.before) << "before the change";
            // The key goes to the control itself, or to the selector's chosen choice.
            QQuickItem *target = control;
            for (QQuickItem *child : control->findChildren<QQuickItem *>()) {
                if (child->property("checked").toBool() && child->property("checkable").toBool())
                    target = child;
            }
            target->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(&harness.window(), c.key);
            harness.settle();
            EXPECT_EQ(control->property(c.property), c.picked) << "the user's move shows at once";
            if (*c.reloadRoute)
                skerra->answers[QLatin1String(c.reloadRoute)] = { 200, c.reloaded };
            skerra->release(QLatin1String(c.route));
            clock.runPending();
            harness.settle();
            EXPECT_EQ(control->property(c.property), c.after) << "the server's state";
            harness.clear();
            api->close();
        }
        const QStringList seen = warnings.take();
        EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
    }
}

// Renders the cloud screen and the app screen, light and dark, in French and in English:
// test_ui_cloud_cloud_views --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_Render'
TEST_F(CloudViewsTest, DISABLED_Render)
{
    const QString dir = qEnvironmentVariable("OSTRELIN_SCREENSHOT_DIR", QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(dir));
    auto save = [&](QmlHarness &harness, const QString &name) {
        const QString path = QStringLiteral("%1/%2.png").arg(dir, name);
        ASSERT_TRUE(harness.grab().save(path)) << path.toStdString();
        std::cout << path.toStdString() << "\n";
    };
    for (const char *language : { "fr", "en" }) {
        AppLang::instance().setValue(QLatin1String(language));
        for (const bool dark : { false, true }) {
            Theme::instance().setDark(dark);
            const QString suffix = QStringLiteral("%1-%2").arg(dark ? "dark" : "light", language);
            auto screen = cloudScreen();
            feedLive();
            {
                QmlHarness harness(QSize(1200, 1400));
                ASSERT_NE(show(harness, QStringLiteral("CloudScreen"), screen.get()), nullptr);
                save(harness, QStringLiteral("cloud-screen-") + suffix);
            }
            {
                QmlHarness harness(QSize(520, 1500));
                ASSERT_NE(show(harness, QStringLiteral("CloudScreen"), screen.get()), nullptr);
                save(harness, QStringLiteral("cloud-screen-narrow-") + suffix);
            }
            auto app = std::make_shared<CloudApi>(
                QStringLiteral("https://skerra.example"), QStringLiteral("k"), pairings.clients());
            CloudAppScreen appScreen(app, QStringLiteral("p0"), QStringLiteral("shop.example"), host);
            clock.runPending();
            QmlHarness harness(QSize(1000, 1300));
            QQuickItem *page = show(harness, QStringLiteral("CloudAppScreen"), &appScreen);
            ASSERT_NE(page, nullptr);
            QQuickItem *flick = itemsNamed(page, QStringLiteral("appPage")).value(0);
            ASSERT_NE(flick, nullptr);
            // The page is long: one picture per screenful.
            for (int part = 0; part < 3; ++part) {
                flick->setProperty("contentY", part * 1250);
                harness.settle();
                save(harness, QStringLiteral("cloud-app-%1-").arg(part + 1) + suffix);
            }
            harness.clear();
            app->close();
        }
    }
}

// Renders the cloud screen and the app screen in the program's window, with long names and many apps, in
// the wide, rail and narrow layouts, light and dark: the first display, the rows, the app screen by
// screenfuls, the account removed, and the key dialog with its "Clé copiée" (scripts/screenshots).
TEST_F(CloudViewsTest, DISABLED_Window)
{
    const QString dir = qEnvironmentVariable("OSTRELIN_SCREENSHOT_DIR", QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(dir));
    QByteArray many = "{\"projects\":[";
    const char *hosts[] = { "boutique-en-ligne-des-ateliers-de-ceramique.atelier-kora.example", "blog.example",
        "docs.atelier-kora.example", "api.example" };
    for (int i = 0; i < 9; ++i)
        many += (i ? "," : "") + projectJson(i, hosts[i % 4]);
    skerra->answers[QStringLiteral("GET /api/projects")] = { 200, many + "]}" };
    QByteArray project = Project;
    project.replace("https://shop.example", "https://boutique-en-ligne-des-ateliers-de-ceramique.atelier-kora.example");
    skerra->answers[QStringLiteral("GET /api/projects/p0")] = { 200, project };
    skerra->answers[QStringLiteral("POST /api/projects/p0/ci/key")] = { 200, R"({"key":"qk_live_8f2c61d0a9b74e3f"})" };
    const Shield longName = FakeSkerra::account(
        QStringLiteral("Atelier Kora — boutique en ligne et ateliers de céramique de la Croix-Rousse, Lyon"));
    const struct
    {
        const char *layout;
        QSize size;
    } layouts[] = { { "wide", QSize(1280, 800) }, { "rail", QSize(760, 600) }, { "narrow", QSize(420, 760) } };
    for (const bool dark : { false, true }) {
        Theme::instance().setDark(dark);
        for (const auto &l : layouts) {
            const auto shot = [&](PairedWindow &window, const char *what) {
                window.harness.settle(20);
                spinUntil([] { return false; }, 300);
                const QString path = QStringLiteral("%1/window-cloud-%2-%3-%4.png")
                                         .arg(dir, QLatin1String(what), QLatin1String(l.layout),
                                             dark ? QStringLiteral("dark") : QStringLiteral("light"));
                ASSERT_TRUE(window.harness.window().grabWindow().save(path)) << path.toStdString();
                std::cout << path.toStdString() << "\n";
            };
            skerra->answers[QStringLiteral("GET /api/projects")] = { 200, many + "]}" };
            skerra->liveStatus = 200;
            PairedWindow window(l.size, skerra, longName);
            window.open(false);
            feedLive();
            shot(window, "screen");
            QQuickItem *page = window.stack()->property("currentItem").value<QQuickItem *>();
            QQuickItem *list = itemsNamed(page, QStringLiteral("projectList")).value(0);
            ASSERT_NE(list, nullptr);
            list->setProperty("contentY", list->property("originY").toReal() + l.size.height());
            shot(window, "rows");
            list->setProperty("contentY", list->property("originY"));

            window.open(true);
            QQuickItem *app = window.stack()->property("currentItem").value<QQuickItem *>();
            QQuickItem *flick = itemsNamed(app, QStringLiteral("appPage")).value(0);
            ASSERT_NE(flick, nullptr);
            const qreal height = flick->property("contentHeight").toReal();
            for (int part = 0; part * (l.size.height() - 120) < height; ++part) {
                flick->setProperty("contentY",
                    std::min<qreal>(part * (l.size.height() - 120), std::max<qreal>(0, height - flick->height())));
                shot(window, QStringLiteral("app-%1").arg(part + 1).toLatin1().constData());
            }
            // The key dialog, its copy said above its veil.
            QObject *code = app->property("controller").value<QObject *>()->property("code").value<QObject *>();
            QMetaObject::invokeMethod(code, "newKey");
            window.harness.settle(20);
            window.key(Qt::Key_Return); // the old key will stop working: continue
            clock.runPending();
            QQuickItem *copy = nullptr;
            spinUntil([&] {
                copy = window.root->findChild<QQuickItem *>(QStringLiteral("copyButton"));
                return copy && copy->isVisible();
            });
            ASSERT_NE(copy, nullptr);
            QMetaObject::invokeMethod(copy, "clicked");
            shot(window, "key-copied");
            window.key(Qt::Key_Escape);
            window.key(Qt::Key_Escape);
            window.still();

            // The account removed this computer: the error, no live card, the menu still in the bar.
            skerra->answers[QStringLiteral("GET /api/projects")] = { 401, R"({"error":"removed"})" };
            skerra->liveStatus = 401;
            if (skerra->stream())
                skerra->stream()->end();
            clock.advance(3s);
            clock.runPending();
            QObject *cloud = page->property("controller").value<QObject *>();
            QMetaObject::invokeMethod(cloud, "refresh");
            clock.runPending();
            EXPECT_TRUE(spinUntil([&] { return !cloud->property("error").toString().isEmpty(); }, 2000));
            shot(window, "removed");
        }
    }
    Theme::instance().followSystem();
}

} // namespace
