#include "ui/cloud/cloud_screen.h"

#include "alerts/alerts.h"
#include "cloud/cloud_api.h"
#include "cloud/cloud_texts.h"
#include "cloud/live.h"
#include "common/app_events.h"
#include "common/lang.h"
#include "platform/dev_log.h"
#include "platform/errors.h"
#include "ui/cloud/cloud_app_screen.h"
#include "ui/cloud/cloud_flows.h"
#include "ui/common/banner.h"
#include "ui/common/pairing_removal.h"
#include "ui/common/store_texts.h"

#include <QColor>
#include <QPointer>
#include <QVariantMap>

namespace ostrelin {

namespace {

QVariantMap stat(const QString &label, qint64 value, QRgb colour, const QString &note)
{
    return {
        { QStringLiteral("label"), label },
        { QStringLiteral("value"), lang::fmt(value) },
        { QStringLiteral("color"), colour ? QColor::fromRgba(colour) : QColor() },
        { QStringLiteral("hasColor"), colour != 0 },
        { QStringLiteral("note"), note },
    };
}

} // namespace

Page CloudScreen::page(const Shield &account, Pairings &pairings, std::optional<QString> app, UiHost &host)
{
    Deps deps;
    deps.host = &host;
    return Page(QStringLiteral("CloudScreen"),
        std::make_unique<CloudScreen>(account, pairings, std::move(app), std::move(deps)));
}

CloudScreen::CloudScreen(Shield account, Pairings &pairings, std::optional<QString> app, Deps deps, QObject *parent)
    : QObject(parent)
    , m_account(std::move(account))
    , m_pairings(pairings)
    , m_initialApp(std::move(app))
    , m_deps(std::move(deps))
    , m_api(std::make_shared<CloudApi>(m_account.url, m_account.key, pairings.clients()))
    , m_card([this](const QString &app, const QString &host) { run(_openApp(app, host), "app not opened: "); })
{
    if (!m_deps.appPage) {
        m_deps.appPage = [host = m_deps.host](std::shared_ptr<CloudApi> api, QString id, QString title) {
            return Page(QStringLiteral("CloudAppScreen"),
                std::make_unique<CloudAppScreen>(std::move(api), std::move(id), std::move(title), *host));
        };
    }
    m_lifecycle
        = connect(&AppLifecycle::instance(), &AppLifecycle::changed, this, &CloudScreen::didChangeAppLifecycleState);
    m_refresh = connect(&AppEvents::instance(), &AppEvents::refreshNowChanged, this,
        [this] { run(_load(), "cloud screen not reloaded: "); });
    run(_load(), "cloud screen not loaded: ");
    _poll(PollEvery);
    _startLive();
}

CloudScreen::~CloudScreen()
{
    disconnect(m_lifecycle);
    disconnect(m_refresh);
    if (auto live = std::exchange(m_live, nullptr))
        live->cancel();
    AppEvents::instance().removeLiveShield(m_account.id);
    m_soonTimer.cancel();
    m_pollTimer.cancel();
    m_redrawTimer.cancel();
    m_api->close();
}

void CloudScreen::run(QCoro::Task<void> task, const char *what)
{
    detachFlow(std::move(task), QString::fromLatin1(what));
}

// ---- texts ----

QString CloudScreen::title() const
{
    return QStringLiteral("Mes apps");
}

QString CloudScreen::emptyText() const
{
    return QStringLiteral("Aucune app pour l’instant. Ajoutez-en une depuis votre espace sur le web.");
}

QString CloudScreen::totalsEyebrow() const
{
    return QStringLiteral("30 derniers jours");
}

QString CloudScreen::appsEyebrow() const
{
    return QStringLiteral("Mes apps");
}

QString CloudScreen::settingsEyebrow() const
{
    return QStringLiteral("Réglages");
}

QString CloudScreen::weeklyTitle() const
{
    return QStringLiteral("Résumé chaque lundi par e-mail");
}

QString CloudScreen::weeklySubtitle() const
{
    return QStringLiteral("Les chiffres de la semaine pour chacune de vos apps : attaques arrêtées, santé, quota.");
}

QString CloudScreen::menuLabel() const
{
    return QStringLiteral("Menu");
}

QString CloudScreen::testLabel() const
{
    return QStringLiteral("Envoyer une alerte de test");
}

QString CloudScreen::removeLabel() const
{
    return QStringLiteral("Retirer cet espace");
}

// ---- derived state ----

bool CloudScreen::liveDead() const
{
    return m_liveState == QLatin1String("unsupported") || m_liveState == QLatin1String("unauthorized");
}

bool CloudScreen::visible() const
{
    const LifecycleState s = AppLifecycle::state();
    return !m_away && (s == LifecycleState::Unknown || s == LifecycleState::Resumed);
}

bool CloudScreen::showLiveCard() const
{
    return !liveDead() && (m_everOpen || m_liveState == QLatin1String("busy")) && m_projects && !m_projects->isEmpty();
}

bool CloudScreen::showTotals() const
{
    return m_overview && m_overview->hasTotals() && m_projects && !m_projects->isEmpty();
}

QVariantList CloudScreen::totals() const
{
    if (!showTotals())
        return {};
    const CloudOverview &o = *m_overview;
    return {
        stat(QStringLiteral("Requêtes"), o.requests(), 0, QString()),
        stat(QStringLiteral("Attaques arrêtées"), o.blocked(), Qel::Orange, QString()),
        stat(QStringLiteral("Tentatives d’attaque"), o.attempts(), 0,
            compareFr(o.attempts(), o.previous()).value_or(QString())),
    };
}

QString CloudScreen::_hostOf(const QString &appId, const QString &fallback) const
{
    if (m_projects) {
        for (const CloudProject &p : *m_projects) {
            if (p.id() == appId)
                return p.host();
        }
    }
    return fallback;
}

// ---- view actions ----

void CloudScreen::refresh()
{
    run(_load(), "cloud screen not reloaded: ");
}

void CloudScreen::setWidth(qreal width)
{
    const bool wide = width >= WideFrom;
    if (wide == m_wide)
        return;
    m_wide = wide;
    m_rows.setColumns(wide ? 2 : 1);
    Q_EMIT layoutChanged();
}

void CloudScreen::openProject(int index)
{
    const ProjectCard *card = m_rows.card(index);
    if (!card)
        return;
    run(_openApp(card->projectId(), card->host()), "app not opened: ");
}

void CloudScreen::setWeekly(bool on)
{
    run(_setWeekly(on), "weekly summary not set: ");
}

void CloudScreen::sendTest()
{
    if (m_pushOn)
        run(_test(), "test alert not sent: ");
}

void CloudScreen::remove()
{
    run(_remove(), "account not removed: ");
}

// ---- loading and polling ----

QCoro::Task<void> CloudScreen::_load()
{
    QPointer<CloudScreen> self(this);
    auto api = m_api;
    m_lastLoad = Scheduler::instance().now();
    std::exception_ptr failure;
    try {
        QList<CloudProject> projects = co_await api->projects();
        if (!self)
            co_return;
        json::bj::object me = co_await api->me();
        if (!self)
            co_return;
        std::optional<CloudOverview> overview;
        bool overviewRead = false;
        try {
            overview = co_await api->overview();
            overviewRead = true;
        } catch (...) {
            // A failing overview alone keeps the previous one.
        }
        if (!self)
            co_return;
        m_projects = std::move(projects);
        if (overviewRead)
            m_overview = std::move(overview);
        const json::bj::value *device = me.if_contains("device");
        const json::bj::value *push
            = device && device->is_object() ? device->get_object().if_contains("push") : nullptr;
        m_pushOn = push && push->is_bool() && push->get_bool();
        const json::bj::value *weekly = me.if_contains("weekly");
        m_weekly = weekly && weekly->is_bool() ? std::optional<bool>(weekly->get_bool()) : std::nullopt;
        m_error.clear();
        rebuildCards();
        Q_EMIT changed();
        Q_EMIT liveChanged();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        bool removed = false;
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException &e) {
            removed = e.status == 401;
        } catch (...) { }
        m_error = removed ? alerts::thisDevice + QStringLiteral(" a été retiré de votre espace.")
                          : QStringLiteral("Injoignable. Vérifiez votre connexion.");
        devlog::failure(QStringLiteral("cloud screen: "), failure);
        Q_EMIT changed();
        co_return;
    }
    if (m_initialApp && !m_initialAppOpened && !m_initialApp->isEmpty()) {
        const QString id = *m_initialApp;
        for (const CloudProject &p : *m_projects) {
            if (p.id() == id) {
                m_initialAppOpened = true;
                run(_openApp(id, QString()), "app not opened: ");
                break;
            }
        }
    }
}

void CloudScreen::rebuildCards()
{
    std::vector<ProjectCardData> cards;
    if (m_projects) {
        cards.reserve(std::size_t(m_projects->size()));
        const QList<OverviewApp> apps = m_overview ? m_overview->apps() : QList<OverviewApp>();
        for (const CloudProject &p : *m_projects) {
            const QString id = p.id();
            const OverviewApp *entry = nullptr;
            for (const OverviewApp &a : apps) {
                if (a.id() == id) {
                    entry = &a;
                    break;
                }
            }
            cards.push_back(ProjectCardData::of(p, entry));
        }
    }
    m_rows.replace(std::move(cards));
    updateRates();
}

void CloudScreen::updateRates()
{
    const bool shown = showLiveCard() && m_liveState == QLatin1String("open");
    for (int i = 0; i < m_rows.cardCount(); ++i) {
        ProjectCard *card = m_rows.card(i);
        card->setRate(shown ? std::optional<double>(m_board.appRate(card->projectId())) : std::nullopt);
    }
}

void CloudScreen::_poll(Duration interval)
{
    if (interval == m_pollInterval && m_pollTimer.active())
        return;
    m_pollTimer.cancel();
    m_pollInterval = interval;
    QPointer<CloudScreen> self(this);
    m_pollTimer = Scheduler::instance().periodic(interval, [self] {
        if (self)
            self->run(self->_load(), "cloud screen not reloaded: ");
    });
}

void CloudScreen::_soon()
{
    if (m_soonTimer.active())
        return;
    const qint64 since = m_lastLoad.msecsTo(Scheduler::instance().now());
    const Duration delay = std::max<Duration>(Duration(PollEvery.count() - since), SoonAtLeast);
    QPointer<CloudScreen> self(this);
    m_soonTimer = Scheduler::instance().singleShot(delay, [self] {
        if (!self)
            return;
        self->m_soonTimer = Timer();
        self->run(self->_load(), "cloud screen not reloaded: ");
    });
}

// ---- the live stream ----

void CloudScreen::_startLive()
{
    if (m_live || liveDead() || !visible())
        return;
    m_board.clear();
    setLiveState(QStringLiteral("connecting"));
    m_live = std::shared_ptr<LiveStream>(m_api->live());
    readLive(m_api, m_live);
    redraw();
}

QCoro::Task<void> CloudScreen::readLive(std::shared_ptr<CloudApi> api, std::shared_ptr<LiveStream> stream)
{
    // `api` keeps the client alive for as long as its stream is read.
    Q_UNUSED(api);
    QPointer<CloudScreen> self(this);
    try {
        while (true) {
            std::optional<LiveEvent> event = co_await stream->next();
            if (!self || self->m_live != stream)
                co_return;
            if (!event)
                break;
            self->_onLive(*event);
        }
    } catch (...) {
        // The stream reports its own failures as statuses; anything else ends it here.
        devlog::failure(QStringLiteral("cloud live stream: "), std::current_exception());
    }
    if (self && self->m_live == stream)
        self->m_live.reset();
}

void CloudScreen::_stopLive()
{
    if (auto live = std::exchange(m_live, nullptr))
        live->cancel();
    AppEvents::instance().removeLiveShield(m_account.id);
    if (!liveDead())
        setLiveState(QStringLiteral("off"));
    _poll(PollEvery);
    redraw();
}

void CloudScreen::setLiveState(const QString &state)
{
    if (state == m_liveState)
        return;
    const bool cardWas = showLiveCard();
    m_liveState = state;
    if (state == QLatin1String("open"))
        m_everOpen = true;
    if (cardWas != showLiveCard())
        Q_EMIT liveChanged();
}

void CloudScreen::_onLive(const LiveEvent &event)
{
    if (const auto *status = event.as<LiveStatus>()) {
        setLiveState(status->state);
        const bool open = status->state == QLatin1String("open");
        if (open)
            AppEvents::instance().addLiveShield(m_account.id);
        else
            AppEvents::instance().removeLiveShield(m_account.id);
        _poll(open ? PollWhileLive : PollEvery);
        redraw();
        return;
    }
    if (const auto *notice = event.as<LiveNotice>()) {
        _notice(*notice);
        _soon();
        return;
    }
    if (m_board.apply(event))
        _soon();
    redraw();
}

void CloudScreen::_notice(const LiveNotice &notice)
{
    std::pair<QString, QString> text;
    try {
        text = noticeText(notice);
    } catch (const std::exception &e) {
        devlog::write(QStringLiteral("cloud notice not shown: ") + QString::fromUtf8(e.what()));
        return;
    }
    std::function<void()> open;
    const QString app = notice.app();
    if (!app.isEmpty()) {
        QPointer<CloudScreen> self(this);
        open = [self, app, host = notice.host()] {
            if (self)
                self->run(self->_openApp(app, host), "app not opened: ");
        };
    }
    showInAppBanner(*m_deps.host, text.first, text.second, noticeColor(notice), std::move(open), Qel::Blue);
}

// ---- redrawing ----

void CloudScreen::redraw()
{
    m_redrawPending = true;
    if (m_redrawTimer.active())
        return;
    const QDateTime now = Scheduler::instance().now();
    const qint64 since = m_lastRedraw.isValid() ? m_lastRedraw.msecsTo(now) : RedrawEvery.count();
    if (since >= RedrawEvery.count()) {
        redrawNow();
        return;
    }
    QPointer<CloudScreen> self(this);
    m_redrawTimer = Scheduler::instance().singleShot(Duration(RedrawEvery.count() - since), [self] {
        if (!self)
            return;
        self->m_redrawTimer = Timer();
        self->redrawNow();
    });
}

void CloudScreen::redrawNow()
{
    if (!m_redrawPending)
        return;
    const LifecycleState s = AppLifecycle::state();
    // A hidden window draws nothing; the next resume redraws.
    if (s == LifecycleState::Hidden || s == LifecycleState::Paused || s == LifecycleState::Detached)
        return;
    m_redrawPending = false;
    m_lastRedraw = Scheduler::instance().now();
    ++m_redraws;
    const bool many = m_projects && m_projects->size() > 1;
    m_card.redraw(m_board, m_liveState, many);
    updateRates();
}

// ---- lifecycle ----

void CloudScreen::didChangeAppLifecycleState(LifecycleState state)
{
    switch (state) {
    case LifecycleState::Resumed:
        _startLive();
        run(_load(), "cloud screen not reloaded: ");
        redraw();
        break;
    case LifecycleState::Paused:
    case LifecycleState::Hidden:
    case LifecycleState::Detached:
        _stopLive();
        break;
    case LifecycleState::Inactive:
    case LifecycleState::Unknown:
        break;
    }
}

// ---- opening an app ----

QCoro::Task<void> CloudScreen::_openApp(QString appId, QString host)
{
    QPointer<CloudScreen> self(this);
    m_away = true;
    _stopLive();
    UiHost &ui = *m_deps.host;
    co_await ui.push(m_deps.appPage(m_api, appId, _hostOf(appId, host)));
    if (!self)
        co_return;
    m_away = false;
    run(_load(), "cloud screen not reloaded: ");
    _startLive();
}

// ---- settings and menu ----

QCoro::Task<void> CloudScreen::_setWeekly(bool on)
{
    QPointer<CloudScreen> self(this);
    m_weekly = on;
    Q_EMIT changed();
    auto api = m_api;
    std::exception_ptr failure;
    try {
        const std::optional<bool> answer = co_await api->setWeekly(on);
        if (self && answer) {
            m_weekly = *answer;
            Q_EMIT changed();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !failure)
        co_return;
    m_weekly = !on;
    Q_EMIT changed();
    m_deps.host->snack(failureText(failure, QStringLiteral("Réglage impossible pour l’instant.")));
}

QCoro::Task<void> CloudScreen::_test()
{
    QPointer<CloudScreen> self(this);
    auto api = m_api;
    UiHost &ui = *m_deps.host;
    QString text;
    try {
        co_await api->test();
        text = QStringLiteral("Alerte de test envoyée.");
    } catch (...) {
        text = failureText(std::current_exception(), QStringLiteral("Envoi impossible."));
    }
    if (self)
        ui.snack(text);
}

QCoro::Task<void> CloudScreen::_remove()
{
    QPointer<CloudScreen> self(this);
    auto api = m_api;
    // The screen may go while the dialog is open; the removal goes on without it.
    Pairings &pairings = m_pairings;
    const QString id = m_account.id;
    UiHost &host = *m_deps.host;
    const bool yes = co_await host.confirm(removalQuestion(m_account));
    if (!yes)
        co_return;
    try {
        co_await api->unpair();
    } catch (...) {
        // This computer forgets the account even when the server cannot be told.
        devlog::failure(QStringLiteral("cloud account not told of the removal: "), std::current_exception());
    }
    // The home screen follows the stored list by itself, even when this screen has gone meanwhile.
    try {
        auto removing = pairings.remove(id);
        co_await std::move(removing);
    } catch (...) {
        // The account stays, and so does its screen: the user is told why.
        devlog::failure(QStringLiteral("account not removed: "), std::current_exception());
        host.snack(storetext::problem(std::current_exception()));
        co_return;
    }
    if (self)
        host.closePage(self.data());
}

} // namespace ostrelin
