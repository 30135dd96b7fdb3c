#include "alerts/desktop.h"

#include "alerts/alerts.h"
#include "cloud/cloud_api.h"
#include "cloud/live.h"
#include "common/app_events.h"
#include "incidents/incident_routes.h"
#include "platform/dev_log.h"
#include "platform/errors.h"
#include "shield/demo.h"

namespace ostrelin {

namespace bj = json::bj;
using notifications::Payload;

namespace {
const QString LogPrefix = QStringLiteral("desktop alerts: ");
} // namespace

// ---- ShieldAlerts ----

ShieldAlerts::ShieldAlerts(QString install, QString shieldId, std::optional<QTimeZone> zone)
    : m_install(std::move(install))
    , m_shieldId(std::move(shieldId))
    , m_zone(std::move(zone))
{ }

bool ShieldAlerts::quiet(const Prefs &prefs, const QDateTime &now) const
{
    return alerts::quietIn(prefs, now, m_zone);
}

void ShieldAlerts::hold(
    const QDateTime &now, const QString &subject, const Payload &payload, HeldReason reason, QString why)
{
    if (reason == HeldReason::Quiet)
        m_quietHeld = true;
    AlertLedger::instance().record(
        AlertLedger::held(now, m_shieldId, m_install, subject, payload, reason, std::move(why)));
}

QList<Payload> ShieldAlerts::event(const ShieldEvent &event, const Prefs &prefs, const QDateTime &now)
{
    const QString level = alerts::classify(event);
    if (level.isEmpty())
        return {};
    QString key = alerts::subjectOf(event);
    Payload payload = alerts::alertMessage(event, level, m_install);
    const auto held = [&](HeldReason reason, QString why) {
        hold(now, key, payload, reason, std::move(why));
        return QList<Payload>();
    };
    if (!alerts::wants(prefs, level))
        return held(HeldReason::NotWanted, AlertLedger::notWantedWords(level));
    const bool approval = level == QLatin1String("approval");
    if (!approval && quiet(prefs, now))
        return held(HeldReason::Quiet, AlertLedger::quietWords());
    if (approval) {
        const QString detail = event.detail();
        const std::optional<QString> ref = alerts::approvalRef(detail);
        if (ref) {
            if (m_seenApprovals.contains(*ref))
                return held(HeldReason::Repeat, AlertLedger::repeatWords(std::nullopt));
            m_seenApprovals.insert(*ref);
        }
        key = QStringLiteral("approval|") + (ref ? *ref : detail);
    }
    if (!m_gate.fresh(key, level, now))
        return held(HeldReason::Repeat, AlertLedger::repeatWords(m_gate.sinceLast(key, now)));
    if (!approval && !m_gate.room(payload, now)) {
        // The ledger keeps no more than its capacity: a longer list would only push itself out.
        if (m_summarised.size() >= AlertLedger::Capacity)
            m_summarised.removeFirst();
        m_summarised.append(
            AlertLedger::held(now, m_shieldId, m_install, key, payload, HeldReason::Summarised, QString()));
        return {};
    }
    return { std::move(payload) };
}

namespace {

/// The gate key of a health change: one subject per shield and kind of change.
QString healthKey(PairingHealth::Change change)
{
    switch (change) {
    case PairingHealth::Change::Down:
        return QStringLiteral("health|down");
    case PairingHealth::Change::Up:
        return QStringLiteral("health|up");
    case PairingHealth::Change::Revoked:
        break;
    }
    return QStringLiteral("health|revoked");
}

} // namespace

QList<Payload> ShieldAlerts::health(PairingHealth::Change change, const Prefs &prefs, const QDateTime &now)
{
    Payload payload = PairingHealth::message(change, m_install);
    if (quiet(prefs, now)) {
        // What the user was last told stays as it was (an outage told before still owes its recovery);
        // the latest change is weighed again once the quiet hours are over (afterQuiet).
        m_quietHealth = QuietHealth { change, now };
        hold(now, healthKey(change), payload, HeldReason::Quiet, AlertLedger::quietWords());
        return {};
    }
    return passHealth(change, std::move(payload), now);
}

QList<Payload> ShieldAlerts::afterQuiet(PairingHealth::Change standing, const Prefs &prefs, const QDateTime &now)
{
    using Change = PairingHealth::Change;
    if (!m_quietHealth || quiet(prefs, now))
        return {};
    const QuietHealth held = *std::exchange(m_quietHealth, std::nullopt);
    // Only what still stands is told, and only when the user believes otherwise: an outage that ended
    // within the quiet hours is not told, nor its recovery, unless the outage was told before them.
    bool tell = false;
    switch (standing) {
    case Change::Down:
        tell = !m_outage.owed();
        break;
    case Change::Up:
        tell = m_outage.owed();
        break;
    case Change::Revoked:
        tell = held.change == Change::Revoked;
        break;
    }
    if (!tell)
        return {};
    Payload payload = PairingHealth::message(standing, m_install);
    if (standing == Change::Down) {
        // The outage began DownAfter before it was held, not a few minutes ago.
        const auto since = std::chrono::duration_cast<std::chrono::minutes>(
            PairingHealth::DownAfter + std::chrono::milliseconds(held.at.msecsTo(now)));
        payload["count"] = since.count();
    }
    return passHealth(standing, std::move(payload), now);
}

QList<Payload> ShieldAlerts::passHealth(PairingHealth::Change change, Payload payload, const QDateTime &now)
{
    const QString key = healthKey(change);
    const bool owed = m_outage.take(change);
    const auto held = [&](HeldReason reason, QString why) {
        hold(now, key, payload, reason, std::move(why));
        return QList<Payload>();
    };
    if (!m_gate.fresh(key, QString(), now) && !owed)
        return held(HeldReason::Repeat, AlertLedger::repeatWords(m_gate.sinceLast(key, now)));
    if (!m_gate.room(payload, now)) {
        if (m_summarised.size() >= AlertLedger::Capacity)
            m_summarised.removeFirst();
        m_summarised.append(
            AlertLedger::held(now, m_shieldId, m_install, key, payload, HeldReason::Summarised, QString()));
        return {};
    }
    m_outage.told(change);
    return { std::move(payload) };
}

namespace {

/// Reads one list of a poll in full, or logs why it cannot be read (the shield's label and the member)
/// and gives none: a list that cannot be read is a failed request of this shield alone.
template <typename Read>
auto readList(const QString &install, const char *what, Read read) -> std::optional<decltype(read())>
{
    try {
        return read();
    } catch (const FormatError &) {
        devlog::failure(
            LogPrefix + install + u' ' + QLatin1String(what) + QStringLiteral(": "), std::current_exception());
        return std::nullopt;
    }
}

/// What a poll found in one list: every key it holds, and the alerts for those not seen before.
struct Found
{
    QList<QString> keys;
    QList<Payload> fresh;

    /// Takes a key, once: false when the list already named it.
    bool take(const QString &key)
    {
        if (m_taken.contains(key))
            return false;
        m_taken.insert(key);
        keys.append(key);
        return true;
    }

private:
    QSet<QString> m_taken;
};

/// Marks what a readable list holds as seen, and the list as learnt, keeping its fresh alerts.
void learn(const std::optional<Found> &found, QSet<QString> &seen, bool &learnt, QList<Payload> &out)
{
    if (!found)
        return;
    for (const QString &key : found->keys)
        seen.insert(key);
    out += found->fresh;
    learnt = true;
}

} // namespace

QList<Payload> ShieldAlerts::poll(const std::optional<Approvals> &approvals, const QDateTime &now, const Prefs &prefs,
    const std::optional<IncidentRegister> &reg)
{
    const bool isQuiet = quiet(prefs, now);
    QList<Payload> out;
    // Each list is read whole before anything is marked as seen, and it is learnt (nothing in it
    // announced) at the first poll that could read it, whenever that is.
    if (approvals && approvals->enabled()) {
        const auto found = readList(m_install, "approvals", [&] {
            Found f;
            for (const Approval &approval : approvals->pending()) {
                const QString key = alerts::_short(approval.id());
                if (f.take(key) && m_approvalsLearnt && !m_seenApprovals.contains(key))
                    f.fresh.append(alerts::approvalMessage(approval, m_install));
            }
            return f;
        });
        learn(found, m_seenApprovals, m_approvalsLearnt, out);
    }
    if (reg && reg->enabled()) {
        const auto found = readList(m_install, "incidents", [&] {
            Found f;
            for (const CyberIncident &incident : reg->incidents()) {
                if (!incident.open())
                    continue;
                const QString id = incident.id();
                if (!f.take(id) || !m_incidentsLearnt || m_seenIncidents.contains(id))
                    continue;
                Payload p;
                p["t"] = "register";
                p["install"] = json::toJson(m_install);
                p["title"] = json::toJson(incident.title());
                p["count"] = incident.events();
                p["level"] = json::toJson(incident.severity());
                if (isQuiet) {
                    hold(now, QStringLiteral("incident|") + id, p, HeldReason::Quiet, AlertLedger::quietWords());
                    continue;
                }
                f.fresh.append(std::move(p));
            }
            return f;
        });
        learn(found, m_seenIncidents, m_incidentsLearnt, out);
    }
    const int summarised = m_gate.heldBack();
    if (std::optional<Payload> summary = m_gate.flush(now, m_install, isQuiet))
        out.append(std::move(*summary));
    // Quiet hours over since the last poll, having held something, or found over at the first poll while
    // a history keeps what earlier ones held: what they held is told in one digest across the shields
    // (the cap makes it).
    const bool ended = m_wasQuiet ? *m_wasQuiet && m_quietHeld : AlertLedger::instance().history() != nullptr;
    if (!isQuiet && ended) {
        Payload over;
        over["t"] = AlertCap::QuietOver;
        out.append(std::move(over));
    }
    if (!isQuiet)
        m_quietHeld = false;
    m_wasQuiet = isQuiet;
    // Each alert the limit held is told by this summary, or dropped with it in quiet hours.
    for (HeldAlert &entry : std::exchange(m_summarised, {})) {
        if (isQuiet) {
            entry.reason = HeldReason::Quiet;
            entry.why = AlertLedger::quietWords();
        } else {
            entry.why = AlertLedger::summaryWords(summarised);
        }
        AlertLedger::instance().record(std::move(entry));
    }
    return out;
}

// ---- CloudAlerts ----

CloudAlerts::CloudAlerts(QString install, QString accountId)
    : m_install(std::move(install))
    , m_accountId(std::move(accountId))
{ }

std::optional<Payload> CloudAlerts::health(PairingHealth::Change change, const QDateTime &now)
{
    const QString key = healthKey(change);
    Payload payload = PairingHealth::message(change, m_install);
    const bool owed = m_outage.take(change);
    if (!m_gate.fresh(key, QString(), now) && !owed) {
        AlertLedger::instance().record(AlertLedger::held(now, m_accountId, m_install, key, payload, HeldReason::Repeat,
            AlertLedger::repeatWords(m_gate.sinceLast(key, now))));
        return std::nullopt;
    }
    m_outage.told(change);
    return payload;
}

std::optional<Payload> CloudAlerts::notice(const QString &kind, const QString &app, const QString &level,
    const QString &ip, Payload push, const QDateTime &now)
{
    if (kind != QLatin1String("incident") && kind != QLatin1String("quota"))
        return std::nullopt;
    const QString key = kind + u'|' + app + u'|' + level + u'|' + ip;
    // Ranked as an approval: the same key within the window is always a repeat.
    if (!m_gate.fresh(key, QStringLiteral("approval"), now)) {
        AlertLedger::instance().record(AlertLedger::held(now, m_accountId, m_install, key, push, HeldReason::Repeat,
            AlertLedger::repeatWords(m_gate.sinceLast(key, now))));
        return std::nullopt;
    }
    return push;
}

std::optional<Payload> CloudAlerts::notice(const LiveNotice &n, const QDateTime &now)
{
    return notice(n.kind(), n.app(), n.level(), n.ip(), n.push(), now);
}

// ---- watchers ----

namespace {

/// Logs once that a pairing whose address is not https is not watched: its key may not go there, so
/// nothing can be asked of it until it is paired again from an https address.
bool refusesAddress(const Shield &entry)
{
    if (mayCarryKey(QUrl(entry.url)))
        return false;
    devlog::write(
        LogPrefix + entry.label() + QStringLiteral(" not watched: ") + InsecureAddressError(entry.url).message);
    return true;
}

/// Whether this computer still keeps the pairing: it is not being removed and is still stored. A 401
/// from a pairing forgotten here tells nothing new. The list is read again first, so that a removal
/// made by another process is known; a keyring that cannot be read keeps the list last read, and with
/// none read yet says yes, so that a removal made at the shield or the account is still told.
QCoro::Task<bool> stillPaired(QPointer<Pairings> pairings, QString id)
{
    if (ShieldStore::removing(id) || !pairings)
        co_return false;
    try {
        auto reading = pairings->refresh();
        (void)co_await std::move(reading);
    } catch (...) {
        // The list read last, if any, still says.
        if (pairings && !pairings->held())
            co_return !ShieldStore::removing(id);
    }
    co_return pairings && pairings->keeps(id);
}

void logKeyTakenAgain(const QString &label)
{
    devlog::write(LogPrefix + label + QStringLiteral(" takes this computer's key again"));
}

/// Records that pairing `id` refused the key: at once to whoever shows it, in its health, which tells
/// the user once, and in its link, which keeps the stream shut and says when to ask again.
void markRevoked(PairingHealth &health, LinkBase &link, const QString &id)
{
    if (!health.revoked())
        AppEvents::instance().reportRevoked(id);
    health.report(PairingHealth::Outcome::Unauthorized);
    link.revoke();
}

/// A 401 from the pairing of `watcher`: it is revoked, and the user told, while this computer still
/// keeps the pairing; one forgotten here, or on its way out, is no longer watched and nothing is said.
template <typename W>
QCoro::Task<void> keyRefused(std::shared_ptr<W> watcher, QPointer<Pairings> pairings, Shield entry)
{
    auto check = stillPaired(std::move(pairings), entry.id);
    const bool paired = co_await std::move(check);
    // The re-read that found it gone may already have stopped the watcher: the refusal is still logged.
    if (!paired) {
        devlog::write(
            LogPrefix + entry.label() + QStringLiteral(" refused the key but is no longer paired here: not watched"));
        watcher->stop();
        co_return;
    }
    if (!watcher->stopped())
        watcher->revoke();
}

class ShieldWatcher final : public DesktopWatch::Watcher, public std::enable_shared_from_this<ShieldWatcher>
{
public:
    ShieldWatcher(Shield shield, DesktopWatch::Sink sink, Pairings *pairings, std::shared_ptr<ShieldLink> link)
        : m_shield(std::move(shield))
        , m_sink(std::move(sink))
        , m_pairings(pairings)
        , m_link(std::move(link))
        , m_alerts(m_shield.label(), m_shield.id)
        , m_health([this](PairingHealth::Change change) { tell(change); })
    {
        m_prefs.block = true;
        m_prefs.ban = true;
        m_prefs.money = true;
    }

    void start() override
    {
        m_refused = refusesAddress(m_shield);
        if (m_stopped || m_refused)
            return;
        std::weak_ptr<ShieldWatcher> weak = weak_from_this();
        ShieldLink::Handlers handlers;
        handlers.opened = [weak] {
            if (auto self = weak.lock())
                self->m_health.setStreamOpen(true);
        };
        handlers.event = [weak](const ShieldEvent &event) {
            if (auto self = weak.lock())
                self->deliver(event);
        };
        handlers.ended = [weak](const std::exception_ptr &failure) {
            if (auto self = weak.lock())
                self->ended(failure);
        };
        handlers.revoked = [weak] {
            if (auto self = weak.lock())
                self->refusedOnStream();
        };
        m_subscription = m_link->subscribe(LinkBase::Pace::Watch, std::move(handlers));
    }

    QCoro::Task<void> poll() override
    {
        // Held for the whole poll: a sync may drop this watcher while a request runs.
        const std::shared_ptr<ShieldWatcher> self = shared_from_this();
        const std::shared_ptr<ShieldApi> api = m_link->api();
        if (m_stopped || m_refused)
            co_return;
        // What quiet hours held of the shield's health is told once they are over, if it still stands.
        for (const Payload &payload : m_alerts.afterQuiet(m_health.standing(), m_prefs, DesktopWatch::clock()))
            m_sink(m_shield, payload);
        // A shield that refused the key is only asked, now and then, whether it takes it again.
        const bool probing = m_health.revoked();
        if (probing && !m_link->recheckDue())
            co_return;
        std::exception_ptr failure;
        try {
            const bj::object me = co_await api->me();
            const bj::value *device = me.if_contains("device");
            const bj::value *prefs
                = device && device->is_object() ? device->get_object().if_contains("prefs") : nullptr;
            if (prefs && prefs->is_object())
                m_prefs = Prefs::fromJson(prefs->get_object());
        } catch (const FormatError &) {
            devlog::failure(LogPrefix + m_alerts.install() + QStringLiteral(" prefs: "), std::current_exception());
        } catch (const std::exception &) {
            // Keeps the prefs it had.
            failure = std::current_exception();
        }
        if (m_stopped)
            co_return;
        const PairingHealth::Outcome outcome = PairingHealth::outcomeOf(failure);
        if (probing) {
            if (outcome != PairingHealth::Outcome::Answered)
                co_return;
            logKeyTakenAgain(m_alerts.install());
            m_health.restored();
            m_link->restored();
        }
        if (outcome == PairingHealth::Outcome::Unauthorized) {
            auto refused = keyRefused(self, m_pairings, m_shield);
            co_await std::move(refused);
            co_return;
        }
        m_health.report(outcome);
        std::optional<Approvals> approvals;
        try {
            approvals = co_await api->approvals();
        } catch (const std::exception &) { }
        if (m_stopped)
            co_return;
        std::optional<IncidentRegister> reg;
        try {
            IncidentRoutes routes = IncidentRoutes::forShield(*api);
            reg = co_await routes.incidents();
        } catch (const std::exception &) { }
        if (m_stopped)
            co_return;
        const QList<Payload> found = m_alerts.poll(approvals, DesktopWatch::clock(), m_prefs, reg);
        for (const Payload &payload : found)
            m_sink(m_shield, payload);
    }

    void stop() override
    {
        m_stopped = true;
        m_health.stop();
        m_subscription.reset();
    }

private:
    /// The stream ended; the link reconnects by itself.
    void ended(const std::exception_ptr &failure)
    {
        if (m_stopped)
            return;
        // A stream cut because the key was refused on a poll needs no line of its own.
        if (failure && !m_health.revoked())
            devlog::failure(LogPrefix + m_alerts.install() + QStringLiteral(" stream: "), failure);
        m_health.setStreamOpen(false);
        const PairingHealth::Outcome outcome = PairingHealth::outcomeOf(failure);
        if (failure && outcome != PairingHealth::Outcome::Unauthorized)
            m_health.report(outcome);
    }

    /// The link found the key refused: told once this computer is known to still keep the pairing.
    void refusedOnStream()
    {
        m_health.setStreamOpen(false);
        if (m_stopped || m_health.revoked())
            return;
        // Nothing waits for it.
        (void)keyRefused(shared_from_this(), m_pairings, m_shield);
    }

    void deliver(const ShieldEvent &event)
    {
        if (m_stopped)
            return;
        QList<Payload> found;
        try {
            found = m_alerts.event(event, m_prefs, DesktopWatch::clock());
        } catch (const std::exception &) {
            // One malformed event is skipped; the stream goes on.
            devlog::failure(LogPrefix + m_alerts.install() + QStringLiteral(" event: "), std::current_exception());
            return;
        }
        for (const Payload &payload : found)
            m_sink(m_shield, payload);
    }

public:
    [[nodiscard]] bool stopped() const { return m_stopped; }

    /// The shield has forgotten this computer. Its stream is closed and not reopened, and its polls
    /// slow down to a probe of the key now and then.
    void revoke() { markRevoked(m_health, *m_link, m_shield.id); }

private:
    void tell(PairingHealth::Change change)
    {
        for (const Payload &payload : m_alerts.health(change, m_prefs, DesktopWatch::clock()))
            m_sink(m_shield, payload);
    }

    Shield m_shield;
    DesktopWatch::Sink m_sink;
    QPointer<Pairings> m_pairings;
    std::shared_ptr<ShieldLink> m_link;
    ShieldAlerts m_alerts;
    PairingHealth m_health;
    Prefs m_prefs;
    std::unique_ptr<LinkBase::Subscription> m_subscription;
    bool m_stopped = false;
    /// The address may not carry the key: nothing is ever sent.
    bool m_refused = false;
};

class CloudWatcher final : public DesktopWatch::Watcher, public std::enable_shared_from_this<CloudWatcher>
{
public:
    CloudWatcher(Shield entry, DesktopWatch::Sink sink, Pairings *pairings, std::shared_ptr<CloudLink> link)
        : m_entry(std::move(entry))
        , m_sink(std::move(sink))
        , m_pairings(pairings)
        , m_link(std::move(link))
        , m_alerts(m_entry.label(), m_entry.id)
        , m_health([this](PairingHealth::Change change) { tell(change); })
    { }

    void start() override
    {
        m_refused = refusesAddress(m_entry);
        if (m_stopped || m_refused)
            return;
        std::weak_ptr<CloudWatcher> weak = weak_from_this();
        CloudLink::Handlers handlers;
        handlers.event = [weak](const LiveEvent &event) {
            const auto self = weak.lock();
            if (!self || self->m_stopped)
                return;
            if (const LiveNotice *n = event.as<LiveNotice>())
                self->deliver(*n);
            else if (const LiveStatus *status = event.as<LiveStatus>())
                self->follow(*status);
        };
        handlers.revoked = [weak] {
            if (auto self = weak.lock())
                self->refusedOnStream();
        };
        m_subscription = m_link->subscribe(LinkBase::Pace::Watch, std::move(handlers));
    }

    /// An account has nothing to poll, but one that refused the key is asked now and then, as a shield
    /// is, whether it takes it again; then its live stream is opened again.
    QCoro::Task<void> poll() override
    {
        const std::shared_ptr<CloudWatcher> self = shared_from_this();
        const std::shared_ptr<CloudApi> api = m_link->api();
        if (m_stopped || m_refused || !m_health.revoked() || !m_link->recheckDue())
            co_return;
        std::exception_ptr failure;
        try {
            const bj::object me = co_await api->me();
            static_cast<void>(me);
        } catch (const std::exception &) {
            failure = std::current_exception();
        }
        if (m_stopped || PairingHealth::outcomeOf(failure) != PairingHealth::Outcome::Answered)
            co_return;
        logKeyTakenAgain(m_entry.label());
        m_health.restored();
        m_link->restored();
    }

    void stop() override
    {
        m_stopped = true;
        m_health.stop();
        m_subscription.reset();
    }

private:
    /// The account's health from the stream's connection states; an account has no polls. A refused
    /// key comes from the link once the stream has given up.
    void follow(const LiveStatus &status)
    {
        using Outcome = PairingHealth::Outcome;
        const QString &state = status.state;
        m_health.setStreamOpen(state == u"open");
        if (state == u"retry")
            m_health.report(Outcome::Failed);
        else if (state == u"busy")
            m_health.report(Outcome::Answered);
    }

    void refusedOnStream()
    {
        if (m_stopped || m_health.revoked())
            return;
        // Nothing waits for it.
        (void)keyRefused(shared_from_this(), m_pairings, m_entry);
    }

public:
    [[nodiscard]] bool stopped() const { return m_stopped; }

    /// The account has forgotten this computer: its live stream has given up, and it is only asked
    /// now and then whether it takes the key again.
    void revoke() { markRevoked(m_health, *m_link, m_entry.id); }

private:
    void deliver(const LiveNotice &n)
    {
        std::optional<Payload> payload = m_alerts.notice(n, DesktopWatch::clock());
        if (!payload)
            return;
        const bj::value *install = payload->if_contains("install");
        if (!install || !install->is_string() || install->get_string().empty())
            (*payload)["install"] = json::toJson(m_entry.label());
        m_sink(m_entry, *payload);
    }

    void tell(PairingHealth::Change change)
    {
        if (std::optional<Payload> payload = m_alerts.health(change, DesktopWatch::clock()))
            m_sink(m_entry, *payload);
    }

    Shield m_entry;
    DesktopWatch::Sink m_sink;
    QPointer<Pairings> m_pairings;
    std::shared_ptr<CloudLink> m_link;
    CloudAlerts m_alerts;
    PairingHealth m_health;
    std::unique_ptr<LinkBase::Subscription> m_subscription;
    bool m_stopped = false;
    /// The address may not carry the key: nothing is ever sent.
    bool m_refused = false;
};

std::shared_ptr<DesktopWatch::Watcher> makeWatcher(const Shield &entry, const DesktopWatch::Sink &sink, Links &links)
{
    if (entry.cloud())
        return std::make_shared<CloudWatcher>(entry, sink, &links.pairings(), links.cloud(entry));
    return std::make_shared<ShieldWatcher>(entry, sink, &links.pairings(), links.shield(entry));
}
} // namespace

// ---- DesktopWatch ----

QDateTime DesktopWatch::clock()
{
    return Scheduler::instance().now();
}

std::shared_ptr<DesktopWatch> DesktopWatch::create(Links &links, Sink sink)
{
    return std::shared_ptr<DesktopWatch>(new DesktopWatch(links, std::move(sink)));
}

DesktopWatch::DesktopWatch(Links &links, Sink sink)
    : m_links(&links)
    , m_pairings(&links.pairings())
    , m_cap(std::make_shared<AlertCap>(std::move(sink)))
    , m_sink([cap = m_cap](const Shield &entry, const Payload &payload) { cap->offer(entry, payload); })
{ }

DesktopWatch::~DesktopWatch()
{
    stop();
}

QCoro::Task<void> DesktopWatch::start()
{
    const std::shared_ptr<DesktopWatch> self = shared_from_this();
    m_stopped = false;
    if (!m_listener) {
        m_listener = std::make_unique<QObject>();
        std::weak_ptr<DesktopWatch> weak = weak_from_this();
        QObject::connect(m_pairings, &Pairings::changed, m_listener.get(), [weak] {
            if (auto watch = weak.lock())
                watch->listChanged();
        });
        QObject::connect(m_pairings, &Pairings::added, m_listener.get(), [weak](const Shield &entry) {
            if (auto watch = weak.lock())
                watch->adopt(entry);
        });
        // A pairing this computer is leaving has its link dropped before the list is stored again.
        QObject::connect(m_links, &Links::dropped, m_listener.get(), [weak] {
            if (auto watch = weak.lock())
                watch->listChanged();
        });
    }
    co_await sync();
    if (m_stopped || m_timer.active())
        co_return;
    std::weak_ptr<DesktopWatch> weak = weak_from_this();
    m_timer = Scheduler::instance().periodic(syncEvery, [weak] {
        if (auto watch = weak.lock())
            watch->tick();
    });
}

void DesktopWatch::listChanged()
{
    if (m_stopped || !m_pairings || !m_pairings->held())
        return;
    dropGone(*m_pairings->held());
}

void DesktopWatch::adopt(const Shield &entry)
{
    if (m_stopped)
        return;
    // A renewed record is watched afresh, with its new address and key.
    for (auto it = m_watchers.begin(); it != m_watchers.end(); ++it) {
        if (it->first == entry.id) {
            std::shared_ptr<Watcher> old = std::move(it->second);
            m_watchers.erase(it);
            old->stop();
            break;
        }
    }
    // Nothing awaits it; it logs its own failures.
    [](std::shared_ptr<DesktopWatch> self, Shield entry) -> QCoro::Task<void> {
        try {
            if (std::shared_ptr<Watcher> watcher = self->watcherFor(entry))
                co_await watcher->poll();
        } catch (...) {
            devlog::failure(LogPrefix + entry.label() + QStringLiteral(": "), std::current_exception());
        }
    }(shared_from_this(), entry);
}

std::shared_ptr<DesktopWatch::Watcher> DesktopWatch::watcherFor(const Shield &entry)
{
    for (const auto &[id, w] : m_watchers) {
        if (id == entry.id)
            return w;
    }
    // The list may have changed since `entry` was read from it: an entry dropped since is not watched.
    if (m_stopped || !m_pairings || !m_links || isDemoUrl(entry.url) || !m_pairings->keeps(entry.id))
        return nullptr;
    std::shared_ptr<Watcher> watcher = makeWatcher(entry, m_sink, *m_links);
    m_watchers.emplace_back(entry.id, watcher);
    watcher->start();
    return watcher;
}

void DesktopWatch::dropGone(const QList<Shield> &kept)
{
    for (auto it = m_watchers.begin(); it != m_watchers.end();) {
        const QString id = it->first;
        const bool stays = !ShieldStore::removing(id)
            && std::any_of(kept.begin(), kept.end(), [&](const Shield &e) { return e.id == id; });
        if (stays) {
            ++it;
            continue;
        }
        std::shared_ptr<Watcher> gone = std::move(it->second);
        it = m_watchers.erase(it);
        gone->stop();
    }
}

void DesktopWatch::tick()
{
    // Nothing awaits a tick's sync; it logs its own failures.
    [](DesktopWatch *watch) -> QCoro::Task<void> {
        const std::shared_ptr<DesktopWatch> self = watch->shared_from_this();
        co_await self->sync();
    }(this);
}

QCoro::Task<void> DesktopWatch::sync()
{
    if (m_syncing)
        co_return;
    const std::shared_ptr<DesktopWatch> self = shared_from_this();
    m_syncing = true;
    try {
        if (!m_pairings)
            throw std::logic_error("the list of pairings is gone");
        auto reading = m_pairings->all();
        const QList<Shield> all = co_await std::move(reading);
        if (m_stopped) {
            m_syncing = false;
            co_return;
        }
        QList<Shield> kept;
        for (const Shield &entry : all) {
            if (!isDemoUrl(entry.url))
                kept.append(entry);
        }
        dropGone(kept);
        for (const Shield &entry : kept) {
            if (m_stopped)
                break;
            // One entry that fails, however it fails, never keeps the later ones from being watched.
            try {
                if (std::shared_ptr<Watcher> watcher = watcherFor(entry))
                    co_await watcher->poll();
            } catch (...) {
                devlog::failure(LogPrefix + entry.label() + QStringLiteral(": "), std::current_exception());
            }
        }
    } catch (const std::exception &) {
        devlog::failure(LogPrefix, std::current_exception());
    }
    m_syncing = false;
}

void DesktopWatch::stop()
{
    m_stopped = true;
    m_listener.reset();
    m_timer.cancel();
    m_cap->stop();
    auto watchers = std::exchange(m_watchers, {});
    for (auto &[id, watcher] : watchers)
        watcher->stop();
}

QList<QString> DesktopWatch::watched() const
{
    QList<QString> ids;
    for (const auto &[id, watcher] : m_watchers)
        ids.append(id);
    return ids;
}

} // namespace ostrelin
