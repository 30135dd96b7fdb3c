#include "ui/app/app_root.h"

#include "common/app_events.h"
#include "common/lang.h"
#include "ui/common/banner.h"
#include "ui/cloud/cloud_screen.h"
#include "ui/shield/shield_screen.h"

#include "platform/dev_log.h"

#include <QPointer>

namespace ostrelin {

namespace {

QString textOf(const notifications::Payload &payload, std::string_view key)
{
    const auto *v = payload.if_contains(key);
    return v && v->is_string() ? json::toQString(v->get_string()) : QString();
}

} // namespace

void openShield(const Shield &shield, const HomeScreen::Pages &pages, Pairings &pairings, int tab,
    std::optional<QString> app, UiHost &host)
{
    if (!host.mounted() || (shield.cloud() ? !pages.cloud : !pages.shield))
        return;
    auto task = [](UiHost &host, Page page) -> QCoro::Task<void> { co_await host.push(std::move(page)); };
    if (shield.cloud()) {
        task(host, pages.cloud(shield, pairings, std::move(app), host));
        return;
    }
    devlog::write(QStringLiteral("shield screen opened for ") + shield.id + QStringLiteral(" on tab ")
                  + QString::number(tab));
    task(host, pages.shield(shield, pairings, tab, host));
}

bool inAppAlert(const Shield &shield, const notifications::Payload &payload, const HomeScreen::Pages &pages,
    Pairings &pairings, UiHost &host)
{
    if (!host.mounted())
        return false;
    const QString t = textOf(payload, "t");
    if (AppEvents::instance().isLive(shield.id) && (t == u"incident" || t == u"quota"))
        return true;
    notifications::Described text;
    try {
        text = notifications::describe(payload);
    } catch (const std::exception &e) {
        devlog::write(QStringLiteral("alert not shown in the window: ") + QString::fromUtf8(e.what()));
        return false;
    }
    const auto *detailValue = payload.if_contains("detail");
    const std::optional<QString> detail = detailValue && detailValue->is_string()
        ? std::optional<QString>(json::toQString(detailValue->get_string()))
        : std::nullopt;
    const QRgb level = textOf(payload, "level") == u"observed" ? Qel::Grey : Qel::Orange;
    const QRgb source = shield.cloud() ? Qel::Blue : Qel::Red;
    const std::optional<QString> app = shield.kind == u"cloud" && detail && !detail->isEmpty() ? detail : std::nullopt;
    showInAppBanner(
        host, text.title, text.body, level,
        [shield, pages, list = QPointer<Pairings>(&pairings), app, &host] {
            if (list)
                openShield(shield, pages, *list, AttackersTab, app, host);
        },
        source);
    return true;
}

QCoro::Task<bool> openStoredShield(Pairings &pairings, HomeScreen::Pages pages, QString shieldId, UiHost &host)
{
    QPointer<Pairings> list(&pairings);
    try {
        auto reading = pairings.all();
        const QList<Shield> stored = co_await std::move(reading);
        for (const Shield &shield : stored) {
            if (shield.id == shieldId) {
                if (list)
                    openShield(shield, pages, *list, AttackersTab, std::nullopt, host);
                co_return true;
            }
        }
    } catch (...) {
        devlog::failure(QStringLiteral("shield not opened: "), std::current_exception());
    }
    co_return false;
}

} // namespace ostrelin
