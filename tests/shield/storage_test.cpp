#include "shield/storage.h"

#include "coro_helpers.h"
#include "memory_secure_store.h"
#include "platform/errors.h"
#include "platform/keychain_store.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <algorithm>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

// ---- the migrating read against substitute operations ----

enum class Fail { No, AtOnce, Later };

struct Substitute
{
    std::optional<QString> current;
    std::optional<QString> former;
    Fail readCurrent = Fail::No;
    Fail writeCurrent = Fail::No;
    Fail readFormer = Fail::No;
    Fail deleteFormer = Fail::No;
    QStringList calls;
};

QCoro::Task<void> settle(Fail fail, QString what)
{
    co_await Scheduler::instance().sleep(1ms);
    if (fail == Fail::Later)
        throw StorageError(what + " failed later");
}

void failAtOnce(Fail fail, const QString &what)
{
    if (fail == Fail::AtOnce)
        throw StorageError(what + " failed at once");
}

QCoro::Task<std::optional<QString>> subRead(std::shared_ptr<Substitute> s, bool former)
{
    co_await settle(former ? s->readFormer : s->readCurrent, "read");
    // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
    std::optional<QString> value = former ? s->former : s->current;
    co_return value;
}

QCoro::Task<void> subWrite(std::shared_ptr<Substitute> s, QString value)
{
    co_await settle(s->writeCurrent, "write");
    s->current = value;
}

QCoro::Task<void> subDelete(std::shared_ptr<Substitute> s)
{
    co_await settle(s->deleteFormer, "delete");
    s->former.reset();
}

MigratingRead substituteOps(const std::shared_ptr<Substitute> &s)
{
    return MigratingRead {
        [s](QString key) {
            s->calls << "readCurrent " + key;
            failAtOnce(s->readCurrent, "read");
            return subRead(s, false);
        },
        [s](QString key, QString value) {
            s->calls << "writeCurrent " + key + "=" + value;
            failAtOnce(s->writeCurrent, "write");
            return subWrite(s, value);
        },
        [s](QString key) {
            s->calls << "readFormer " + key;
            failAtOnce(s->readFormer, "read");
            return subRead(s, true);
        },
        [s](QString key) {
            s->calls << "deleteFormer " + key;
            failAtOnce(s->deleteFormer, "delete");
            return subDelete(s);
        },
    };
}

std::string resultOf(QCoro::Task<std::optional<QString>> task)
{
    try {
        const auto v = run(std::move(task));
        return v ? "value " + v->toStdString() : "none";
    } catch (const StorageError &) {
        return "StorageError";
    }
}

} // namespace

TEST(MigratingRead, EveryCaseAgainstSubstituteOperations)
{
    struct Case
    {
        const char *name;
        std::optional<QString> current;
        std::optional<QString> former;
        Fail readCurrent, writeCurrent, readFormer, deleteFormer;
        std::string result;
        QStringList calls;
        std::optional<QString> currentAfter;
        std::optional<QString> formerAfter;
    };
    const QString rc = "readCurrent k", rf = "readFormer k", wc = "writeCurrent k=old", df = "deleteFormer k";
    const auto N = Fail::No, now = Fail::AtOnce, later = Fail::Later;
    const Case cases[] = {
        { "current wins, former untouched", "new", "old", N, N, N, N, "value new", { rc }, "new", "old" },
        { "found only in the former location: copied, then deleted there", {}, "old", N, N, N, N, "value old",
            { rc, rf, wc, df }, "old", {} },
        { "stored nowhere", {}, {}, N, N, N, N, "none", { rc, rf }, {}, {} },
        { "current read fails at once", {}, "old", now, N, N, N, "StorageError", { rc }, {}, "old" },
        { "current read fails later", {}, "old", later, N, N, N, "StorageError", { rc }, {}, "old" },
        { "former unreadable at once counts as nothing", {}, "old", N, N, now, N, "none", { rc, rf }, {}, "old" },
        { "former unreadable later counts as nothing", {}, "old", N, N, later, N, "none", { rc, rf }, {}, "old" },
        { "copy fails at once: the former value stays", {}, "old", N, now, N, N, "StorageError", { rc, rf, wc }, {},
            "old" },
        { "copy fails later: the former value stays", {}, "old", N, later, N, N, "StorageError", { rc, rf, wc }, {},
            "old" },
        { "former delete fails at once: ignored", {}, "old", N, N, N, now, "value old", { rc, rf, wc, df }, "old",
            "old" },
        { "former delete fails later: ignored", {}, "old", N, N, N, later, "value old", { rc, rf, wc, df }, "old",
            "old" },
        { "empty text is a value", "", "old", N, N, N, N, "value ", { rc }, "", "old" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto s = std::make_shared<Substitute>();
        s->current = c.current;
        s->former = c.former;
        s->readCurrent = c.readCurrent;
        s->writeCurrent = c.writeCurrent;
        s->readFormer = c.readFormer;
        s->deleteFormer = c.deleteFormer;
        EXPECT_EQ(resultOf(substituteOps(s).run("k")), c.result);
        EXPECT_EQ(s->calls, c.calls);
        EXPECT_EQ(s->current, c.currentAfter);
        EXPECT_EQ(s->former, c.formerAfter);
    }
}

// ---- the shield store over an in-memory secure store ----

namespace {

Shield shield(const QString &id, const QString &name = "Edge", const QString &key = "k-1")
{
    Shield s;
    s.id = id;
    s.url = "https://" + id.section('#', 0, 0).section("//", 1) + "";
    s.name = name;
    s.install_id = "inst-" + name;
    s.device_id = id.section('#', 1);
    s.key = key;
    return s;
}

// The ids in list order, as one readable text.
std::string ids(const QList<Shield> &list)
{
    QStringList out;
    for (const auto &s : list)
        out << s.id;
    return out.join(", ").toStdString();
}

class ShieldStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { SecureStore::setInstance(&memory); }
    void TearDown() override { SecureStore::setInstance(nullptr); }

    QHash<QString, QString> &current() { return memory.entries(storage::currentLocation()); }
    QHash<QString, QString> &former() { return memory.entries(storage::formerLocation()); }

    MemorySecureStore memory;
    ShieldStore store;
};

const QString twoRecords = QStringLiteral(
    R"([{"id":"https://a.example#d1","url":"https://a.example","name":"A","install_id":"ia","device_id":"d1","key":"ka","kind":"shield"},)"
    R"({"id":"https://sk.example#d2","url":"https://sk.example","name":"S","install_id":"is","device_id":"d2","key":"ks","kind":"cloud"}])");

} // namespace

TEST_F(ShieldStoreTest, LocationsAreTheApplicationIdAndTheEarlierService)
{
    EXPECT_EQ(storage::currentLocation(), "eu.quellmarch.ostrelin");
    EXPECT_NE(storage::formerLocation(), storage::currentLocation());
}

TEST_F(ShieldStoreTest, FirstRunAfterAnUpdateMovesTheListToTheCurrentLocation)
{
    former().insert("shields", twoRecords);
    const auto first = run(store.all());
    EXPECT_EQ(ids(first), "https://a.example#d1, https://sk.example#d2");
    EXPECT_TRUE(first[1].cloud());
    EXPECT_EQ(current().value("shields"), twoRecords);
    EXPECT_FALSE(former().contains("shields"));

    memory.setFailing(storage::formerLocation(), true);
    memory.clearLog();
    EXPECT_EQ(run(store.all()), first);
    EXPECT_EQ(memory.log(), QStringList { "read eu.quellmarch.ostrelin shields" }) << "found at the current location";
}

TEST_F(ShieldStoreTest, TheCurrentValueWinsAndTheFormerIsLeftAlone)
{
    const QString one = QStringLiteral(R"([{"id":"x#1","url":"https://x","key":"k"}])");
    current().insert("shields", one);
    former().insert("shields", twoRecords);
    EXPECT_EQ(ids(run(store.all())), "x#1");
    EXPECT_EQ(former().value("shields"), twoRecords);
}

TEST_F(ShieldStoreTest, AnUnreadableFormerLocationCountsAsNothingStored)
{
    former().insert("shields", twoRecords);
    memory.setFailing(storage::formerLocation(), true);
    EXPECT_TRUE(run(store.all()).isEmpty());
}

TEST_F(ShieldStoreTest, ErrorsOfTheCurrentLocationReachEveryCaller)
{
    memory.setFailing(storage::currentLocation(), true);
    EXPECT_THROW(run(store.all()), StorageError);
    EXPECT_THROW(run(store.add(shield("https://a.example#d1"), newDeviceKey())), StorageError);
    EXPECT_THROW(run(store.remove("https://a.example#d1")), StorageError);
    EXPECT_THROW(run(store.keyFor("https://a.example#d1")), StorageError);
}

TEST_F(ShieldStoreTest, AddStoresTheSeedAndACompactListInKeyOrder)
{
    const auto key = newDeviceKey();
    Shield s = shield("https://a.example#d1");
    s.name.clear();
    run(store.add(s, key));
    EXPECT_EQ(current().value("shields"),
        R"([{"id":"https://a.example#d1","url":"https://a.example","name":"","install_id":"inst-Edge",)"
        R"("device_id":"d1","key":"k-1","kind":"shield"}])");
    const QString seed = current().value("seed:https://a.example#d1");
    EXPECT_EQ(seed.size(), 44);
    EXPECT_EQ(QByteArray::fromBase64(seed.toLatin1()), key.seed());
    EXPECT_EQ(run(store.keyFor(s.id))->publicKey(), key.publicKey());
    EXPECT_TRUE(former().isEmpty());
}

TEST_F(ShieldStoreTest, AddingAStoredIdAgainKeepsOneRecordLastWithItsNewSeed)
{
    const auto oldKey = newDeviceKey();
    const auto newKey = newDeviceKey();
    run(store.add(shield("https://a.example#d1", "Old"), oldKey));
    run(store.add(shield("https://b.example#d2", "B"), newDeviceKey()));
    run(store.add(shield("https://a.example#d1", "Renewed", "k-2"), newKey));
    const auto list = run(store.all());
    EXPECT_EQ(ids(list), "https://b.example#d2, https://a.example#d1");
    EXPECT_EQ(list[1].name, "Renewed");
    EXPECT_EQ(list[1].key, "k-2");
    EXPECT_EQ(run(store.keyFor("https://a.example#d1"))->publicKey(), newKey.publicKey());
}

TEST_F(ShieldStoreTest, RemoveForgetsTheRecordItsSeedAndItsPushTokenInBothLocations)
{
    run(store.add(shield("https://a.example#d1"), newDeviceKey()));
    run(store.add(shield("https://b.example#d2"), newDeviceKey()));
    current().insert("pushtok:https://a.example#d1", "tok");
    current().insert("pushtok:https://b.example#d2", "tok");
    former().insert("seed:https://a.example#d1", "stale");
    former().insert("pushtok:https://a.example#d1", "stale");
    run(store.remove("https://a.example#d1"));
    EXPECT_EQ(ids(run(store.all())), "https://b.example#d2");
    EXPECT_FALSE(current().contains("seed:https://a.example#d1"));
    EXPECT_FALSE(former().contains("seed:https://a.example#d1"));
    EXPECT_EQ(run(store.keyFor("https://a.example#d1")), std::nullopt);
    EXPECT_FALSE(current().contains("pushtok:https://a.example#d1"));
    EXPECT_FALSE(former().contains("pushtok:https://a.example#d1"));
    EXPECT_TRUE(current().contains("pushtok:https://b.example#d2")) << "another pairing's token stays";
    EXPECT_TRUE(run(store.keyFor("https://b.example#d2")).has_value());
}

TEST_F(ShieldStoreTest, RemovingAnUnknownIdRewritesTheListUnchanged)
{
    current().insert("shields", twoRecords);
    const auto before = run(store.all());
    memory.clearLog();
    run(store.remove("https://nowhere.example#d9"));
    EXPECT_TRUE(memory.log().contains("write eu.quellmarch.ostrelin shields"));
    EXPECT_EQ(run(store.all()), before);
}

TEST_F(ShieldStoreTest, RemoveSucceedsWhenTheFormerLocationFails)
{
    run(store.add(shield("https://a.example#d1"), newDeviceKey()));
    memory.setFailing(storage::formerLocation(), true);
    run(store.remove("https://a.example#d1"));
    EXPECT_TRUE(run(store.all()).isEmpty());
}

TEST_F(ShieldStoreTest, LenientRecordsAndTheirLabels)
{
    current().insert("shields",
        QStringLiteral(R"([{"id":"a#1","url":"https://a.example:8443/base","key":"k",)"
                       R"("install_id":"inst-a"},)"
                       R"({"id":"b#2","url":"https://b.example","key":"k","name":7,"kind":null}])"));
    const auto list = run(store.all());
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].kind, "shield");
    EXPECT_EQ(list[0].label(), "inst-a");
    EXPECT_EQ(list[0].product(), "Ostrelin");
    EXPECT_EQ(list[1].label(), "b.example");
    EXPECT_FALSE(list[1].cloud());
}

// The name and install id a shield gave at pairing are shown with their direction controls written out.
TEST(ShieldLabel, WritesDirectionControlsOut)
{
    Shield named;
    named.name = QStringLiteral("Caisse \u202Etnemiav");
    named.install_id = QStringLiteral("inst");
    EXPECT_EQ(named.label(), QStringLiteral("Caisse \\u202Etnemiav"));
    Shield unnamed;
    unnamed.install_id = QStringLiteral("\u2067inst\u2069");
    EXPECT_EQ(unnamed.label(), QStringLiteral("\\u2067inst\\u2069"));
}

TEST_F(ShieldStoreTest, MalformedListsMakeAllFail)
{
    const char *bad[] = {
        "not json",
        R"({"id":"a#1","url":"https://a","key":"k"})",
        R"([{"url":"https://a","key":"k"}])",
        R"([{"id":"a#1","key":"k"}])",
        R"([{"id":"a#1","url":"https://a"}])",
        R"([{"id":"a#1","url":"https://a","key":5}])",
        R"([{"id":"a#1","url":"https://a","key":"k"},"second"])",
    };
    for (const char *text : bad) {
        current().insert("shields", QString::fromUtf8(text));
        EXPECT_THROW(run(store.all()), FormatError) << text;
    }
}

TEST_F(ShieldStoreTest, KeyForMigratesASeedAndRefusesABrokenOne)
{
    const auto key = newDeviceKey();
    former().insert("seed:a#1", QString::fromLatin1(key.seed().toBase64()));
    EXPECT_EQ(run(store.keyFor("a#1"))->publicKey(), key.publicKey());
    EXPECT_TRUE(current().contains("seed:a#1"));
    EXPECT_FALSE(former().contains("seed:a#1"));

    current().insert("seed:b#2", "not*base64");
    EXPECT_THROW(run(store.keyFor("b#2")), FormatError);
    current().insert("seed:c#3", QString::fromLatin1(QByteArray(16, 'x').toBase64()));
    EXPECT_THROW(run(store.keyFor("c#3")), FormatError);
}

TEST_F(ShieldStoreTest, SecureKeyValueWritesCurrentAndDeletesBoth)
{
    const SecureKeyValue kv;
    run(kv.write("analytics", "on"));
    EXPECT_EQ(current().value("analytics"), "on");
    EXPECT_FALSE(former().contains("analytics"));

    former().insert("analytics", "old");
    run(kv.remove("analytics"));
    EXPECT_FALSE(current().contains("analytics"));
    EXPECT_FALSE(former().contains("analytics"));

    current().insert("analytics", "on");
    memory.setFailing(storage::currentLocation(), true);
    EXPECT_THROW(run(kv.remove("analytics")), StorageError);
    memory.setFailing(storage::currentLocation(), false);
    memory.setFailing(storage::formerLocation(), true);
    run(kv.remove("analytics"));
    EXPECT_FALSE(current().contains("analytics"));
}

// ---- overlapping calls, with jobs that take time as a real keyring's do ----

class ShieldStoreOverlapTest : public ShieldStoreTest
{
protected:
    void SetUp() override
    {
        ShieldStoreTest::SetUp();
        clock.install();
        memory.setDelay(100ms);
    }
    VirtualScheduler clock;
};

TEST_F(ShieldStoreOverlapTest, OverlappingAddsAndRemovesLoseNoRecord)
{
    current().insert("shields", QStringLiteral(R"([{"id":"old#0","url":"https://old","key":"k"}])"));
    ShieldStore other; // a second store of the same process shares the order
    auto a = watch(store.add(shield("https://a.example#d1"), newDeviceKey()));
    auto b = watch(other.add(shield("https://b.example#d2"), newDeviceKey()));
    auto gone = watch(store.remove("old#0"));
    auto c = watch(store.add(shield("https://c.example#d3"), newDeviceKey()));
    clock.advance(50ms);
    EXPECT_FALSE(a.done());
    clock.advance(10s);
    ASSERT_TRUE(a.done() && b.done() && gone.done() && c.done());
    a.get(), b.get(), gone.get(), c.get();
    clock.advance(1s);
    auto list = watch(store.all());
    clock.advance(1s);
    EXPECT_EQ(ids(list.get()), "https://a.example#d1, https://b.example#d2, https://c.example#d3");
    for (const char *id : { "https://a.example#d1", "https://b.example#d2", "https://c.example#d3" })
        EXPECT_TRUE(current().contains(QStringLiteral("seed:") + id)) << id;
}

TEST_F(ShieldStoreOverlapTest, AddThenRemoveOfOneIdRunInCallOrder)
{
    auto add = watch(store.add(shield("https://a.example#d1"), newDeviceKey()));
    auto remove = watch(store.remove("https://a.example#d1"));
    clock.advance(10s);
    ASSERT_TRUE(add.done() && remove.done());
    EXPECT_EQ(current().value("shields"), "[]");
    EXPECT_FALSE(current().contains("seed:https://a.example#d1"));
}

TEST_F(ShieldStoreOverlapTest, AFailedOperationHandsOnItsTurn)
{
    memory.setFailing(storage::currentLocation(), true);
    auto first = watch(store.add(shield("https://a.example#d1"), newDeviceKey()));
    auto second = watch(store.remove("x#1"));
    clock.advance(10s);
    ASSERT_TRUE(first.done() && second.done());
    EXPECT_THROW(first.get(), StorageError);
    EXPECT_THROW(second.get(), StorageError);
    memory.setFailing(storage::currentLocation(), false);
    auto third = watch(store.add(shield("https://b.example#d2"), newDeviceKey()));
    clock.advance(10s);
    ASSERT_TRUE(third.done());
    third.get();
    EXPECT_TRUE(current().value("shields").contains("https://b.example#d2"));
}

// ---- reads started ahead of their reader (at start-up) ----

int readsOf(const QStringList &log, const QString &key)
{
    return int(std::count(log.begin(), log.end(), QStringLiteral("read eu.quellmarch.ostrelin ") + key));
}

TEST_F(ShieldStoreOverlapTest, AReadAheadAnswersItsFirstReaderOnlyWhetherItCameBeforeOrAfter)
{
    current().insert("shields", QStringLiteral(R"([{"id":"x#1","url":"https://x","key":"k"}])"));
    current().insert("analytics", "on");
    SecureKeyValue::readAhead({ "shields", "analytics" });
    // The reader comes while the keyring is still answering.
    auto list = watch(store.all());
    clock.advance(50ms);
    EXPECT_FALSE(list.done());
    clock.advance(1s);
    EXPECT_EQ(ids(list.get()), "x#1");
    // This one comes after the answer is in.
    auto consent = watch(SecureKeyValue().read("analytics"));
    EXPECT_TRUE(consent.done()) << "answered from the read ahead, without a job";
    EXPECT_EQ(consent.get(), std::optional<QString>("on"));
    EXPECT_EQ(readsOf(memory.log(), "shields"), 1);
    EXPECT_EQ(readsOf(memory.log(), "analytics"), 1);

    // Later reads ask the store afresh.
    current().insert("shields", QStringLiteral(R"([{"id":"y#2","url":"https://y","key":"k"}])"));
    auto again = watch(store.all());
    clock.advance(1s);
    EXPECT_EQ(ids(again.get()), "y#2");
    EXPECT_EQ(readsOf(memory.log(), "shields"), 2);
}

TEST_F(ShieldStoreOverlapTest, AWriteOrRemovalDropsTheAnswerReadAhead)
{
    const SecureKeyValue kv;
    SecureKeyValue::readAhead({ "analytics" });
    clock.advance(1s);
    auto write = watch(kv.write("analytics", "on"));
    clock.advance(1s);
    write.get();
    auto afterWrite = watch(kv.read("analytics"));
    clock.advance(1s);
    EXPECT_EQ(afterWrite.get(), std::optional<QString>("on"));

    SecureKeyValue::readAhead({ "analytics" });
    clock.advance(1s);
    auto remove = watch(kv.remove("analytics"));
    clock.advance(1s);
    remove.get();
    auto afterRemove = watch(kv.read("analytics"));
    clock.advance(1s);
    EXPECT_EQ(afterRemove.get(), std::nullopt);
}

TEST_F(ShieldStoreOverlapTest, AFailedReadAheadReachesItsReaderAndTheNextReadTriesAgain)
{
    current().insert("shields", QStringLiteral(R"([{"id":"x#1","url":"https://x","key":"k"}])"));
    memory.setFailing(storage::currentLocation(), true);
    SecureKeyValue::readAhead({ "shields" });
    clock.advance(1s);
    memory.setFailing(storage::currentLocation(), false);
    auto failed = watch(store.all());
    clock.advance(1s);
    EXPECT_THROW(failed.get(), StorageError);
    auto retried = watch(store.all());
    clock.advance(1s);
    EXPECT_EQ(ids(retried.get()), "x#1");
}

// ---- the migration through the real keyring of the test session ----

TEST(StorageKeyring, MigrationRoundTripThroughTheRealKeyring)
{
    KeychainStore keyring;
    SecureStore::setInstance(&keyring);
    const QString key = "migrate-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString id = "https://k.example#" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto deviceKey = newDeviceKey();

    run(keyring.write(storage::formerLocation(), key, "from the earlier version"));
    run(keyring.write(
        storage::formerLocation(), storage::seedKey(id), QString::fromLatin1(deviceKey.seed().toBase64())));

    const SecureKeyValue kv;
    EXPECT_EQ(run(kv.read(key)), "from the earlier version");
    EXPECT_EQ(run(keyring.read(storage::currentLocation(), key)), "from the earlier version");
    EXPECT_EQ(run(keyring.read(storage::formerLocation(), key)), std::nullopt);
    EXPECT_EQ(run(kv.read(key)), "from the earlier version");

    EXPECT_EQ(run(ShieldStore().keyFor(id))->publicKey(), deviceKey.publicKey());
    EXPECT_EQ(run(keyring.read(storage::formerLocation(), storage::seedKey(id))), std::nullopt);

    run(keyring.write(storage::formerLocation(), key, "again"));
    run(kv.remove(key));
    EXPECT_EQ(run(keyring.read(storage::currentLocation(), key)), std::nullopt);
    EXPECT_EQ(run(keyring.read(storage::formerLocation(), key)), std::nullopt);
    run(kv.remove(storage::seedKey(id)));
    EXPECT_EQ(run(ShieldStore().keyFor(id)), std::nullopt);
    SecureStore::setInstance(nullptr);
}
