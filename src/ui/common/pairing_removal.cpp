#include "ui/common/pairing_removal.h"

#include "link/enrol.h"
#include "platform/dev_log.h"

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
QCoro::Task<void> tellServer(HttpClientFactory clients, Shield pairing)
{
    try {
        auto leaving = leave(std::move(clients), pairing);
        co_await std::move(leaving);
    } catch (...) {
        devlog::failure(
            QStringLiteral("removal not told to ") + pairing.label() + QStringLiteral(": "), std::current_exception());
    }
}

} // namespace

QCoro::Task<bool> confirmAndRemovePairing(UiHost &host, Shield pairing, Pairings &pairings)
{
    const bool yes = co_await host.confirm(removalQuestion(pairing));
    if (!yes)
        co_return false;
    tellServer(pairings.clients(), pairing);
    auto removing = pairings.remove(pairing.id);
    co_await std::move(removing);
    co_return true;
}

} // namespace ostrelin
