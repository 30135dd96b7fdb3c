/*
 * Checks how Pairings keeps its list in step with the keyring, on virtual time and with a store
 * held in memory. The fixture puts the clock, the store and a log sink in place; the tests fill
 * the store behind the back of Pairings, let it read, and compare the held list with what
 * ShieldStore reads back. Signal spies are set after the first read, so they count the signals of
 * the change under test. Counting the store's reads shows when the held list is used in place of a
 * new read.
 */
#include "link/pairings.h"

#include "coro_helpers.h"
#include "memory_secure_store.h"
#include "virtual_scheduler.h"

#include "common/json.h"
#include "platform/dev_log.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

// Equal arguments give equal records: id "a" gives name "A" and key "k-a". A test makes a changed
// record by altering one field afterwards.
Shield pairing(const QString &id, const QString &kind = QStringLiteral("shield"))
{
    Shield s;
    s.id = id;
    s.url = "https://" + id + ".example";
    s.name = id.toUpper();
    s.key = "k-" + id;
    s.kind = kind;
    return s;
}

// Keeps the order, so comparing ids checks the order of the list too.
QStringList ids(const QList<Shield> &list)
{
    QStringList out;
    for (const Shield &s : list)
        out << s.id;
    return out;
}

class PairingsTest : public ::testing::Test
{
protected:
    PairingsTest()
    {
        clock.install();
        SecureStore::setInstance(&secure);
        // The sink captures this and adds to log, so it must be taken down before the fixture
        // goes.
        devlog::setSink([this](const QString &line) { log << line; });
    }
    ~PairingsTest() override
    {
        devlog::setSink({});
        SecureStore::setInstance(nullptr);
    }

    /// Writes the list as another process would: straight into the keyring, telling nobody here.
    void storeElsewhere(const QList<Shield> &list)
    {
        json::bj::array array;
        for (const Shield &s : list)
            array.emplace_back(s.toJson());
        // Replaces the whole entry, so a record left out of the list given here counts as removed
        // by the other process.
        secure.entries(storage::currentLocation())[QString(storage::shieldsKey)]
            = QString::fromUtf8(json::serialize(array));
    }

    /// Reads of the list's entry the keyring has answered.
    [[nodiscard]] qsizetype listReads() const
    {
        // Counts log lines equal to this text, so reads of other entries and writes are left out.
        // Reads made by the test through ShieldStore count as well.
        return secure.log().count("read " + storage::currentLocation() + " " + QString(storage::shieldsKey));
    }

    /// Lets queued reads and their signals run, without moving the clock.
    void settle()
    {
        // The condition below never holds, so the spin lasts its full limit. That gives a signal
        // that should not come the time to show up before a test checks that it did not.
        clock.runPending();
        spinUntil([] { return false; }, 20);
    }

    VirtualScheduler clock;
    MemorySecureStore secure;
    QStringList log;
};

} // namespace

TEST_F(PairingsTest, TheListIsReadOnceForEveryReader)
{
    storeElsewhere({ pairing("a"), pairing("b", "cloud") });
    // The delay keeps the first read unanswered while the second reader asks, so both wait on the
    // same read. The third, below, is served from the held list.
    secure.setDelay(10ms);
    Pairings pairings;
    auto first = watch(pairings.all());
    auto second = watch(pairings.all());
    clock.advance(10ms);
    ASSERT_TRUE(spinUntil([&] { return first.done() && second.done(); }));
    EXPECT_EQ(ids(first.get()), QStringList({ "a", "b" }));
    EXPECT_EQ(ids(second.get()), QStringList({ "a", "b" }));
    EXPECT_EQ(ids(run(pairings.all())), QStringList({ "a", "b" }));
    EXPECT_EQ(listReads(), 1) << secure.log().join('\n').toStdString();
}

TEST_F(PairingsTest, AddingAndRemovingWriteThroughAndAreToldOnceEach)
{
    storeElsewhere({ pairing("a") });
    Pairings pairings;
    (void)run(pairings.all());
    ASSERT_EQ(listReads(), 1);
    QSignalSpy added(&pairings, &Pairings::added);
    QSignalSpy removed(&pairings, &Pairings::removed);
    QSignalSpy changed(&pairings, &Pairings::changed);

    run(pairings.add(pairing("b"), newDeviceKey()));
    settle();
    // held() hands out the list in memory and adds no read, while the fresh ShieldStore on the
    // next line goes to the keyring.
    EXPECT_EQ(ids(*pairings.held()), QStringList({ "a", "b" }));
    EXPECT_EQ(ids(run(ShieldStore().all())), QStringList({ "a", "b" })) << "written through";
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.first().at(0).value<Shield>().id, "b");
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(changed.count(), 1);
    // The store reads the list once to rewrite it; the held list is not read again after it.
    EXPECT_EQ(listReads(), 3) << "the test's own read, and the store's";

    // Two more reads follow, the store's before its rewrite and the test's own check, which takes
    // the count from 3 to 5.
    run(pairings.remove("a"));
    settle();
    EXPECT_EQ(ids(*pairings.held()), QStringList({ "b" }));
    EXPECT_EQ(ids(run(ShieldStore().all())), QStringList({ "b" })) << "written through";
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.first().at(0).value<Shield>().id, "a");
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(listReads(), 5) << "again the test's read and the store's, and no re-read";
}

TEST_F(PairingsTest, ADiscardThatFindsALateRecordDropsItFromTheHeldList)
{
    // A write that missed its deadline landed after all, and a re-read brought it in.
    storeElsewhere({ pairing("a"), pairing("late") });
    Pairings pairings;
    (void)run(pairings.all());
    QSignalSpy removed(&pairings, &Pairings::removed);
    QSignalSpy changed(&pairings, &Pairings::changed);

    // Returns nothing to wait on, so its end is seen through the changed signal.
    pairings.discard("late");
    ASSERT_TRUE(spinUntil([&] { return changed.count() == 1; }));
    EXPECT_EQ(ids(*pairings.held()), QStringList { "a" });
    EXPECT_EQ(ids(run(ShieldStore().all())), QStringList { "a" });
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.first().at(0).value<Shield>().id, "late");

    // Nothing stored to discard: the list stays as it is, and nobody is told.
    pairings.discard("never");
    // No signal marks the end of a discard that finds nothing, so the test waits until the store
    // no longer lists the id as being discarded.
    ASSERT_TRUE(spinUntil([] { return !ShieldStore::discarding("never"); }));
    settle();
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(PairingsTest, AChangeMadeByAnotherProcessIsFoundByTheReReadAndToldOnce)
{
    storeElsewhere({ pairing("a"), pairing("b") });
    Pairings pairings;
    (void)run(pairings.all());
    // Starts the timed re-reads; the first comes one full interval later.
    pairings.start();
    QSignalSpy added(&pairings, &Pairings::added);
    QSignalSpy removed(&pairings, &Pairings::removed);
    QSignalSpy changed(&pairings, &Pairings::changed);

    Shield renamed = pairing("b");
    renamed.name = "Renamed";
    storeElsewhere({ renamed, pairing("c", "cloud") });
    clock.advance(Pairings::reReadEvery - 1s);
    settle();
    EXPECT_EQ(changed.count(), 0) << "nothing is read before the re-read";
    EXPECT_EQ(ids(*pairings.held()), QStringList({ "a", "b" }));

    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return changed.count() == 1; }));
    EXPECT_EQ(ids(*pairings.held()), QStringList({ "b", "c" }));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.first().at(0).value<Shield>().id, "a");
    // A record whose fields changed is told as added with its new content and not as removed, so a
    // listener must take added for an id it knows as a replacement.
    ASSERT_EQ(added.count(), 2) << "the renamed record and the new one";
    EXPECT_EQ(added.at(0).at(0).value<Shield>().name, "Renamed");
    EXPECT_EQ(added.at(1).at(0).value<Shield>().id, "c");

    // A re-read that finds the same list says nothing.
    clock.advance(Pairings::reReadEvery);
    settle();
    EXPECT_EQ(changed.count(), 1);
    // The first read and two re-reads; the second of these found nothing new and still cost a
    // read.
    EXPECT_EQ(listReads(), 3);
}

TEST_F(PairingsTest, AFailedReReadKeepsTheListAndIsLoggedOnce)
{
    storeElsewhere({ pairing("a") });
    Pairings pairings;
    (void)run(pairings.all());
    pairings.start();
    QSignalSpy changed(&pairings, &Pairings::changed);

    secure.setFailing(storage::currentLocation(), true);
    // Three failed re-reads, and the asked one below, make one log line between them.
    for (int i = 0; i < 3; ++i) {
        clock.advance(Pairings::reReadEvery);
        settle();
    }
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(ids(*pairings.held()), QStringList { "a" });
    // Served from the held list, so a reader sees no error while the keyring fails.
    EXPECT_EQ(ids(run(pairings.all())), QStringList { "a" });
    EXPECT_THROW((void)run(pairings.refresh()), StorageError) << "an asked re-read hears the failure";
    EXPECT_EQ(ids(*pairings.held()), QStringList { "a" }) << "and keeps the list too";
    EXPECT_EQ(log.filter("list not read").size(), 1) << log.join('\n').toStdString();

    // Once the keyring answers again, its list is taken, and a later failure is logged again.
    secure.setFailing(storage::currentLocation(), false);
    storeElsewhere({ pairing("a"), pairing("b") });
    clock.advance(Pairings::reReadEvery);
    ASSERT_TRUE(spinUntil([&] { return changed.count() == 1; }));
    EXPECT_EQ(ids(*pairings.held()), QStringList({ "a", "b" }));
    // The successful read in between ended the first run of failures, so this one is logged anew
    // and the count goes to 2.
    secure.setFailing(storage::currentLocation(), true);
    clock.advance(Pairings::reReadEvery);
    settle();
    EXPECT_EQ(log.filter("list not read").size(), 2);
}

TEST_F(PairingsTest, AFirstReadThatFailsReachesTheReaderAndTheNextReaderReadsAgain)
{
    storeElsewhere({ pairing("a") });
    secure.setFailing(storage::currentLocation(), true);
    Pairings pairings;
    EXPECT_THROW((void)run(pairings.all()), std::exception);
    // Empty optional, not an empty list: a caller can tell "not read yet" from "no pairings".
    EXPECT_FALSE(pairings.held().has_value()) << "never an empty list for a keyring not read";
    secure.setFailing(storage::currentLocation(), false);
    // The failure is not remembered; with nothing held, the next all() goes to the keyring again.
    EXPECT_EQ(ids(run(pairings.all())), QStringList { "a" });
}
