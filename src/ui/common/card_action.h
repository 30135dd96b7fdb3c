#pragma once

#include "ui/common/poll_panel.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>

namespace ostrelin {

class UiHost;

/// The text a failed action shows: the ApiException's message, `fallback` for any other error.
[[nodiscard]] QString failureText(const std::exception_ptr &error, const QString &fallback);

/// Runs one card action and reports it: a snack bar with `success`, or with the shield's error text
/// ("Le bouclier ne répond pas." for an error that is not the shield's), while `card` still exists;
/// then, in both cases, the hosting panel's refresh.
[[nodiscard]] QCoro::Task<void> runCardAction(
    UiHost &host, QPointer<QObject> card, QCoro::Task<void> action, QString success, Refresh refresh);

} // namespace ostrelin
