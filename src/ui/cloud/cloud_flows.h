#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>

namespace ostrelin {

/// Runs a flow of a cloud screen that nobody waits for. The flow tells the user what they must
/// hear; whatever it still throws goes to the developer log after `prefix`.
void detachFlow(QCoro::Task<void> task, QString prefix);

/// The text shown for a failure: an ApiException's message, or `fallback` for any other error.
[[nodiscard]] QString failureText(const std::exception_ptr &error, const QString &fallback);

} // namespace ostrelin
