#pragma once

#include "common/notifications.h"
#include "link/pairings.h"
#include "shield/shield.h"
#include "shield/storage.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace ostrelin::notifications {

/// A sealed push opened with the device key of one stored entry.
struct Unsealed
{
    Shield shield;
    Payload payload;
};

/// Opens a sealed push with the device key of each stored entry in turn; the first that opens it into a
/// JSON object wins, and an empty "install" becomes that entry's label. None for an empty text or when
/// no entry opens it (a missing key, a bad envelope or bad JSON only moves on to the next entry).
/// A store that cannot be read fails: the list, or a seed when no other entry opened it.
[[nodiscard]] QCoro::Task<std::optional<Unsealed>> unseal(std::optional<QString> sealed, Pairings &pairings);

/// Opens a sealed push and shows it as a system notification; false when no stored entry opens it.
[[nodiscard]] QCoro::Task<bool> showSealed(std::optional<QString> sealed, Pairings &pairings);

/// Shows a payload as a system notification whose payload is the entry's id. Failures of `describe` and of
/// the notification service reach the caller.
[[nodiscard]] QCoro::Task<void> showMessage(Shield shield, Payload payload);

/// Called with the shield id of a notification the user clicked.
using OpenHandler = std::function<void(const QString &shieldId)>;

/// Sets up the local-notification service once per process. The click handler is the first one given,
/// kept across failed set-ups and installed by the first call that succeeds, whichever call that is;
/// later handlers never replace it. A failed set-up is tried again on the next call.
[[nodiscard]] QCoro::Task<void> _ensureLocal(OpenHandler onOpen);

/// True once `_ensureLocal` has succeeded for the service that LocalNotifications::instance() is now.
[[nodiscard]] bool localReady();
/// Forgets the set-up, as at a new launch (tests).
void resetLocal();

} // namespace ostrelin::notifications
