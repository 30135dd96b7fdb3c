#pragma once

#include "common/notifications.h"
#include "platform/scheduler.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <deque>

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
    /// Set by the ledger: the order of recording, which tells two entries apart when all else is equal.
    quint64 seq = 0;
};

/// The alerts that the rules and the gates held back, so that the user can see what did not reach them
/// and why: the last `Capacity`, in memory only (subjects name addresses; nothing goes to disk).
class AlertLedger : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype Capacity = 500;

    static AlertLedger &instance();

    /// Keeps `entry` (numbered after the last one recorded), dropping the oldest once Capacity are kept.
    void record(HeldAlert entry);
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

private:
    std::deque<HeldAlert> m_entries;
    quint64 m_lastSeq = 0;
};

} // namespace ostrelin
