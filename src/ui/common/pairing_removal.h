#pragma once

#include "link/pairings.h"
#include "platform/ui_host.h"
#include "shield/shield.h"

#include <QCoroTask>

namespace ostrelin {

/// The question asked before this computer forgets a pairing: the shield's or the Skerra account's.
[[nodiscard]] ConfirmRequest removalQuestion(const Shield &pairing);

/// Asks `removalQuestion` through `host`; on yes tells the shield or the account that this computer
/// leaves (DELETE /api/me) without waiting for it, so that an unreachable server can still be
/// forgotten and its failure means nothing, and removes the pairing from `pairings`, which outlives
/// the call. True when it was removed; a store that fails raises its error.
[[nodiscard]] QCoro::Task<bool> confirmAndRemovePairing(UiHost &host, Shield pairing, Pairings &pairings);

} // namespace ostrelin
