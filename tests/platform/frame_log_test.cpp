#include "platform/frame_log.h"

#include "coro_helpers.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <utility>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

TEST(FrameLog, ParsesANameAndACountOfAtLeastOne)
{
    struct Case
    {
        const char *text;
        std::optional<framelog::Target> target;
    };
    const Case cases[] = {
        { "grid=10", framelog::Target { QStringLiteral("grid"), 10 } },
        { "a=b=2", framelog::Target { QStringLiteral("a=b"), 2 } },
        { "list=0", std::nullopt },
        { "list=-3", std::nullopt },
        { "list=ten", std::nullopt },
        { "list=", std::nullopt },
        { "=4", std::nullopt },
        { "list", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(framelog::parse(QString::fromLatin1(c.text)), c.target) << c.text;
}

// A window with a list whose rows and visibility the test sets.
class FrameLogWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            Item {
                anchors.fill: parent
                property alias rows: view.model
                property alias shown: view.visible
                ListView {
                    id: view
                    objectName: "list"
                    anchors.fill: parent
                    model: 0
                    delegate: Rectangle { width: 100; height: 10 }
                }
            })",
            QUrl());
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        window.resize(200, 200);
        root->setParentItem(window.contentItem());
    }

    QQuickWindow window;
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> root;
};

TEST_F(FrameLogWindow, ShowsOnlyAVisibleItemOfThatNameWithEnoughEntries)
{
    const framelog::Target three { QStringLiteral("list"), 3 };
    EXPECT_FALSE(framelog::shows(window, three));
    root->setProperty("rows", 3);
    EXPECT_TRUE(framelog::shows(window, three));
    EXPECT_FALSE(framelog::shows(window, { QStringLiteral("list"), 4 }));
    EXPECT_FALSE(framelog::shows(window, { QStringLiteral("grid"), 1 }));
    root->setProperty("shown", false);
    EXPECT_FALSE(framelog::shows(window, three));
}

// The lines of `said`: how many "frame first" and "frame target" lines it holds.
std::pair<int, int> frameLines(const std::string &said)
{
    int firsts = 0;
    int targets = 0;
    for (const QByteArray &line : QByteArray::fromStdString(said).split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 3 || parts[0] != "frame" || parts[2].toLongLong() <= 0)
            continue;
        firsts += parts[1] == "first";
        targets += parts[1] == "target";
    }
    return { firsts, targets };
}

TEST_F(FrameLogWindow, LogsTheFirstFrameThenOnceTheFrameThatDrawsTheRows)
{
    qputenv(framelog::Variable, "list=3");
    framelog::watchIfAsked(window);
    qunsetenv(framelog::Variable);

    // Frames drawn while the list holds fewer rows are not the target.
    ::testing::internal::CaptureStderr();
    window.show();
    ASSERT_TRUE(spinUntil([&] { return window.isExposed(); }));
    spinUntil([] { return false; }, 200);
    root->setProperty("rows", 2);
    spinUntil([] { return false; }, 200);
    const std::string before = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(frameLines(before), std::make_pair(1, 0)) << before;

    ::testing::internal::CaptureStderr();
    root->setProperty("rows", 3);
    spinUntil([] { return false; }, 200);
    root->setProperty("rows", 5);
    spinUntil([] { return false; }, 200);
    const std::string after = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(frameLines(after), std::make_pair(0, 1)) << after;
}

TEST_F(FrameLogWindow, WithoutTheVariableNothingIsLogged)
{
    qunsetenv(framelog::Variable);
    framelog::watchIfAsked(window);
    root->setProperty("rows", 3);
    ::testing::internal::CaptureStderr();
    window.show();
    ASSERT_TRUE(spinUntil([&] { return window.isExposed(); }));
    spinUntil([] { return false; }, 300);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("frame "), std::string::npos);
}

} // namespace
