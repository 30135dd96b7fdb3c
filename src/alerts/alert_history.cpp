#include "alerts/alert_history.h"

#include "common/lang.h"
#include "platform/dev_log.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSet>
#include <QStandardPaths>
#include <QTimeZone>
#include <QVariant>

namespace ostrelin {

namespace {

const QString LogPrefix = QStringLiteral("alert history: ");
const QString Driver = QStringLiteral("QSQLITE");
const QString Columns
    = QStringLiteral("id, at, pairing, label, subject, level, title, body, shown, reason, why, opened");

QString nextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("ostrelin-history-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

/// What a search looks in, folded once when the alert is recorded.
QString searchText(const AlertRecord &r)
{
    return lang::searchKey(r.title + u'\n' + r.body + u'\n' + r.label + u'\n' + r.subject);
}

/// A text as SQLite takes it: a null QString would be bound as NULL.
QVariant text(const QString &s)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

QString errorOf(const QSqlQuery &query)
{
    return query.lastError().text();
}

/// Runs a statement that takes no value; false (with the reason in `error`) when it fails.
bool run(QSqlDatabase &db, const QString &sql, QString *error = nullptr)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    if (error)
        *error = errorOf(query);
    return false;
}

/// Opens `name` on `target` (a file, or a shared in-memory database) with the settings both sides use.
QSqlDatabase connect(const QString &name, const QString &target, bool memory, bool readOnly = false)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(Driver, name);
    db.setDatabaseName(target);
    // Reader and writer wait for each other's short locks rather than fail.
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
    if (memory)
        options += QStringLiteral(";QSQLITE_OPEN_URI");
    if (readOnly)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    db.setConnectOptions(options);
    db.open();
    return db;
}

/// Readies the database: WAL, the table and its index. False with the reason when it cannot be used.
bool ready(QSqlDatabase &db, bool memory, QString &error)
{
    if (!db.isOpen()) {
        error = db.lastError().text();
        return false;
    }
    if (!memory) {
        QSqlQuery mode(db);
        if (!mode.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !mode.next()) {
            error = errorOf(mode);
            return false;
        }
        if (mode.value(0).toString().compare(u"wal", Qt::CaseInsensitive) != 0) {
            error = QStringLiteral("journal mode ") + mode.value(0).toString();
            return false;
        }
    }
    // The folded texts a search looks in sit in a full-text index of their own, by trigrams, so that a
    // text found in few alerts is not looked for in every one; it follows the alerts as they go.
    const QString schema[] = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS alerts (id INTEGER PRIMARY KEY, at INTEGER NOT NULL, "
                       "pairing TEXT NOT NULL, label TEXT NOT NULL, subject TEXT NOT NULL, level TEXT NOT NULL, "
                       "title TEXT NOT NULL, body TEXT NOT NULL, shown INTEGER NOT NULL, reason TEXT NOT NULL, "
                       "why TEXT NOT NULL, opened INTEGER NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS alerts_at ON alerts (at, id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS alerts_pairing ON alerts (pairing, at, id)"),
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS alerts_text USING fts5(search, tokenize='trigram')"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS alerts_gone AFTER DELETE ON alerts BEGIN "
                       "DELETE FROM alerts_text WHERE rowid = old.id; END"),
    };
    for (const QString &statement : schema) {
        if (!run(db, statement, &error))
            return false;
    }
    // Reads every page of the table's tree once: a file damaged inside fails here, not in the middle of a run.
    QSqlQuery check(db);
    if (!check.exec(QStringLiteral("PRAGMA quick_check(1)")) || !check.next()) {
        error = errorOf(check);
        return false;
    }
    if (check.value(0).toString() != u"ok") {
        error = check.value(0).toString();
        return false;
    }
    return true;
}

/// The oldest time kept at `now`, in ms since the epoch.
qint64 retainedFrom(const QDateTime &now)
{
    return now.toMSecsSinceEpoch() - std::chrono::milliseconds(AlertHistory::RetainFor).count();
}

void drop(const QString &name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

AlertRecord recordOf(const QSqlQuery &q)
{
    AlertRecord r;
    r.id = q.value(0).toLongLong();
    r.at = QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong(), Qt::UTC);
    r.pairingId = q.value(2).toString();
    r.label = q.value(3).toString();
    r.subject = q.value(4).toString();
    r.level = q.value(5).toString();
    r.title = q.value(6).toString();
    r.body = q.value(7).toString();
    r.shown = q.value(8).toBool();
    r.reason = q.value(9).toString();
    r.why = q.value(10).toString();
    r.opened = q.value(11).toBool();
    return r;
}

} // namespace

/// A text as a phrase of the full-text index's query language, quoted whole: never read as its operators.
static QString phrase(const QString &folded)
{
    return u'"' + QString(folded).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

/// Whether the alert `row` names holds the folded text: the one test of a text, wherever it is looked for.
static QString holds(const QString &row)
{
    return QStringLiteral("EXISTS (SELECT 1 FROM alerts_text WHERE alerts_text.rowid = ") + row
        + QStringLiteral(" AND instr(alerts_text.search, ?) > 0)");
}

/// How a text is looked for.
struct AlertHistory::Search
{
    enum Kind
    {
        All, // no text
        Rows, // row by row, newest first, until the page is full
        Index, // the full-text index gives the few alerts that may hold it; each is then read
    };
    Kind kind = All;
    QString folded;
    /// Index: a query of the full-text index that every alert holding the text matches.
    QString candidates;
};

/// The WHERE clause of a filter, its values bound in the same order (the clause holds no value itself).
struct AlertHistory::Where
{
    QStringList clauses;
    QVariantList values;
    /// Index: the folded text each alert the index gave must hold, "" when none is left to read.
    QString held;

    void add(const QString &clause, const QVariant &value)
    {
        clauses.append(clause);
        values.append(value);
    }

    Where(const HistoryFilter &f, const Search &search)
    {
        if (!f.pairingId.isEmpty())
            add(QStringLiteral("pairing = ?"), f.pairingId);
        if (!f.level.isEmpty())
            add(QStringLiteral("level = ?"), f.level);
        if (search.kind == Search::Rows) {
            add(holds(QStringLiteral("alerts.id")), search.folded);
        } else if (search.kind == Search::Index) {
            add(QStringLiteral("id IN (SELECT rowid FROM alerts_text WHERE alerts_text MATCH ?)"), search.candidates);
            held = search.folded;
        }
        if (f.from)
            add(QStringLiteral("at >= ?"), f.from->toMSecsSinceEpoch());
        if (f.to)
            add(QStringLiteral("at < ?"), f.to->toMSecsSinceEpoch());
        if (f.shown)
            add(QStringLiteral("shown = ?"), int(*f.shown));
        if (!f.reason.isEmpty())
            add(QStringLiteral("reason = ?"), f.reason);
    }

    /// The same, each alert the index gave read in the clause itself: for all the rows, not a page.
    [[nodiscard]] Where everyRow() const
    {
        Where out = *this;
        if (!held.isEmpty())
            out.add(holds(QStringLiteral("alerts.id")), held);
        out.held.clear();
        return out;
    }

    [[nodiscard]] QString sql() const
    {
        return clauses.isEmpty() ? QString() : QStringLiteral(" WHERE ") + clauses.join(QStringLiteral(" AND "));
    }

    void bind(QSqlQuery &q) const
    {
        for (const QVariant &v : values)
            q.addBindValue(v);
    }
};

QString AlertHistory::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/ostrelin/history.sqlite");
}

AlertHistory::AlertHistory(QString path, const QDateTime &now)
    : AlertHistory(std::move(path), now, Options {})
{ }

AlertHistory::AlertHistory(QString path, const QDateTime &now, Options options)
    : m_path(std::move(path))
    , m_connection(nextConnectionName())
    , m_options(options)
{
    if (m_options.readOnly) {
        openReadOnly();
        m_opened = true;
        return;
    }
    // The check of every page of a large file takes longer than a frame: the writer opens it, and
    // whoever reads waits for that alone.
    m_writer = std::thread([this, now] { write(now); });
    prune(now);
}

AlertHistory::~AlertHistory()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    drop(m_connection);
}

void AlertHistory::awaitOpened() const
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_opened; });
}

QSqlDatabase AlertHistory::reader() const
{
    awaitOpened();
    if (!QSqlDatabase::contains(m_connection))
        return connect(m_connection, m_path, m_inMemory);
    return QSqlDatabase::database(m_connection);
}

const std::optional<QString> &AlertHistory::notice() const
{
    awaitOpened();
    return m_notice;
}

const QString &AlertHistory::setAside() const
{
    awaitOpened();
    return m_setAside;
}

bool AlertHistory::inMemory() const
{
    awaitOpened();
    return m_inMemory;
}

const QString &AlertHistory::path() const
{
    awaitOpened();
    return m_path;
}

void AlertHistory::openReadOnly()
{
    if (!QFile::exists(m_path)) {
        // Nothing recorded yet: an empty history, in memory.
        m_inMemory = true;
        m_path = QStringLiteral("file:") + m_connection + QStringLiteral("?mode=memory&cache=shared");
        QSqlDatabase db = connect(m_connection, m_path, true);
        QString error;
        ready(db, true, error);
        return;
    }
    QSqlDatabase db = connect(m_connection, m_path, false, true);
    QSqlQuery check(db);
    if (!db.isOpen())
        m_unreadable = db.lastError().text();
    else if (!check.exec(QStringLiteral("SELECT count(*) FROM alerts")) || !check.next())
        m_unreadable = errorOf(check);
}

void AlertHistory::open(const QString &name, const QDateTime &now)
{
    const QFileInfo file(m_path);
    QDir().mkpath(file.absolutePath());
    QString error;
    {
        QSqlDatabase db = connect(name, m_path, false);
        if (ready(db, false, error))
            return;
    }
    drop(name);
    devlog::write(LogPrefix + QStringLiteral("cannot read ") + m_path + QStringLiteral(": ") + error);

    // Set aside under the time it was found so, with its journal, and start again.
    const QString stamp = now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString aside
        = file.absolutePath() + u'/' + file.completeBaseName() + u'-' + stamp + QStringLiteral(".") + file.suffix();
    if (QFile::exists(m_path) && QFile::rename(m_path, aside)) {
        for (const char *journal : { "-wal", "-shm" }) {
            if (QFile::exists(m_path + QLatin1String(journal)))
                QFile::rename(m_path + QLatin1String(journal), aside + QLatin1String(journal));
        }
        m_setAside = aside;
        QSqlDatabase db = connect(name, m_path, false);
        if (ready(db, false, error)) {
            devlog::write(LogPrefix + QStringLiteral("set aside as ") + aside);
            m_notice = lang::tr(
                QStringLiteral("L’historique des alertes était illisible : il a été mis de côté (%1) et un nouveau "
                               "commence.")
                    .arg(QFileInfo(aside).fileName()),
                QStringLiteral("The alert history could not be read: it was set aside (%1) and a new one begins.")
                    .arg(QFileInfo(aside).fileName()));
            return;
        }
    }
    drop(name);
    devlog::write(LogPrefix + QStringLiteral("kept in memory for this run: ") + error);
    m_inMemory = true;
    m_path = QStringLiteral("file:") + name + QStringLiteral("?mode=memory&cache=shared");
    QSqlDatabase db = connect(name, m_path, true);
    ready(db, true, error);
    m_notice = lang::tr(QStringLiteral("L’historique des alertes ne peut pas être écrit sur le disque : il est gardé "
                                       "en mémoire jusqu’à la fermeture du programme."),
        QStringLiteral("The alert history cannot be written to disk: it is kept in memory until the program "
                       "closes."));
}

void AlertHistory::setWritten(std::function<void(qint64)> written)
{
    std::lock_guard lock(m_mutex);
    m_written = std::move(written);
}

void AlertHistory::setOpened(std::function<void(const std::optional<QString> &)> opened)
{
    std::unique_lock lock(m_mutex);
    if (!m_opened) {
        m_onOpened = std::move(opened);
        return;
    }
    lock.unlock();
    if (opened)
        opened(m_notice);
}

qint64 AlertHistory::record(AlertRecord record)
{
    record.id = ++m_lastId;
    const qint64 id = record.id;
    const QDateTime record_at = record.at;
    enqueue(Insert { std::move(record) });
    if (++m_sincePrune >= PruneEvery) {
        m_sincePrune = 0;
        enqueue(Prune { retainedFrom(record_at) });
    }
    return id;
}

void AlertHistory::markOpened(qint64 recorded)
{
    enqueue(Opened { recorded });
}

void AlertHistory::prune(const QDateTime &now)
{
    enqueue(Prune { retainedFrom(now) });
}

void AlertHistory::enqueue(Op op)
{
    if (m_options.readOnly)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(op));
    }
    m_wake.notify_one();
}

void AlertHistory::flush()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_opened && m_queue.empty() && !m_busy; });
}

qint64 AlertHistory::writtenId() const
{
    awaitOpened();
    std::lock_guard lock(m_mutex);
    return m_writtenId;
}

void AlertHistory::write(const QDateTime &now)
{
    const QString name = m_connection + QStringLiteral("-w");
    open(name, now);
    {
        QSqlDatabase db = QSqlDatabase::database(name);
        // The alerts recorded meanwhile were numbered from 0: they follow the last one kept.
        {
            QSqlQuery last(db);
            if (last.exec(QStringLiteral("SELECT max(id) FROM alerts")) && last.next())
                m_base = last.value(0).toLongLong();
        }
        std::function<void(const std::optional<QString> &)> opened;
        {
            std::lock_guard lock(m_mutex);
            m_writtenId = m_base;
            m_opened = true;
            opened = std::move(m_onOpened);
        }
        m_idle.notify_all();
        if (opened)
            opened(m_notice);
        // In WAL mode a commit reaches the disk at the next checkpoint: no wait on each batch.
        run(db, QStringLiteral("PRAGMA synchronous=NORMAL"));
        if (m_options.maxPages > 0)
            run(db, QStringLiteral("PRAGMA max_page_count=%1").arg(m_options.maxPages));
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO alerts (") + Columns
            + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        QSqlQuery index(db);
        index.prepare(QStringLiteral("INSERT INTO alerts_text (rowid, search) VALUES (?, ?)"));
        QSqlQuery opening(db);
        opening.prepare(QStringLiteral("UPDATE alerts SET opened = 1 WHERE id = ?"));
        QSqlQuery old(db);
        old.prepare(QStringLiteral("DELETE FROM alerts WHERE at < ?"));
        // Ids follow one another: the last RetainCount recorded are those above the last id less RetainCount.
        QSqlQuery beyond(db);
        beyond.prepare(QStringLiteral("DELETE FROM alerts WHERE id <= ?"));
        bool failing = false;

        for (;;) {
            std::deque<Op> batch;
            std::function<void(qint64)> written;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_queue.empty())
                    break;
                batch.swap(m_queue);
                m_busy = true;
                written = m_written;
            }
            qint64 last = 0;
            QString error;
            bool ok = db.transaction();
            if (!ok)
                error = db.lastError().text();
            for (Op &op : batch) {
                if (!ok)
                    break;
                if (auto *in = std::get_if<Insert>(&op)) {
                    AlertRecord &r = in->record;
                    r.id += m_base;
                    for (const QVariant &v : { QVariant(r.id), QVariant(r.at.toMSecsSinceEpoch()), text(r.pairingId),
                             text(r.label), text(r.subject), text(r.level), text(r.title), text(r.body),
                             QVariant(int(r.shown)), text(r.reason), text(r.why), QVariant(int(r.opened)) })
                        insert.addBindValue(v);
                    index.addBindValue(r.id);
                    index.addBindValue(text(searchText(r)));
                    ok = insert.exec() && index.exec();
                    if (!ok)
                        error = errorOf(insert) + errorOf(index);
                    last = std::max(last, r.id);
                } else if (auto *mark = std::get_if<Opened>(&op)) {
                    opening.addBindValue(m_base + mark->recorded);
                    ok = opening.exec();
                    if (!ok)
                        error = errorOf(opening);
                } else if (auto *prune = std::get_if<Prune>(&op)) {
                    old.addBindValue(prune->before);
                    ok = old.exec();
                    if (!ok)
                        error = errorOf(old);
                }
            }
            if (ok && last > RetainCount) {
                beyond.addBindValue(last - RetainCount);
                ok = beyond.exec();
                if (!ok)
                    error = errorOf(beyond);
            }
            if (ok && !db.commit()) {
                ok = false;
                error = db.lastError().text();
            }
            if (!ok) {
                db.rollback();
                // Once per run of failures: a full disk would otherwise write a line per alert.
                if (!failing)
                    devlog::write(LogPrefix + QStringLiteral("%1 changes not recorded: ").arg(batch.size()) + error);
                failing = true;
            } else if (failing) {
                devlog::write(LogPrefix + QStringLiteral("recording again"));
                failing = false;
            }
            {
                std::lock_guard lock(m_mutex);
                m_writtenId = std::max(m_writtenId, last);
            }
            // Told before the batch counts as done, so that whoever waited on flush() hears of it next.
            if (written && last > 0)
                written(last);
            {
                std::lock_guard lock(m_mutex);
                m_busy = false;
            }
            m_idle.notify_all();
        }
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        m_idle.notify_all();
    }
    drop(name);
}

/// The rows a filter's clauses pick, newest first, up to `limit` (none: all).
QList<AlertRecord> AlertHistory::select(const Where &where, std::optional<int> limit) const
{
    QSqlDatabase db = reader();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString order = QStringLiteral(" ORDER BY at DESC, id DESC");
    if (!where.held.isEmpty() && limit) {
        // The alerts the index gave are put in order by their time alone, then read newest first only
        // until the page is full; the page's rows alone are then read whole. The inner LIMIT keeps SQLite
        // from folding the reading into the ordering (which would read every one of them first).
        q.prepare(QStringLiteral("SELECT ") + Columns + QStringLiteral(" FROM alerts WHERE id IN (SELECT id FROM ")
            + QStringLiteral("(SELECT id FROM alerts") + where.sql() + order + QStringLiteral(" LIMIT -1) AS c WHERE ")
            + holds(QStringLiteral("c.id")) + QStringLiteral(" LIMIT ?)") + order);
        where.bind(q);
        q.addBindValue(where.held);
        q.addBindValue(*limit);
    } else {
        const Where all = where.everyRow();
        q.prepare(QStringLiteral("SELECT ") + Columns + QStringLiteral(" FROM alerts") + all.sql() + order
            + (limit ? QStringLiteral(" LIMIT ?") : QString()));
        all.bind(q);
        if (limit)
            q.addBindValue(*limit);
    }
    QList<AlertRecord> out;
    if (!q.exec()) {
        devlog::write(LogPrefix + QStringLiteral("not read: ") + errorOf(q));
        return out;
    }
    while (q.next())
        out.append(recordOf(q));
    return out;
}

AlertHistory::Search AlertHistory::search(const QString &text) const
{
    Search out;
    out.folded = lang::searchKey(text.trimmed());
    if (out.folded.isEmpty())
        return out;
    // The index holds every three characters of each text: a shorter one is looked for row by row.
    const QList<uint> points = out.folded.toUcs4();
    if (points.size() < 3) {
        out.kind = Search::Rows;
        return out;
    }
    QSqlDatabase db = reader();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT count(*) FROM (SELECT rowid FROM alerts_text WHERE alerts_text MATCH ? LIMIT ?)"));
    const auto fewer = [&](const QString &query) {
        q.addBindValue(query);
        q.addBindValue(DenseFrom);
        return q.exec() && q.next() && q.value(0).toLongLong() < DenseFrom;
    };
    // The index reads the whole list of alerts of each three characters asked for: those that most
    // alerts hold ("bou" of "Boutique") cost a pass over all of them each. So only those held by fewer
    // than DenseFrom are asked for, and each alert they give is then read for the whole text. Counting
    // up to DenseFrom stops early on a common one.
    QStringList rare;
    QSet<QString> asked;
    for (qsizetype i = 0; i + 3 <= points.size() && asked.size() < MaxAsked && rare.size() < MaxRare; ++i) {
        const QString three = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + i), 3);
        if (asked.contains(three))
            continue;
        asked.insert(three);
        if (fewer(phrase(three)))
            rare.append(phrase(three));
    }
    if (!rare.isEmpty()) {
        out.kind = Search::Index;
        out.candidates = rare.join(QStringLiteral(" AND "));
        return out;
    }
    // Every part is common: the whole text may still be rare.
    out.candidates = phrase(out.folded);
    out.kind = fewer(out.candidates) ? Search::Index : Search::Rows;
    return out;
}

QList<AlertRecord> AlertHistory::find(const HistoryFilter &filter, int limit, std::optional<HistoryCursor> after) const
{
    Where where(filter, search(filter.text));
    if (after) {
        where.clauses.append(QStringLiteral("(at < ? OR (at = ? AND id < ?))"));
        where.values += { after->at, after->at, after->id };
    }
    return select(where, limit);
}

QList<AlertRecord> AlertHistory::since(const HistoryFilter &filter, qint64 id) const
{
    Where where(filter, search(filter.text));
    where.add(QStringLiteral("id > ?"), id);
    return select(where, std::nullopt);
}

AlertHistory::Tally AlertHistory::tally(const HistoryFilter &filter) const
{
    const Where where = Where(filter, search(filter.text)).everyRow();
    QSqlDatabase db = reader();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT level, count(*), min(at) FROM alerts") + where.sql()
        + QStringLiteral(" GROUP BY level ORDER BY count(*) DESC, level"));
    where.bind(q);
    Tally out;
    if (!q.exec()) {
        devlog::write(LogPrefix + QStringLiteral("not read: ") + errorOf(q));
        return out;
    }
    while (q.next()) {
        const qint64 n = q.value(1).toLongLong();
        const QDateTime first = QDateTime::fromMSecsSinceEpoch(q.value(2).toLongLong(), Qt::UTC);
        out.count += n;
        out.levels.append({ q.value(0).toString(), n });
        if (!out.first || first < *out.first)
            out.first = first;
    }
    return out;
}

qint64 AlertHistory::count() const
{
    QSqlDatabase db = reader();
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT count(*) FROM alerts")) && q.next())
        return q.value(0).toLongLong();
    return 0;
}

} // namespace ostrelin
