#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

namespace ostrelin::testing {

/// A tray host's watcher of our own, registered as org.kde.StatusNotifierWatcher on the session
/// bus (the private bus of the test session): it says a host runs and records the items that
/// register with it.
class TestTrayWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    TestTrayWatcher();
    ~TestTrayWatcher() override;

    [[nodiscard]] bool registered() const { return m_registered; }
    [[nodiscard]] bool hostRegistered() const { return true; }
    [[nodiscard]] int protocolVersion() const { return 0; }
    [[nodiscard]] QStringList items() const { return m_items; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service);
    void RegisterStatusNotifierHost(const QString &service);

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    QStringList m_items;
};

} // namespace ostrelin::testing
