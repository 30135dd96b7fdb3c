#pragma once

#include "platform/http_client.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickWindow;

namespace ostrelin {

class Pairings;
class StartAtLogin;

/// What the executable learnt from its command line.
struct LaunchOptions
{
    /// A notification clicked after the program ended starts it with --open <shield id>.
    std::optional<QString> openShieldId;
    /// Started in the background (at login, say): the window stays hidden until the user opens a
    /// notification, and alerts arrive as system notifications.
    bool startHidden = false;
    /// The desktop portal knows this process as the application and the process answers its
    /// activations: notifications then go through the portal, whose clicks start the program again
    /// after it ended.
    bool portalKnowsApplication = false;
};

/// The library's entry point for the window process. The executable makes one, after its
/// application object and before its window, and calls preload, then start once the window and
/// its engine exist (in the background, where the window is made on request, before it). It owns
/// what start builds: the list of pairings, the push routing, the consent and the start-at-login
/// choice, and the system services it installs.
class App
{
public:
    App();
    ~App();
    App(const App &) = delete;
    App &operator=(const App &) = delete;

    /// Name and id the platform services use (secure store location, notifications, D-Bus).
    static QString applicationId();
    static QString version();
    /// Prepares `engine` (import paths, fonts) and returns the URL of the root view.
    static QUrl prepare(QQmlEngine &engine);
    /// The program's clients: the in-process demo client for the demo sentinel, the network otherwise.
    [[nodiscard]] static HttpClientFactory httpClients();

    /// Starts, before the window exists, what the first screen will wait for, so that it runs
    /// while the window and its views are built: the secure store's reads of the pairings and of
    /// the analytics consent, and the loading of TLS and the trusted certificates on a worker
    /// thread. Installs the keyring as the secure store.
    void preload();
    /// Runs the start-up steps once the root is shown, or at once in the background. Builds the
    /// process's list of pairings, hands it to the home screen, the watchers and the routing of
    /// alerts, and gives it back for the executable's own readers (the tray). Once only.
    Pairings &start(const LaunchOptions &launch);
    /// For a start in the background, which makes its window (its QML engine and the root) only
    /// when the user opens it: `make` makes it, the first time a clicked notification opens a
    /// screen. Call after start.
    void makeWindowWith(std::function<void()> make);
    /// The window made after start shows the library's root: it says from now on whether the
    /// program is in front.
    void watchWindow(QQuickWindow &window);
    /// Opens the screen of the stored pairing `shieldId` in the window (a notification's action, a
    /// second start's --open). False when no stored pairing has that id, or before start.
    [[nodiscard]] QCoro::Task<bool> openShield(QString shieldId);
    /// The process's one start-at-login choice (the tray and the home screen's menu show it).
    [[nodiscard]] StartAtLogin &startAtLogin();

private:
    struct Parts;
    std::unique_ptr<Parts> m;
};

} // namespace ostrelin
