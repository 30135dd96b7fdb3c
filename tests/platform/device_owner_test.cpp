// Device-owner confirmation through polkit's CheckAuthorization, against python3-dbusmock's polkitd
// template on a private bus of its own: polkit absent (the one case where the dialog alone decides),
// authorised, not authorised, cancelled, no agent, an action polkit does not know, an error reply,
// a polkit that never answers and one that answers at a person's pace.
#include "platform/device_owner.h"

#include "coro_helpers.h"
#include "platform/errors.h"
#include "polkit_stand_in.h"
#include "ui/shield_features/approvals_card.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QTimer>

#include <functional>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

const QString Reason = QStringLiteral("Confirmer la validation de 1\u202F235");
const QString Action = QString::fromLatin1(PolkitDeviceOwner::ActionId);

QString raising(const char *error, const char *text)
{
    return QStringLiteral("raise dbus.exceptions.DBusException('%1', name='%2')")
        .arg(QString::fromLatin1(text), QString::fromLatin1(error));
}

struct Outcome
{
    const char *name;
    /// Null: no polkit on the bus at all.
    std::function<bool(PolkitStandIn &)> setUp;
    bool supported;
    /// None: asking fails.
    std::optional<DeviceAuth> auth;
    bool proceeds;
};

/// How long these tests let the owner take: the real limit is a person's, far too long for a test.
constexpr int TestPromptLimitMs = 3000;

class DeviceOwnerTest : public ::testing::TestWithParam<Outcome>
{
protected:
    void TearDown() override { DeviceOwner::setInstance(nullptr); }
};

TEST_P(DeviceOwnerTest, OnlyAnAbsentPolkitOrTheOwnersYesLetsTheApprovalGo)
{
    const Outcome &o = GetParam();
    PolkitStandIn polkit;
    ASSERT_TRUE(polkit.busUp());
    if (o.setUp) {
        ASSERT_TRUE(polkit.start());
        ASSERT_TRUE(o.setUp(polkit));
    }
    PolkitDeviceOwner owner(polkit.connection(), TestPromptLimitMs);
    EXPECT_EQ(run(owner.supported()), o.supported);
    if (o.supported) {
        if (o.auth)
            EXPECT_EQ(run(owner.authenticate(Reason)), *o.auth);
        else
            EXPECT_THROW(run(owner.authenticate(Reason)), Error);
        // Whatever was left hanging is answered, so that it cannot answer the next question.
        polkit.control(QStringLiteral("ReleaseHangingCalls"));
    }
    DeviceOwner::setInstance(&owner);
    EXPECT_EQ(run(confirmWithDevice(Reason)), o.proceeds);
}

INSTANTIATE_TEST_SUITE_P(Polkit, DeviceOwnerTest,
    ::testing::Values(Outcome { "absent", nullptr, false, std::nullopt, true },
        Outcome { "authorised",
            [](PolkitStandIn &p) { return p.control(QStringLiteral("SetAllowed"), { QStringList { Action } }); }, true,
            DeviceAuth::Authorised, true },
        Outcome { "not_authorised", [](PolkitStandIn &) { return true; }, true, DeviceAuth::Refused, false },
        Outcome { "cancelled",
            [](PolkitStandIn &p) {
                return p.answerWith(QStringLiteral("ret = (False, False, {'polkit.dismissed': 'true'})"));
            },
            true, DeviceAuth::Cancelled, false },
        // Still a challenge after asking with interaction: no agent was there to ask the owner.
        Outcome { "no_agent", [](PolkitStandIn &p) { return p.answerWith(QStringLiteral("ret = (False, True, {})")); },
            true, DeviceAuth::NoAgent, false },
        // What polkit answers for an action whose policy file is not installed.
        Outcome { "unknown_action",
            [](PolkitStandIn &p) {
                return p.answerWith(raising("org.freedesktop.PolicyKit1.Error.Failed", "Action is not registered"));
            },
            true, std::nullopt, false },
        Outcome { "error_reply",
            [](PolkitStandIn &p) {
                return p.answerWith(raising("org.freedesktop.DBus.Error.Failed", "agent crashed"));
            },
            true, std::nullopt, false },
        Outcome { "never_answers",
            [](PolkitStandIn &p) {
                return p.control(QStringLiteral("SimulateHangActions"), { QStringList { Action } });
            },
            true, std::nullopt, false }),
    [](const ::testing::TestParamInfo<Outcome> &info) { return std::string(info.param.name); });

// The owner may take their time: an answer that comes well after a bus round trip still counts.
TEST(DeviceOwner, AnAnswerThatTakesAWhileIsAwaited)
{
    PolkitStandIn polkit;
    ASSERT_TRUE(polkit.busUp());
    ASSERT_TRUE(polkit.start());
    ASSERT_TRUE(polkit.control(QStringLiteral("SetAllowed"), { QStringList { Action } }));
    ASSERT_TRUE(polkit.control(QStringLiteral("SimulateHangActions"), { QStringList { Action } }));
    PolkitDeviceOwner owner(polkit.connection(), TestPromptLimitMs);
    DeviceOwner::setInstance(&owner);
    QTimer::singleShot(1500, [&] { polkit.controlLater(QStringLiteral("ReleaseHangingCalls")); });
    EXPECT_TRUE(run(confirmWithDevice(Reason)));
    DeviceOwner::setInstance(nullptr);
}

// The question itself: this program's action, asked for the caller's own bus name, with user
// interaction allowed and the reason shown.
TEST(DeviceOwner, AsksForItsActionWithTheReasonAndInteraction)
{
    PolkitStandIn polkit;
    ASSERT_TRUE(polkit.busUp());
    ASSERT_TRUE(polkit.start());
    ASSERT_TRUE(polkit.answerWith(QStringLiteral(R"(
subject, action, details, flags, cancellation = args
ok = (action == '%1' and subject[0] == 'system-bus-name' and str(subject[1]['name']).startswith(':')
      and flags == 1 and details.get('reason') == '%2' and details.get('polkit.message') == '%2')
ret = (ok, False, {})
)")
                                      .arg(Action, Reason)));
    PolkitDeviceOwner owner(polkit.connection(), TestPromptLimitMs);
    EXPECT_EQ(run(owner.authenticate(Reason)), DeviceAuth::Authorised);
}

// Installed but not running counts as there: the bus starts it for the question. One that cannot
// start is a failure, not an absence.
TEST(DeviceOwner, AnActivatablePolkitIsThereAndOneThatCannotStartRefuses)
{
    PolkitStandIn polkit(QStringLiteral("/bin/false"));
    ASSERT_TRUE(polkit.busUp());
    PolkitDeviceOwner owner(polkit.connection(), TestPromptLimitMs);
    EXPECT_TRUE(run(owner.supported()));
    EXPECT_THROW(run(owner.authenticate(Reason)), Error);
    DeviceOwner::setInstance(&owner);
    EXPECT_FALSE(run(confirmWithDevice(Reason)));
    DeviceOwner::setInstance(nullptr);
}

TEST(DeviceOwner, NoBusAtAllRefuses)
{
    PolkitDeviceOwner owner(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("polkit-nobus")));
    EXPECT_THROW(run(owner.supported()), Error);
    EXPECT_THROW(run(owner.authenticate(Reason)), Error);
    DeviceOwner::setInstance(&owner);
    EXPECT_FALSE(run(confirmWithDevice(Reason)));
    DeviceOwner::setInstance(nullptr);
    QDBusConnection::disconnectFromBus(QStringLiteral("polkit-nobus"));
}

} // namespace
