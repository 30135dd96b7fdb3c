#pragma once

#include "ui/common/card_action.h" // failureText

#include <QCoroTask>
#include <QString>

#include <exception>

namespace ostrelin {

/// Runs a flow of a cloud screen that nobody waits for. The flow tells the user what they must
/// hear; whatever it still throws goes to the developer log after `prefix`.
void detachFlow(QCoro::Task<void> task, QString prefix);

} // namespace ostrelin
