// Reading a world map drawing: the four patterns, the defaults, picking, and drawings too large to read.
#include "shield/world_shapes.h"

#include "platform/errors.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

using namespace ostrelin;

namespace {

const QString Square = QStringLiteral("M0 0H10V10H0Z");

QString element(const QString &attributes)
{
    return QStringLiteral("<path") + attributes + QStringLiteral("/>");
}

TEST(WorldShapes, TheViewBoxGivesTheSizeAndAspect)
{
    const auto shapes = WorldShapes::parse(u"<svg viewBox=\"0 0 2000 857\"></svg>");
    EXPECT_EQ(shapes.width(), 2000);
    EXPECT_EQ(shapes.height(), 857);
    EXPECT_NEAR(shapes.aspectRatio(), 2.33, 0.01);
}

TEST(WorldShapes, WithoutAViewBoxTheSizeIsTheDefault)
{
    for (const char16_t *svg : { u"<svg></svg>", u"<svg viewBox=\"10 0 5 5\"/>", u"<svg viewBox='0 0 5 5'/>" }) {
        const auto shapes = WorldShapes::parse(svg);
        EXPECT_EQ(shapes.width(), 1000);
        EXPECT_EQ(shapes.height(), 488);
    }
}

TEST(WorldShapes, AViewBoxNumberThatIsNoNumberFails)
{
    for (const char16_t *svg :
        { u"<svg viewBox=\"0 0 10..5 5\"/>", u"<svg viewBox=\"0 0 . 5\"/>", u"<svg viewBox=\"0 0 0 5\"/>" })
        EXPECT_THROW(static_cast<void>(WorldShapes::parse(svg)), FormatError);
}

TEST(WorldShapes, CountriesNeedTheThreeAttributesInOrder)
{
    const QString svg = element(QStringLiteral(R"( d="%1" data-cc="FR" data-x="500" data-y="120")").arg(Square))
        + element(QStringLiteral(R"( d="%1" data-x="5" data-cc="DE" data-y="6")").arg(Square))
        + element(QStringLiteral(R"( d="%1" data-cc="ES"  data-x="5" data-y="6")").arg(Square))
        + element(QStringLiteral(R"( class="sea")"))
        + element(QStringLiteral(R"(d="%1" data-cc="PT" data-x="1" data-y="2")").arg(Square))
        + QStringLiteral(R"(<pathway d="%1" data-cc="GR" data-x="1" data-y="2"/>)").arg(Square);
    const auto shapes = WorldShapes::parse(svg);
    ASSERT_EQ(shapes.countries().size(), 1u);
    const auto *fr = shapes.country(QStringLiteral("FR"));
    ASSERT_NE(fr, nullptr);
    EXPECT_EQ(fr->centre, QPointF(500, 120));
    EXPECT_EQ(fr->path.boundingRect(), QRectF(0, 0, 10, 10));
    // DE and ES are plain land; the element without data, the one whose data has no space before
    // it and an element that only begins like a path are not read.
    EXPECT_EQ(shapes.others().size(), 2);
}

TEST(WorldShapes, AnEmptyOutlineOrACodeThatDoesNotFitIsPassedOverForALaterOne)
{
    const QString svg
        = element(QStringLiteral(R"( d="" d="%1" data-cc="X" data-cc="IT" data-x="3" data-y="4")").arg(Square));
    const auto shapes = WorldShapes::parse(svg);
    const auto *it = shapes.country(QStringLiteral("IT"));
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->centre, QPointF(3, 4));
    EXPECT_EQ(it->path.boundingRect(), QRectF(0, 0, 10, 10));
    EXPECT_EQ(shapes.countries().size(), 1u);
}

// The same small map written by two map tools: self-closing elements with whole-number centres,
// and elements with a title and a closing tag, with centres that have decimals.
TEST(WorldShapes, PathsAreReadWithOrWithoutAClosingTag)
{
    for (const char *name : { "self_closing.svg", "titled.svg" }) {
        SCOPED_TRACE(name);
        QFile file(QStringLiteral(OSTRELIN_TEST_DATA "/maps/") + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto shapes = WorldShapes::parse(QString::fromUtf8(file.readAll()));
        ASSERT_EQ(shapes.countries().size(), 2u);
        EXPECT_EQ(shapes.countries()[0].code, QStringLiteral("FR"));
        EXPECT_EQ(shapes.countries()[1].code, QStringLiteral("DE"));
        EXPECT_EQ(shapes.countries()[0].path.boundingRect(), QRectF(490, 100, 30, 40));
        EXPECT_EQ(shapes.countries()[0].centre, QPointF(503.82, 120.5));
        EXPECT_EQ(shapes.others().size(), 1);
        EXPECT_EQ(shapes.pick({ 530, 90 }), QStringLiteral("DE"));
    }
}

TEST(WorldShapes, ACodeSeenTwiceKeepsTheLaterShapeAtItsFirstPlace)
{
    const QString svg = element(QStringLiteral(R"( d="M0 0h1v1z" data-cc="FR" data-x="1" data-y="1")"))
        + element(QStringLiteral(R"( d="M5 5h1v1z" data-cc="DE" data-x="5" data-y="5")"))
        + element(QStringLiteral(R"( d="M9 9h1v1z" data-cc="FR" data-x="9" data-y="9")"));
    const auto shapes = WorldShapes::parse(svg);
    ASSERT_EQ(shapes.countries().size(), 2u);
    EXPECT_EQ(shapes.countries()[0].code, QStringLiteral("FR"));
    EXPECT_EQ(shapes.countries()[0].centre, QPointF(9, 9));
    EXPECT_EQ(shapes.countries()[0].path.boundingRect(), QRectF(9, 9, 1, 1));
    EXPECT_EQ(shapes.countries()[1].code, QStringLiteral("DE"));
}

TEST(WorldShapes, PickingTakesTheFirstCountryInMapOrder)
{
    const QString svg = element(QStringLiteral(R"( d="M0 0H10V10H0Z" data-cc="AA" data-x="5" data-y="5")"))
        + element(QStringLiteral(R"( d="M5 0H20V10H5Z" data-cc="BB" data-x="15" data-y="5")"))
        + element(QStringLiteral(R"( d="M30 0H40V10H30Z")"))
        // A ring with a hole, wound the other way, as map tools write lakes and enclaves.
        + element(QStringLiteral(R"( d="M50 0H80V30H50ZM60 10V20H70V10Z" data-cc="CC" data-x="55" data-y="5")"));
    const auto shapes = WorldShapes::parse(svg);
    EXPECT_EQ(shapes.pick({ 7, 5 }), QStringLiteral("AA"));
    EXPECT_EQ(shapes.pick({ 15, 5 }), QStringLiteral("BB"));
    EXPECT_EQ(shapes.pick({ 35, 5 }), QString());
    EXPECT_EQ(shapes.pick({ 25, 5 }), QString());
    EXPECT_EQ(shapes.pick({ 52, 2 }), QStringLiteral("CC"));
    EXPECT_EQ(shapes.pick({ 65, 15 }), QString());
}

TEST(WorldShapes, ABrokenPathIsDrawnUpToItsError)
{
    const auto shapes
        = WorldShapes::parse(element(QStringLiteral(R"( d="M0 0L10 0L10 10L5" data-cc="FR" data-x="1" data-y="1")")));
    ASSERT_EQ(shapes.countries().size(), 1u);
    EXPECT_EQ(shapes.brokenPaths(), 1);
    EXPECT_EQ(shapes.countries()[0].path.elementCount(), 3);
}

TEST(WorldShapes, DrawingsTooLargeAreRefusedQuickly)
{
    QElapsedTimer timer;
    timer.start();
    QString huge(20 * 1024 * 1024, QLatin1Char(' '));
    EXPECT_THROW(static_cast<void>(WorldShapes::parse(huge)), FormatError);

    QString many;
    const QString one = element(QStringLiteral(R"( d="M0 0h1")"));
    for (int i = 0; i < 100000; ++i)
        many += one;
    ASSERT_LT(many.size(), WorldShapes::MaxDocument);
    try {
        static_cast<void>(WorldShapes::parse(many));
        ADD_FAILURE() << "100 000 path elements were read";
    } catch (const FormatError &e) {
        EXPECT_TRUE(e.message.contains(QStringLiteral("path elements"))) << e.message.toStdString();
    }
    // Not a timing check: a guard against a parse that runs on and on (real cost is in the benchmark).
    EXPECT_LT(timer.elapsed(), 20000);
}

TEST(WorldShapes, TheDemoMapHasEveryCentreInsideItsCountry)
{
    QFile file(QStringLiteral(OSTRELIN_SOURCE_DIR "/assets/demo/world.svg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto shapes = WorldShapes::parse(QString::fromUtf8(file.readAll()));
    EXPECT_EQ(shapes.brokenPaths(), 0);
    EXPECT_GT(shapes.countries().size(), 150u);
    for (const auto &country : shapes.countries()) {
        EXPECT_TRUE(country.path.contains(country.centre))
            << country.code.toStdString() << " centre " << country.centre.x() << "," << country.centre.y();
    }
}

} // namespace
