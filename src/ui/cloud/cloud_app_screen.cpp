#include "ui/cloud/cloud_app_screen.h"

#include "cloud/cloud_api.h"
#include "cloud/cloud_texts.h"
#include "common/app_events.h"
#include "common/countries.h"
#include "common/lang.h"
#include "ui/cloud/brand_section.h"
#include "ui/cloud/cloud_flows.h"
#include "ui/cloud/code_section.h"
#include "ui/cloud/origin_card.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>

namespace ostrelin {

namespace {

QColor rgba(QRgb c)
{
    return QColor::fromRgba(c);
}

QVariantList bars(const QList<qint64> &values)
{
    QVariantList out;
    out.reserve(values.size());
    for (qint64 v : values)
        out.append(double(v));
    return out;
}

qint64 sum(const QList<qint64> &values)
{
    qint64 s = 0;
    for (qint64 v : values)
        s = json::addCounts(s, v);
    return s;
}

QString place(const QString &country, const QString &ip)
{
    QStringList parts;
    if (!country.isEmpty())
        parts.append(flag(country) + QLatin1Char(' ') + countryName(country));
    if (!ip.isEmpty())
        parts.append(ip);
    return parts.join(QStringLiteral(" · "));
}

QVariantList rank(const QList<std::pair<QString, qint64>> &entries)
{
    qint64 largest = 1;
    for (const auto &[label, value] : entries)
        largest = std::max(largest, value);
    QVariantList out;
    for (const auto &[label, value] : entries) {
        out.append(QVariantMap {
            { QStringLiteral("label"), label },
            { QStringLiteral("value"), lang::fmt(value) },
            { QStringLiteral("fraction"), std::clamp(double(value) / double(largest), 0.0, 1.0) },
        });
    }
    return out;
}

} // namespace

CloudAppScreen::CloudAppScreen(
    std::shared_ptr<CloudApi> api, QString appId, QString title, UiHost &host, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_id(std::move(appId))
    , m_title(std::move(title))
    , m_host(&host)
{
    m_origin = new OriginCard(*this);
    m_code = new CodeSection(m_api, m_id, host, this);
    m_brand = new BrandSection(m_api, m_id, host, this);
    m_refresh = connect(&AppEvents::instance(), &AppEvents::refreshNowChanged, this, [this] { run(_load()); });
    run(_load());
}

CloudAppScreen::~CloudAppScreen()
{
    disconnect(m_refresh);
    m_reloadTimer.cancel();
}

void CloudAppScreen::run(QCoro::Task<void> task)
{
    detachFlow(std::move(task), QStringLiteral("cloud app screen: "));
}

// ---- loading ----

QCoro::Task<void> CloudAppScreen::_load()
{
    QPointer<CloudAppScreen> self(this);
    auto api = m_api;
    const QString id = m_id;
    std::exception_ptr failure;
    std::optional<CloudProject> project;
    std::optional<Activity> activity;
    try {
        project = co_await api->project(id);
        if (!self)
            co_return;
        activity = co_await api->activity(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_error = failureText(failure, QStringLiteral("Injoignable. Vérifiez votre connexion."));
        // The failure stays on screen until a load on the usual rhythm works again.
        scheduleReload();
        Q_EMIT changed();
        co_return;
    }
    std::optional<IncidentRegister> reg;
    bool regFetched = false;
    try {
        IncidentRoutes routes = api->incidents(id);
        reg = co_await routes.incidents();
        regFetched = true;
    } catch (...) {
        // A register that cannot be fetched keeps the one shown.
    }
    if (!self)
        co_return;
    m_project = std::move(project);
    m_activity = std::move(activity);
    // A fetch that worked but found no register (404, 405, not an object) means it is switched off.
    if (regFetched)
        m_register = std::move(reg);
    placeIncidentsCard();
    m_error.clear();
    m_origin->setProject(&*m_project);
    scheduleReload();
    Q_EMIT changed();
}

void CloudAppScreen::scheduleReload()
{
    m_reloadTimer.cancel();
    // The last project known says whether a scan runs.
    const bool scanning = m_project && m_project->scan().state() == QLatin1String("running");
    m_reloadTimer = Scheduler::instance().singleShot(
        scanning ? ReloadWhileScanning : ReloadEvery, [self = QPointer<CloudAppScreen>(this)] {
            if (self)
                self->run(self->_load());
        });
}

QCoro::Task<void> CloudAppScreen::_do(std::function<QCoro::Task<void>(CloudApi &)> action)
{
    QPointer<CloudAppScreen> self(this);
    auto api = m_api;
    std::exception_ptr failure;
    try {
        co_await action(*api);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        _snack(failureText(failure, QStringLiteral("Action impossible.")));
    co_await _load();
}

void CloudAppScreen::placeIncidentsCard()
{
    if (!showRegister()) {
        m_incidentsCard.reset();
        return;
    }
    if (!m_incidentsCard) {
        // The card's pages reload this screen when they close, so its counts follow what was done there.
        Refresh reload = [self = QPointer<CloudAppScreen>(this)]() -> QCoro::Task<void> {
            if (self)
                return self->_load();
            return []() -> QCoro::Task<void> { co_return; }();
        };
        m_incidentsCard
            = std::make_unique<IncidentsCard>(IncidentBinding::forCloud(m_api, m_id), *m_host, std::move(reload));
    }
    m_incidentsCard->setRegister(*m_register);
}

void CloudAppScreen::_snack(const QString &text)
{
    m_host->snack(text);
}

void CloudAppScreen::act(std::function<QCoro::Task<void>(CloudApi &)> action)
{
    run(_do(std::move(action)));
}

void CloudAppScreen::refresh()
{
    run(_load());
}

void CloudAppScreen::setMode(int index)
{
    run(_setMode(index == 1 ? QStringLiteral("enforce") : QStringLiteral("monitor")));
}

QCoro::Task<void> CloudAppScreen::_setMode(QString mode)
{
    QPointer<CloudAppScreen> self(this);
    m_pickedMode = mode;
    Q_EMIT changed();
    const QString id = m_id;
    auto done = _do([id, mode](CloudApi &api) -> QCoro::Task<void> { co_await api.setMode(id, mode); });
    co_await std::move(done);
    // A later pick keeps its own until its answer.
    if (!self || m_pickedMode != mode)
        co_return;
    m_pickedMode.reset();
    Q_EMIT changed();
}

void CloudAppScreen::setAlerts(bool on)
{
    const QString id = m_id;
    act([id, on](CloudApi &api) -> QCoro::Task<void> { co_await api.setAlerts(id, on); });
}

void CloudAppScreen::rescan()
{
    if (scanRunning())
        return;
    const QString id = m_id;
    act([id](CloudApi &api) -> QCoro::Task<void> { co_await api.rescan(id); });
}

// ---- what the page shows ----

QString CloudAppScreen::verdict() const
{
    if (!m_project)
        return {};
    const CloudScan s = m_project->scan();
    return verdictFr(s.state(), s.verdict());
}

QColor CloudAppScreen::verdictColor() const
{
    if (!m_project)
        return {};
    return rgba(ostrelin::verdictColor(m_project->scan().verdict()));
}

QString CloudAppScreen::quotaNotice() const
{
    if (!m_project)
        return {};
    if (m_project->overQuota())
        return QStringLiteral(
            "Quota gratuit atteint : votre app marche toujours, mais sans protection jusqu’au 1er du mois prochain.");
    if (m_project->nearQuota())
        return QStringLiteral("Plus de 80 % du quota gratuit utilisé ce mois-ci.");
    return {};
}

QColor CloudAppScreen::quotaNoticeColor() const
{
    return rgba(m_project && m_project->overQuota() ? Qel::Red : Qel::Amber);
}

QVariantList CloudAppScreen::month() const
{
    if (!m_project)
        return {};
    return QVariantList {
        QVariantMap { { QStringLiteral("label"), QStringLiteral("Requêtes") },
            { QStringLiteral("value"),
                lang::fmt(m_project->requests()) + QStringLiteral(" / ") + lang::fmt(m_project->quota()) },
            { QStringLiteral("color"), QColor() }, { QStringLiteral("hasColor"), false } },
        QVariantMap { { QStringLiteral("label"), QStringLiteral("Attaques arrêtées") },
            { QStringLiteral("value"), lang::fmt(m_project->blocked()) },
            { QStringLiteral("color"), rgba(Qel::Orange) }, { QStringLiteral("hasColor"), true } },
    };
}

QString CloudAppScreen::forecast() const
{
    if (!m_activity)
        return {};
    const auto q = m_activity->quota();
    const std::optional<QString> date = q ? std::optional<QString>(q->date()) : std::nullopt;
    return forecastFr(q ? q->quota() : 0, date).value_or(QString());
}

bool CloudAppScreen::forecastAmber() const
{
    if (!m_activity)
        return false;
    const auto q = m_activity->quota();
    return q && !q->date().isEmpty();
}

QVariantMap CloudAppScreen::health() const
{
    if (!m_activity || !m_project)
        return {};
    const auto h = m_activity->health();
    if (!h)
        return {};
    const QString code = h->code();
    QRgb colour = Qel::Grey;
    if (code == QLatin1String("ok"))
        colour = Qel::Green;
    else if (code == QLatin1String("errors"))
        colour = Qel::Amber;
    else if (code == QLatin1String("down"))
        colour = Qel::Red;
    QVariantList figures;
    if (h->loaded()) {
        figures = {
            QVariantMap { { QStringLiteral("label"), QStringLiteral("Réponse habituelle") },
                { QStringLiteral("value"), lang::fmt(h->p50()) + QStringLiteral(" ms") },
                { QStringLiteral("amber"), false } },
            QVariantMap { { QStringLiteral("label"), QStringLiteral("Réponses les plus lentes") },
                { QStringLiteral("value"), lang::fmt(h->p95()) + QStringLiteral(" ms") },
                { QStringLiteral("amber"), false } },
            QVariantMap { { QStringLiteral("label"), QStringLiteral("Erreurs (1 h)") },
                { QStringLiteral("value"), lang::fmt(h->errors1h()) },
                { QStringLiteral("amber"), h->errors1h() >= 1 } },
        };
    }
    return {
        { QStringLiteral("color"), rgba(colour) },
        { QStringLiteral("sentence"), healthSentence(code, h->errors1h(), m_project->upstream()) },
        { QStringLiteral("sentenceColored"), code != QLatin1String("ok") },
        { QStringLiteral("figures"), figures },
    };
}

QVariantMap CloudAppScreen::chart() const
{
    if (!m_activity)
        return {};
    const QList<qint64> days = m_activity->days();
    const qint64 total = m_activity->total();
    const std::optional<qint64> previous = m_activity->previous();
    const qint64 s = sum(days);
    QRgb colour = Qel::Grey;
    if (previous && *previous != total)
        colour = total > *previous ? Qel::Amber : Qel::Green;
    return {
        { QStringLiteral("label"), (QStringLiteral("Tentatives d’attaque · 30 jours · ") + lang::fmt(s)).toUpper() },
        { QStringLiteral("compare"), compareFr(total, previous).value_or(QString()) },
        { QStringLiteral("compareColor"), rgba(colour) },
        { QStringLiteral("bars"), bars(days) },
        { QStringLiteral("accessible"), lang::fmt(s) + QStringLiteral(" tentatives sur 30 jours") },
    };
}

QVariantList CloudAppScreen::traffic() const
{
    if (!m_activity)
        return {};
    const QList<TrafficDay> days = m_activity->traffic();
    if (days.isEmpty())
        return {};
    QList<qint64> requests, blocked, errors;
    for (const TrafficDay &d : days) {
        requests.append(d.requests());
        blocked.append(d.blocked());
        errors.append(d.errors());
    }
    auto series = [](const QString &label, const QList<qint64> &values, const char *kind) {
        return QVariantMap { { QStringLiteral("label"), label }, { QStringLiteral("total"), lang::fmt(sum(values)) },
            { QStringLiteral("bars"), bars(values) }, { QStringLiteral("kind"), QString::fromLatin1(kind) } };
    };
    return {
        series(QStringLiteral("Visites de votre app"), requests, "requests"),
        series(QStringLiteral("Attaques arrêtées"), blocked, "blocked"),
        series(QStringLiteral("Erreurs de votre app"), errors, "errors"),
    };
}

QVariantList CloudAppScreen::families() const
{
    if (!m_activity)
        return {};
    QList<std::pair<QString, qint64>> entries;
    for (const AttackFamily &f : m_activity->families())
        entries.append({ f.fr().isEmpty() ? f.code() : f.fr(), f.count() });
    return rank(entries);
}

int CloudAppScreen::peakHour(const QList<qint64> &hours)
{
    int peak = 0;
    for (int h = 1; h < int(hours.size()); ++h) {
        if (hours[h] > hours[peak])
            peak = h;
    }
    return peak;
}

QVariantMap CloudAppScreen::hours() const
{
    if (!m_activity)
        return {};
    const QList<qint64> hours = m_activity->hours();
    if (hours.size() != 24)
        return {};
    QString peakText;
    if (sum(hours) > 0) {
        const int h = peakHour(hours);
        peakText = QStringLiteral("Le plus souvent entre %1 h et %2 h.").arg(h).arg((h + 1) % 24);
    }
    return { { QStringLiteral("bars"), bars(hours) }, { QStringLiteral("peak"), peakText } };
}

QVariantList CloudAppScreen::paths() const
{
    if (!m_activity)
        return {};
    return rank(m_activity->topPaths());
}

QVariantList CloudAppScreen::attackers() const
{
    if (!m_activity)
        return {};
    QVariantList out;
    for (const TopIp &ip : m_activity->topIps()) {
        QStringList second { lang::fmt(ip.attempts())
            + (ip.attempts() < 2 ? QStringLiteral(" essai") : QStringLiteral(" essais")) };
        if (const auto last = ip.last())
            second.append(QStringLiteral("vu ") + lang::agoFr(last));
        const QString outcome = ip.outcome();
        out.append(QVariantMap {
            { QStringLiteral("title"), place(ip.country(), ip.ip()) },
            { QStringLiteral("subtitle"), second.join(QStringLiteral(" · ")) },
            { QStringLiteral("badge"), outcome.isEmpty() ? QString() : outcomeBadgeFr(outcome) },
            { QStringLiteral("badgeColor"), rgba(outcomeColor(outcome)) },
        });
    }
    return out;
}

QStringList CloudAppScreen::countries() const
{
    if (!m_activity)
        return {};
    QStringList out;
    for (const auto &[code, attempts] : m_activity->countries()) {
        const QString name = code.isEmpty() ? QString() : countryName(code);
        out.append(flag(code) + QLatin1Char(' ') + name + QStringLiteral(" · ") + lang::fmt(attempts));
    }
    return out;
}

bool CloudAppScreen::showNoIncidents() const
{
    return m_activity && m_activity->incidents().isEmpty();
}

QVariantList CloudAppScreen::incidents() const
{
    if (!m_activity)
        return {};
    QVariantList out;
    for (const Incident &i : m_activity->incidents()) {
        // A missing time reads as the epoch: no age rather than a nonsensical one.
        QStringList line;
        if (i.time().toSecsSinceEpoch() > 0)
            line.append(lang::agoFr(i.time()));
        line.append(plural(i.attempts(), QStringLiteral("essai"), QStringLiteral("essais")));
        if (const QString p = place(i.country(), i.ip()); !p.isEmpty())
            line.append(p);
        if (!i.path().isEmpty())
            line.append(i.path());
        out.append(QVariantMap {
            { QStringLiteral("text"), i.text() },
            { QStringLiteral("line"), line.join(QStringLiteral(" · ")) },
            { QStringLiteral("badge"), outcomeBadgeFr(i.outcome()) },
            { QStringLiteral("badgeColor"), rgba(outcomeColor(i.outcome())) },
        });
    }
    return out;
}

bool CloudAppScreen::showRegister() const
{
    return m_register && m_register->enabled();
}

QString CloudAppScreen::protectionText() const
{
    if (!m_project)
        return {};
    return m_project->isProtected() ? QStringLiteral("Votre app passe par Skerra. Elle est protégée.")
                                    : QStringLiteral("En attente de la première visite de votre app à travers Skerra…");
}

bool CloudAppScreen::protectionGreen() const
{
    return m_project && m_project->isProtected();
}

QStringList CloudAppScreen::modeOptions() const
{
    return { QStringLiteral("Observer"), QStringLiteral("Bloquer") };
}

int CloudAppScreen::modeIndex() const
{
    if (m_pickedMode)
        return *m_pickedMode == QLatin1String("enforce") ? 1 : 0;
    return m_project && m_project->mode() == QLatin1String("enforce") ? 1 : 0;
}

QString CloudAppScreen::modeText() const
{
    return modeIndex() == 1 ? QStringLiteral("Bloquer : les attaques sont arrêtées avant d’atteindre votre base.")
                            : QStringLiteral("Observer : on note tout, on ne bloque rien. Idéal la première semaine.");
}

bool CloudAppScreen::alertsOn() const
{
    return m_project && m_project->alerts();
}

bool CloudAppScreen::scanRunning() const
{
    return m_project && m_project->scan().state() == QLatin1String("running");
}

QString CloudAppScreen::scanError() const
{
    if (!m_project)
        return {};
    const CloudScan s = m_project->scan();
    return s.state() == QLatin1String("error") ? s.error() : QString();
}

QVariantList CloudAppScreen::findings() const
{
    if (!m_project)
        return {};
    QVariantList out;
    for (const Finding &f : m_project->findings()) {
        const QString severity = f.severity();
        QRgb colour = Qel::Grey;
        if (severity == QLatin1String("critique"))
            colour = Qel::Red;
        else if (severity == u"élevé" || severity == QLatin1String("moyen"))
            colour = Qel::Amber;
        out.append(QVariantMap {
            { QStringLiteral("severity"), severity },
            { QStringLiteral("color"), rgba(colour) },
            { QStringLiteral("title"), f.title() },
            { QStringLiteral("detail"), f.detail() },
            { QStringLiteral("fix"), f.fix().isEmpty() ? QString() : QStringLiteral("→ ") + f.fix() },
        });
    }
    return out;
}

QVariantMap CloudAppScreen::texts() const
{
    return {
        { QStringLiteral("month"), QStringLiteral("Ce mois-ci") },
        { QStringLiteral("health"), QStringLiteral("Santé de votre app") },
        { QStringLiteral("happened"), QStringLiteral("Ce qui s’est passé") },
        { QStringLiteral("traffic"), QStringLiteral("Trafic · 30 jours") },
        { QStringLiteral("families"), QStringLiteral("Types d’attaque") },
        { QStringLiteral("hours"), QStringLiteral("Heures des attaques") },
        { QStringLiteral("hoursZone"), QStringLiteral("Heure d’Abidjan (UTC)") },
        { QStringLiteral("hoursAccessible"), QStringLiteral("Tentatives par heure") },
        { QStringLiteral("paths"), QStringLiteral("Pages les plus visées") },
        { QStringLiteral("attackers"), QStringLiteral("Principaux attaquants") },
        { QStringLiteral("noIncidents"),
            QStringLiteral("Rien à signaler pour l’instant. Dès qu’une attaque touche votre app, elle apparaît ici.") },
        { QStringLiteral("protection"), QStringLiteral("Protection") },
        { QStringLiteral("mode"), QStringLiteral("Mode") },
        { QStringLiteral("alerts"), QStringLiteral("Alertes par e-mail") },
        { QStringLiteral("alertsSubtitle"),
            QStringLiteral("Pour les attaques graves seulement, au plus une par heure.") },
        { QStringLiteral("scan"), QStringLiteral("Résultat du scan") },
        { QStringLiteral("rescan"), QStringLiteral("Relancer") },
    };
}

} // namespace ostrelin
