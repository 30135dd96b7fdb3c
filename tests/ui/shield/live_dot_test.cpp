// The live dot breathes only while the window is the active one, and then at a modest rate: a
// window in the background, minimised or hidden draws no frames for it.
#include "coro_helpers.h"
#include "ui/qml_harness.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QQuickItem>
#include <QTest>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

class LiveDotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        dot = qobject_cast<QQuickItem *>(
            harness.show(viewUrl(QStringLiteral("LiveDot.qml")), { { QStringLiteral("live"), true } }, &error));
        ASSERT_NE(dot, nullptr) << error.toStdString();
        halo = dot->findChild<QQuickItem *>(QStringLiteral("liveDotHalo"));
        ASSERT_NE(halo, nullptr);
        QObject::connect(&harness.window(), &QQuickWindow::frameSwapped, [this] { ++frames; });
    }
    void TearDown() override { EXPECT_EQ(warnings.take(), QStringList()); }

    void activate(QWindow &window)
    {
        window.show();
        window.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    /// Frames drawn and breath values seen over `ms` of real time.
    std::pair<int, QSet<qreal>> watchFor(int ms)
    {
        // The frame that shows the change of state goes first.
        spinUntil([] { return false; }, 150);
        frames = 0;
        QSet<qreal> values;
        QElapsedTimer clock;
        clock.start();
        spinUntil(
            [&] {
                values.insert(dot->property("v").toReal());
                return clock.elapsed() >= ms;
            },
            ms + 1000);
        return { frames, values };
    }

    WarningRecorder warnings;
    QmlHarness harness { QSize(200, 200) };
    QQuickItem *dot = nullptr;
    QQuickItem *halo = nullptr;
    int frames = 0;
};

TEST_F(LiveDotTest, BreathesInTheActiveWindowAtAModestRate)
{
    activate(harness.window());
    EXPECT_TRUE(halo->isVisible());
    const auto [drawn, values] = watchFor(1000);
    EXPECT_GE(values.size(), 8) << "the halo changes several times a second";
    // A step every 80 ms, not a frame on every vsync.
    EXPECT_GE(drawn, 5);
    EXPECT_LE(drawn, 16);
}

TEST_F(LiveDotTest, StandsStillInAWindowThatIsNotActive)
{
    activate(harness.window());
    QWindow other;
    other.resize(50, 50);
    activate(other);
    ASSERT_FALSE(harness.window().isActive());
    EXPECT_FALSE(halo->isVisible());
    const auto [drawn, values] = watchFor(600);
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(values, QSet<qreal> { 1.0 }) << "the still state";

    // Back in front, it breathes again.
    activate(harness.window());
    EXPECT_TRUE(halo->isVisible());
    EXPECT_GE(watchFor(400).second.size(), 3);
}

TEST_F(LiveDotTest, StandsStillInAHiddenWindowAndWhenNotLive)
{
    activate(harness.window());
    harness.window().hide();
    const auto [drawn, values] = watchFor(400);
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(values, QSet<qreal> { 1.0 });

    activate(harness.window());
    dot->setProperty("live", false);
    EXPECT_FALSE(halo->isVisible());
    const auto [drawnStill, valuesStill] = watchFor(400);
    EXPECT_EQ(drawnStill, 0);
    EXPECT_EQ(valuesStill, QSet<qreal> { 1.0 });
}

} // namespace
