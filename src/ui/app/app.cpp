#include "ui/app/app.h"

#include "platform/app_identity.h"
#include "platform/app_lifecycle.h"

#include "alerts/alert_cap.h"
#include "alerts/analytics.h"
#include "alerts/push.h"
#include "common/lang.h"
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

namespace ostrelin {

namespace {

// The list of pairings that App::start builds; the application object owns it. App has no instance,
// so the handlers of notifications and a second start's --open find it here.
QPointer<Pairings> &processPairings()
{
    static QPointer<Pairings> pairings;
    return pairings;
}

// The facades answer a stand-in until a service is installed. Asking them with the installed service
// taken away tells the stand-in from a service a test or an earlier start has put there.
template <typename Facade> bool installed()
{
    Facade *current = &Facade::instance();
    Facade::setInstance(nullptr);
    Facade *standIn = &Facade::instance();
    Facade::setInstance(current == standIn ? nullptr : current);
    return current != standIn;
}

void installSecureStore()
{
    if (!installed<SecureStore>()) {
        static KeychainStore keychain;
        SecureStore::setInstance(&keychain);
    }
}

void installServices(const LaunchOptions &launch)
{
    installSecureStore();
    if (!installed<LocalNotifications>()) {
        static DBusNotifications notifications(QDBusConnection::sessionBus(), nullptr,
            DBusNotifications::NotifyDeadlineMs, launch.portalKnowsApplication ? desktop_portal::Service : QString());
        LocalNotifications::setInstance(&notifications);
    }
    if (launch.openShieldId)
        LocalNotifications::instance().setLaunchPayload(launch.openShieldId);
}

/// Opens the alert history over the span of a digest's target; false for any other id.
bool openHistorySpan(const QString &id)
{
    const auto span = AlertCap::spanOf(id);
    if (!span || !processPairings())
        return false;
    auto screen
        = std::make_unique<AlertLedgerScreen>(*processPairings(), HomeScreen::windowPages(), QmlUiHost::instance());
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

bool showAlertInApp(const Shield &shield, const notifications::Payload &payload)
{
    // The digest of quiet hours belongs to no shield either: it leads to the history of those hours.
    if (AlertCap::spanOf(shield.id))
        return bannerOfNoShield(payload, [id = shield.id] { openHistorySpan(id); });
    // The summary across every pairing belongs to no shield: it leads back to the home screen.
    if (shield.id == AlertCap::HomeTarget)
        return bannerOfNoShield(payload, [] { QmlUiHost::instance().showFirstPage(); });
    if (!inAppAlert(shield, payload, ShieldStore(), QmlUiHost::instance()))
        return false;
    // Banners vanish after a few seconds; the log keeps what the window told the user.
    try {
        const notifications::Described text = notifications::describe(payload);
        devlog::write(QStringLiteral("alert shown in the window for ") + shield.id + QStringLiteral(": ") + text.title
            + QStringLiteral(" | ") + text.body);
    } catch (const std::exception &) { }
    return true;
}

void openShieldScreen(const QString &shieldId)
{
    if (shieldId == AlertCap::HomeTarget) {
        QmlUiHost::instance().showFirstPage();
        return;
    }
    if (openHistorySpan(shieldId))
        return;
    if (!processPairings())
        return;
    // Logs its own failures; nothing waits for the page.
    auto opening = openStoredShield(*processPairings(), shieldId, QmlUiHost::instance());
}

StartAtLogin &processStartAtLogin()
{
    static StartAtLogin choice(
        Autostart::forThisUser(), [](const QString &text) { QmlUiHost::instance().snack(text); });
    return choice;
}

Analytics &processAnalytics()
{
    static Analytics analytics; // never started on the desktop: nothing is recorded
    return analytics;
}

// The start-up steps, each finishing before the next: the consent, the root with the home
// screen, then push handling (which may open a shield on a later turn of the loop).
QCoro::Task<void> runStartUp(Pairings &pairings)
{
    try {
        co_await processAnalytics().load();
        HomeScreen::Deps deps;
        deps.host = &QmlUiHost::instance();
        deps.pages = HomeScreen::windowPages();
        deps.pushToken = [] { return Push::pushToken().value_or(QString()); };
        deps.analytics = &processAnalytics();
        deps.startAtLogin = &processStartAtLogin();
        QmlUiHost::instance().setFirstPage(
            Page(QStringLiteral("HomeScreen"), std::make_unique<HomeScreen>(pairings, std::move(deps))));
        co_await Push::init(pairings, &showAlertInApp, &openShieldScreen);
    } catch (...) {
        devlog::failure(QStringLiteral("start-up: "), std::current_exception());
    }
}

} // namespace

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
    installSecureStore();
    // The home screen lists the pairings; start-up reads the consent before showing it.
    SecureKeyValue::readAhead({ QString(storage::shieldsKey), Analytics::Entry });
    NetworkHttpClient::prepareTls();
}

QUrl App::prepare(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    return QUrl(QStringLiteral("qrc:/qt/qml/Ostrelin/ui/app/Main.qml"));
}

Pairings &App::start(QQmlEngine &engine, const LaunchOptions &launch)
{
    Q_UNUSED(engine);
    // The window says whether the program is in front, in the background or minimised.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (qobject_cast<QQuickWindow *>(window)) {
            AppLifecycle::instance().watchWindow(window);
            break;
        }
    }
    installHttpClients();
    installServices(launch);
    DebugProbe::installIfAsked();
    // The watchers' clients go while the event loop and its network objects still exist.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { Push::reset(); });
    // One list for the whole process, read once; its re-read finds what the command line or another
    // start changed.
    auto *pairings = new Pairings(ShieldStore(), QCoreApplication::instance());
    pairings->start();
    processPairings() = pairings;
    // Runs on the event loop from here on; it logs its own failures.
    runStartUp(*pairings);
    return *pairings;
}

StartAtLogin &App::startAtLogin()
{
    return processStartAtLogin();
}

QCoro::Task<bool> App::openShield(QString shieldId)
{
    // A notification's click brings the summary across pairings back here too.
    if (shieldId == AlertCap::HomeTarget) {
        QmlUiHost::instance().showFirstPage();
        co_return true;
    }
    if (openHistorySpan(shieldId))
        co_return true;
    if (!processPairings())
        co_return false;
    co_return co_await openStoredShield(*processPairings(), std::move(shieldId), QmlUiHost::instance());
}

void App::installHttpClients()
{
    // A pairing whose URL is the demo sentinel never reaches the network.
    setHttpClientFactory([](const QString &baseUrl) -> std::unique_ptr<HttpClient> {
        if (isDemoUrl(baseUrl))
            return std::make_unique<DemoClient>();
        return std::make_unique<NetworkHttpClient>();
    });
}

} // namespace ostrelin
