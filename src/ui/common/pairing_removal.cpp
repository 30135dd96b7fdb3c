#include "ui/common/pairing_removal.h"

#include "cloud/cloud_api.h"
#include "platform/dev_log.h"
#include "shield/api.h"

#include <memory>

namespace ostrelin {

ConfirmRequest removalQuestion(const Shield &pairing)
{
    ConfirmRequest request;
    if (pairing.cloud()) {
        request.title = QStringLiteral("Retirer cet espace ?");
        request.text = QStringLiteral("Cet ordinateur perd l’accès et ne reçoit plus d’alertes. Il faudra un nouveau "
                                      "code pour l’ajouter à nouveau.");
    } else {
        request.title = QStringLiteral("Retirer ce bouclier ?");
        request.text = QStringLiteral("Il faudra scanner un nouveau code pour l’ajouter à nouveau.");
    }
    request.confirmLabel = QStringLiteral("Retirer");
    request.cancelLabel = QStringLiteral("Annuler");
    request.destructive = true;
    return request;
}

namespace {

/// Tells the server this computer leaves, on a client of its own that nobody waits for: a failure,
/// now or later, only goes to the log.
QCoro::Task<void> tellServer(Shield pairing)
{
    try {
        if (pairing.cloud()) {
            auto api = std::make_shared<CloudApi>(pairing.url, pairing.key);
            const auto answer = co_await api->unpair();
            static_cast<void>(answer);
            api->close();
        } else {
            auto api = std::make_shared<ShieldApi>(pairing.url, pairing.key);
            co_await api->unpair();
            api->close();
        }
    } catch (...) {
        devlog::failure(
            QStringLiteral("removal not told to ") + pairing.label() + QStringLiteral(": "), std::current_exception());
    }
}

} // namespace

QCoro::Task<bool> confirmAndRemovePairing(UiHost &host, Shield pairing, ShieldStore store)
{
    const bool yes = co_await host.confirm(removalQuestion(pairing));
    if (!yes)
        co_return false;
    tellServer(pairing);
    co_await store.remove(pairing.id);
    co_return true;
}

} // namespace ostrelin
