#pragma once

#include "alerts/alert_history.h"
#include "common/notifications.h"
#include "platform/scheduler.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <deque>
#include <memory>

namespace ostrelin {

/// Why an alert of the desktop watchers did not reach the user as itself.
enum class HeldReason {
    /// The same subject was told a moment ago.
    Repeat,
    /// Over its shield's limit a minute: told in that shield's summary.
    Summarised,
    /// Over the limit across every pairing: told in the summary of all shields.
    SummarisedOverall,
    /// Within the shield's quiet hours.
    Quiet,
    /// During a pause of the notifications.
    Snoozed,
    /// A level the user does not follow on that shield.
    NotWanted,
};

/// One alert that was held back.
struct HeldAlert
{
    QDateTime at; // UTC
    QString shieldId;
    QString install; // the shield's label
    QString subject;
    QString title;
    HeldReason reason = HeldReason::Repeat;
    QString why; // the reason in the user's words
    QString body {}; // the body `describe` gives the payload, when it was at hand
    QString level {}; // as levelOf gives it
    /// Set by the ledger: the order of recording, which tells two entries apart when all else is equal.
    quint64 seq = 0;
};

/// The alerts that the rules and the gates held back, so that the user can see what did not reach them
/// and why: the last `Capacity` in memory. With a history attached, every alert also goes there, held
/// or shown, and lasts beyond the run.
class AlertLedger : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype Capacity = 500;

    static AlertLedger &instance();

    /// Keeps `entry` (numbered after the last one recorded), dropping the oldest once Capacity are kept,
    /// and hands it to the history.
    void record(HeldAlert entry);
    /// An alert that reached the user (in the window or as a notification), for the history.
    void recordShown(const QString &pairingId, const QString &label, const notifications::Payload &payload);
    /// The user opened the alert last shown for `pairingId`: the history marks it so.
    void markOpened(const QString &pairingId);

    /// Where every alert is kept from now on (none: in memory only). What its opening must tell the user
    /// is told once, through noticeReady.
    void attach(std::unique_ptr<AlertHistory> history);
    [[nodiscard]] AlertHistory *history() const { return m_history.get(); }
    /// What the user must be told about the history, once: taking it empties it.
    [[nodiscard]] std::optional<QString> takeNotice() { return std::exchange(m_notice, std::nullopt); }

    /// A held-back alert as the history keeps it.
    [[nodiscard]] static AlertRecord historyRecord(const HeldAlert &entry);
    /// The key a reason has in the history.
    [[nodiscard]] static QString reasonKey(HeldReason reason);
    /// The level a payload is filed under: an attack alert's level (approvals whatever their kind), else its
    /// kind ("health", "register", "summary" for both kinds of summary...).
    [[nodiscard]] static QString levelOf(const notifications::Payload &payload);
    /// An entry for `payload` held back for `reason`: its title, body and level as `describe` and levelOf give them.
    [[nodiscard]] static HeldAlert held(const QDateTime &at, const QString &pairingId, const QString &label,
        const QString &subject, const notifications::Payload &payload, HeldReason reason, QString why);
    /// The title `describe` gives a payload, "" when it cannot be described.
    [[nodiscard]] static QString titleOf(const notifications::Payload &payload);

    /// What a payload is about: its "actor", else its "ip", else its kind ("t"); "" for none.
    [[nodiscard]] static QString subjectOf(const notifications::Payload &payload);

    /// Oldest first, as recorded.
    [[nodiscard]] const std::deque<HeldAlert> &entries() const { return m_entries; }
    /// Newest first by time (ties: the later recorded first).
    [[nodiscard]] QList<HeldAlert> newestFirst() const;
    void clear();

    /// The reasons in words, in the application language.
    [[nodiscard]] static QString repeatWords(std::optional<Duration> since);
    [[nodiscard]] static QString summaryWords(qint64 count);
    [[nodiscard]] static QString overallWords(qint64 count, qint64 shields, qint64 accounts = 0);
    [[nodiscard]] static QString quietWords();
    [[nodiscard]] static QString snoozeWords();
    [[nodiscard]] static QString notWantedWords(const QString &level);

Q_SIGNALS:
    void changed();
    /// The history wrote what was recorded (on this object's thread, a batch at a time).
    void historyChanged();
    /// takeNotice() has something to tell.
    void noticeReady();

private:
    std::deque<HeldAlert> m_entries;
    quint64 m_lastSeq = 0;
    std::unique_ptr<AlertHistory> m_history;
    std::optional<QString> m_notice;
    /// The history's id of the alert last shown for each pairing, until it is opened.
    QHash<QString, qint64> m_lastShown;
    /// A change is on its way to this thread; the writer does not post another meanwhile.
    std::shared_ptr<std::atomic_bool> m_posted = std::make_shared<std::atomic_bool>(false);
};

} // namespace ostrelin
