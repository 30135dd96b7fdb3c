// The map's formulas and picking: the log-scale tint, the pulse's growth and fade, taps by position.
#include "ui/map/world_map.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ostrelin;

namespace {

TEST(MapDraw, TheTintGrowsOnALogScaleUpToTheBusiestCountry)
{
    // Counts FR 10 and DE 1: the busiest country at 0.95, DE at 0.22 + 0.73 × ln 2 / ln 11.
    EXPECT_NEAR(*mapdraw::opacity(10, 10), 0.95, 1e-12);
    EXPECT_NEAR(*mapdraw::opacity(1, 10), 0.22 + 0.73 * std::log(2.0) / std::log(11.0), 1e-12);
    EXPECT_NEAR(*mapdraw::opacity(1, 10), 0.43, 0.005);
    EXPECT_FALSE(mapdraw::opacity(0, 10).has_value());
    EXPECT_FALSE(mapdraw::opacity(-3, 10).has_value());
    // A maximum below 1 counts as 1.
    EXPECT_NEAR(*mapdraw::opacity(1, 0), 0.95, 1e-12);
}

TEST(MapDraw, APulseGrowsAndFadesFor1point6Seconds)
{
    const auto big = mapdraw::pulse(true, 800);
    ASSERT_TRUE(big.has_value());
    EXPECT_NEAR(big->radius, 13.2, 1e-9);
    EXPECT_NEAR(big->opacity, 0.45, 1e-9);
    const auto fresh = mapdraw::pulse(false, 0);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_NEAR(fresh->radius, 1.6, 1e-9);
    EXPECT_NEAR(fresh->opacity, 0.9, 1e-9);
    EXPECT_NEAR(mapdraw::pulse(false, 1600)->radius, 16, 1e-9);
    EXPECT_FALSE(mapdraw::pulse(true, 1601).has_value());
    // A pulse stamped in the future is not drawn (it would keep the map drawing frames).
    EXPECT_FALSE(mapdraw::pulse(true, -1).has_value());
}

TEST(WorldMapItem, ATapPicksByPositionAtTheMapsScale)
{
    const auto shapes = std::make_shared<const WorldShapes>(WorldShapes::parse(
        u"<svg viewBox=\"0 0 100 50\"><path d=\"M0 0H50V50H0Z\" data-cc=\"FR\" data-x=\"25\" data-y=\"25\"/>"
        u"<path d=\"M50 0H100V50H50Z\"/></svg>"));
    MapShapes handle(shapes);
    WorldMap map;
    map.setShapes(&handle);
    map.setSize(QSizeF(200, 100));
    EXPECT_EQ(map.aspectRatio(), 2);
    EXPECT_EQ(map.countryAt(QPointF(90, 90)), QStringLiteral("FR"));
    // Plain land and the sea pick nothing.
    EXPECT_EQ(map.countryAt(QPointF(150, 50)), QString());
    EXPECT_EQ(map.countryAt(QPointF(300, 50)), QString());
}

TEST(WorldMapItem, PulsingOnlyForKnownCountriesInTheirLifetime)
{
    const auto shapes = std::make_shared<const WorldShapes>(
        WorldShapes::parse(u"<path d=\"M0 0H50V50H0Z\" data-cc=\"FR\" data-x=\"25\" data-y=\"25\"/>"));
    MapShapes handle(shapes);
    WorldMap map;
    map.setShapes(&handle);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'000'000, Qt::UTC);
    map.setPulses({ QVariantMap { { "country", "XX" }, { "hot", true }, { "at", now.toMSecsSinceEpoch() } } });
    EXPECT_FALSE(map.pulsing(now));
    map.setPulses({ QVariantMap { { "country", "FR" }, { "hot", false }, { "at", now.toMSecsSinceEpoch() } } });
    EXPECT_TRUE(map.pulsing(now.addMSecs(1600)));
    EXPECT_FALSE(map.pulsing(now.addMSecs(1601)));
}

} // namespace
