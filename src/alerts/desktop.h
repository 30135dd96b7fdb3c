#pragma once

#include "alerts/alert_cap.h"
#include "alerts/alert_gate.h"
#include "alerts/alert_ledger.h"
#include "alerts/health.h"
#include "common/notifications.h"
#include "incidents/incidents.h"
#include "link/links.h"
#include "link/pairings.h"
#include "platform/scheduler.h"
#include "shield/api.h"
#include "shield/models.h"
#include "shield/shield.h"
#include "shield/storage.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ostrelin {

class LiveNotice;

/// The alert rules of one watched shield, in front of its gate: which stream events and which newly
/// pending approvals and open incidents become alerts. Both "seen" sets only grow. Every alert the rules
/// or the gate hold back goes to the AlertLedger with its reason.
class ShieldAlerts
{
public:
    /// `shieldId` names the shield in the ledger of held-back alerts. Quiet hours are read on the wall
    /// clock of `zone`, this computer's own time zone when none is given.
    explicit ShieldAlerts(QString install, QString shieldId = {}, std::optional<QTimeZone> zone = {});

    /// Zero or one alert for a stream event: classified, wanted by the prefs, outside quiet hours (approvals
    /// ignore them), fresh in the gate and, except approvals, within the rate limit. An approval whose request
    /// reference was already seen (on the stream or in a poll) gives none.
    [[nodiscard]] QList<notifications::Payload> event(
        const ShieldEvent &event, const Prefs &prefs, const QDateTime &now);
    /// The alerts of one poll: approvals pending and incidents open that were not seen before, then the gate's
    /// summary, then AlertCap::QuietOver when quiet hours that held something ended since the last poll (or
    /// at the first poll outside them, when a history may keep what earlier ones held). Each list is only learnt at the
    /// first poll that reads it (none given, or a list that cannot be read, is logged and learns nothing), so nothing
    /// that existed before is announced; an incident first seen in quiet hours is never announced.
    [[nodiscard]] QList<notifications::Payload> poll(const std::optional<Approvals> &approvals, const QDateTime &now,
        const Prefs &prefs, const std::optional<IncidentRegister> &reg);

    /// Zero or one alert for a change of the shield's health: held in quiet hours (and weighed again after
    /// them), once per change within the gate's window (a recovery whose outage was told always passes it),
    /// and within the rate limit.
    [[nodiscard]] QList<notifications::Payload> health(
        PairingHealth::Change change, const Prefs &prefs, const QDateTime &now);
    /// Once quiet hours are over, the health that still `standing` (the pairing's state now) when quiet hours
    /// held a change of it and the user was told otherwise: still down (with the minutes since it stopped),
    /// answering again after an outage told before them, or removed. Once, through the gate like any change.
    [[nodiscard]] QList<notifications::Payload> afterQuiet(
        PairingHealth::Change standing, const Prefs &prefs, const QDateTime &now);

    [[nodiscard]] const QString &install() const { return m_install; }
    /// True once a poll has read the pending approvals, or the open incidents.
    [[nodiscard]] bool approvalsLearnt() const { return m_approvalsLearnt; }
    [[nodiscard]] bool incidentsLearnt() const { return m_incidentsLearnt; }
    [[nodiscard]] AlertGate &gate() { return m_gate; }

private:
    /// The latest change of health held by quiet hours, and when.
    struct QuietHealth
    {
        PairingHealth::Change change;
        QDateTime at;
    };

    void hold(const QDateTime &now, const QString &subject, const notifications::Payload &payload, HeldReason reason,
        QString why);
    [[nodiscard]] bool quiet(const Prefs &prefs, const QDateTime &now) const;
    [[nodiscard]] QList<notifications::Payload> passHealth(
        PairingHealth::Change change, notifications::Payload payload, const QDateTime &now);

    QString m_install;
    QString m_shieldId;
    std::optional<QTimeZone> m_zone;
    AlertGate m_gate;
    std::optional<QuietHealth> m_quietHealth;
    /// Held by the gate's limit, recorded once the summary that tells them is made.
    QList<HeldAlert> m_summarised;
    bool m_approvalsLearnt = false;
    bool m_incidentsLearnt = false;
    /// Whether the last poll fell in quiet hours; none before the first.
    std::optional<bool> m_wasQuiet;
    /// Quiet hours held something since they began.
    bool m_quietHeld = false;
    OutageDebt m_outage;
    QSet<QString> m_seenApprovals;
    QSet<QString> m_seenIncidents;
};

/// The alert rules of one watched Skerra account: incident and quota notices, each key once in 10 minutes.
class CloudAlerts
{
public:
    /// `install` and `accountId` name the account in the ledger of held-back alerts.
    explicit CloudAlerts(QString install = {}, QString accountId = {});

    /// The notice's push payload, or none for another kind or a repeat within the gate's window.
    [[nodiscard]] std::optional<notifications::Payload> notice(const LiveNotice &notice, const QDateTime &now);
    /// The same rule over the notice's fields (kind, app, level, ip) and its push payload.
    [[nodiscard]] std::optional<notifications::Payload> notice(const QString &kind, const QString &app,
        const QString &level, const QString &ip, notifications::Payload push, const QDateTime &now);

    /// Zero or one alert for a change of the account's health: once per change within the gate's window
    /// (a recovery whose outage was told always passes it). Accounts have no quiet hours.
    [[nodiscard]] std::optional<notifications::Payload> health(PairingHealth::Change change, const QDateTime &now);

    [[nodiscard]] AlertGate &gate() { return m_gate; }

private:
    QString m_install;
    QString m_accountId;
    AlertGate m_gate;
    OutageDebt m_outage;
};

/// Watches every stored shield and Skerra account while the program runs without push: one watcher per
/// entry of the Pairings list, following each of its changes (an entry removed is dropped at once, one
/// added is watched at once, and a 401 from an entry no longer kept says nothing), and polled every minute.
/// Each watcher subscribes to its entry's link (Links) and opens no connection of its own. Demo
/// entries are never watched, nor entries whose address may not carry their key (logged once). Each
/// watcher also follows whether its entry still answers and tells when it stops, answers again, or
/// removed this computer (PairingHealth); after a 401 the link keeps the stream shut and the entry is
/// only asked every RevokedProbeEvery whether it takes the key again. What
/// all the watchers raise goes through one AlertCap before the sink. Failures go to the developer log
/// and never stop the watch.
class DesktopWatch : public std::enable_shared_from_this<DesktopWatch>
{
public:
    /// Where the alerts go (the entry they belong to, the payload).
    using Sink = std::function<void(const Shield &entry, const notifications::Payload &payload)>;

    /// One watched entry.
    class Watcher
    {
    public:
        virtual ~Watcher() = default;
        virtual void start() = 0;
        [[nodiscard]] virtual QCoro::Task<void> poll() = 0;
        virtual void stop() = 0;
    };

    /// Period of the polls.
    static constexpr Duration syncEvery = std::chrono::seconds(60);
    /// Watches the pairings of `links` through their links; `links` outlives the watch.
    [[nodiscard]] static std::shared_ptr<DesktopWatch> create(Links &links, Sink sink);
    ~DesktopWatch();
    DesktopWatch(const DesktopWatch &) = delete;
    DesktopWatch &operator=(const DesktopWatch &) = delete;

    /// The first sync, then one every syncEvery.
    [[nodiscard]] QCoro::Task<void> start();
    /// Brings the watchers in line with the held list and polls each, one after another. A sync that
    /// starts while another runs does nothing.
    [[nodiscard]] QCoro::Task<void> sync();
    /// Stops the timer and every watcher.
    void stop();

    /// Ids of the watched entries, in the order they were first seen.
    [[nodiscard]] QList<QString> watched() const;
    [[nodiscard]] bool syncing() const { return m_syncing; }
    /// The cap across every watched entry.
    [[nodiscard]] const AlertCap &cap() const { return *m_cap; }

    /// The current time, for the alert rules.
    [[nodiscard]] static QDateTime clock();

private:
    DesktopWatch(Links &links, Sink sink);
    /// Runs a sync from the timer; nothing waits for it.
    void tick();
    /// The list changed: the watchers of entries no longer kept go at once.
    void listChanged();
    /// An entry was added (or its record renewed): watched, and polled first, at once.
    void adopt(const Shield &entry);
    /// The watcher of `entry`, made and started when it has none and the entry is still kept; none for
    /// an entry that is not to be watched.
    [[nodiscard]] std::shared_ptr<Watcher> watcherFor(const Shield &entry);
    /// Stops the watchers of entries that are not in `kept` or are being removed.
    void dropGone(const QList<Shield> &kept);

    QPointer<Links> m_links;
    QPointer<Pairings> m_pairings;
    /// Shared with the watchers' sink, which may outlive the watch in a poll that is still running.
    std::shared_ptr<AlertCap> m_cap;
    Sink m_sink;
    std::vector<std::pair<QString, std::shared_ptr<Watcher>>> m_watchers;
    Timer m_timer;
    /// Receives the list's change signals while the watch runs.
    std::unique_ptr<QObject> m_listener;
    bool m_syncing = false;
    bool m_stopped = false;
};

} // namespace ostrelin
