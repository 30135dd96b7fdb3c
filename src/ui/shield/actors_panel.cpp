#include "ui/shield/actors_panel.h"

#include "common/countries.h"
#include "common/lang.h"
#include "platform/dev_log.h"
#include "platform/errors.h"
#include "platform/scheduler.h"
#include "ui/common/card_action.h"
#include "ui/common/time_texts.h"
#include "ui/shield/shield_screen.h"

#include <QColor>
#include <QVariantMap>

#include <cmath>

namespace ostrelin {

namespace {

constexpr QRgb Red = 0xFFE5484D;

/// Every record must carry its `actor` as a text; the log and the error name the first that does not.
template <typename Record> void checkActors(const QList<Record> &records, const char *what)
{
    for (qsizetype i = 0; i < records.size(); ++i) {
        const auto *actor = records[i].json().if_contains("actor");
        if (!actor || !actor->is_string()) {
            const QString text = QStringLiteral("%1 record %2 has no actor").arg(QLatin1String(what)).arg(i);
            devlog::write(QStringLiteral("attackers not shown: ") + text);
            throw FormatError(text);
        }
    }
}

QCoro::Task<ActorsPanel::Data> loadActors(std::shared_ptr<ShieldApi> api)
{
    QList<Actor> actors = co_await api->actors();
    QList<Ban> bans = co_await api->bans();
    checkActors(actors, "actor");
    checkActors(bans, "ban");
    co_return ActorsPanel::Data { std::move(actors), std::move(bans) };
}

QString flagOrDot(const QString &country)
{
    return country.isEmpty() ? QStringLiteral("·") : flag(country);
}

} // namespace

ActorsPanel::ActorsPanel(QObject *parent)
    : QObject(parent)
{ }

ActorsPanel::~ActorsPanel() = default;

void ActorsPanel::setScreen(QObject *screen)
{
    auto *page = qobject_cast<ShieldScreen *>(screen);
    if (!page || m_screen)
        return;
    m_screen = page;
    attach(page->sharedApi(), page->host(), page->failureHandler());
}

void ActorsPanel::attach(std::shared_ptr<ShieldApi> api, UiHost &host, Poll::OnFail onFail)
{
    if (m_api)
        return;
    m_api = std::move(api);
    m_host = &host;
    m_poll = std::make_unique<PollOf<Data>>([api = m_api] { return loadActors(api); }, std::move(onFail));
    connect(m_poll.get(), &Poll::changed, this, &ActorsPanel::dataChanged);
    Q_EMIT screenChanged();
    Q_EMIT dataChanged();
}

const ActorsPanel::Data *ActorsPanel::data() const
{
    return m_poll && m_poll->result() ? &*m_poll->result() : nullptr;
}

QString ActorsPanel::actorsTitle() const
{
    const Data *d = data();
    return QStringLiteral("Suspects en ce moment · ") + QString::number(d ? d->first.size() : 0);
}

QString ActorsPanel::actorsEmpty() const
{
    return QStringLiteral("Rien de suspect pour l’instant.");
}

QVariantList ActorsPanel::actorRows() const
{
    const Data *d = data();
    if (!d)
        return {};
    QVariantList rows;
    for (const Actor &a : d->first) {
        const QString country = a.country();
        const bool banned = !a.bannedFor().isEmpty();
        QString subtitle = country.isEmpty() ? QString() : countryName(country) + QStringLiteral(" · ");
        subtitle += lang::fmt(a.requests()) + QStringLiteral(" req · ") + lang::agoFr(a.lastSeen());
        rows.append(QVariantMap {
            { QStringLiteral("actor"), a.actor() },
            { QStringLiteral("flag"), flagOrDot(country) },
            { QStringLiteral("subtitle"), subtitle },
            { QStringLiteral("badge"), banned ? QStringLiteral("BANNI") : Qel::levelFr(a.level()).toUpper() },
            { QStringLiteral("badgeColor"), QColor::fromRgba(banned ? Red : Qel::level(a.level())) },
            { QStringLiteral("score"), QString::number(std::llround(a.score())) },
            { QStringLiteral("banned"), banned },
        });
    }
    return rows;
}

QString ActorsPanel::bansTitle() const
{
    const Data *d = data();
    return QStringLiteral("Bannissements actifs · ") + QString::number(d ? d->second.size() : 0);
}

QString ActorsPanel::bansEmpty() const
{
    return QStringLiteral("Aucun bannissement actif.");
}

QString ActorsPanel::untilText(const QDateTime &until, const QDateTime &now)
{
    // The system's own short forms keep its 12- or 24-hour choice; a ban that ends another day says which.
    return QStringLiteral("jusqu’à\n") + systemDayTime(until, now);
}

QVariantList ActorsPanel::banRows() const
{
    const Data *d = data();
    if (!d)
        return {};
    QVariantList rows;
    for (const Ban &b : d->second) {
        const auto until = b.until();
        rows.append(QVariantMap {
            { QStringLiteral("actor"), b.actor() },
            { QStringLiteral("flag"), flagOrDot(b.country()) },
            { QStringLiteral("subtitle"), (b.manual() ? QStringLiteral("manuel · ") : QString()) + b.reason() },
            { QStringLiteral("until"), until ? untilText(*until, Scheduler::instance().now()) : QString() },
        });
    }
    return rows;
}

void ActorsPanel::openActions(const QString &actor, bool banned)
{
    if (m_api)
        act(actor, banned);
}

QCoro::Task<void> ActorsPanel::act(QString actor, bool banned)
{
    QPointer<ActorsPanel> self(this);
    UiHost *host = m_host;
    const auto api = m_api;
    ChoiceRequest sheet;
    sheet.title = actor;
    sheet.sheet = true;
    if (banned) {
        sheet.options = { QStringLiteral("Débannir") };
        sheet.icons = { QStringLiteral("lock-open") };
        sheet.red = { false };
    } else {
        sheet.options = { QStringLiteral("Bannir 1 heure"), QStringLiteral("Bannir 24 heures") };
        sheet.icons = { QStringLiteral("block"), QStringLiteral("block") };
        sheet.red = { true, true };
    }
    const std::optional<int> choice = co_await host->choose(std::move(sheet));
    if (!choice || !self)
        co_return;
    try {
        if (banned) {
            co_await api->unban(actor);
        } else {
            // Chosen apart from the call: GCC 12 destroys a ?: result inside a co_await expression twice.
            const QString duration = *choice == 0 ? QStringLiteral("1h") : QStringLiteral("24h");
            co_await api->ban(actor, duration);
        }
    } catch (...) {
        // A refused or lost request must not look like one that worked.
        devlog::failure(QStringLiteral("ban not changed: "), std::current_exception());
        if (self)
            host->snack(failureText(std::current_exception(), QStringLiteral("Le bouclier ne répond pas.")));
        co_return;
    }
    if (self && self->m_poll)
        self->m_poll->refresh();
}

} // namespace ostrelin
