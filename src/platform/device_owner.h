#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QString>

namespace ostrelin {

/// What one device-owner authentication came to.
enum class DeviceAuth {
    /// The owner proved who they are.
    Authorised,
    /// The owner failed to authenticate, or the system refused.
    Refused,
    /// The owner dismissed the prompt.
    Cancelled,
    /// No authentication agent runs for this session, so nobody can be asked.
    NoAgent,
};

/// Confirmation by the device's owner (their own password) before a sensitive action.
/// Replaceable, so that tests never depend on what the desktop runs.
class DeviceOwner
{
public:
    virtual ~DeviceOwner() = default;

    /// True when the system can authenticate the owner for this program's action. Never throws:
    /// a system that cannot be asked at all does not support it.
    [[nodiscard]] virtual QCoro::Task<bool> supported() = 0;
    /// Asks the owner, showing `reason`. Throws when the question itself fails.
    [[nodiscard]] virtual QCoro::Task<DeviceAuth> authenticate(QString reason) = 0;

    /// The instance the running program uses: polkit on the system bus unless a test installed another.
    static DeviceOwner &instance();
    static void setInstance(DeviceOwner *owner);
};

/// polkit's CheckAuthorization for this program's own action, which asks for the user's own
/// password (auth_self) through the session's authentication agent.
class PolkitDeviceOwner final : public DeviceOwner
{
public:
    static constexpr const char *ActionId = "eu.quellmarch.ostrelin.confirm-operation";
    /// How long the owner may take to answer the agent's prompt.
    static constexpr int PromptLimitMs = 15 * 60 * 1000;
    /// How long polkit may take to answer a question that prompts nobody.
    static constexpr int QueryLimitMs = 10 * 1000;

    explicit PolkitDeviceOwner(QDBusConnection bus = QDBusConnection::systemBus());

    [[nodiscard]] QCoro::Task<bool> supported() override;
    [[nodiscard]] QCoro::Task<DeviceAuth> authenticate(QString reason) override;

private:
    QDBusConnection m_bus;
};

} // namespace ostrelin
