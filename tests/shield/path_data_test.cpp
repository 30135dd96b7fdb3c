// The path-data reader against the points a renderer draws, and the place of the first error.
#include "shield/path_data.h"

#include <gtest/gtest.h>

#include <QPainterPath>

#include <cmath>
#include <functional>

using namespace ostrelin;

namespace {

using Build = std::function<void(QPainterPath &)>;

struct Case
{
    const char *name;
    const char *data;
    Build expected;
    qsizetype errorAt = -1;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name << ": \"" << c.data << "\"";
}

/// The elements of a path as text, rounded, so that a mismatch shows where the paths part.
std::string describe(const QPainterPath &path)
{
    std::string out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const char *type = e.isMoveTo() ? "M" : e.isLineTo() ? "L" : e.isCurveTo() ? "C" : "·";
        out += QStringLiteral("%1%2,%3 ")
                   .arg(QLatin1String(type))
                   .arg(std::round(e.x * 1000) / 1000)
                   .arg(std::round(e.y * 1000) / 1000)
                   .toStdString();
    }
    return out;
}

class PathDataTable : public ::testing::TestWithParam<Case>
{
};

TEST_P(PathDataTable, GivesThePointsARendererDraws)
{
    const Case &c = GetParam();
    const svg::PathData parsed = svg::parsePathData(QString::fromLatin1(c.data));
    QPainterPath expected;
    if (c.expected)
        c.expected(expected);
    EXPECT_EQ(describe(parsed.path), describe(expected));
    EXPECT_EQ(parsed.errorAt, c.errorAt);
}

INSTANTIATE_TEST_SUITE_P(Commands, PathDataTable,
    ::testing::Values(Case { "empty", "", {} }, Case { "only spaces", " \n\t ", {} },
        Case { "absolute lines and close", "M10 10 L20 10 L20 20 Z",
            [](QPainterPath &p) {
                p.moveTo(10, 10);
                p.lineTo(20, 10);
                p.lineTo(20, 20);
                p.closeSubpath();
            } },
        Case { "relative lines", "m10 10 l10 0 l0 10 z",
            [](QPainterPath &p) {
                p.moveTo(10, 10);
                p.lineTo(20, 10);
                p.lineTo(20, 20);
                p.closeSubpath();
            } },
        Case { "extra moveto pairs are linetos", "M0 0 10 0 10 10m5 5 1 1",
            [](QPainterPath &p) {
                p.moveTo(0, 0);
                p.lineTo(10, 0);
                p.lineTo(10, 10);
                p.moveTo(15, 15);
                p.lineTo(16, 16);
            } },
        Case { "horizontal and vertical", "M1 1H5V4h-2v-1",
            [](QPainterPath &p) {
                p.moveTo(1, 1);
                p.lineTo(5, 1);
                p.lineTo(5, 4);
                p.lineTo(3, 4);
                p.lineTo(3, 3);
            } },
        Case { "implicit repeats of lineto", "M0,0L1,1,2,2 3 3l1 1 1 1",
            [](QPainterPath &p) {
                p.moveTo(0, 0);
                p.lineTo(1, 1);
                p.lineTo(2, 2);
                p.lineTo(3, 3);
                p.lineTo(4, 4);
                p.lineTo(5, 5);
            } },
        Case { "numbers that run together", "M1.5.5L-.5e-3-2E1",
            [](QPainterPath &p) {
                p.moveTo(1.5, 0.5);
                p.lineTo(-0.0005, -20);
            } },
        Case { "signs and exponents", "M+1e1 -1.e+1l1e-1 .1",
            [](QPainterPath &p) {
                p.moveTo(10, -10);
                p.lineTo(10.1, -9.9);
            } },
        Case { "cubic and smooth cubic", "M0 0C0 10 10 10 10 0S20 -10 20 0s10 10 10 0",
            [](QPainterPath &p) {
                p.moveTo(0, 0);
                p.cubicTo(0, 10, 10, 10, 10, 0);
                p.cubicTo(10, -10, 20, -10, 20, 0);
                p.cubicTo(20, 10, 30, 10, 30, 0);
            } },
        Case { "smooth cubic without a cubic before", "M0 0S10 10 20 0",
            [](QPainterPath &p) {
                p.moveTo(0, 0);
                p.cubicTo(0, 0, 10, 10, 20, 0);
            } },
        Case { "quadratic and smooth quadratic", "M0 0Q5 10 10 0T20 0t10 0",
            [](QPainterPath &p) {
                p.moveTo(0, 0);
                p.quadTo(5, 10, 10, 0);
                p.quadTo(15, -10, 20, 0);
                p.quadTo(25, 10, 30, 0);
            } },
        Case { "relative quadratic", "m0 0q5 10 10 0",
            [](QPainterPath &p) {
                p.moveTo(0, 0);
                p.quadTo(5, 10, 10, 0);
            } },
        Case { "a drawing after close starts at the subpath start", "M5 5l5 0l0 5zl-5 0",
            [](QPainterPath &p) {
                p.moveTo(5, 5);
                p.lineTo(10, 5);
                p.lineTo(10, 10);
                p.closeSubpath();
                p.moveTo(5, 5);
                p.lineTo(0, 5);
            } },
        Case { "relative moveto after close is from the subpath start", "M5 5h5zm1 1h1",
            [](QPainterPath &p) {
                p.moveTo(5, 5);
                p.lineTo(10, 5);
                p.closeSubpath();
                p.moveTo(6, 6);
                p.lineTo(7, 6);
            } },
        Case { "arc with zero radius is a line", "M0 0A0 5 0 0 1 10 0",
            [](QPainterPath &p) {
                p.moveTo(0, 0);
                p.lineTo(10, 0);
            } },
        Case { "arc to its own start draws nothing", "M3 3A5 5 0 0 1 3 3", [](QPainterPath &p) { p.moveTo(3, 3); } },
        Case { "numbers too small for a double read as zero", "M-123.123e-123.456e-456L1e-400 5-0.0001e-999,7",
            [](QPainterPath &p) {
                p.moveTo(-123.123e-123, 0);
                p.lineTo(0, 5);
                p.lineTo(0, 7);
            } },
        Case { "a comma between pairs and before a repeat", "M0,0 ,1,1 L2,2, 3,3", [](QPainterPath &p) {
                  p.moveTo(0, 0);
                  p.lineTo(1, 1);
                  p.lineTo(2, 2);
                  p.lineTo(3, 3);
              } }));

INSTANTIATE_TEST_SUITE_P(Errors, PathDataTable,
    ::testing::Values(Case { "not starting with a moveto", "L10 10", {}, 0 },
        Case { "leading spaces before a bad start", "  l1 1", {}, 2 },
        Case { "unknown command", "M0 0L1 1X2 2",
            [](QPainterPath &p) {
                p.moveTo(0, 0);
                p.lineTo(1, 1);
            },
            8 },
        Case { "an unfinished pair drops only its segment", "M0 0L1 1 2",
            [](QPainterPath &p) {
                p.moveTo(0, 0);
                p.lineTo(1, 1);
            },
            9 },
        Case { "an unfinished cubic", "M0 0 L1 1 C1 2 3 4 5",
            [](QPainterPath &p) {
                p.moveTo(0, 0);
                p.lineTo(1, 1);
            },
            10 },
        Case { "numbers after close", "M0 0h1z 5 5",
            [](QPainterPath &p) {
                p.moveTo(0, 0);
                p.lineTo(1, 0);
                p.closeSubpath();
            },
            8 },
        Case { "a comma before the first number", "M0 0L,1 1", [](QPainterPath &p) { p.moveTo(0, 0); }, 4 },
        Case { "two commas", "M0 0L1,,1", [](QPainterPath &p) { p.moveTo(0, 0); }, 4 },
        Case { "an exponent without digits", "M0 0L1e 1", [](QPainterPath &p) { p.moveTo(0, 0); }, 4 },
        Case { "a flag that is not 0 or 1", "M0 0A5 5 0 2 0 10 0", [](QPainterPath &p) { p.moveTo(0, 0); }, 4 },
        Case { "a number too large to draw", "M0 0L1e200 0", [](QPainterPath &p) { p.moveTo(0, 0); }, 4 },
        Case { "relative steps that overflow", "M1e127 0l9e127 0", [](QPainterPath &p) { p.moveTo(1e127, 0); }, 8 },
        Case { "a number too large for a double", "M0 0L1e400 0", [](QPainterPath &p) { p.moveTo(0, 0); }, 4 },
        Case { "a doubled exponent mark", "M0 0H1ee2", [](QPainterPath &p) { p.moveTo(0, 0); }, 4 },
        Case { "an exponent mark at the end", "M0 0H1e", [](QPainterPath &p) { p.moveTo(0, 0); }, 4 },
        Case { "an exponent sign at the end", "M0 0H1e+", [](QPainterPath &p) { p.moveTo(0, 0); }, 4 },
        Case { "a comma at the end", "M0,0,", [](QPainterPath &p) { p.moveTo(0, 0); }, 4 },
        Case { "a comma before a command", "M0 0L1 1,L2 2",
            [](QPainterPath &p) {
                p.moveTo(0, 0);
                p.lineTo(1, 1);
            },
            8 },
        Case { "a comma after close", "M0 0h1z,",
            [](QPainterPath &p) {
                p.moveTo(0, 0);
                p.lineTo(1, 0);
                p.closeSubpath();
            },
            7 }));

TEST(PathData, ArcFlagsWithoutSeparatorsReadAsTheSeparatedForm)
{
    const auto packed = svg::parsePathData(u"M0 0a10 10 0 0120 0");
    const auto spaced = svg::parsePathData(u"M0 0 a 10 10 0 0 1 20 0");
    ASSERT_TRUE(packed.ok());
    EXPECT_EQ(describe(packed.path), describe(spaced.path));
}

TEST(PathData, ArcsFollowTheirFlags)
{
    struct Arc
    {
        const char16_t *data;
        QPointF half;
        QPointF end;
    };
    const double r3 = std::sqrt(3.0);
    // Arcs from (0,0) to (20,0), y down: the sweep flag picks the side, the large-arc flag the arc.
    for (const Arc &arc : { Arc { u"M0 0A10 10 0 0 1 20 0", { 10, -10 }, { 20, 0 } },
             Arc { u"M0 0A10 10 0 0 0 20 0", { 10, 10 }, { 20, 0 } },
             // Radii too small to reach are scaled up to the half circle.
             Arc { u"M0 0A1 1 0 0 1 20 0", { 10, -10 }, { 20, 0 } },
             // A radius of 20: the small arc stays flat, the large one goes round the far side.
             Arc { u"M0 0A20 20 0 0 1 20 0", { 10, 10 * r3 - 20 }, { 20, 0 } },
             Arc { u"M0 0A20 20 0 1 1 20 0", { 10, -10 * r3 - 20 }, { 20, 0 } },
             // An ellipse turned by 90 degrees.
             Arc { u"M0 0A10 5 90 0 1 0 20", { 5, 10 }, { 0, 20 } } }) {
        SCOPED_TRACE(QString::fromUtf16(arc.data).toStdString());
        const auto parsed = svg::parsePathData(arc.data);
        ASSERT_TRUE(parsed.ok());
        const QPointF half = parsed.path.pointAtPercent(0.5);
        EXPECT_NEAR(half.x(), arc.half.x(), 0.05);
        EXPECT_NEAR(half.y(), arc.half.y(), 0.05);
        EXPECT_EQ(parsed.path.currentPosition(), arc.end);
    }
}

TEST(PathData, ARelativeArcEndsWhereItSays)
{
    const auto parsed = svg::parsePathData(u"M5 5a3 4 30 1 0 7 -2l1 1");
    ASSERT_TRUE(parsed.ok());
    EXPECT_NEAR(parsed.path.currentPosition().x(), 13, 1e-9);
    EXPECT_NEAR(parsed.path.currentPosition().y(), 4, 1e-9);
}

} // namespace
