#include "ui/qml_harness.h"
#include "ui/common/theme.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include <functional>
#include <utility>
#include <vector>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

TEST(Theme, TextStylesSpaceTheirLettersInProportionToTheirSize)
{
    const Theme &theme = Theme::instance();
    EXPECT_DOUBLE_EQ(Theme::labelSpacing(10), 0.8);
    EXPECT_DOUBLE_EQ(Theme::figureSpacing(24), -0.96);
    // QFont keeps letter spacing in 1/64 of a pixel.
    constexpr double step = 1.0 / 64;
    EXPECT_NEAR(theme.label(10).letterSpacing(), 0.8, step);
    EXPECT_NEAR(theme.figure(24).letterSpacing(), -0.96, step);
    EXPECT_NEAR(theme.label().letterSpacing(), 0.92, step);
    EXPECT_NEAR(theme.label(10).pointSizeF() * 96 / 72, 10, 0.01) << "sizes are logical pixels";
    EXPECT_EQ(theme.label().family(), u"JetBrains Mono");
    EXPECT_EQ(theme.label().weight(), QFont::Medium);
    EXPECT_EQ(theme.figure().weight(), QFont::Medium);
    EXPECT_EQ(theme.logo(20).weight(), QFont::DemiBold);
    EXPECT_LT(Theme::headingSpacing(40), Theme::headingSpacing(20));
    EXPECT_LT(Theme::headingSpacing(20), 0);
}

TEST(Theme, TheTwoBrightnessesSwapTheColourRolesButNotTheSignals)
{
    Theme &theme = Theme::instance();
    const bool was = theme.dark();
    theme.setDark(false);
    EXPECT_EQ(theme.background(), QColor::fromRgba(0xFFF3F2EE));
    EXPECT_EQ(theme.ink(), QColor::fromRgba(0xFF0B0B0B));
    EXPECT_EQ(theme.accent(), QColor::fromRgba(0xFFE8400C));
    theme.setDark(true);
    EXPECT_EQ(theme.background(), QColor::fromRgba(0xFF0B0B0B));
    EXPECT_EQ(theme.ink(), QColor::fromRgba(0xFFF1F0EB));
    EXPECT_EQ(theme.accent(), QColor::fromRgba(0xFFFF5A24));
    EXPECT_EQ(theme.red(), QColor::fromRgba(0xFFE5484D));
    EXPECT_EQ(theme.blue(), QColor::fromRgba(0xFF3AA0FF));
    theme.setDark(was);
}

TEST(Theme, FadedKeepsTheColourAndScalesItsOpacity)
{
    const QColor c = Theme::instance().faded(QColor::fromRgba(0xFFE5484D), 0.14);
    EXPECT_EQ(c.rgb(), QColor::fromRgba(0xFFE5484D).rgb());
    EXPECT_NEAR(c.alphaF(), 0.14, 0.005);
}

TEST(Theme, ContrastIsTheRatioOfRelativeLuminances)
{
    EXPECT_NEAR(Theme::contrast(0xFF000000, 0xFFFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(Theme::contrast(0xFFFFFFFF, 0xFF000000), 21.0, 1e-9);
    EXPECT_NEAR(Theme::contrast(0xFF777777, 0xFF777777), 1.0, 1e-9);
    // The grey commonly quoted as the lightest that passes on white.
    EXPECT_NEAR(Theme::contrast(0xFF767676, 0xFFFFFFFF), 4.54, 0.01);
}

// Every text colour on each background it is drawn on, in both brightnesses, meets WCAG 2.2 AA:
// 4.5:1 for text, 3:1 for large text, focus rings and control borders.
struct ContrastPair
{
    const char *what;
    const char *on;
    std::function<QColor(const Theme &)> foreground;
    std::function<QColor(const Theme &)> background;
    qreal least;
};

using Pick = QColor (Theme::*)() const;
std::function<QColor(const Theme &)> role(Pick pick)
{
    return [pick](const Theme &t) { return (t.*pick)(); };
}
std::function<QColor(const Theme &)> asText(Pick pick)
{
    return [pick](const Theme &t) { return t.readable((t.*pick)()); };
}

std::vector<ContrastPair> contrastPairs()
{
    const std::vector<std::pair<const char *, Pick>> surfaces
        = { { "background", &Theme::background }, { "raised", &Theme::raised }, { "card", &Theme::card } };
    const std::vector<std::pair<const char *, std::function<QColor(const Theme &)>>> texts = {
        { "ink", role(&Theme::ink) },
        { "outline (dialog text)", role(&Theme::outline) },
        { "secondary text", role(&Theme::secondaryText) },
        { "accent as text", asText(&Theme::accent) },
        { "error as text", asText(&Theme::error) },
        { "red as text", asText(&Theme::red) },
        { "amber as text", asText(&Theme::amber) },
        { "violet as text", asText(&Theme::violet) },
        { "green as text", asText(&Theme::green) },
        { "blue as text", asText(&Theme::blue) },
        { "orange as text", asText(&Theme::orange) },
        { "grey as text", asText(&Theme::grey) },
    };
    const std::vector<std::pair<const char *, std::function<QColor(const Theme &)>>> marks = {
        { "focus ring", role(&Theme::accent) },
        { "control border", role(&Theme::controlBorder) },
        { "focused field border", role(&Theme::ink) },
    };
    std::vector<ContrastPair> pairs;
    for (const auto &[surface, pick] : surfaces) {
        for (const auto &[text, colour] : texts)
            pairs.push_back({ text, surface, colour, role(pick), Theme::TextContrast });
        for (const auto &[mark, colour] : marks)
            pairs.push_back({ mark, surface, colour, role(pick), Theme::LargeContrast });
    }
    // Filled buttons and the snack bar: the background colour on ink.
    pairs.push_back({ "text on a filled button or snack bar", "ink", role(&Theme::background), role(&Theme::ink),
        Theme::TextContrast });
    // A destructive filled button: the background colour on red.
    pairs.push_back({ "text on a destructive filled button", "red", role(&Theme::background), asText(&Theme::red),
        Theme::TextContrast });
    return pairs;
}

TEST(Theme, EveryTextAndControlColourReadsOnItsBackgroundInBothBrightnesses)
{
    Theme &theme = Theme::instance();
    const bool was = theme.dark();
    for (const bool dark : { false, true }) {
        theme.setDark(dark);
        for (const ContrastPair &p : contrastPairs()) {
            const QColor fg = p.foreground(theme);
            const QColor bg = p.background(theme);
            ASSERT_EQ(fg.alpha(), 255) << p.what;
            const qreal ratio = Theme::contrast(fg.rgba(), bg.rgba());
            EXPECT_GE(ratio, p.least) << (dark ? "dark" : "light") << " theme: " << p.what << " "
                                      << fg.name().toStdString() << " on " << p.on << " " << bg.name().toStdString()
                                      << " is " << ratio << ":1";
        }
    }
    theme.setDark(was);
}

TEST(Theme, ReadableKeepsAColourThatAlreadyReadsAndTheHueOfOneThatDoesNot)
{
    Theme &theme = Theme::instance();
    const bool was = theme.dark();
    theme.setDark(true);
    EXPECT_EQ(theme.readable(theme.amber()), theme.amber()) << "amber reads on the dark theme as it is";
    theme.setDark(false);
    const QColor amber = theme.readable(theme.amber());
    EXPECT_NE(amber, theme.amber());
    EXPECT_NEAR(amber.hslHueF(), theme.amber().hslHueF(), 0.02);
    EXPECT_LT(amber.lightnessF(), theme.amber().lightnessF());
    theme.setDark(was);
}

class SharedElements : public ::testing::Test
{
protected:
    QQuickItem *show(const char *file, const QVariantMap &properties)
    {
        QString error;
        auto *item = qobject_cast<QQuickItem *>(harness.show(viewUrl(QString::fromLatin1(file)), properties, &error));
        EXPECT_NE(item, nullptr) << error.toStdString();
        return item;
    }
    template <typename T = QQuickItem> static T *child(QObject *in, const char *name)
    {
        return in->findChild<T *>(QString::fromLatin1(name));
    }
    QmlHarness harness;
};

TEST_F(SharedElements, ALongStatValueShrinksOnOneLineInsteadOfWrapping)
{
    QQuickItem *narrow = show("Stat.qml",
        { { QStringLiteral("label"), QStringLiteral("requêtes bloquées") },
            { QStringLiteral("value"), QStringLiteral("1 234 567 890 123") }, { QStringLiteral("width"), 140 } });
    QQuickItem *wide = show("Stat.qml",
        { { QStringLiteral("label"), QStringLiteral("requêtes") }, { QStringLiteral("value"), QStringLiteral("42") },
            { QStringLiteral("width"), 140 } });
    ASSERT_TRUE(narrow && wide);
    harness.settle();
    QQuickItem *longValue = child(child(narrow, "statValue"), "figureText");
    QQuickItem *shortValue = child(child(wide, "statValue"), "figureText");
    EXPECT_EQ(longValue->property("lineCount").toInt(), 1);
    EXPECT_LE(longValue->property("contentWidth").toReal(), longValue->width() + 0.5);
    // The short value keeps the figure size; the long one is drawn smaller.
    EXPECT_LT(longValue->property("contentHeight").toReal(), shortValue->property("contentHeight").toReal());
    // Both stand on the same baseline, so side by side they line up.
    const auto baseline = [](QQuickItem *text, QQuickItem *stat) {
        return text->mapToItem(stat, QPointF(0, text->baselineOffset())).y();
    };
    EXPECT_NEAR(baseline(longValue, narrow), baseline(shortValue, wide), 0.5);
    EXPECT_EQ(child(narrow, "statValue")->height(), child(wide, "statValue")->height());
    EXPECT_EQ(child(narrow, "statLabel")->property("text").toString(), u"REQUÊTES BLOQUÉES");
    EXPECT_EQ(child(narrow, "statLabel")->property("lineCount").toInt(), 1);
    EXPECT_FALSE(child(narrow, "statNote")->isVisible());
}

TEST_F(SharedElements, BadgesAndEyebrowsShowTheirTextInCapitals)
{
    QQuickItem *badge = show("Badge2.qml",
        { { QStringLiteral("text"), QStringLiteral("bloqué") },
            { QStringLiteral("tint"), QColor::fromRgba(0xFFE5484D) } });
    QQuickItem *eyebrow = show("Eyebrow.qml", { { QStringLiteral("text"), QStringLiteral("en direct") } });
    ASSERT_TRUE(badge && eyebrow);
    EXPECT_EQ(child(badge, "badgeText")->property("text").toString(), u"BLOQUÉ");
    // The tint, as text that reads on the theme's surfaces.
    EXPECT_EQ(child(badge, "badgeText")->property("color").value<QColor>().rgba(),
        Theme::instance().readable(QColor::fromRgba(0xFFE5484D)).rgba());
    const QColor fill = badge->property("color").value<QColor>();
    EXPECT_NEAR(fill.alphaF(), 0.14, 0.005);
    EXPECT_EQ(child(eyebrow, "eyebrowText")->property("text").toString(), u"EN DIRECT");
}

} // namespace

namespace {

TEST_F(SharedElements, OpenLargeFillsTheWindowLessItsMarginsAndEscapeReturns)
{
    QQmlComponent component(&harness.engine());
    component.setData(R"(
import QtQuick
import Ostrelin
Item {
    property alias large: large
    Component { id: panel; Rectangle { objectName: "panel"; color: "red" } }
    LargeDialog { id: large }
    function openIt() { large.openLarge(panel) }
})",
        QUrl(QStringLiteral("qrc:/tests/Large.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> screen(component.create());
    auto *item = qobject_cast<QQuickItem *>(screen.get());
    item->setParentItem(harness.window().contentItem());
    item->setSize(harness.window().size());
    harness.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.window()));

    QMetaObject::invokeMethod(item, "openIt");
    harness.settle(20);
    QObject *large = item->property("large").value<QObject *>();
    auto *panel = large->property("item").value<QQuickItem *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->objectName(), u"panel");
    const QRectF area = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
    const QSize window = harness.window().size();
    EXPECT_EQ(area, QRectF(28, 28, window.width() - 56, window.height() - 56));

    QTest::keyClick(&harness.window(), Qt::Key_Escape);
    harness.settle(20);
    EXPECT_FALSE(large->property("visible").toBool());
    screen.reset();
}

} // namespace
