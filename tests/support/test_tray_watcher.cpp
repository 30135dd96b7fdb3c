#include "test_tray_watcher.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace ostrelin::testing {

namespace {
const QString Service = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString Path = QStringLiteral("/StatusNotifierWatcher");
} // namespace

TestTrayWatcher::TestTrayWatcher()
    : m_bus(QDBusConnection::sessionBus())
{
    if (!m_bus.isConnected())
        return;
    m_registered = m_bus.registerObject(Path, this,
                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                           | QDBusConnection::ExportAllProperties)
        && m_bus.registerService(Service);
}

TestTrayWatcher::~TestTrayWatcher()
{
    if (m_registered) {
        m_bus.unregisterService(Service);
        m_bus.unregisterObject(Path);
    }
}

void TestTrayWatcher::RegisterStatusNotifierItem(const QString &service)
{
    // An item may give its bus name or its object path; with a path, the caller is the item.
    QString item = service;
    if (item.startsWith(QLatin1Char('/')))
        item = QString();
    m_items << item;
    Q_EMIT StatusNotifierItemRegistered(item);
}

void TestTrayWatcher::RegisterStatusNotifierHost(const QString &) { }

} // namespace ostrelin::testing
