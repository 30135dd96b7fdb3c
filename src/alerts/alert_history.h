#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

class QSqlDatabase;

namespace ostrelin {

/// One alert as the history keeps it: raised by this program, and shown to the user or held back.
struct AlertRecord
{
    qint64 id = 0; // given by the history when it is recorded; 0 before
    QDateTime at; // UTC
    QString pairingId;
    QString label; // the pairing's label when the alert was raised
    QString subject;
    QString level; // an attack alert's level, else its kind ("health", "register", "summary", ...)
    QString title;
    QString body;
    bool shown = false; // else held back
    QString reason; // held: the reason's key (see HeldReason); "" when shown
    QString why; // held: the reason in the user's words
    bool opened = false;
};

/// What the history page and the command for scripts ask for. Empty texts and unset times match all.
struct HistoryFilter
{
    QString pairingId;
    QString level;
    /// Folded as the live list's search (lang::searchKey) and looked for in the title, body, label and subject.
    QString text;
    std::optional<QDateTime> from; // inclusive
    std::optional<QDateTime> to; // exclusive
    /// Only the held ones, or only the shown ones.
    std::optional<bool> shown;
    /// Only those held for this reason (its key).
    QString reason;

    [[nodiscard]] bool operator==(const HistoryFilter &) const = default;
};

/// Where a page of newest-first rows ends: the next page starts below it.
struct HistoryCursor
{
    qint64 at = 0; // ms since the epoch
    qint64 id = 0;
};

/// Every alert the program raised, in an SQLite database of the user's data folder, written in WAL mode
/// on a thread of its own, one transaction per batch, so that recording never waits on the disk; kept
/// for RetainFor or the last RetainCount alerts, whichever is fewer. It holds the alerts' texts and the
/// pairings' ids and labels, never a key. The writer opens the database too (the check of a large
/// file's pages takes longer than a frame): a database that cannot be read is set aside under a dated
/// name and a new one started; when no file can be written at all, the history lives in memory for the
/// run. Reads run on the calling thread through a connection of their own, once the opening is done.
class AlertHistory
{
public:
    static constexpr qint64 RetainCount = 100000;
    static constexpr std::chrono::hours RetainFor = std::chrono::hours(24 * 90);
    /// Recordings between two passes of the retention in time (the count is kept at every batch).
    static constexpr int PruneEvery = 1000;

    struct Options
    {
        /// The limit of the database's size in pages (0: none); a full disk, on a small scale.
        qint64 maxPages = 0;
        /// Only reads (the command for scripts, beside the window): no writer, no retention, and a
        /// database that cannot be read is left where it is (see unreadable()).
        bool readOnly = false;
    };

    /// `$XDG_DATA_HOME/ostrelin/history.sqlite`.
    [[nodiscard]] static QString defaultPath();

    /// Has the writer open (or start) the database at `path` and prune what is past the retention at
    /// `now`; returns at once (read only: opens it on the calling thread). Never fails: see notice()
    /// and setOpened() for what the user must be told.
    AlertHistory(QString path, const QDateTime &now, Options options);
    explicit AlertHistory(QString path, const QDateTime &now);
    ~AlertHistory();
    AlertHistory(const AlertHistory &) = delete;
    AlertHistory &operator=(const AlertHistory &) = delete;

    /// Hands the record to the writer, which gives it the id after the last one kept; returns the
    /// number markOpened() knows it by. Never waits on the disk.
    qint64 record(AlertRecord record);
    /// Marks a recorded alert (by the number record() returned) as opened by the user.
    void markOpened(qint64 recorded);
    /// Drops what is past the retention at `now` (the writer does it every PruneEvery recordings too).
    void prune(const QDateTime &now);
    /// Waits until the database is open and everything handed to the writer is written (or failed).
    void flush();

    /// Up to `limit` rows matching `filter`, newest first (ties: the later recorded first), below `after`.
    [[nodiscard]] QList<AlertRecord> find(
        const HistoryFilter &filter, int limit, std::optional<HistoryCursor> after = std::nullopt) const;
    /// The rows recorded after `id` that match `filter`, newest first.
    [[nodiscard]] QList<AlertRecord> since(const HistoryFilter &filter, qint64 id) const;
    /// The number of alerts kept.
    [[nodiscard]] qint64 count() const;

    /// How many alerts match `filter`, how many of each level (most first), and when the first of
    /// them was raised (none for none).
    struct Tally
    {
        qint64 count = 0;
        QList<std::pair<QString, qint64>> levels;
        std::optional<QDateTime> first;
    };
    [[nodiscard]] Tally tally(const HistoryFilter &filter) const;
    /// The last id the writer has put on disk. Waits for the opening, as every read below does.
    [[nodiscard]] qint64 writtenId() const;

    /// What the user must be told once about the opening (a database set aside, or a history in
    /// memory only); none when all went well.
    [[nodiscard]] const std::optional<QString> &notice() const;
    /// The file the unreadable database was moved to, "" when none was.
    [[nodiscard]] const QString &setAside() const;
    /// Read only: why the database could not be read; "" when it could (or does not exist yet).
    [[nodiscard]] const QString &unreadable() const { return m_unreadable; }
    /// True when the history is kept in memory for this run only.
    [[nodiscard]] bool inMemory() const;
    [[nodiscard]] const QString &path() const;

    /// Called on the writer's thread after each batch with the last id it handled; the owner moves
    /// it to its own thread.
    void setWritten(std::function<void(qint64)> written);
    /// Called once the opening is done, with notice(): on the writer's thread, or at once on the
    /// caller's when it is done already; the owner moves it to its own thread.
    void setOpened(std::function<void(const std::optional<QString> &)> opened);

private:
    struct Insert
    {
        AlertRecord record;
    };
    struct Opened
    {
        qint64 recorded; // as record() numbered it
    };
    struct Prune
    {
        qint64 before; // ms since the epoch
    };
    using Op = std::variant<Insert, Opened, Prune>;

    /// Alerts holding a text from which it is looked for row by row rather than through the index.
    static constexpr int DenseFrom = 4000;
    /// The parts of three characters of a text asked of the index at most, and the rare ones kept.
    static constexpr int MaxAsked = 24;
    static constexpr int MaxRare = 3;
    struct Search;
    struct Where;
    [[nodiscard]] Search search(const QString &text) const;
    [[nodiscard]] QList<AlertRecord> select(const Where &where, std::optional<int> limit) const;
    void open(const QString &name, const QDateTime &now);
    void openReadOnly();
    void awaitOpened() const;
    [[nodiscard]] QSqlDatabase reader() const;
    void write(const QDateTime &now);
    void enqueue(Op op);

    QString m_path;
    QString m_connection; // the reader's; the writer's adds "-w"
    Options m_options;
    std::optional<QString> m_notice;
    QString m_setAside;
    QString m_unreadable;
    bool m_inMemory = false;
    qint64 m_lastId = 0; // the last number record() gave
    int m_sincePrune = 0;
    qint64 m_base = 0; // the writer's: the last id kept when the database was opened

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    mutable std::condition_variable m_idle;
    std::deque<Op> m_queue;
    bool m_busy = false;
    bool m_stop = false;
    qint64 m_writtenId = 0;
    bool m_opened = false;
    std::function<void(qint64)> m_written;
    std::function<void(const std::optional<QString> &)> m_onOpened;
    std::thread m_writer;
};

} // namespace ostrelin
