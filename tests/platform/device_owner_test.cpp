// Device-owner confirmation through polkit's CheckAuthorization, against a polkit stand-in
// (python3-dbusmock) on a private bus of its own: authorised, refused, cancelled, no agent, an
// action polkit does not know, no polkit at all, and a failure while asking.
#include "platform/device_owner.h"

#include "coro_helpers.h"
#include "platform/errors.h"
#include "ui/controls/approvals_card.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

const QString Reason = QStringLiteral("Confirmer la validation de 1\u202F235");

/// A private bus, and on it (when started) a stand-in for polkit's authority.
class PolkitStandIn
{
public:
    PolkitStandIn()
    {
        m_bus.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        if (!m_bus.waitForStarted(5000))
            return;
        spinUntil([&] { return m_bus.canReadLine(); }, 5000);
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        m_name = QStringLiteral("polkit-test-%1").arg(++s_count);
    }
    ~PolkitStandIn()
    {
        QDBusConnection::disconnectFromBus(m_name);
        for (QProcess *p : { &m_mock, &m_bus }) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000))
                    p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    [[nodiscard]] bool busUp() const { return !m_address.isEmpty(); }
    [[nodiscard]] QDBusConnection connection() const { return QDBusConnection::connectToBus(m_address, m_name); }

    /// Starts the authority; its CheckAuthorization runs `interactive` (Python, setting `ret`) for
    /// our action asked with user interaction, and answers "a challenge" to a question without.
    bool start(const QString &interactive, bool knowsAction = true)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_mock.setProcessEnvironment(env);
        // The system's Python, which has the Debian package's dbusmock (another one may come first on PATH).
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                 : QStringLiteral("python3");
        m_mock.start(python,
            { QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("org.freedesktop.PolicyKit1"),
                QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                QStringLiteral("org.freedesktop.PolicyKit1.Authority") });
        if (!m_mock.waitForStarted(5000))
            return false;
        QDBusConnection bus = connection();
        if (!spinUntil(
                [&] { return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.PolicyKit1")); },
                10000))
            return false;
        const QString code
            = QStringLiteral(R"(
subject, action, details, flags, cancellation = args
if %1 or action != 'eu.quellmarch.ostrelin.confirm-operation':
    raise dbus.exceptions.DBusException('Action %s is not registered' % action, name='org.freedesktop.PolicyKit1.Error.Failed')
if subject[0] != 'system-bus-name' or not str(subject[1]['name']).startswith(':'):
    raise dbus.exceptions.DBusException('bad subject', name='org.freedesktop.DBus.Error.InvalidArgs')
if flags == 0:
    ret = (False, True, {})
else:
    if flags != 1 or details.get('reason') != '%2':
        raise dbus.exceptions.DBusException('bad question', name='org.freedesktop.DBus.Error.InvalidArgs')
%3
)")
                  .arg(knowsAction ? QStringLiteral("False") : QStringLiteral("True"), Reason, interactive);
        QDBusMessage add = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.PolicyKit1"),
            QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), QStringLiteral("org.freedesktop.DBus.Mock"),
            QStringLiteral("AddMethod"));
        add << QStringLiteral("org.freedesktop.PolicyKit1.Authority") << QStringLiteral("CheckAuthorization")
            << QStringLiteral("(sa{sv})sa{ss}us") << QStringLiteral("(bba{ss})") << code;
        const QDBusMessage answer = bus.call(add, QDBus::Block, 10000);
        return answer.type() == QDBusMessage::ReplyMessage;
    }

private:
    static inline int s_count = 0;
    QProcess m_bus;
    QProcess m_mock;
    QString m_address;
    QString m_name;
};

struct Outcome
{
    const char *name;
    const char *code;
    bool knowsAction;
    bool supported;
    std::optional<DeviceAuth> auth;
    bool proceeds;
};

class DeviceOwnerTest : public ::testing::TestWithParam<Outcome>
{
protected:
    void TearDown() override { DeviceOwner::setInstance(nullptr); }
};

TEST_P(DeviceOwnerTest, PolkitsAnswerDecides)
{
    const Outcome o = GetParam();
    PolkitStandIn polkit;
    ASSERT_TRUE(polkit.busUp());
    if (o.code) {
        ASSERT_TRUE(polkit.start(QString::fromLatin1(o.code), o.knowsAction));
    }
    PolkitDeviceOwner owner(polkit.connection());
    EXPECT_EQ(run(owner.supported()), o.supported);
    if (o.supported && o.auth) {
        EXPECT_EQ(run(owner.authenticate(Reason)), *o.auth);
    } else if (o.supported) {
        EXPECT_THROW(run(owner.authenticate(Reason)), Error);
    }
    DeviceOwner::setInstance(&owner);
    EXPECT_EQ(run(confirmWithDevice(Reason)), o.proceeds);
}

INSTANTIATE_TEST_SUITE_P(Polkit, DeviceOwnerTest,
    ::testing::Values(Outcome { "authorised", "    ret = (True, False, {})", true, true, DeviceAuth::Authorised, true },
        Outcome { "refused", "    ret = (False, False, {})", true, true, DeviceAuth::Refused, false },
        Outcome { "cancelled", "    ret = (False, False, {'polkit.dismissed': 'true'})", true, true,
            DeviceAuth::Cancelled, false },
        // Still a challenge after asking with interaction: no agent was there to ask the owner.
        Outcome { "no_agent", "    ret = (False, True, {})", true, true, DeviceAuth::NoAgent, true },
        Outcome { "error_while_asking",
            "    raise dbus.exceptions.DBusException('agent crashed', name='org.freedesktop.DBus.Error.Failed')", true,
            true, std::nullopt, false },
        Outcome { "action_not_installed", "    ret = (True, False, {})", false, false, std::nullopt, true },
        Outcome { "no_polkit", nullptr, true, false, std::nullopt, true }),
    [](const ::testing::TestParamInfo<Outcome> &info) { return std::string(info.param.name); });

TEST(DeviceOwner, NoBusAtAllIsNotSupported)
{
    PolkitDeviceOwner owner(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("polkit-nobus")));
    EXPECT_FALSE(run(owner.supported()));
    EXPECT_THROW(run(owner.authenticate(Reason)), Error);
    QDBusConnection::disconnectFromBus(QStringLiteral("polkit-nobus"));
}

} // namespace
