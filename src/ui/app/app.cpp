#include "ui/app/app.h"

#include "platform/app_identity.h"
#include "platform/app_lifecycle.h"

#include "alerts/alert_cap.h"
#include "alerts/analytics.h"
#include "alerts/push.h"
#include "common/lang.h"
#include "link/links.h"
#include "link/pairings.h"
#include "platform/dbus_notifications.h"
#include "platform/desktop_portal.h"
#include "platform/dev_log.h"
#include "platform/http_client.h"
#include "platform/keychain_store.h"
#include "platform/local_notifications.h"
#include "platform/network_http_client.h"
#include "platform/secure_store.h"
#include "shield/demo.h"
#include "shield/storage.h"
#include "ui/app/app_root.h"
#include "ui/app/debug_probe.h"
#include "ui/common/banner.h"
#include "ui/common/qml_ui_host.h"
#include "ui/common/start_at_login.h"
#include "ui/home/alert_ledger_screen.h"
#include "ui/home/home.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include <utility>

namespace ostrelin {

namespace {

/// Opens the alert history over the span of a digest's target; false for any other id.
bool openHistorySpan(const QString &id, Pairings &pairings, const HomeScreen::Pages &pages)
{
    const auto span = AlertCap::spanOf(id);
    if (!span)
        return false;
    auto screen = std::make_unique<AlertLedgerScreen>(pairings, pages, QmlUiHost::instance());
    screen->setSpan(span->first, span->second);
    // Nothing waits for the page.
    auto pushing = QmlUiHost::instance().push(Page(QStringLiteral("AlertLedgerScreen"), std::move(screen)));
    return true;
}

/// A banner for an alert that belongs to no shield, whose open action is `open`.
bool bannerOfNoShield(const notifications::Payload &payload, std::function<void()> open)
{
    QmlUiHost &host = QmlUiHost::instance();
    if (!host.mounted())
        return false;
    try {
        const notifications::Described text = notifications::describe(payload);
        showInAppBanner(host, text.title, text.body, Qel::Orange, std::move(open), Qel::Red);
    } catch (const std::exception &e) {
        devlog::write(QStringLiteral("alert not shown in the window: ") + QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

bool showAlertInApp(
    const Shield &shield, const notifications::Payload &payload, const HomeScreen::Pages &pages, Pairings &pairings)
{
    // The digest of quiet hours belongs to no shield either: it leads to the history of those hours.
    if (AlertCap::spanOf(shield.id)) {
        return bannerOfNoShield(
            payload, [id = shield.id, &pairings, pages] { openHistorySpan(id, pairings, pages); });
    }
    // The summary across every pairing belongs to no shield: it leads back to the home screen.
    if (shield.id == AlertCap::HomeTarget)
        return bannerOfNoShield(payload, [] { QmlUiHost::instance().showFirstPage(); });
    if (!inAppAlert(shield, payload, pages, pairings, QmlUiHost::instance()))
        return false;
    // Banners vanish after a few seconds; the log keeps what the window told the user.
    try {
        const notifications::Described text = notifications::describe(payload);
        devlog::write(QStringLiteral("alert shown in the window for ") + shield.id + QStringLiteral(": ") + text.title
            + QStringLiteral(" | ") + text.body);
    } catch (const std::exception &) { }
    return true;
}

} // namespace

struct App::Parts
{
    /// The system services this object installed, uninstalled when it goes.
    KeychainStore keychain;
    bool keychainInstalled = false;
    std::unique_ptr<DBusNotifications> notifications;
    StartAtLogin startAtLogin { Autostart::forThisUser(),
        [](const QString &text) { QmlUiHost::instance().snack(text); } };
    Analytics analytics; // never started on the desktop: nothing is recorded
    /// What start builds, in the order it needs them; the last goes first.
    std::unique_ptr<Pairings> pairings;
    std::unique_ptr<Links> links;
    std::unique_ptr<Push> push;
    HomeScreen::Pages pages;
    /// Makes the window of a start in the background; none once it exists.
    std::function<void()> makeWindow;

    void ensureWindow()
    {
        if (makeWindow)
            std::exchange(makeWindow, {})();
    }

    void installSecureStore()
    {
        if (keychainInstalled)
            return;
        SecureStore::setInstance(&keychain);
        keychainInstalled = true;
    }

    void openShieldScreen(const QString &shieldId)
    {
        ensureWindow();
        if (shieldId == AlertCap::HomeTarget) {
            QmlUiHost::instance().showFirstPage();
            return;
        }
        if (openHistorySpan(shieldId, *pairings, pages))
            return;
        // Logs its own failures; nothing waits for the page.
        auto opening = openStoredShield(*pairings, pages, shieldId, QmlUiHost::instance());
    }

    // The start-up steps, each finishing before the next: the consent, the root with the home
    // screen, then push handling (which may open a shield on a later turn of the loop).
    QCoro::Task<void> runStartUp()
    {
        const QPointer<Push> routing = push.get();
        try {
            co_await analytics.load();
            HomeScreen::Deps deps;
            deps.host = &QmlUiHost::instance();
            deps.pages = pages;
            deps.links = links.get();
            deps.pushToken = [routing] { return routing ? routing->pushToken().value_or(QString()) : QString(); };
            deps.analytics = &analytics;
            deps.startAtLogin = &startAtLogin;
            QmlUiHost::instance().setFirstPage(
                Page(QStringLiteral("HomeScreen"), std::make_unique<HomeScreen>(*pairings, std::move(deps))));
            if (!routing)
                co_return;
            Push::AlertHandler onAlert = [this](const Shield &shield, const notifications::Payload &payload) {
                return showAlertInApp(shield, payload, pages, *pairings);
            };
            Push::OpenHandler onOpen = [this](const QString &shieldId) { openShieldScreen(shieldId); };
            auto starting = routing->init(*links, std::move(onAlert), std::move(onOpen));
            co_await std::move(starting);
        } catch (...) {
            devlog::failure(QStringLiteral("start-up: "), std::current_exception());
        }
    }

    ~Parts()
    {
        push.reset();
        links.reset();
        pairings.reset();
        if (notifications)
            LocalNotifications::setInstance(nullptr);
        if (keychainInstalled)
            SecureStore::setInstance(nullptr);
    }
};

App::App()
    : m(std::make_unique<Parts>())
{ }

App::~App() = default;

QString App::applicationId()
{
    return ostrelin::applicationId();
}

QString App::version()
{
    return QStringLiteral(OSTRELIN_VERSION);
}

void App::preload()
{
    m->installSecureStore();
    // The home screen lists the pairings; start-up reads the consent before showing it.
    SecureKeyValue::readAhead({ QString(storage::shieldsKey), Analytics::Entry });
    NetworkHttpClient::prepareTls();
}

QUrl App::prepare(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    return QUrl(QStringLiteral("qrc:/qt/qml/Ostrelin/ui/app/Main.qml"));
}

Pairings &App::start(const LaunchOptions &launch)
{
    Q_ASSERT(!m->pairings);
    // The window says whether the program is in front, in the background or minimised.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (qobject_cast<QQuickWindow *>(window)) {
            AppLifecycle::instance().watchWindow(window);
            break;
        }
    }
    m->installSecureStore();
    m->notifications = std::make_unique<DBusNotifications>(QDBusConnection::sessionBus(), nullptr,
        DBusNotifications::NotifyDeadlineMs, launch.portalKnowsApplication ? desktop_portal::Service : QString());
    LocalNotifications::setInstance(m->notifications.get());
    if (launch.openShieldId)
        LocalNotifications::instance().setLaunchPayload(launch.openShieldId);
    DebugProbe::installIfAsked();
    // One list for the whole process, read once; its re-read finds what the command line or another
    // start changed.
    m->pairings = std::make_unique<Pairings>(ShieldStore(), httpClients());
    m->pairings->start();
    // One link per pairing: the screens and the desktop watchers share it, one connection each.
    m->links = std::make_unique<Links>(*m->pairings);
    m->push = std::make_unique<Push>(*m->pairings);
    const QPointer<Push> routing = m->push.get();
    m->pages = HomeScreen::windowPages([routing] { return routing && routing->macPushActive(); }, m->links.get());
    // The watchers' clients go while the event loop and its network objects still exist.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [routing] {
        if (routing)
            routing->reset();
    });
    // Runs on the event loop from here on; it logs its own failures.
    m->runStartUp();
    return *m->pairings;
}

void App::makeWindowWith(std::function<void()> make)
{
    m->makeWindow = std::move(make);
}

void App::watchWindow(QQuickWindow &window)
{
    m->makeWindow = {};
    AppLifecycle::instance().watchWindow(&window);
    DebugProbe::watchWindow(window);
}

StartAtLogin &App::startAtLogin()
{
    return m->startAtLogin;
}

QCoro::Task<bool> App::openShield(QString shieldId)
{
    // A notification's click brings the summary across pairings back here too.
    if (shieldId == AlertCap::HomeTarget) {
        QmlUiHost::instance().showFirstPage();
        co_return true;
    }
    if (!m->pairings)
        co_return false;
    m->ensureWindow();
    if (openHistorySpan(shieldId, *m->pairings, m->pages))
        co_return true;
    auto opening = openStoredShield(*m->pairings, m->pages, std::move(shieldId), QmlUiHost::instance());
    co_return co_await std::move(opening);
}

HttpClientFactory App::httpClients()
{
    // A pairing whose URL is the demo sentinel never reaches the network.
    return [](const QString &baseUrl) -> std::unique_ptr<HttpClient> {
        if (isDemoUrl(baseUrl))
            return std::make_unique<DemoClient>();
        return std::make_unique<NetworkHttpClient>();
    };
}

} // namespace ostrelin
