#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

namespace ostrelin::testing {

/// A private bus that stands in for the system bus, and on it (when started) polkit's authority as
/// python3-dbusmock's polkitd template has it.
class PolkitStandIn
{
public:
    /// With `activates`, the bus can start polkit by running that command, as a system bus whose
    /// polkit is installed but not running.
    explicit PolkitStandIn(const QString &activates = QString());
    ~PolkitStandIn();
    PolkitStandIn(const PolkitStandIn &) = delete;
    PolkitStandIn &operator=(const PolkitStandIn &) = delete;

    [[nodiscard]] bool busUp() const { return !m_address.isEmpty(); }
    /// The bus's address, for DBUS_SYSTEM_BUS_ADDRESS.
    [[nodiscard]] QString address() const { return m_address; }
    [[nodiscard]] QDBusConnection connection() const { return QDBusConnection::connectToBus(m_address, m_name); }

    /// Starts the polkitd template, which by default authorises no action.
    bool start();
    /// Calls one of the template's controls (SetAllowed, SimulateHangActions, ReleaseHangingCalls…).
    bool control(const QString &method, const QVariantList &arguments = {}) const;
    /// The same, without waiting for the answer (while a question to polkit is running).
    void controlLater(const QString &method) const;
    /// Replaces CheckAuthorization by `code` (Python, setting `ret` or raising).
    bool answerWith(const QString &code) const;

private:
    static QDBusMessage message(const QString &method);

    static inline int s_count = 0;
    QTemporaryDir m_services;
    QProcess m_bus;
    QProcess m_mock;
    QString m_address;
    QString m_name;
};

} // namespace ostrelin::testing
