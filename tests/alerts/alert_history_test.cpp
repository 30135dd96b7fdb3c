// The alert history on a real SQLite file: what it keeps and finds, the WAL journal, values that look
// like SQL, the retention, a database that cannot be read or written, and what the ledger hands it.
#include "virtual_scheduler.h"

#include "alerts/alert_history.h"
#include "alerts/alert_ledger.h"
#include "common/lang.h"
#include "platform/dev_log.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <mutex>

namespace ostrelin {
namespace {

using namespace ostrelin::testing;

// Gives each test an empty temporary folder, a clock that stands still until the test advances it,
// and a copy of what is logged. The history is not a member: a test may have to spoil the file
// first, or open it twice in a row.
class AlertHistoryTest : public ::testing::Test
{
protected:
    AlertHistoryTest()
    {
        clock.install();
        devlog::setSink([this](const QString &line) {
            // A history writes on its own thread and may log from there, so the list is shared
            // between that thread and the test's.
            std::lock_guard lock(logMutex);
            log << line;
        });
    }
    // The sink captures this fixture, so it is taken out before the members it writes to, log and
    // logMutex, are destroyed.
    ~AlertHistoryTest() override { devlog::setSink({}); }

    // Nothing makes the ostrelin folder beforehand: the history has to, except where a test puts
    // something there first.
    [[nodiscard]] QString file() const { return dir.filePath(QStringLiteral("ostrelin/history.sqlite")); }
    // Returns a copy made under the lock, so a test can go through the lines while the writer may
    // still be adding some.
    [[nodiscard]] QStringList lines()
    {
        std::lock_guard lock(logMutex);
        return log;
    }

    // Makes an alert as the history takes it, with no id, since record() gives that. The title
    // always ends in an accented word, which the search tests rely on, and shown, opened and
    // reason keep their defaults unless the test sets them.
    static AlertRecord alert(const QDateTime &at, const QString &subject, const QString &pairing = QStringLiteral("p1"))
    {
        AlertRecord r;
        r.at = at;
        r.pairingId = pairing;
        r.label = QStringLiteral("Boutique");
        r.subject = subject;
        r.level = QStringLiteral("block");
        r.title = subject + QStringLiteral(" bloquée");
        r.body = QStringLiteral("Boutique · France");
        return r;
    }
    // Keeps the order of the records, so a single comparison checks both which alerts a page holds
    // and how they are sorted.
    static QStringList subjects(const QList<AlertRecord> &records)
    {
        QStringList out;
        for (const AlertRecord &r : records)
            out << r.subject;
        return out;
    }

    QTemporaryDir dir;
    // A fixed start: the name of a database set aside is made from this time, so a test can spell
    // it out.
    VirtualScheduler clock { QDateTime(QDate(2026, 6, 1), QTime(9, 0), Qt::UTC) };
    std::mutex logMutex;
    QStringList log;
};

// The inner block ends the first history before the second opens the same file. What the second
// finds can then only have come from the disk.
TEST_F(AlertHistoryTest, KeepsEveryFieldAcrossARestartInAWalDatabase)
{
    const QDateTime now = clock.now();
    // Values that would change a statement built from them: every value is bound.
    const QString hostile = QStringLiteral("x'); DROP TABLE alerts; --");
    {
        AlertHistory history(file(), now);
        EXPECT_FALSE(history.notice());
        // Recorded first and a minute older, so it gets id 1 and comes second in the results, as
        // found[1].
        AlertRecord held = alert(now.addSecs(-60), hostile);
        held.reason = QStringLiteral("quiet");
        held.why = QStringLiteral("Heures calmes");
        history.record(held);
        AlertRecord shown = alert(now, QStringLiteral("ip:203.0.113.5"), QStringLiteral("p2"));
        shown.shown = true;
        // The id returned is the handle markOpened() needs, and the one writtenId() must have
        // reached once flush() is back.
        const qint64 id = history.record(shown);
        history.markOpened(id);
        history.flush();
        EXPECT_EQ(history.writtenId(), id);
    }
    AlertHistory again(file(), now);
    const QList<AlertRecord> found = again.find({}, 10);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].subject, QStringLiteral("ip:203.0.113.5"));
    EXPECT_TRUE(found[0].shown);
    EXPECT_TRUE(found[0].opened);
    EXPECT_EQ(found[0].pairingId, QStringLiteral("p2"));
    EXPECT_EQ(found[0].at, now);
    EXPECT_EQ(found[1].subject, hostile);
    EXPECT_FALSE(found[1].shown);
    EXPECT_FALSE(found[1].opened);
    EXPECT_EQ(found[1].reason, QStringLiteral("quiet"));
    EXPECT_EQ(found[1].why, QStringLiteral("Heures calmes"));
    EXPECT_EQ(found[1].title, hostile + QStringLiteral(" bloquée"));
    EXPECT_EQ(found[1].body, QStringLiteral("Boutique · France"));
    EXPECT_EQ(found[1].level, QStringLiteral("block"));
    // Ids count from 1 in a new file, in the order of recording, whatever the times of the alerts.
    EXPECT_EQ(found[0].id, 2);

    // A filter made of such text finds it, and nothing else.
    HistoryFilter byText;
    byText.text = hostile;
    EXPECT_EQ(subjects(again.find(byText, 10)), QStringList({ hostile }));
    HistoryFilter byPairing;
    // Pasted into the statement, this text would make the condition true for every row. Bound, it
    // is merely a pairing that no alert has.
    byPairing.pairingId = QStringLiteral("' OR 1=1 --");
    EXPECT_TRUE(again.find(byPairing, 10).isEmpty());

    // Written in WAL mode, as any other program reading the file sees.
    {
        // A connection with its own name, apart from those of the history. The WAL mode is stored
        // in the database file itself, so a connection that never asked for it reports it too.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outside"));
        db.setDatabaseName(file());
        ASSERT_TRUE(db.open());
        QSqlQuery mode(db);
        ASSERT_TRUE(mode.exec(QStringLiteral("PRAGMA journal_mode")) && mode.next());
        EXPECT_EQ(mode.value(0).toString(), QStringLiteral("wal"));
        db.close();
    }
    // Qt wants every QSqlDatabase and QSqlQuery on a connection gone before it is removed, hence
    // the block around them.
    QSqlDatabase::removeDatabase(QStringLiteral("outside"));
}

// Four alerts with ids 1 to 4 for a, b, c and d, whose times run in another order, so sorting by
// id alone or by time alone would show.
TEST_F(AlertHistoryTest, PagesFollowNewestFirstAndFiltersCombine)
{
    AlertHistory history(file(), clock.now());
    const QDateTime t0 = clock.now();
    // Same time for two: the later recorded comes first.
    history.record(alert(t0.addSecs(-30), QStringLiteral("a")));
    history.record(alert(t0.addSecs(-10), QStringLiteral("b"), QStringLiteral("p2")));
    history.record(alert(t0.addSecs(-10), QStringLiteral("c")));
    AlertRecord held = alert(t0.addSecs(-20), QStringLiteral("d"));
    held.reason = QStringLiteral("quiet");
    held.level = QStringLiteral("ban");
    history.record(held);
    history.flush();

    EXPECT_EQ(subjects(history.find({}, 10)), QStringList({ "c", "b", "d", "a" }));
    const QList<AlertRecord> first = history.find({}, 2);
    // A cursor is a time and an id, because a time alone cannot tell b from c. The first page is
    // c, b, so the cursor is b's time with id 2, and the next page starts at d, ten seconds older.
    const HistoryCursor after { first.last().at.toMSecsSinceEpoch(), first.last().id };
    EXPECT_EQ(subjects(history.find({}, 2, after)), QStringList({ "d", "a" }));

    struct Case
    {
        const char *name;
        HistoryFilter filter;
        QStringList expected;
    };
    HistoryFilter pairing;
    pairing.pairingId = QStringLiteral("p1");
    HistoryFilter level;
    level.level = QStringLiteral("ban");
    HistoryFilter span;
    // The start counts and the end does not: d at -20 s is in, b and c at -10 s are out, and a at
    // -30 s is too early.
    span.from = t0.addSecs(-20);
    span.to = t0.addSecs(-10);
    HistoryFilter quiet;
    // None of the four was shown, so this half alone would find them all; the reason is what
    // narrows it to d.
    quiet.shown = false;
    quiet.reason = QStringLiteral("quiet");
    HistoryFilter folded;
    // Capitals and no accent, against the « bloquée » that ends every title: folding both sides
    // makes all four match.
    folded.text = QStringLiteral("BLOQUEE");
    const Case cases[] = {
        { "pairing", pairing, { "c", "d", "a" } },
        { "level", level, { "d" } },
        { "span, its end left out", span, { "d" } },
        { "held in quiet hours", quiet, { "d" } },
        { "text folded", folded, { "c", "b", "d", "a" } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(subjects(history.find(c.filter, 10)), c.expected) << c.name;
    // The alerts of p1 with an id above 2 are c (3) and d (4). They still come by time, so c is
    // first although d was recorded later.
    EXPECT_EQ(subjects(history.since(pairing, 2)), QStringList({ "c", "d" }));
}

// Enough alerts for every way a text is looked for: through the rare parts of three characters the
// index holds, through the whole text when every part is common, and row by row when the text is
// common or short. Each page must be what the live list's folding finds in the same alerts, newest
// first, whatever the order they were recorded in.
TEST_F(AlertHistoryTest, SearchFindsWhatTheLiveFoldingFindsHoweverCommonTheText)
{
    // The search is checked against a plain model: the same alerts are kept in a list, and
    // expected() works out by a full scan what each query must give.
    AlertHistory history(file(), clock.now());
    const QDateTime t0 = clock.now().addDays(-1);
    constexpr int Count = 10000;
    QList<AlertRecord> kept;
    // 37 and 5000 have no common factor, so each second is hit exactly twice, by i and i + 5000.
    // Alert 136 falls at second 32 (5032 % 5000), before alert 1 at second 37, though it is
    // recorded long after it.
    for (int i = 0; i < Count; ++i) {
        // Times that do not follow the order of recording, two alerts for each.
        AlertRecord r = alert(t0.addSecs((i * 37) % (Count / 2)), QStringLiteral("ip:%1").arg(i),
            QStringLiteral("p%1").arg(i % 3));
        r.label = QStringLiteral("Boutique %1").arg(i % 50);
        r.level = i % 4 ? QStringLiteral("block") : QStringLiteral("challenge");
        // The country goes by i % 2 and the side by the next bit, so each of the four pairs is in
        // a quarter of the alerts. The number at the end is different for each alert and stays
        // within an int, at most 79,182,081.
        r.body = QStringLiteral("Boutique %1 · %2 · %3 · /customers/%4/")
                     .arg(i % 50)
                     .arg(i % 2 ? QStringLiteral("France") : QStringLiteral("Côte d’Ivoire"))
                     .arg((i / 2) % 2 ? QStringLiteral("nord") : QStringLiteral("sud"))
                     .arg(i * 7919);
        // The model takes the id the history gave, since ids decide the order of two alerts with
        // the same time.
        r.id = history.record(r);
        kept.append(r);
    }
    history.flush();
    // The order the pages must have: newest first, and the greater id first at equal times. With
    // the list sorted once, expected() only has to filter it.
    std::sort(kept.begin(), kept.end(), [](const AlertRecord &a, const AlertRecord &b) {
        return a.at != b.at ? a.at > b.at : a.id > b.id;
    });
    const auto expected = [&](const HistoryFilter &f, std::optional<HistoryCursor> after) {
        // The text is trimmed and folded with the same searchKey as the alerts below, so case and
        // accents do not count on either side.
        const QString text = lang::searchKey(f.text.trimmed());
        QList<qint64> ids;
        for (const AlertRecord &r : kept) {
            const qint64 at = r.at.toMSecsSinceEpoch();
            // Skips what the earlier pages held: anything newer than the cursor, and at the
            // cursor's own time the ids from its own upwards.
            if (after && (at > after->at || (at == after->at && r.id >= after->id)))
                continue;
            // An empty pairing or level filters nothing. The span takes its start and leaves out
            // its end, as in the query.
            if ((!f.pairingId.isEmpty() && r.pairingId != f.pairingId) || (!f.level.isEmpty() && r.level != f.level)
                || (f.from && r.at < *f.from) || (f.to && r.at >= *f.to))
                continue;
            // The text may be in any of the title, body, label or subject, so the four are folded
            // as one string.
            if (!lang::searchKey(r.title + u'\n' + r.body + u'\n' + r.label + u'\n' + r.subject).contains(text))
                continue;
            ids.append(r.id);
        }
        return ids;
    };
    const auto idsOf = [](const QList<AlertRecord> &records) {
        QList<qint64> ids;
        for (const AlertRecord &r : records)
            ids.append(r.id);
        return ids;
    };

    struct Case
    {
        const char *name;
        QString text;
        QString pairing;
        QString level;
        int fromSecs = -1; // from t0, -1: none
        int toSecs = -1;
    };
    // The closing slash in « /customers/7919/ » matters: without it alert 10, with 79190, would
    // match as well as alert 1. « nord · france » has parts that many alerts hold, but the country
    // always precedes the side, so no alert holds the whole.
    const Case cases[] = {
        { "held by one", QStringLiteral("/customers/7919/"), {}, {} },
        { "a rare part after common ones", QStringLiteral("Boutique 7 ·"), {}, {} },
        { "every part common, the whole rare", QStringLiteral("COTE D'IVOIRE · NORD"), {}, {} },
        { "common", QStringLiteral("france"), {}, {} },
        { "shorter than three", QStringLiteral("7"), {}, {} },
        { "held by none", QStringLiteral("zzz"), {}, {} },
        { "parts held, the whole by none", QStringLiteral("nord · france"), {}, {} },
        { "with a pairing and a level", QStringLiteral("Boutique 7 ·"), QStringLiteral("p1"), QStringLiteral("block"), -1, -1 },
        { "common, with a span", QStringLiteral("France"), {}, {}, 1000, 1200 },
        { "every part common, with a span", QStringLiteral("cote d’ivoire · sud"), {}, {}, 100, 4000 },
    };
    for (const Case &c : cases) {
        HistoryFilter f;
        f.text = c.text;
        f.pairingId = c.pairing;
        f.level = c.level;
        if (c.fromSecs >= 0)
            f.from = t0.addSecs(c.fromSecs);
        if (c.toSecs >= 0)
            f.to = t0.addSecs(c.toSecs);
        const QList<qint64> all = expected(f, std::nullopt);
        // Pages of 200 against up to 10000 matches: « france » fills the first page and the next,
        // while « Boutique 7 · » has exactly 200 matches and leaves its second page empty.
        const QList<AlertRecord> first = history.find(f, 200);
        EXPECT_EQ(idsOf(first), all.mid(0, 200)) << c.name;
        if (!first.isEmpty()) {
            const HistoryCursor after { first.last().at.toMSecsSinceEpoch(), first.last().id };
            EXPECT_EQ(idsOf(history.find(f, 200, after)), expected(f, after).mid(0, 200)) << c.name;
        }
        // What came in after a given alert, all of it, and the tally, by the same test of the text.
        const qint64 from = Count - 500;
        // The ids run from 1 to 10000 and from is 9500, so only the last 500 recorded can be here.
        // They are taken out of all, which keeps them newest first by time.
        QList<qint64> later;
        for (const qint64 id : all) {
            if (id > from)
                later.append(id);
        }
        EXPECT_EQ(idsOf(history.since(f, from)), later) << c.name;
        // The tally covers every match and not one page: 5000 for « france ».
        EXPECT_EQ(history.tally(f).count, all.size()) << c.name;
    }
}

// Two limits apply, by age and by number, and they are checked one after the other on the same
// file.
TEST_F(AlertHistoryTest, KeepsNinetyDaysAndAtMostTheLastHundredThousand)
{
    const QDateTime now = clock.now();
    {
        AlertHistory history(file(), now);
        history.record(alert(now.addDays(-91), QStringLiteral("too old")));
        history.record(alert(now.addDays(-89), QStringLiteral("kept")));
        // The pruning is asked for before flush() and its effect read after it, once the writer
        // has caught up.
        history.prune(now);
        history.flush();
        EXPECT_EQ(subjects(history.find({}, 10)), QStringList({ "kept" }));
        // Past the count, the first recorded go; the writer prunes as it goes.
        for (qint64 i = 0; i < AlertHistory::RetainCount + 5; ++i)
            history.record(alert(now, QString::number(i)));
        history.flush();
        // With « kept » there were RetainCount + 6 alerts, so six had to go: « kept » itself, then
        // 0 to 4. All the others have the same time, so the one found first is the last recorded,
        // RetainCount + 4.
        EXPECT_EQ(history.count(), AlertHistory::RetainCount);
        EXPECT_EQ(history.find({}, 1).first().subject, QString::number(AlertHistory::RetainCount + 4));
    }
    // Opening prunes too: past 90 days, nothing is left.
    AlertHistory later(file(), now.addDays(91));
    // The opening and its pruning run on the writer's thread; flush() makes sure both are over
    // before the count.
    later.flush();
    EXPECT_EQ(later.count(), 0);
}

TEST_F(AlertHistoryTest, ADatabaseThatCannotBeReadIsSetAsideAndTheUserToldOnce)
{
    // The folder has to be made here because the damaged file must be in place before any history
    // is opened.
    QDir().mkpath(QFileInfo(file()).absolutePath());
    QFile damaged(file());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // A SQLite file starts with a fixed header; 8192 bytes of x have none, so the file cannot be
    // taken for a database.
    damaged.write(QByteArray(8192, 'x'));
    damaged.close();

    AlertLedger ledger;
    ledger.attach(std::make_unique<AlertHistory>(file(), clock.now()));
    // The ledger owns the history from attach() on; this reference holds as long as the ledger
    // keeps it.
    AlertHistory &history = *ledger.history();
    EXPECT_FALSE(history.inMemory());
    const QString aside = dir.filePath(QStringLiteral("ostrelin/history-20260601-090000.sqlite"));
    EXPECT_EQ(history.setAside(), aside);
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The old content must be kept byte for byte under the new name, not emptied or rewritten.
    EXPECT_EQ(kept.readAll(), QByteArray(8192, 'x'));
    // The new one works.
    history.record(alert(clock.now(), QStringLiteral("a")));
    history.flush();
    EXPECT_EQ(history.count(), 1);
    // Told once, from the writer that opened it, on this thread's next turn.
    QCoreApplication::sendPostedEvents();
    const std::optional<QString> notice = ledger.takeNotice();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->contains(QStringLiteral("history-20260601-090000.sqlite"))) << notice->toStdString();
    // Taking the notice also clears it, so a second call has nothing to tell.
    EXPECT_FALSE(ledger.takeNotice());
    EXPECT_TRUE(lines().join(u'\n').contains(QStringLiteral("alert history: set aside as ") + aside));
}

// The opening waits on the file (here another program's lock, taking as long as the check of a large
// file's pages would) on the writer's thread: the thread that makes the history goes on at once, and
// reads wait for the opening alone.
TEST_F(AlertHistoryTest, MakingTheHistoryNeverWaitsForItsOpening)
{
    {
        // Leaves one alert in the file and closes it, since the journal mode below can only be
        // changed while no other connection has the file open.
        AlertHistory first(file(), clock.now());
        first.record(alert(clock.now(), QStringLiteral("a")));
        first.flush();
    }
    const QString name = QStringLiteral("other-program");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(file());
        ASSERT_TRUE(other.open());
        QSqlQuery q(other);
        // Under WAL, readers go on beside a writer even if it holds an exclusive transaction. Back
        // in DELETE mode, BEGIN EXCLUSIVE keeps out readers too, so the opening really is blocked.
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode=DELETE")));
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));

        QElapsedTimer made;
        made.start();
        AlertHistory history(file(), clock.now());
        // Far below the five seconds the opening waits for a lock.
        EXPECT_LT(made.elapsed(), 1000);
        // Recorded while the file is still locked: the call must not wait, and the alert must be
        // kept until the opening is done.
        history.record(alert(clock.now(), QStringLiteral("b")));
        // The lock has to go before notice() below, which waits for the opening. Kept, it would
        // make that opening run out its wait.
        ASSERT_TRUE(q.exec(QStringLiteral("COMMIT")));
        q.finish();
        other.close();

        // Waiting for a lock is not a failure: the file is neither set aside nor replaced by
        // memory, so there is nothing to tell.
        EXPECT_FALSE(history.notice());
        history.flush();
        // Both alerts have the same time, so b is first by its greater id; a shows that the file
        // from before is still the one in use.
        EXPECT_EQ(subjects(history.find({}, 10)), QStringList({ "b", "a" }));
    }
    QSqlDatabase::removeDatabase(name);
}

TEST_F(AlertHistoryTest, WithNoFileToWriteTheHistoryLivesInMemory)
{
    // The data folder is a plain file: nothing can be made under it.
    QFile blocker(dir.filePath(QStringLiteral("ostrelin")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The ostrelin folder in file() is now a plain file, so neither the folder nor the database
    // can be made.
    AlertHistory history(file(), clock.now());
    EXPECT_TRUE(history.inMemory());
    ASSERT_TRUE(history.notice());
    history.record(alert(clock.now(), QStringLiteral("a")));
    history.flush();
    EXPECT_EQ(subjects(history.find({}, 10)), QStringList({ "a" }));
}

// A cap on the pages stands in for the full disk. Forty bodies of 3000 characters need at least
// 120,000 bytes, while eight pages of SQLite's default 4096 bytes hold 32,768.
TEST_F(AlertHistoryTest, AFullDiskLosesTheRecordsNeverTheCallerAndIsLoggedOnce)
{
    AlertHistory::Options small;
    small.maxPages = 8;
    AlertHistory history(file(), clock.now(), small);
    AlertRecord big = alert(clock.now(), QStringLiteral("a"));
    big.body = QString(3000, u'x');
    for (int i = 0; i < 40; ++i) {
        history.record(big);
        // Flushing after each alert makes each one a write of its own. Many writes then fail, and
        // the single line in the log shows that the later failures are not logged again.
        history.flush();
    }
    const QStringList failures = lines().filter(QStringLiteral("alert history: "));
    ASSERT_EQ(failures.size(), 1) << failures.join(u'\n').toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("not recorded"))) << failures[0].toStdString();
    // Some alerts are lost, yet the history still answers a read.
    EXPECT_LT(history.count(), 40);
}

// Follows one attack twice through the ledger, first held back and then shown, to compare what
// each leaves in the history.
TEST_F(AlertHistoryTest, TheLedgerHandsOnHeldAndShownAlertsAndTheirOpening)
{
    AlertLedger ledger;
    ledger.attach(std::make_unique<AlertHistory>(file(), clock.now()));
    int changes = 0;
    QObject::connect(&ledger, &AlertLedger::historyChanged, [&] { ++changes; });

    notifications::Payload payload { { "t", "alert" }, { "level", "block" }, { "ip", "198.51.100.7" },
        { "install", "Boutique" }, { "country", "FR" } };
    ledger.record(AlertLedger::held(clock.now(), QStringLiteral("p1"), QStringLiteral("Boutique"),
        QStringLiteral("ip:198.51.100.7"), payload, HeldReason::Quiet, AlertLedger::quietWords()));
    // Makes the shown alert five seconds newer, so it is found[0] and the held one found[1].
    clock.advance(std::chrono::seconds(5));
    ledger.recordShown(QStringLiteral("p1"), QStringLiteral("Boutique"), payload);
    ledger.markOpened(QStringLiteral("p1"));
    // Only the last one shown of a pairing is marked, once.
    ledger.markOpened(QStringLiteral("p1"));
    ledger.history()->flush();
    QCoreApplication::sendPostedEvents();
    // At least one, not an exact number: the test does not fix how many writes a single signal
    // stands for.
    EXPECT_GE(changes, 1);

    const QList<AlertRecord> found = ledger.history()->find({}, 10);
    ASSERT_EQ(found.size(), 2);
    EXPECT_TRUE(found[0].shown);
    EXPECT_TRUE(found[0].opened);
    // The two escapes are the regional letters F and R, which show as the French flag. They come
    // from the country FR of the payload, as does « France » in the body.
    EXPECT_EQ(found[0].title, QStringLiteral("\U0001F1EB\U0001F1F7 198.51.100.7 bloquée"));
    EXPECT_EQ(found[0].body, QStringLiteral("Boutique · France"));
    EXPECT_EQ(found[0].subject, QStringLiteral("198.51.100.7"));
    EXPECT_FALSE(found[1].shown);
    EXPECT_EQ(found[1].reason, QStringLiteral("quiet"));
    EXPECT_EQ(found[1].level, QStringLiteral("block"));
    EXPECT_EQ(found[1].title, found[0].title);

    // Kinds other than attack alerts are filed under their kind.
    const struct
    {
        notifications::Payload payload;
        const char *level;
    } levels[] = {
        { { { "t", "health" }, { "level", "down" } }, "health" },
        { { { "t", "overall" }, { "count", 3 } }, "summary" },
        { { { "t", "register" }, { "level", "high" } }, "register" },
        { { { "t", "alert" }, { "level", "approval" } }, "approval" },
        { { { "level", "ban" } }, "ban" },
    };
    // The kind wins over the level: « health » with the level « down » is filed as health. For an
    // alert, or a payload with no kind, the level itself is the answer.
    for (const auto &row : levels)
        EXPECT_EQ(AlertLedger::levelOf(row.payload), QLatin1String(row.level));
}

} // namespace
} // namespace ostrelin
