#include "alerts/sealed_push.h"

#include "platform/local_notifications.h"
#include "platform/scheduler.h"
#include "shield/seal.h"

namespace ostrelin::notifications {

namespace {
// The service that was set up. A test or start-up that installs another service sets that one up afresh.
LocalNotifications *g_ready = nullptr;

// The click handler start-up gave, kept until a set-up succeeds: the service may come up only later,
// from a call that carries no handler of its own.
OpenHandler &openHandler()
{
    static OpenHandler handler;
    return handler;
}
} // namespace

bool localReady()
{
    return g_ready == &LocalNotifications::instance();
}

void resetLocal()
{
    g_ready = nullptr;
    openHandler() = {};
}

QCoro::Task<std::optional<Unsealed>> unseal(std::optional<QString> sealed, Pairings &pairings)
{
    if (!sealed || sealed->isEmpty())
        co_return std::nullopt;
    const QByteArray envelope = sealed->toUtf8();
    const ShieldStore store = pairings.store();
    auto reading = pairings.all();
    const QList<Shield> entries = co_await std::move(reading);
    std::exception_ptr unreadable;
    for (const Shield &entry : entries) {
        std::optional<DeviceKey> key;
        try {
            key = co_await store.keyFor(entry.id);
        } catch (const std::exception &) {
            // An unreadable seed is one entry's problem while another entry may still open it.
            if (!unreadable)
                unreadable = std::current_exception();
            continue;
        }
        if (!key)
            continue;
        std::optional<json::bj::value> decoded;
        try {
            decoded = json::parse(QByteArrayView(openSealed(*key, envelope).toUtf8()));
        } catch (const std::exception &) {
            continue;
        }
        if (!decoded || !decoded->is_object())
            continue;
        Unsealed result { entry, std::move(decoded->get_object()) };
        const json::bj::value *install = result.payload.if_contains("install");
        if (!install || install->is_null() || (install->is_string() && install->get_string().empty()))
            result.payload["install"] = json::toJson(entry.label());
        co_return result;
    }
    // The list is held in memory: a keyring that cannot be read shows in the seeds it did not give.
    if (unreadable)
        std::rethrow_exception(unreadable);
    co_return std::nullopt;
}

QCoro::Task<bool> showSealed(std::optional<QString> sealed, Pairings &pairings)
{
    std::optional<Unsealed> opened = co_await unseal(std::move(sealed), pairings);
    if (!opened)
        co_return false;
    co_await showMessage(opened->shield, opened->payload);
    co_return true;
}

QCoro::Task<void> showMessage(Shield shield, Payload payload)
{
    const Described text = describe(payload);
    co_await _ensureLocal({});
    const qint64 id = NotificationIds::instance().next(Scheduler::instance().now());
    co_await LocalNotifications::instance().show(id, text.title, text.body, shield.id);
}

QCoro::Task<void> _ensureLocal(OpenHandler onOpen)
{
    if (onOpen && !openHandler())
        openHandler() = std::move(onOpen);
    if (localReady())
        co_return;
    LocalNotifications *service = &LocalNotifications::instance();
    co_await service->initialize();
    if (g_ready == service)
        co_return; // another call finished the set-up while this one waited
    // The freedesktop service asks no permission: the alert, sound and badge request has nothing to ask.
    service->setOpenHandler([](const QString &payload) {
        if (const OpenHandler &open = openHandler(); open && !payload.isEmpty())
            open(payload);
    });
    g_ready = service;
}

} // namespace ostrelin::notifications
