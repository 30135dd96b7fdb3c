// org.freedesktop.Application on the test session's private bus: who owns the name, and what the
// running program answers to each call.
#include "coro_helpers.h"

#include "platform/dbus_application.h"

#include <gtest/gtest.h>

#include <QCoroDBus>
#include <QCoroTimer>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

// Each test runs in a process of its own, in parallel with others: a name per process.
const QString Name
    = QStringLiteral("eu.quellmarch.ostrelin.ApplicationTest.p%1").arg(QCoreApplication::applicationPid());

class DBusApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus: run the tests through scripts/with-test-session";
    }
    void TearDown() override
    {
        for (const QString &name : std::as_const(connections))
            QDBusConnection::disconnectFromBus(name);
    }

    /// A further connection to the session bus, as another process would have.
    QDBusConnection connection(const QString &name)
    {
        connections << name;
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    }

    QDBusMessage call(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(
            Name, DBusApplication::objectPath(Name), DBusApplication::Interface, method);
        m.setArguments(arguments);
        QDBusConnection client = connection(QStringLiteral("client"));
        return run([](QDBusConnection bus, QDBusMessage m) -> QCoro::Task<QDBusMessage> {
            co_return co_await bus.asyncCall(m, 5000);
        }(client, m));
    }

    QStringList connections;
};

} // namespace

TEST_F(DBusApplicationTest, TheObjectPathFollowsTheName)
{
    EXPECT_EQ(DBusApplication::objectPath(QStringLiteral("eu.quellmarch.ostrelin")), "/eu/quellmarch/ostrelin");
    EXPECT_EQ(DBusApplication::objectPath(QStringLiteral("org.example.my-app")), "/org/example/my_app");
}

TEST_F(DBusApplicationTest, OneOwnerAtATimeAndTheNameIsFreeOnceItsOwnerIsGone)
{
    auto first
        = std::make_unique<DBusApplication>(Name, connection(QStringLiteral("first")), DBusApplication::Handlers {});
    ASSERT_EQ(first->claim(), DBusApplication::Claim::Owned);
    EXPECT_TRUE(first->owned());

    DBusApplication second(Name, connection(QStringLiteral("second")), DBusApplication::Handlers {});
    EXPECT_EQ(second.claim(), DBusApplication::Claim::Running);
    EXPECT_FALSE(second.owned());

    // The owner ends (a crash drops its connection the same way): the next start takes the name.
    first.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("first"));
    ASSERT_TRUE(spinUntil([&] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(Name); }));
    EXPECT_EQ(second.claim(), DBusApplication::Claim::Owned);
}

TEST_F(DBusApplicationTest, WithoutABusTheClaimFailsAndSaysSo)
{
    DBusApplication lonely(Name, QDBusConnection(QStringLiteral("never-connected")), DBusApplication::Handlers {});
    QString error;
    EXPECT_EQ(lonely.claim(&error), DBusApplication::Claim::Failed);
    EXPECT_TRUE(error.startsWith(QStringLiteral("no session bus"))) << qPrintable(error);
}

TEST_F(DBusApplicationTest, ActivateAndOpenReachTheirHandlers)
{
    QVariantMap activatedWith;
    QStringList opened;
    DBusApplication::Handlers handlers;
    handlers.activate = [&](const QVariantMap &data) { activatedWith = data; };
    handlers.open = [&](const QStringList &uris, const QVariantMap &) { opened = uris; };
    DBusApplication app(Name, connection(QStringLiteral("owner")), handlers);
    ASSERT_EQ(app.claim(), DBusApplication::Claim::Owned);

    const QVariantMap data { { QStringLiteral("activation-token"), QStringLiteral("tok-1") } };
    EXPECT_EQ(call(QStringLiteral("Activate"), { data }).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(activatedWith, data);
    EXPECT_EQ(call(QStringLiteral("Open"), { QStringList { QStringLiteral("file:///tmp/x") }, QVariantMap() }).type(),
        QDBusMessage::ReplyMessage);
    EXPECT_EQ(opened, QStringList { QStringLiteral("file:///tmp/x") });
}

TEST_F(DBusApplicationTest, AnActionIsAnsweredOnceItHasRunWithItsOutcome)
{
    struct Seen
    {
        QString action;
        QVariantList parameters;
    };
    QList<Seen> seen;
    DBusApplication::Handlers handlers;
    handlers.activateAction
        = [&](QString action, QVariantList parameters, QVariantMap) -> QCoro::Task<std::optional<QString>> {
        seen.append({ action, parameters });
        // The answer waits for work that takes a few turns of the loop.
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        if (parameters.value(0).toString() == u"gone")
            co_return QStringLiteral("no such pairing");
        co_return std::nullopt;
    };
    DBusApplication app(Name, connection(QStringLiteral("owner")), handlers);
    ASSERT_EQ(app.claim(), DBusApplication::Claim::Owned);

    const QDBusMessage done = call(QStringLiteral("ActivateAction"),
        { QStringLiteral("open-shield"), QVariant::fromValue(QVariantList { QStringLiteral("s-1") }), QVariantMap() });
    EXPECT_EQ(done.type(), QDBusMessage::ReplyMessage) << qPrintable(done.errorMessage());
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].action, "open-shield");
    ASSERT_EQ(seen[0].parameters.size(), 1);
    EXPECT_EQ(seen[0].parameters[0].toString(), "s-1");

    const QDBusMessage refused = call(QStringLiteral("ActivateAction"),
        { QStringLiteral("open-shield"), QVariant::fromValue(QVariantList { QStringLiteral("gone") }), QVariantMap() });
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), "org.freedesktop.DBus.Error.Failed");
    EXPECT_EQ(refused.errorMessage(), "no such pairing");
}

TEST_F(DBusApplicationTest, ACallToTheRunningOwnerTellsAFreeNameFromASilentOwner)
{
    // Nobody holds the name: the call says so instead of starting a program through the bus.
    DBusApplication::Answer free = DBusApplication::callRunning(QDBusConnection::sessionBus(), Name,
        QStringLiteral("Activate"), { QVariantMap() }, std::chrono::milliseconds(2000));
    EXPECT_FALSE(free.delivered);
    EXPECT_TRUE(free.errorName == u"org.freedesktop.DBus.Error.NameHasNoOwner"
        || free.errorName == u"org.freedesktop.DBus.Error.ServiceUnknown")
        << qPrintable(free.errorName);

    // A holder that cannot answer (here: this very thread, blocked in the call) runs out the limit.
    DBusApplication holder(Name, connection(QStringLiteral("holder")), DBusApplication::Handlers {});
    ASSERT_EQ(holder.claim(), DBusApplication::Claim::Owned);
    DBusApplication::Answer silent = DBusApplication::callRunning(QDBusConnection::sessionBus(), Name,
        QStringLiteral("Activate"), { QVariantMap() }, std::chrono::milliseconds(200));
    EXPECT_FALSE(silent.delivered);
    EXPECT_EQ(silent.errorName.toStdString(), "org.freedesktop.DBus.Error.NoReply");
}

TEST(DBusApplicationToken, OnlyASaneActivationTokenIsTaken)
{
    const QString key = QStringLiteral("activation-token");
    struct Case
    {
        const char *what;
        QVariant value;
        bool taken;
    };
    const Case cases[] = {
        { "a desktop's token", QStringLiteral("gnome-shell/Ostrelin/2741-5-host_TIME8093402"), true },
        { "the longest", QString(DBusApplication::LongestActivationToken, QLatin1Char('a')), true },
        { "one too long", QString(DBusApplication::LongestActivationToken + 1, QLatin1Char('a')), false },
        { "8 MiB", QString(8 * 1024 * 1024, QLatin1Char('a')), false },
        { "empty", QString(), false },
        { "a space", QStringLiteral("tok 7"), false },
        { "a line end", QStringLiteral("tok\nPATH=/tmp"), false },
        { "a NUL", QString(QStringLiteral("tok") + QChar(0) + QStringLiteral("7")), false },
        { "beyond ASCII", QStringLiteral("tok-é"), false },
        { "not a text", QVariant(42), false },
        { "absent", QVariant(), false },
    };
    for (const Case &c : cases) {
        QVariantMap data;
        if (c.value.isValid())
            data.insert(key, c.value);
        const std::optional<QString> token = DBusApplication::activationToken(data);
        EXPECT_EQ(token.has_value(), c.taken) << c.what;
        if (token)
            EXPECT_EQ(*token, c.value.toString()) << c.what;
    }
}
