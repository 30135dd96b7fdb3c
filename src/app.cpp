#include "app.h"

#include "demo.h"
#include "platform/dbus_notifications.h"
#include "platform/dev_log.h"
#include "platform/http_client.h"
#include "platform/keychain_store.h"
#include "platform/local_notifications.h"
#include "platform/network_http_client.h"
#include "platform/secure_store.h"
#include "push.h"
#include "storage.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QQmlEngine>

namespace ostrelin {

namespace {

// The one store of the foreground process; every screen and service is handed this one.
ShieldStore &processStore()
{
    static ShieldStore store;
    return store;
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

void installServices(const LaunchOptions &launch)
{
    if (!installed<SecureStore>()) {
        static KeychainStore keychain;
        SecureStore::setInstance(&keychain);
    }
    if (!installed<LocalNotifications>()) {
        static DBusNotifications notifications;
        LocalNotifications::setInstance(&notifications);
    }
    if (launch.openShieldId)
        LocalNotifications::instance().setLaunchPayload(launch.openShieldId);
}

bool showAlertInApp(const Shield &shield, const notifications::Payload &payload)
{
    Q_UNUSED(shield);
    Q_UNUSED(payload);
    // No in-app banner area yet: a system notification tells the user instead.
    return false;
}

QCoro::Task<void> openStoredShield(QString shieldId)
{
    try {
        const QList<Shield> stored = co_await processStore().all();
        for (const Shield &shield : stored) {
            if (shield.id == shieldId) {
                // Hook for the shield screen, which opens on the attackers tab of this shield.
                devlog::write(QStringLiteral("open requested for shield ") + shield.id);
                co_return;
            }
        }
        // Unpaired since the notification was shown: nothing to open.
    } catch (...) {
        devlog::failure(QStringLiteral("shield not opened: "), std::current_exception());
    }
}

void openShieldScreen(const QString &shieldId)
{
    openStoredShield(shieldId);
}

QCoro::Task<void> startPush(ShieldStore store)
{
    try {
        co_await Push::init(store, &showAlertInApp, &openShieldScreen);
    } catch (...) {
        devlog::failure(QStringLiteral("start-up: "), std::current_exception());
    }
}

} // namespace

QString App::applicationId()
{
    return QStringLiteral("eu.quellmarch.ostrelin");
}

QString App::version()
{
    return QStringLiteral(OSTRELIN_VERSION);
}

QUrl App::prepare(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    return QUrl(QStringLiteral("qrc:/qt/qml/Ostrelin/ui/qml/Main.qml"));
}

void App::start(QQmlEngine &engine, const LaunchOptions &launch)
{
    Q_UNUSED(engine);
    installHttpClients();
    installServices(launch);
    // The watchers' clients go while the event loop and its network objects still exist.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { Push::reset(); });
    // Runs on the event loop from here on; it logs its own failures.
    startPush(processStore());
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
