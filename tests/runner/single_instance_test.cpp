// The running program's answers to activation, and what a second start does with each outcome.
#include "coro_helpers.h"
#include "single_instance.h"

#include <gtest/gtest.h>

#include <QWindow>

using namespace ostrelin;
using namespace ostrelin::runner;
using namespace ostrelin::testing;

namespace {

struct IdCase
{
    const char *name;
    QString id;
    bool valid;
};

class ShieldIdTest : public ::testing::TestWithParam<IdCase>
{
};

/// A stored pairing "s-1" and nothing else.
struct Fixture
{
    Fixture()
        : activation([this](QString id) -> QCoro::Task<bool> {
            asked << id;
            co_return id == u"s-1";
        })
    {
        activation.setWindow(&window);
    }
    QWindow window;
    QStringList asked;
    Activation activation;
};

} // namespace

TEST_P(ShieldIdTest, OnlyPrintableIdsOfAReasonableLengthAreOpened)
{
    const IdCase &c = GetParam();
    EXPECT_EQ(!invalidShieldId(c.id).has_value(), c.valid);
}

INSTANTIATE_TEST_SUITE_P(Ids, ShieldIdTest,
    ::testing::Values(IdCase { "plain", QStringLiteral("s-1"), true },
        IdCase { "demo", QStringLiteral("https://demo.quellmarch.invalid#demo"), true },
        IdCase { "accents", QStringLiteral("boutique-é"), true }, IdCase { "empty", QString(), false },
        IdCase { "blank", QStringLiteral("  \t"), false }, IdCase { "newline", QStringLiteral("s-1\nrm"), false },
        IdCase { "escape", QStringLiteral("s-1\x1b[2J"), false }, IdCase { "bidi", QStringLiteral("s-1\u202e"), false },
        IdCase { "longest", QString(512, QLatin1Char('a')), true },
        IdCase { "too long", QString(513, QLatin1Char('a')), false }),
    [](const auto &info) {
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), ' ', '_');
        return n;
    });

TEST(Activation, ActivateShowsTheWindowInFront)
{
    Fixture f;
    EXPECT_FALSE(f.window.isVisible());
    f.activation.handlers().activate({});
    EXPECT_TRUE(f.window.isVisible());
}

TEST(Activation, OpenShieldShowsTheWindowAndOpensTheStoredPairing)
{
    Fixture f;
    EXPECT_EQ(run(f.activation.activateAction(OpenShieldAction, { QStringLiteral("s-1") }, {})), std::nullopt);
    EXPECT_EQ(f.asked, QStringList { QStringLiteral("s-1") });
    EXPECT_TRUE(f.window.isVisible());
}

TEST(Activation, BadRequestsAreAnsweredWithTheReasonAndOpenNothing)
{
    Fixture f;
    struct Case
    {
        QString action;
        QVariantList parameters;
        QString reasonStart;
    };
    const QList<Case> cases = {
        { OpenShieldAction, { QStringLiteral("gone") }, QStringLiteral("Aucun bouclier ni compte appairé") },
        { QStringLiteral("quit-all"), { QStringLiteral("s-1") }, QStringLiteral("action inconnue") },
        { OpenShieldAction, {}, QStringLiteral("open-shield attend un seul paramètre") },
        { OpenShieldAction, { 42 }, QStringLiteral("open-shield attend un seul paramètre") },
        { OpenShieldAction, { QStringLiteral("s-1"), QStringLiteral("s-2") }, QStringLiteral("open-shield attend") },
        { OpenShieldAction, { QStringLiteral("s-1\n") }, QStringLiteral("--open : cet identifiant contient") },
    };
    for (const Case &c : cases) {
        const std::optional<QString> reason = run(f.activation.activateAction(c.action, c.parameters, {}));
        ASSERT_TRUE(reason.has_value()) << qPrintable(c.action);
        EXPECT_TRUE(reason->startsWith(c.reasonStart)) << qPrintable(*reason);
    }
    // Only the well-formed request reached the store.
    EXPECT_EQ(f.asked, QStringList { QStringLiteral("gone") });
}

TEST(Activation, TheDesktopsActivationTokenIsHandedToTheWindow)
{
    Fixture f;
    qunsetenv("XDG_ACTIVATION_TOKEN");
    f.activation.present({ { QStringLiteral("activation-token"), QStringLiteral("tok-7") } });
    // On Wayland Qt takes it from here when the window asks for the focus (and clears it); the
    // offscreen platform leaves it.
    EXPECT_EQ(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), "tok-7");
    // A token no desktop makes stays out of the environment; the window still comes.
    f.window.hide();
    f.activation.present({ { QStringLiteral("activation-token"), QString(8 * 1024 * 1024, QLatin1Char('x')) } });
    EXPECT_EQ(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), "tok-7");
    EXPECT_TRUE(f.window.isVisible());
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

TEST(Activation, WhatComesBeforeTheWindowTakesEffectOnceItIsSet)
{
    // The desktop started the program to activate it: its calls arrive while the window is made.
    QStringList asked;
    Activation activation([&](QString id) -> QCoro::Task<bool> {
        asked << id;
        co_return id == u"s-1";
    });
    int presented = 0;
    QObject::connect(&activation, &Activation::presented, [&] { ++presented; });
    const DBusApplication::Handlers h = activation.handlers();
    h.activate({});
    h.open({ QStringLiteral("file:///tmp/x") }, {});
    auto opening = watch(h.activateAction(OpenShieldAction, { QStringLiteral("s-1") }, {}));
    // A bad request needs no window to be answered.
    auto unknown = watch(h.activateAction(QStringLiteral("quit-all"), {}, {}));
    ASSERT_TRUE(unknown.done());
    EXPECT_TRUE(unknown.get().has_value());
    EXPECT_FALSE(opening.done());
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(presented, 0);

    QWindow window;
    activation.setWindow(&window);
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(spinUntil([&] { return opening.done(); }));
    EXPECT_EQ(opening.get(), std::nullopt);
    EXPECT_EQ(asked, QStringList { QStringLiteral("s-1") });
    // Once for the activations that waited, once for the pairing opened.
    EXPECT_EQ(presented, 2);
}

// Started in the background, the program makes its window only for the first request that needs it:
// one that came while it was still starting goes ahead as soon as it can make it.
TEST(Activation, AWindowMadeOnRequestIsMadeOnceForTheFirstRequest)
{
    for (const bool askedBefore : { false, true }) {
        SCOPED_TRACE(askedBefore ? "asked while starting" : "asked once started");
        QStringList asked;
        Activation activation([&](QString id) -> QCoro::Task<bool> {
            asked << id;
            co_return id == u"s-1";
        });
        const DBusApplication::Handlers h = activation.handlers();
        const auto open = [&] { return watch(h.activateAction(OpenShieldAction, { QStringLiteral("s-1") }, {})); };
        Watched<std::optional<QString>> opening;
        if (askedBefore)
            opening = open();
        QWindow window;
        int made = 0;
        activation.makeWindowWith([&]() -> QWindow * {
            ++made;
            return &window;
        });
        EXPECT_EQ(made, askedBefore ? 1 : 0);
        if (!askedBefore)
            opening = open();
        EXPECT_EQ(made, 1);
        ASSERT_TRUE(spinUntil([&] { return opening.done(); }));
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(opening.get(), std::nullopt);
        EXPECT_EQ(asked, QStringList { QStringLiteral("s-1") });
        window.hide();
        h.activate({});
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(made, 1);
    }
}

TEST(Handover, ABackgroundStartAsksNothingOfTheRunningProgram)
{
    // No bus is even reached: a start at login finds the program already watching.
    const Handover h = handOver(QDBusConnection(QStringLiteral("never-connected")),
        QStringLiteral("eu.quellmarch.ostrelin.HandoverTest"), std::nullopt, true);
    EXPECT_EQ(h.outcome, Handover::Outcome::Done);
    EXPECT_EQ(h.exitCode(), 0);
}

TEST(Handover, ANameWithoutOwnerIsClaimedAgainAndASilentOwnerIsReported)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus: run the tests through scripts/with-test-session";
    const QString name
        = QStringLiteral("eu.quellmarch.ostrelin.HandoverTest.p%1").arg(QCoreApplication::applicationPid());
    EXPECT_EQ(
        handOver(QDBusConnection::sessionBus(), name, QStringLiteral("s-1"), false).outcome, Handover::Outcome::Gone);

    // This thread holds the name and is itself blocked in the call: the holder never answers.
    QDBusConnection holderBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("holder"));
    {
        DBusApplication holder(name, holderBus, {});
        ASSERT_EQ(holder.claim(), DBusApplication::Claim::Owned);
        const Handover h = handOver(
            QDBusConnection::sessionBus(), name, QStringLiteral("s-1"), false, std::chrono::milliseconds(200));
        EXPECT_EQ(h.outcome, Handover::Outcome::Silent);
        EXPECT_EQ(h.exitCode(), 1);
        EXPECT_TRUE(h.message.startsWith(QStringLiteral("Ostrelin est déjà lancé mais ne répond pas")))
            << qPrintable(h.message);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("holder"));
}
