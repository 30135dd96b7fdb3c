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

    /// False only when the system plainly has no owner authentication, so that an action may go on
    /// without it; true when it has one, even if that one may fail when asked. Throws when the
    /// system cannot tell: that is no proof of absence.
    [[nodiscard]] virtual QCoro::Task<bool> supported() = 0;
    /// Asks the owner, showing `reason`. Throws when the question itself fails.
    [[nodiscard]] virtual QCoro::Task<DeviceAuth> authenticate(QString reason) = 0;

    /// The instance the running program uses: polkit on the system bus unless a test installed another.
    static DeviceOwner &instance();
    static void setInstance(DeviceOwner *owner);
};

/// polkit's CheckAuthorization for this program's own action, which asks for the user's own
/// password (auth_self) through the session's authentication agent.
///
/// polkit is absent only when its name on the system bus is neither owned nor activatable. Once it
/// is there, the owner's answer decides: polkit failing, not answering, having no agent to ask or
/// not knowing the action are failures, never a reason to go on without the owner.
class PolkitDeviceOwner final : public DeviceOwner
{
public:
    static constexpr const char *ActionId = "eu.quellmarch.ostrelin.confirm-operation";
    /// How long the owner may take to answer the agent's prompt: a person's time.
    static constexpr int PromptLimitMs = 15 * 60 * 1000;
    /// How long the bus itself may take to say whether polkit is there.
    static constexpr int BusLimitMs = 10 * 1000;

    explicit PolkitDeviceOwner(QDBusConnection bus = QDBusConnection::systemBus(), int promptLimitMs = PromptLimitMs);

    [[nodiscard]] QCoro::Task<bool> supported() override;
    [[nodiscard]] QCoro::Task<DeviceAuth> authenticate(QString reason) override;

private:
    QDBusConnection m_bus;
    int m_promptLimitMs;
};

} // namespace ostrelin
