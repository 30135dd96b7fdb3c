#include "polkit_stand_in.h"

#include "coro_helpers.h"
#include "private_bus_config.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcessEnvironment>

namespace ostrelin::testing {

PolkitStandIn::PolkitStandIn(const QString &activates)
{
    QStringList arguments { QStringLiteral("--nofork"), QStringLiteral("--print-address=1") };
    if (activates.isEmpty()) {
        arguments.prepend(QStringLiteral("--session"));
    } else {
        QFile service(m_services.filePath(QStringLiteral("org.freedesktop.PolicyKit1.service")));
        QFile config(m_services.filePath(QStringLiteral("bus.conf")));
        if (!service.open(QIODevice::WriteOnly) || !config.open(QIODevice::WriteOnly))
            return;
        service.write("[D-BUS Service]\nName=org.freedesktop.PolicyKit1\nExec=" + activates.toUtf8() + "\n");
        config.write(privateBusConfig(QStringLiteral("unix:tmpdir=/tmp"), m_services.path()));
        arguments.prepend(QStringLiteral("--config-file=") + config.fileName());
    }
    m_bus.start(QStringLiteral("dbus-daemon"), arguments);
    if (!m_bus.waitForStarted(5000))
        return;
    spinUntil([&] { return m_bus.canReadLine(); }, 5000);
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    m_name = QStringLiteral("polkit-test-%1").arg(++s_count);
}

PolkitStandIn::~PolkitStandIn()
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

bool PolkitStandIn::start()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The template serves the system bus: this private bus stands in for it.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
    m_mock.setProcessEnvironment(env);
    // The system's Python, which has the Debian package's dbusmock (another one may come first on PATH).
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                             : QStringLiteral("python3");
    m_mock.start(python,
        { QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"), QStringLiteral("polkitd") });
    if (!m_mock.waitForStarted(5000))
        return false;
    QDBusConnection bus = connection();
    return spinUntil(
        [&] { return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.PolicyKit1")); }, 10000);
}

bool PolkitStandIn::control(const QString &method, const QVariantList &arguments) const
{
    QDBusMessage call = message(method);
    call.setArguments(arguments);
    return connection().call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
}

void PolkitStandIn::controlLater(const QString &method) const
{
    connection().asyncCall(message(method));
}

bool PolkitStandIn::answerWith(const QString &code) const
{
    return control(QStringLiteral("AddMethod"),
        { QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("CheckAuthorization"),
            QStringLiteral("(sa{sv})sa{ss}us"), QStringLiteral("(bba{ss})"), code });
}

QDBusMessage PolkitStandIn::message(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.PolicyKit1"),
        QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), QStringLiteral("org.freedesktop.DBus.Mock"), method);
}

} // namespace ostrelin::testing
