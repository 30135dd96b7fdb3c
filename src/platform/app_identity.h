#pragma once

#include <QString>

namespace ostrelin {

/// The application id: the secure store's location, the notifications' desktop entry, the
/// program's name on the session bus.
[[nodiscard]] inline QString applicationId()
{
    return QStringLiteral("eu.quellmarch.ostrelin");
}

} // namespace ostrelin
