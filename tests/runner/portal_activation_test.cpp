// The desktop portal's side of the program: it is told who the program is, and a click on one of
// its notifications comes back as an activation that opens the page. No portal runs in the test
// session: a stand-in on its private bus plays it, doing with a click what the portal documents.
#include "coro_helpers.h"
#include "single_instance.h"
#include "test_notification_portal.h"

#include "platform/dbus_notifications.h"
#include "platform/dev_log.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QWindow>

#include <algorithm>
#include <future>

using namespace ostrelin;
using namespace ostrelin::runner;
using namespace ostrelin::testing;

namespace {

// Each test runs in a process of its own, in parallel with others: names per process.
QString perProcess(const QString &name)
{
    return name + QStringLiteral(".p%1").arg(QCoreApplication::applicationPid());
}

/// Runs a call that blocks for the portal's answer as a start does, from a thread of its own: the
/// stand-in portal answers on this thread's event loop, which spins meanwhile.
template <typename F> auto asAnotherProcessWould(F call)
{
    auto result = std::async(std::launch::async, std::move(call));
    spinUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
    return result.get();
}

class PortalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus: run the tests through scripts/with-test-session";
        devlog::setSink([this](const QString &line) { log << line; });
    }
    void TearDown() override { devlog::setSink({}); }
    QStringList log;
};

} // namespace

TEST_F(PortalTest, TheProgramIsIntroducedOnlyToAPortalThatCanTakeItsId)
{
    const QString name = perProcess(QStringLiteral("eu.quellmarch.ostrelin.TestPortal.Registry"));
    {
        TestNotificationPortal portal(name);
        ASSERT_TRUE(portal.registered());
        EXPECT_TRUE(asAnotherProcessWould([&] { return introduceToPortal(QDBusConnection::sessionBus(), name); }));
        EXPECT_EQ(portal.applicationId(), "eu.quellmarch.ostrelin");
    }
    {
        TestNotificationPortal portal(name, { true, false });
        ASSERT_TRUE(portal.registered());
        EXPECT_FALSE(asAnotherProcessWould([&] { return introduceToPortal(QDBusConnection::sessionBus(), name); }));
    }
    EXPECT_FALSE(asAnotherProcessWould([&] { return introduceToPortal(QDBusConnection::sessionBus(), name); }))
        << "no portal at all";
    EXPECT_TRUE(log.isEmpty()) << qPrintable(log.join('\n'));

    // Too late once the program has asked the portal something else: said in the log.
    TestNotificationPortal portal(name);
    ASSERT_TRUE(portal.registered());
    DBusNotifications notifications(QDBusConnection::sessionBus(), nullptr, 3000, name);
    run(notifications.initialize());
    EXPECT_FALSE(asAnotherProcessWould([&] { return introduceToPortal(QDBusConnection::sessionBus(), name); }));
    EXPECT_TRUE(portal.applicationId().isEmpty());
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &l) {
        return l.startsWith("desktop portal did not take the application id: ");
    })) << qPrintable(log.join('\n'));
}

TEST_F(PortalTest, AClickOnAPortalNotificationActivatesTheProgramAndOpensThePage)
{
    // The running program: its activation answers under its own name, a stored pairing "s-1".
    const QString appName = perProcess(QStringLiteral("eu.quellmarch.ostrelin.TestApp"));
    QWindow window;
    QStringList asked;
    Activation activation([&asked](QString id) -> QCoro::Task<bool> {
        asked << id;
        co_return id == u"s-1";
    });
    activation.setWindow(&window);
    DBusApplication application(appName, QDBusConnection::sessionBus(), activation.handlers());
    ASSERT_EQ(application.claim(), DBusApplication::Claim::Owned);

    const QString portalName = perProcess(QStringLiteral("eu.quellmarch.ostrelin.TestPortal.Click"));
    TestNotificationPortal portal(portalName);
    ASSERT_TRUE(portal.registered());
    ASSERT_EQ(asAnotherProcessWould([&] {
        return desktop_portal::registerApplication(
            QDBusConnection::sessionBus(), portalName, appName, std::chrono::seconds(3));
    }),
        desktop_portal::Registration::Registered);
    DBusNotifications notifications(QDBusConnection::sessionBus(), nullptr, 3000, portalName);
    run(notifications.show(1, "Attaque bloquée", "", "s-1"));
    run(notifications.show(2, "Attaque bloquée", "", "s-9"));
    ASSERT_EQ(portal.added().size(), 2);

    const QDBusMessage opened = run(portal.click(portal.added()[0].id));
    EXPECT_EQ(opened.type(), QDBusMessage::ReplyMessage) << qPrintable(opened.errorMessage());
    EXPECT_EQ(asked, QStringList { "s-1" });
    EXPECT_TRUE(window.isVisible());
    // The desktop's token goes with the window's request for the focus.
    EXPECT_EQ(qgetenv("XDG_ACTIVATION_TOKEN"), "portal-token-1");

    // Its "Ouvrir" button does the same; a pairing that is gone is refused with the reason.
    const QDBusMessage refused = run(portal.click(portal.added()[1].id, 0));
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorMessage(), "Aucun bouclier ni compte appairé n'a l'identifiant « s-9 ».");
    EXPECT_EQ(asked, (QStringList { "s-1", "s-9" }));
}
