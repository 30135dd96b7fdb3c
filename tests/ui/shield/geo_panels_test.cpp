// The map tab and the overview over a fake shield on virtual time: ranges, picks, the country
// list, the caption, the six figures, the map panel's texts and the disabled-countries case.
#include "ui/shield/geo_panels.h"

#include "fake_http_client.h"
#include "platform/errors.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QUrlQuery>

#include <map>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

const QByteArray Map
    = R"(<svg viewBox="0 0 100 50"><path d="M0 0H10V10H0Z" data-cc="FR" data-x="5" data-y="5"/></svg>)";

class GeoPanelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        auto client = std::make_unique<FakeHttpClient>();
        http = client.get();
        http->setHandler([this](const HttpRequest &r) {
            const QString path = r.url.path();
            if (path == QLatin1String("/api/geo")) {
                const QString range = QUrlQuery(r.url).queryItemValue(QStringLiteral("range"));
                if (range == stalled)
                    return FakeHttpClient::Answer { 200, {}, {}, false, nullptr, true };
                const auto it = geo.find(range);
                return FakeHttpClient::json(200, it != geo.end() ? it->second : geo["*"]);
            }
            if (path == QLatin1String("/api/overview"))
                return FakeHttpClient::json(overviewStatus, overview);
            if (path == QLatin1String("/assets/world.svg"))
                return FakeHttpClient::Answer { mapStatus, {}, mapBody, false, nullptr, mapStalled };
            return FakeHttpClient::json(404, "{}");
        });
        api = std::make_shared<ShieldApi>(
            QStringLiteral("https://shop.example"), QStringLiteral("k"), std::move(client));
    }
    void TearDown() override
    {
        panels.clear();
        clock.runPending();
    }
    template <typename Panel> Panel &open()
    {
        auto panel = std::make_unique<Panel>();
        panel->attach(api, [this](const std::exception_ptr &e) { failures.push_back(e); });
        clock.runPending();
        auto &ref = *panel;
        panels.push_back(std::move(panel));
        return ref;
    }
    void advance(Duration d)
    {
        clock.advance(d);
        clock.runPending();
    }
    [[nodiscard]] int geoRequests(const QString &range) const
    {
        int n = 0;
        for (const auto &r : http->requests()) {
            if (r.url.path() == QLatin1String("/api/geo")
                && QUrlQuery(r.url).queryItemValue(QStringLiteral("range")) == range)
                ++n;
        }
        return n;
    }

    VirtualScheduler clock;
    FakeHttpClient *http = nullptr;
    std::shared_ptr<ShieldApi> api;
    std::map<QString, QByteArray> geo { { "*",
        R"({"enabled":true,"release":"2026-01","countries":[)"
        R"({"country":"DE","signals":30,"bans":10,"actors":3},)"
        R"({"country":"FR","signals":10,"bans":0,"actors":1},)"
        R"({"country":"NL","signals":0,"bans":0,"actors":2},)"
        R"({"country":"BR","signals":0,"bans":0,"actors":0}]})" } };
    QByteArray overview = R"({"requests":12345,"blocked":321,"challenged":12,"throttled":4,"rate_limited":3,)"
                          R"("bans_active":2,"money":1,"mode":"observe","uptime":"3 j","version":"2.4.1",)"
                          R"("network":{"latest":"2.5.0","update_available":true}})";
    int overviewStatus = 200;
    int mapStatus = 200;
    QByteArray mapBody = Map;
    bool mapStalled = false;
    /// The range whose answers never come.
    QString stalled;
    std::vector<std::exception_ptr> failures;
    std::vector<std::unique_ptr<GeoPanel>> panels;
};

TEST_F(GeoPanelsTest, TheMapTabListsActiveCountriesAndCountsSignalsAndBans)
{
    auto &tab = open<MapTab>();
    ASSERT_NE(tab.shapes(), nullptr);
    ASSERT_TRUE(tab.poll()->ready());
    EXPECT_TRUE(tab.geoEnabled());
    const QVariantMap counts = tab.counts();
    EXPECT_EQ(counts.value("DE").toLongLong(), 40);
    EXPECT_EQ(counts.value("NL").toLongLong(), 0);
    const QVariantList rows = tab.countries();
    ASSERT_EQ(rows.size(), 3);
    const auto row = [&](int i) { return rows[i].toMap(); };
    EXPECT_EQ(row(0).value("name").toString(), QStringLiteral("Allemagne"));
    EXPECT_EQ(row(0).value("detail").toString(), QStringLiteral("40 · 3 actifs"));
    EXPECT_DOUBLE_EQ(row(0).value("fraction").toDouble(), 1.0);
    // One actor is "actif", in every country list; a quarter of the top total gives a quarter bar.
    EXPECT_EQ(row(1).value("detail").toString(), QStringLiteral("10 · 1 actif"));
    EXPECT_DOUBLE_EQ(row(1).value("fraction").toDouble(), 0.25);
    EXPECT_EQ(row(2).value("code").toString(), QStringLiteral("NL"));
    EXPECT_EQ(row(2).value("detail").toString(), QStringLiteral("0 · 2 actifs"));
    EXPECT_EQ(tab.caption(),
        QStringLiteral("Pays de la machine qui attaque, pas de la personne derrière. IP "
                       "Geolocation by DB-IP · 2026-01."));
}

// The map tab asks for the countries once its drawing can show them: not while the map still loads;
// once it has come, or has failed (the list then shows them alone).
TEST_F(GeoPanelsTest, TheMapTabPollsOnceItsMapHasLoadedOrFailed)
{
    const auto geoAsked = [&] {
        int n = 0;
        for (const auto &r : http->requests())
            n += r.url.path() == QLatin1String("/api/geo") ? 1 : 0;
        return n;
    };
    struct Row
    {
        const char *name;
        bool stalled;
        int status;
        bool polls;
    };
    for (const Row &row : { Row { "loading", true, 200, false }, Row { "loaded", false, 200, true },
             Row { "failed", false, 500, true } }) {
        SCOPED_TRACE(row.name);
        panels.clear();
        const int before = geoAsked();
        mapStalled = row.stalled;
        mapStatus = row.status;
        auto &tab = open<MapTab>();
        advance(12s);
        EXPECT_EQ(geoAsked() > before, row.polls) << geoAsked() - before;
        EXPECT_EQ(tab.poll() && tab.poll()->ready(), row.polls);
    }
}

TEST_F(GeoPanelsTest, WithoutAReleaseTheCaptionEndsWithTheAttribution)
{
    geo["*"] = R"({"enabled":true,"release":"","countries":[]})";
    auto &tab = open<MapTab>();
    EXPECT_EQ(tab.caption(),
        QStringLiteral("Pays de la machine qui attaque, pas de la personne derrière. IP Geolocation by DB-IP."));
    EXPECT_TRUE(tab.countries().isEmpty());
    EXPECT_EQ(tab.emptyText(), QStringLiteral("Aucune attaque localisée sur cette période."));
}

TEST_F(GeoPanelsTest, AnotherRangeShowsTheSpinnerThenItsDataAndTheOldTimerStops)
{
    geo["6h"] = R"({"enabled":true,"countries":[{"country":"US","signals":5,"bans":0,"actors":1}]})";
    stalled = QStringLiteral("24h");
    auto &tab = open<MapTab>();
    EXPECT_EQ(tab.range(), QStringLiteral("1h"));
    EXPECT_EQ(geoRequests("1h"), 1);
    ASSERT_TRUE(tab.poll()->ready());
    // The old range's figures do not stay on screen while the new one loads.
    tab.setRange(QStringLiteral("24h"));
    clock.runPending();
    EXPECT_FALSE(tab.poll()->ready());
    EXPECT_FALSE(tab.poll()->failed());
    EXPECT_TRUE(tab.countries().isEmpty());

    tab.setRange(QStringLiteral("6h"));
    clock.runPending();
    ASSERT_TRUE(tab.poll()->ready());
    EXPECT_EQ(tab.countries().first().toMap().value("code").toString(), QStringLiteral("US"));
    advance(5s);
    EXPECT_EQ(geoRequests("1h"), 1);
    EXPECT_EQ(geoRequests("24h"), 1);
    EXPECT_EQ(geoRequests("6h"), 2);
    const QVariantList ranges = tab.rangeList();
    ASSERT_EQ(ranges.size(), 4);
    EXPECT_EQ(ranges[2].toMap().value("label").toString(), QStringLiteral("6 h"));
    EXPECT_TRUE(ranges[2].toMap().value("selected").toBool());
}

TEST_F(GeoPanelsTest, PickingTheSelectedCountryAgainClearsIt)
{
    auto &tab = open<MapTab>();
    tab.pick(QStringLiteral("FR"));
    EXPECT_EQ(tab.selected(), QStringLiteral("FR"));
    EXPECT_TRUE(tab.countries()[1].toMap().value("selected").toBool());
    tab.pick(QStringLiteral("DE"));
    EXPECT_EQ(tab.selected(), QStringLiteral("DE"));
    tab.pick(QStringLiteral("DE"));
    EXPECT_EQ(tab.selected(), QString());
}

TEST_F(GeoPanelsTest, TwoColumnsFrom900To1400)
{
    EXPECT_FALSE(MapTab::isTwoColumns(899));
    EXPECT_TRUE(MapTab::isTwoColumns(900));
    EXPECT_TRUE(MapTab::isTwoColumns(1400));
    EXPECT_FALSE(MapTab::isTwoColumns(1401));
}

TEST_F(GeoPanelsTest, ShieldsWithCountriesOffSayItInBothPanels)
{
    geo["*"] = R"({"enabled":false})";
    auto &tab = open<MapTab>();
    auto &side = open<SideOverview>();
    EXPECT_TRUE(tab.poll()->ready());
    EXPECT_FALSE(tab.geoEnabled());
    EXPECT_FALSE(side.geoEnabled());
    EXPECT_EQ(side.disabledText(), QStringLiteral("Les pays sont désactivés sur ce bouclier (QUELLMARCH_GEO=false)."));
}

TEST_F(GeoPanelsTest, AnUnavailableMapLeavesTheShapesOutAndReportsTheFailure)
{
    mapStatus = 404;
    auto &tab = open<MapTab>();
    EXPECT_EQ(tab.shapes(), nullptr);
    ASSERT_EQ(failures.size(), 1u);
    try {
        std::rethrow_exception(failures[0]);
    } catch (const ApiException &e) {
        EXPECT_EQ(e.message, QStringLiteral("Carte indisponible"));
    }
}

// A drawing that gives no country to tint or pick, or that is refused, says so where the map would be,
// in both panels; one with countries shows the map, whichever way its elements are written.
TEST_F(GeoPanelsTest, AMapWithoutCountriesOrRefusedSaysItIsUnavailable)
{
    QByteArray tooMany = "<svg>";
    for (int i = 0; i <= WorldShapes::MaxPaths; ++i)
        tooMany += R"(<path d="M0 0H10V10H0Z" data-cc="FR" data-x="5" data-y="5"/>)";
    const struct
    {
        const char *name;
        QByteArray body;
        bool shown;
    } cases[] = {
        { "self-closing", Map, true },
        { "closing tags and decimal centres",
            R"(<svg><path d="M0 0H10V10H0Z" data-cc="FR" data-x="5.25" data-y="4.5"><title>France</title></path></svg>)",
            true },
        { "plain land only", R"(<svg viewBox="0 0 100 50"><path d="M0 0H10V10H0Z"/></svg>)", false },
        { "no path element", R"(<svg viewBox="0 0 100 50"><rect width="9" height="9"/></svg>)", false },
        { "refused: too many paths", tooMany, false },
        { "refused: a view box that is no number", R"(<svg viewBox="0 0 1..5 5"></svg>)", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        mapBody = c.body;
        auto &tab = open<MapTab>();
        auto &side = open<SideOverview>();
        for (GeoPanel *panel : { static_cast<GeoPanel *>(&tab), static_cast<GeoPanel *>(&side) }) {
            EXPECT_EQ(panel->shapes() != nullptr, c.shown);
            EXPECT_EQ(panel->mapUnavailableText(), c.shown ? QString() : QStringLiteral("Carte indisponible"));
        }
    }
    EXPECT_TRUE(failures.empty());
}

TEST_F(GeoPanelsTest, ACountryEntryWithoutACodeFailsTheLoad)
{
    geo["*"] = R"({"enabled":true,"countries":[{"country":"DE","signals":1},{"signals":4}]})";
    auto &tab = open<MapTab>();
    EXPECT_FALSE(tab.poll()->ready());
    EXPECT_TRUE(tab.poll()->failed());
    ASSERT_EQ(failures.size(), 1u);
}

TEST_F(GeoPanelsTest, TheOverviewShowsModeUpdateAndTheSixFigures)
{
    auto &side = open<SideOverview>();
    ASSERT_TRUE(side.poll()->ready());
    EXPECT_EQ(side.modeLine(), QStringLiteral("Mode observation : rien n’est bloqué · depuis 3 j"));
    EXPECT_TRUE(side.updateAvailable());
    EXPECT_EQ(side.updateTitle(), QStringLiteral("Ostrelin 2.5.0 est disponible"));
    EXPECT_EQ(side.updateText(), QStringLiteral("Ce bouclier tourne en 2.4.1."));
    const QVariantList tiles = side.tiles();
    ASSERT_EQ(tiles.size(), 6);
    QStringList labels;
    for (const QVariant &t : tiles)
        labels.append(t.toMap().value("label").toString());
    EXPECT_EQ(labels, QStringList({ "Requêtes", "Bloquées", "Défis", "Ralenties", "Bannis", "Fraude paiement" }));
    EXPECT_FALSE(tiles[0].toMap().value("tinted").toBool());
    EXPECT_EQ(tiles[3].toMap().value("value").toString(), QStringLiteral("7"));
    EXPECT_EQ(tiles[3].toMap().value("color").value<QColor>().rgba(), 0xFF8E85F0);
    EXPECT_EQ(tiles[1].toMap().value("color").value<QColor>().rgba(), 0xFFE5484D);

    overview.replace("\"observe\"", "\"enforce\"");
    advance(5s);
    EXPECT_EQ(side.modeLine(), QStringLiteral("Protection active · depuis 3 j"));
}

TEST_F(GeoPanelsTest, TheMapPanelHeaderRowsAndFooter)
{
    auto &side = open<SideOverview>();
    side.setRange(QStringLiteral("6h"));
    clock.runPending();
    const QVariantMap panel = side.panel();
    EXPECT_EQ(panel.value("title").toString(), QStringLiteral("Carte des attaques  ·  3 pays"));
    EXPECT_EQ(panel.value("footer").toString(), QStringLiteral("Signaux et bannissements, 6 dernières heures"));
    EXPECT_EQ(panel.value("footerSource").toString(),
        QStringLiteral("Pays de la machine qui attaque, pas de la personne derrière. IP Geolocation by DB-IP · "
                       "2026-01"));
    const QVariantList rows = panel.value("rows").toList();
    ASSERT_EQ(rows.size(), 3);
    // The panel's side list says "actif" for one and "actifs" from two on.
    EXPECT_EQ(rows[0].toMap().value("detail").toString(), QStringLiteral("40 · 3 actifs"));
    EXPECT_EQ(rows[1].toMap().value("detail").toString(), QStringLiteral("10 · 1 actif"));
}

TEST_F(GeoPanelsTest, TheOverviewLoadsOverviewThenGeoAndA401ReachesThePage)
{
    auto &side = open<SideOverview>();
    ASSERT_GE(http->requests().size(), 3);
    QStringList order;
    for (const auto &r : http->requests())
        order.append(r.url.path());
    EXPECT_LT(order.indexOf("/api/overview"), order.indexOf("/api/geo"));
    overviewStatus = 401;
    advance(5s);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(side.poll()->ready());
}

} // namespace
