#pragma once

#include "platform/app_identity.h"
#include "platform/dbus_application.h"
#include "platform/desktop_portal.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

#include <chrono>
#include <functional>
#include <optional>

namespace ostrelin::runner {

/// The action of a notification, and of a second start with --open: open one pairing's screen.
/// Its one parameter is the pairing's id.
inline const QString OpenShieldAction = openShieldAction();

/// Why `id` cannot be the id of a pairing given to --open (empty, blank, control characters, far
/// too long), or none when it can.
[[nodiscard]] std::optional<QString> invalidShieldId(const QString &id);

/// The running program's answers to org.freedesktop.Application: Activate shows the window in
/// front, ActivateAction "open-shield" opens that pairing's screen in it. The name is claimed before
/// the window exists, and a desktop that starts the program to activate it sends its call as soon
/// as the name is taken: what comes before the window waits for it and takes effect once it is set.
class Activation : public QObject
{
    Q_OBJECT
public:
    /// Opens the screen of a stored pairing; false when none has that id.
    using OpenShield = std::function<QCoro::Task<bool>(QString shieldId)>;

    explicit Activation(OpenShield openShield, QObject *parent = nullptr);

    /// The window to bring to the front, once it shows the library's root (it does not exist yet
    /// when the name is claimed). Carries out, in order, what was asked before.
    void setWindow(QWindow *window);
    /// For a start in the background, which makes its window only when the user opens it: the
    /// first request that needs the window makes it with `make` (none when that failed) and sets
    /// it as setWindow() does; a request that came before goes ahead now.
    void makeWindowWith(std::function<QWindow *()> make);
    [[nodiscard]] DBusApplication::Handlers handlers();

    /// Shows the window in front, taking the focus with the desktop's activation token if a sane
    /// one came; before the window is set, once it is.
    void present(const QVariantMap &platformData);
    /// None when done, else why not (the caller prints it).
    [[nodiscard]] QCoro::Task<std::optional<QString>> activateAction(
        QString action, QVariantList parameters, QVariantMap platformData);

Q_SIGNALS:
    void presented();
    /// The window has been set: requests that waited for it go on.
    void windowSet();

private:
    /// The window, made now when it is to be made on request; none before it is set.
    QWindow *window();

    OpenShield m_openShield;
    QPointer<QWindow> m_window;
    std::function<QWindow *()> m_makeWindow;
    /// A request came before the window.
    bool m_asked = false;
    /// The platform data of the last Activate or Open that came before the window.
    std::optional<QVariantMap> m_pendingPresent;
};

/// What a start whose program already runs does: hand its request over, say the outcome, end.
struct Handover
{
    enum class Outcome {
        Done, ///< the running program took it: exit 0
        Refused, ///< it answered with a reason (an unknown id): exit 1
        Silent, ///< it holds the name but does not answer: exit 1
        Gone, ///< nobody holds the name any more: claim it again
    };
    Outcome outcome = Outcome::Done;
    /// What to tell the user on the terminal ("" when nothing).
    QString message;
    [[nodiscard]] int exitCode() const { return outcome == Outcome::Done ? 0 : 1; }
};

/// How long a start waits for the running program.
inline constexpr std::chrono::milliseconds HandoverLimit = std::chrono::seconds(15);

/// Asks the running owner of `service` to open `openShieldId`, or to show its window; a start in the
/// background asks nothing (the program already watches). Blocks for at most `limit`.
[[nodiscard]] Handover handOver(QDBusConnection bus, const QString &service, const std::optional<QString> &openShieldId,
    bool background, std::chrono::milliseconds limit = HandoverLimit);

/// Makes this process the program's one instance, or hands its request to the one that runs. None
/// when this process goes on as the instance (also when there is no session bus to ask: it then
/// runs alone, unguarded); otherwise the exit status of this start, its message already printed.
[[nodiscard]] std::optional<int> becomeTheInstance(
    DBusApplication &service, const std::optional<QString> &openShieldId, bool background);

/// How long a start waits for the desktop portal to take the program's id.
inline constexpr std::chrono::milliseconds PortalRegistrationLimit = std::chrono::seconds(3);

/// Tells the desktop portal on `bus` (under `portalService`) that this process is the program, so
/// that it can hand the clicks on its notifications back to it. True when the portal took it; a
/// portal that cannot (none, or one from before its host registry) leaves the program to the
/// notification server, and a refusal is logged.
[[nodiscard]] bool introduceToPortal(QDBusConnection bus, const QString &portalService = desktop_portal::Service,
    std::chrono::milliseconds limit = PortalRegistrationLimit);

} // namespace ostrelin::runner
