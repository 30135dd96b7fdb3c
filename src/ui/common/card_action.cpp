#include "ui/common/card_action.h"

#include "platform/dev_log.h"
#include "platform/errors.h"
#include "platform/ui_host.h"

namespace ostrelin {

QString failureText(const std::exception_ptr &error, const QString &fallback)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.message;
    } catch (...) {
        return fallback;
    }
}

QCoro::Task<void> runCardAction(
    UiHost &host, QPointer<QObject> card, QCoro::Task<void> action, QString success, Refresh refresh)
{
    UiHost *ui = &host;
    const Refresh reload = std::move(refresh);
    try {
        co_await std::move(action);
        if (card)
            ui->snack(success);
    } catch (...) {
        devlog::failure(QStringLiteral("card action: "), std::current_exception());
        if (card)
            ui->snack(failureText(std::current_exception(), QStringLiteral("Le bouclier ne répond pas.")));
    }
    if (reload)
        co_await reload();
}

} // namespace ostrelin
