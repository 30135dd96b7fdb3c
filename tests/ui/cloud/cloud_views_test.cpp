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
#include "memory_secure_store.h"
#include "mistyped.h"
#include "platform/secure_store.h"
#include "scripted_ui_host.h"
#include "ui/common/theme.h"
#include "ui/qml_harness.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>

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

} // namespace
