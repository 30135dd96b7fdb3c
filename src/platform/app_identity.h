#pragma once

#include <QString>

namespace ostrelin {

/// The application id: the secure store's location, the notifications' desktop entry, the
/// program's name on the session bus.
[[nodiscard]] inline QString applicationId()
{
    return QStringLiteral("eu.quellmarch.ostrelin");
}

/// The application action that opens one pairing's screen, its one parameter the pairing's id:
/// what a notification's click and a second start with --open ask of the running program.
[[nodiscard]] inline QString openShieldAction()
{
    return QStringLiteral("open-shield");
}

} // namespace ostrelin
