#pragma once

#include "common/notifications.h"
#include "link/pairings.h"
#include "shield/shield.h"

#include "platform/ui_host.h"
#include "ui/home/home.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace ostrelin {

/// The tab a notification or banner opens: the attackers.
inline constexpr int AttackersTab = 2;

/// Opens the screen of one pairing, made by `pages`, on top of the navigation stack; nothing waits
/// for it to close. A Skerra account opens its cloud screen on `app` (none: no app chosen); a
/// shield opens its shield screen on `tab`. Does nothing while the window has no root.
void openShield(const Shield &shield, const HomeScreen::Pages &pages, Pairings &pairings, int tab,
    std::optional<QString> app, UiHost &host);

/// Shows a payload that arrived while the window is in front as an in-app banner. True when the
/// user has been told inside the window (or needs no telling: the live screen of that account
/// shows incidents and quota notices already); false when there is no banner area.
[[nodiscard]] bool inAppAlert(const Shield &shield, const notifications::Payload &payload,
    const HomeScreen::Pages &pages, Pairings &pairings, UiHost &host);

/// The open callback of a clicked notification: opens the first pairing of `pairings` whose id is
/// `shieldId` on the attackers tab; nothing when it was unpaired since. True when a stored pairing
/// has that id (false too when the store cannot be read: the failure is logged).
[[nodiscard]] QCoro::Task<bool> openStoredShield(
    Pairings &pairings, HomeScreen::Pages pages, QString shieldId, UiHost &host);

} // namespace ostrelin
