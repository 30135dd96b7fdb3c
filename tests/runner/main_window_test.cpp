#include "application.h"
#include "main_window.h"

#include "ui/shield/shield_screen.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

using namespace ostrelin::runner;

namespace {

QScreen *screenNamed(const QString &name)
{
    for (QScreen *s : QGuiApplication::screens()) {
        if (s->name() == name)
            return s;
    }
    return nullptr;
}

} // namespace

TEST(MainWindow, TitleAndMinimumSize)
{
    MainWindow window;
    EXPECT_EQ(window.title(), u"Ostrelin");
    EXPECT_EQ(window.minimumSize(), MainWindow::MinimumSize);
}

TEST(MainWindow, EveryLayoutAndHalfALaptopScreenCanBeReached)
{
    // The narrow layout's bottom bar needs a window narrower than where the rail begins.
    EXPECT_LT(MainWindow::MinimumSize.width(), ostrelin::ShieldScreen::RailFrom);
    QScreen *laptop = screenNamed(QStringLiteral("laptop"));
    ASSERT_NE(laptop, nullptr);
    MainWindow window;
    window.setScreen(laptop);
    for (const QSize half : { QSize(1280 / 2, 720), QSize(1366 / 2, 768), MainWindow::MinimumSize }) {
        window.resize(half);
        EXPECT_EQ(window.size(), half);
    }
}

TEST(MainWindow, FirstShownAt1280By800CentredOnItsScreen)
{
    QScreen *wide = screenNamed(QStringLiteral("wide"));
    ASSERT_NE(wide, nullptr) << "the test runs on the offscreen screens of runner/screens.json";
    MainWindow window;
    window.setScreen(wide);
    window.placeInitially();
    window.show();
    EXPECT_EQ(window.geometry(), QRect(320, 140, 1280, 800));
    EXPECT_EQ(window.geometry().center(), wide->availableGeometry().center());
}

TEST(MainWindow, OnASmallerScreenItFitsTheScreenAndKeepsItsTitleBarVisible)
{
    QScreen *laptop = screenNamed(QStringLiteral("laptop"));
    ASSERT_NE(laptop, nullptr);
    MainWindow window;
    window.setScreen(laptop);
    window.placeInitially();
    window.show();
    const QRect free = laptop->availableGeometry();
    EXPECT_EQ(window.size(), QSize(1280, 768));
    EXPECT_TRUE(free.contains(window.geometry())) << "window " << window.geometry().x() << "," << window.geometry().y();
    EXPECT_EQ(window.geometry().center().x(), free.center().x());
}

TEST(MainWindow, ClosingTheLastWindowQuits)
{
    QGuiApplication::setQuitOnLastWindowClosed(false);
    configureApplication();

    MainWindow window;
    window.placeInitially();
    window.show();
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    QTimer::singleShot(0, &window, [&] { window.close(); });
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(3);
    });
    guard.start(5000);

    const int status = QGuiApplication::exec();
    EXPECT_FALSE(timedOut) << "the application kept running after its last window closed";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lastClosed.count(), 1);
    EXPECT_FALSE(window.isVisible());
}

TEST(MainWindow, KeepsItsLastFrameForTheNextRun)
{
    // Other windows of parallel tests save their frames too: this test keeps a settings file of its own.
    const QString savedName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(
        QStringLiteral("ostrelin-frame-test-%1").arg(QCoreApplication::applicationPid()));
    QSettings().remove(MainWindow::FrameKey);
    QScreen *wide = screenNamed(QStringLiteral("wide"));
    ASSERT_NE(wide, nullptr);
    const QRect free = wide->availableGeometry();
    const QRect frame(free.topLeft() + QPoint(100, 80), QSize(1000, 700));
    {
        MainWindow window;
        window.setScreen(wide);
        window.restoreFrame(); // nothing saved yet: the first placement
        EXPECT_EQ(window.size(), QSize(1280, 800));
        window.resize(frame.size());
        window.setPosition(frame.topLeft());
        window.show();
        window.close();
    }
    {
        MainWindow window;
        window.restoreFrame();
        EXPECT_EQ(QRect(window.position(), window.size()), frame);
    }
    // A frame that no screen shows any more is not restored.
    QSettings().setValue(MainWindow::FrameKey, QRect(-50000, -50000, 1000, 700));
    {
        MainWindow window;
        window.setScreen(wide);
        window.restoreFrame();
        EXPECT_EQ(window.size(), QSize(1280, 800));
        EXPECT_TRUE(wide->availableGeometry().contains(QRect(window.position(), window.size())));
    }
    QSettings().remove(MainWindow::FrameKey);
    QCoreApplication::setApplicationName(savedName);
}

TEST(MainWindow, AKeptFrameLargerThanTheScreenIsRestoredInsideItsFreeArea)
{
    const QString savedName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(
        QStringLiteral("ostrelin-bounded-frame-test-%1").arg(QCoreApplication::applicationPid()));
    QScreen *wide = screenNamed(QStringLiteral("wide"));
    ASSERT_NE(wide, nullptr);
    const QRect free = wide->availableGeometry();
    struct Case
    {
        const char *what;
        QRect saved, restored;
    };
    const Case cases[] = {
        // Saved at 1x, restored at 1.5x or with 144 dpi.
        { "taller and as wide as the screen", QRect(0, 0, 1920, 1200), QRect(0, 0, 1920, 1080) },
        { "reaching past the bottom right", QRect(1000, 600, 1280, 800), QRect(640, 280, 1280, 800) },
        { "larger than the screen both ways", QRect(100, 50, 2880, 1800), QRect(0, 0, 1920, 1080) },
        { "inside the screen", QRect(100, 80, 1000, 700), QRect(100, 80, 1000, 700) },
    };
    for (const Case &c : cases) {
        QSettings().setValue(MainWindow::FrameKey, c.saved.translated(free.topLeft()));
        MainWindow window;
        window.restoreFrame();
        EXPECT_EQ(QRect(window.position(), window.size()), c.restored.translated(free.topLeft())) << c.what;
    }
    QSettings().remove(MainWindow::FrameKey);
    QCoreApplication::setApplicationName(savedName);
}

TEST(MainWindow, AKeptCloseHidesTheWindowAndTheProgramRunsOn)
{
    MainWindow window;
    window.placeInitially();
    bool keep = true;
    int asked = 0;
    window.setKeepRunningOnClose([&] {
        ++asked;
        return keep;
    });
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    window.show();
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(lastClosed.count(), 0) << "a window hidden into the tray is not a last window closed";

    // Without the tray (or with closing to it turned off) the close goes ahead.
    keep = false;
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(window.isVisible());
}
