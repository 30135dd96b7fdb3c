// The shield screen's panels over the demo shield, on screen: the map tab, the overview with its
// map panel, the alert settings and the attackers; no QML warning; an idle map draws no frames.
#include "ui/shield/shield_screen.h"

#include "fake_http_client.h"
#include "memory_secure_store.h"
#include "platform/secure_store.h"
#include "scripted_ui_host.h"
#include "shield/demo.h"
#include "ui/app/app.h"
#include "ui/common/theme.h"
#include "ui/map/world_map.h"
#include "ui/qml_harness.h"
#include "ui/shield/alert_settings.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQuickItem>

#include <iostream>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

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

QQuickItem *itemNamed(QQuickItem *root, const QString &name)
{
    const auto found = itemsNamed(root, name);
    return found.isEmpty() ? nullptr : found.first();
}

class PanelsViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        SecureStore::setInstance(&memory);
    }
    void TearDown() override
    {
        screen.reset();
        clock.runPending();
        SecureStore::setInstance(nullptr);
        const QStringList seen = warnings.take();
        EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
    }
    QQuickItem *show(QmlHarness &harness, int tab, Shield shield = demoShield())
    {
        screen = std::make_unique<ShieldScreen>(std::move(shield), pairings, tab, host);
        clock.runPending();
        QString error;
        auto *item = qobject_cast<QQuickItem *>(
            harness.show(viewUrl(QStringLiteral("ShieldScreen.qml")), {}, &error, screen.get()));
        EXPECT_NE(item, nullptr) << error.toStdString();
        for (int i = 0; i < 3; ++i) {
            clock.runPending();
            harness.settle();
        }
        return item;
    }
    void select(QmlHarness &harness, int tab, int section)
    {
        screen->select(tab);
        screen->selectSide(section);
        clock.runPending();
        harness.settle();
    }

    VirtualScheduler clock;
    MemorySecureStore memory;
    ScriptedUiHost host;
    WarningRecorder warnings;
    /// The window's clients unless a test sets up servers of its own.
    HttpClientFactory servers = App::httpClients();
    Pairings pairings { ShieldStore(), [this](const QString &base) { return makeHttpClient(servers, base); } };
    std::unique_ptr<ShieldScreen> screen;
};

TEST_F(PanelsViewTest, TheNarrowMapTabShowsTheDemoMapAndItsCountries)
{
    QmlHarness harness(QSize(420, 800));
    QQuickItem *page = show(harness, 1);
    ASSERT_NE(page, nullptr);
    auto *tab = itemNamed(page, QStringLiteral("mapPanel"));
    ASSERT_NE(tab, nullptr);
    auto *map = qobject_cast<WorldMap *>(itemNamed(tab, QStringLiteral("worldMap")));
    ASSERT_NE(map, nullptr);
    EXPECT_NE(map->shapes(), nullptr);
    EXPECT_TRUE(map->isVisible());
    EXPECT_GT(map->counts().size(), 0);
    EXPECT_NEAR(map->height(), map->width() / map->aspectRatio(), 0.5);
    auto *list = itemNamed(tab, QStringLiteral("countryList"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
}

TEST_F(PanelsViewTest, TheWideOverviewShowsFiguresAndTheMapPanel)
{
    QmlHarness harness(QSize(1280, 800));
    QQuickItem *page = show(harness, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(screen->wide());
    auto *overview = itemNamed(page, QStringLiteral("sideOverviewPanel"));
    ASSERT_NE(overview, nullptr);
    auto *content = itemNamed(overview, QStringLiteral("overviewContent"));
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->isVisible());
    auto *map = qobject_cast<WorldMap *>(itemNamed(overview, QStringLiteral("worldMap")));
    ASSERT_NE(map, nullptr);
    EXPECT_NE(map->shapes(), nullptr);
    EXPECT_GT(map->width(), 100);
    EXPECT_EQ(itemNamed(overview, QStringLiteral("mapSideList"))->property("count").toInt() > 0, true);
    auto *footer = itemNamed(overview, QStringLiteral("mapFooter"));
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->property("text").toString(), QStringLiteral("Signaux et bannissements, dernière heure"));
    EXPECT_GT(footer->width(), 100) << footer->x() << " " << footer->height();

    // The enlarged view: the same map, not clickable, its button closing it again.
    auto *expand = itemNamed(overview, QStringLiteral("expandButton"));
    ASSERT_NE(expand, nullptr);
    QMetaObject::invokeMethod(expand, "clicked");
    harness.settle(10);
    const auto maps = itemsNamed(harness.window().contentItem(), QStringLiteral("worldMap"));
    ASSERT_EQ(maps.size(), 2);
    auto *large = qobject_cast<WorldMap *>(maps.last());
    ASSERT_NE(large, nullptr);
    EXPECT_FALSE(large->pickable());
    EXPECT_NE(large->shapes(), nullptr);
    EXPECT_GT(large->width(), map->width());
}

// The map card says why there is no map instead of spinning for ever; while the drawing loads it
// says nothing.
TEST_F(PanelsViewTest, TheMapCardSaysWhenTheMapIsUnavailable)
{
    for (const bool unavailable : { true, false }) {
        QmlHarness harness(QSize(900, 420));
        QString error;
        auto *card = qobject_cast<QQuickItem *>(harness.showSource(
            unavailable ? "import Ostrelin\nMapPanel { width: 900; height: 420; unavailableText: \"Carte indisponible\" }"
                        : "import Ostrelin\nMapPanel { width: 900; height: 420 }",
            &error));
        ASSERT_NE(card, nullptr) << error.toStdString();
        harness.settle();
        auto *text = itemNamed(card, QStringLiteral("mapUnavailable"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->isVisible(), unavailable);
        EXPECT_EQ(text->property("text").toString(), unavailable ? QStringLiteral("Carte indisponible") : QString());
        EXPECT_FALSE(itemNamed(card, QStringLiteral("worldMap"))->isVisible());
    }
}

TEST_F(PanelsViewTest, AnIdleMapAsksForNoFramesAndAPulseOnlyWhileItLives)
{
    QFile file(QStringLiteral(OSTRELIN_SOURCE_DIR "/assets/demo/world.svg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    MapShapes shapes(std::make_shared<const WorldShapes>(WorldShapes::parse(QString::fromUtf8(file.readAll()))));
    QmlHarness harness(QSize(800, 400));
    QString error;
    auto *map
        = qobject_cast<WorldMap *>(harness.showSource("import Ostrelin\nWorldMap { width: 800; height: 315 }", &error));
    ASSERT_NE(map, nullptr) << error.toStdString();
    map->setShapes(&shapes);
    map->setCounts({ { QStringLiteral("DE"), 40 }, { QStringLiteral("FR"), 3 } });
    static_cast<void>(harness.grab());
    const int idle = map->frameRequests();
    const int layers = map->layerRenders();
    EXPECT_EQ(layers, 1);
    for (int i = 0; i < 3; ++i) {
        clock.advance(1s);
        static_cast<void>(harness.grab());
    }
    EXPECT_EQ(map->frameRequests(), idle);

    // While the pulse lives it moves one step per PulseStep, not on every frame drawn; after its
    // end one frame takes it away and then nothing more is asked for.
    ASSERT_TRUE(harness.window().isActive());
    map->setPulses({ QVariantMap { { "country", "DE" }, { "hot", true }, { "at", clock.now().toMSecsSinceEpoch() } } });
    for (int i = 0; i < 4; ++i)
        static_cast<void>(harness.grab());
    const int started = map->frameRequests();
    EXPECT_EQ(started, idle + 1);
    for (int i = 0; i < 5; ++i) {
        clock.advance(WorldMap::PulseStep);
        static_cast<void>(harness.grab());
    }
    EXPECT_EQ(map->frameRequests(), started + 5);
    clock.advance(1600ms);
    static_cast<void>(harness.grab());
    const int after = map->frameRequests();
    for (int i = 0; i < 3; ++i) {
        clock.advance(1s);
        static_cast<void>(harness.grab());
    }
    EXPECT_EQ(map->frameRequests(), after);

    // A window in the background shows a new pulse once and does not move it.
    harness.window().hide();
    map->setPulses({ QVariantMap { { "country", "DE" }, { "hot", true }, { "at", clock.now().toMSecsSinceEpoch() } } });
    const int hidden = map->frameRequests();
    for (int i = 0; i < 5; ++i)
        clock.advance(WorldMap::PulseStep);
    EXPECT_EQ(map->frameRequests(), hidden);
    clock.advance(1600ms);
    EXPECT_EQ(map->frameRequests(), hidden + 1);
    harness.window().show();
    // Pulses never redraw the country layer; a new selection does.
    EXPECT_EQ(map->layerRenders(), layers);
    map->setSelected(QStringLiteral("FR"));
    static_cast<void>(harness.grab());
    EXPECT_EQ(map->layerRenders(), layers + 1);
    EXPECT_EQ(map->countryAt(QPointF(-5, -5)), QString());
}

TEST_F(PanelsViewTest, AlertSwitchesKeepTheirRowsWhenTheirStateChanges)
{
    QmlHarness harness(QSize(420, 900));
    QQuickItem *page = show(harness, 4);
    ASSERT_NE(page, nullptr);
    auto *panel = itemNamed(page, QStringLiteral("alertSettingsPanel"));
    ASSERT_NE(panel, nullptr);
    auto *alerts = panel->findChild<AlertSettings *>();
    ASSERT_NE(alerts, nullptr);
    ASSERT_TRUE(alerts->loaded());
    const auto before = itemsNamed(panel, QStringLiteral("alertSwitch"));
    ASSERT_EQ(before.size(), 5);
    before[3]->forceActiveFocus();
    const bool was = before[3]->property("checked").toBool();
    alerts->setSwitch(3, !was);
    clock.runPending();
    harness.settle();
    const auto after = itemsNamed(panel, QStringLiteral("alertSwitch"));
    EXPECT_EQ(after, before) << "the rows were made anew, and the keyboard focus lost with them";
    EXPECT_EQ(after[3]->property("checked").toBool(), !was);
    EXPECT_TRUE(after[3]->hasActiveFocus());
}

TEST_F(PanelsViewTest, TheAlertsPanelSaysWhenTheShieldDoesNotAnswerAndShowsTheChoicesOnceItDoes)
{
    auto meStatus = std::make_shared<int>(503);
    servers = [meStatus](const QString &) -> std::unique_ptr<HttpClient> {
        auto client = std::make_unique<FakeHttpClient>();
        client->setHandler([meStatus](const HttpRequest &r) {
            if (r.url.path() == QLatin1String("/api/me") && *meStatus == 200)
                return FakeHttpClient::json(200, R"({"device":{"name":"Poste","prefs":{"ban":true}}})");
            if (r.url.path() == QLatin1String("/api/me"))
                return FakeHttpClient::json(*meStatus, R"({"error":"Maintenance"})");
            return FakeHttpClient::json(404, R"({"error":"not found"})");
        });
        return client;
    };
    QmlHarness harness(QSize(420, 900));
    QQuickItem *page = show(harness, 4,
        Shield { QStringLiteral("https://shop.example#d1"), QStringLiteral("https://shop.example"),
            QStringLiteral("Boutique"), {}, {}, QStringLiteral("k") });
    ASSERT_NE(page, nullptr);
    auto *panel = itemNamed(page, QStringLiteral("alertSettingsPanel"));
    ASSERT_NE(panel, nullptr);
    QQuickItem *failure = itemNamed(panel, QStringLiteral("failureText"));
    QQuickItem *content = itemNamed(panel, QStringLiteral("alertsContent"));
    ASSERT_NE(failure, nullptr);
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(failure->isVisible());
    EXPECT_EQ(failure->property("text").toString(), QStringLiteral("Le bouclier ne répond pas."));
    EXPECT_FALSE(content->isVisible());

    *meStatus = 200;
    clock.advance(Poll::Every);
    clock.runPending();
    harness.settle();
    EXPECT_FALSE(failure->isVisible());
    EXPECT_TRUE(content->isVisible());
}

TEST_F(PanelsViewTest, AttackerRowsStayAcrossReloads)
{
    QmlHarness harness(QSize(420, 800));
    QQuickItem *page = show(harness, 2);
    ASSERT_NE(page, nullptr);
    const auto before = itemsNamed(page, QStringLiteral("actorRow"));
    ASSERT_FALSE(before.isEmpty());
    before[1]->forceActiveFocus();
    clock.advance(5s);
    clock.runPending();
    harness.settle();
    EXPECT_EQ(itemsNamed(page, QStringLiteral("actorRow")), before);
    EXPECT_TRUE(before[1]->hasActiveFocus());
}

// Renders the panels for a person to look at:
// test_ui_shield_panels_view --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_Render'
TEST_F(PanelsViewTest, DISABLED_Render)
{
    const QString dir = qEnvironmentVariable("OSTRELIN_SCREENSHOT_DIR", QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(dir));
    struct Shot
    {
        const char *name;
        QSize size;
        int tab;
        int section;
    };
    for (const bool dark : { false, true }) {
        Theme::instance().setDark(dark);
        for (const Shot &shot :
            { Shot { "panel-map-narrow", { 420, 800 }, 1, 0 }, Shot { "panel-overview-wide", { 1280, 800 }, 0, 0 },
                Shot { "panel-alerts-narrow", { 420, 900 }, 4, 5 }, Shot { "panel-alerts-wide", { 1200, 860 }, 4, 5 },
                Shot { "panel-actors-narrow", { 420, 800 }, 2, 2 },
                Shot { "panel-actors-wide", { 1200, 800 }, 2, 2 } }) {
            QmlHarness harness(shot.size);
            ASSERT_NE(show(harness, shot.tab), nullptr);
            select(harness, shot.tab, shot.section);
            harness.settle(20);
            const QString path
                = QStringLiteral("%1/%2-%3.png")
                      .arg(dir, QLatin1String(shot.name), dark ? QStringLiteral("dark") : QStringLiteral("light"));
            ASSERT_TRUE(harness.grab().save(path)) << path.toStdString();
            std::cout << path.toStdString() << "\n";
            // The page stays until the next show() replaces it: the view, which requires it, goes first.
        }
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        {
            // A drawing the program cannot read: the card says so in place of the map.
            QmlHarness harness(QSize(900, 420));
            QString error;
            ASSERT_NE(harness.showSource("import Ostrelin\nMapPanel { width: 900; height: 420; "
                                         "unavailableText: \"Carte indisponible\" }",
                          &error),
                nullptr)
                << error.toStdString();
            harness.settle(20);
            const QString path = QStringLiteral("%1/panel-map-unavailable-%2.png").arg(dir, suffix);
            ASSERT_TRUE(harness.grab().save(path)) << path.toStdString();
            std::cout << path.toStdString() << "\n";
        }
        {
            // The alert settings of a shield that does not answer: the failure, asked again meanwhile.
            servers = [](const QString &) -> std::unique_ptr<HttpClient> {
                auto client = std::make_unique<FakeHttpClient>();
                client->setHandler(
                    [](const HttpRequest &) { return FakeHttpClient::json(503, R"({"error":"Maintenance"})"); });
                return client;
            };
            auto harness = std::make_unique<QmlHarness>(QSize(1200, 860));
            ASSERT_NE(show(*harness, 4,
                          Shield { QStringLiteral("https://shop.example#d1"), QStringLiteral("https://shop.example"),
                              QStringLiteral("Boutique de démonstration aux très longs noms de rayons"), {}, {},
                              QStringLiteral("k") }),
                nullptr);
            harness->settle(20);
            const QString path = QStringLiteral("%1/panel-alerts-failed-%2.png").arg(dir, suffix);
            ASSERT_TRUE(harness->grab().save(path)) << path.toStdString();
            std::cout << path.toStdString() << "\n";
            // The view goes before its controller, which it requires.
            harness.reset();
            screen.reset();
            servers = App::httpClients();
        }
    }
    Theme::instance().followSystem();
}

} // namespace
