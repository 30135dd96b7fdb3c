#include "alerts/analytics.h"

#include "coro_helpers.h"
#include "memory_secure_store.h"
#include "platform/dev_log.h"
#include "platform/errors.h"
#include "shield/storage.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace ostrelin;
using ostrelin::testing::MemorySecureStore;

namespace {

class RecordingService final : public AnalyticsService
{
public:
    QCoro::Task<void> setCollectionEnabled(bool enabled) override
    {
        collection.append(enabled);
        if (failing)
            throw Error(QStringLiteral("service down"));
        co_return;
    }
    QCoro::Task<void> logScreenView(QString name) override
    {
        screens.append(name);
        if (failing)
            throw Error(QStringLiteral("service down"));
        co_return;
    }
    QList<bool> collection;
    QStringList screens;
    bool failing = false;
};

class AnalyticsTest : public ::testing::Test
{
protected:
    AnalyticsTest()
    {
        SecureStore::setInstance(&secure);
        devlog::setSink([this](const QString &line) { log.append(line); });
    }
    ~AnalyticsTest() override
    {
        devlog::setSink({});
        SecureStore::setInstance(nullptr);
    }

    void store(const char *value) { secure.entries(Location).insert(Analytics::Entry, QString::fromUtf8(value)); }
    void load() { ostrelin::testing::run(analytics.load()); }

    const QString Location = storage::currentLocation();
    MemorySecureStore secure;
    RecordingService service;
    Analytics analytics { &service };
    QStringList log;
};

void openEveryScreen(Analytics &analytics)
{
    for (const char *name :
        { "bienvenue", "accueil", "resume", "carte", "attaquants", "direct", "alertes", "incidents", "admin" })
        analytics.screen(QString::fromUtf8(name));
}

} // namespace

TEST_F(AnalyticsTest, ConsentIsReadFromTheStoredEntry)
{
    const struct
    {
        const char *stored; // nullptr: no entry
        std::optional<bool> consent;
    } cases[] = {
        { nullptr, std::nullopt },
        { "on", true },
        { "off", false },
        { "yes", false },
        { "", false },
        { "ON", false },
    };
    for (const auto &c : cases) {
        secure.all().clear();
        if (c.stored)
            store(c.stored);
        Analytics a;
        ostrelin::testing::run(a.load());
        EXPECT_EQ(a.consent(), c.consent) << (c.stored ? c.stored : "(none)");
        EXPECT_EQ(a.consentValue().isNull(), !c.consent.has_value());
        if (c.consent) {
            EXPECT_EQ(a.consentValue().toBool(), *c.consent);
        }
    }
}

TEST_F(AnalyticsTest, ListenersHearOfAChange)
{
    QSignalSpy changed(&analytics, &Analytics::consentChanged);
    load();
    EXPECT_EQ(changed.count(), 0); // none stays none
    store("on");
    load();
    EXPECT_EQ(changed.count(), 1);
    load();
    EXPECT_EQ(changed.count(), 1); // the same answer again is no change
    store("off");
    load();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(analytics.consent(), false);
}

TEST_F(AnalyticsTest, NothingIsSentUntilStartedEvenWithConsent)
{
    store("on");
    load();
    openEveryScreen(analytics);
    EXPECT_TRUE(service.screens.isEmpty());
    EXPECT_TRUE(service.collection.isEmpty());
    EXPECT_FALSE(analytics.started());
    ostrelin::testing::run(analytics._apply());
    EXPECT_TRUE(service.collection.isEmpty()); // applying does nothing before start
}

TEST_F(AnalyticsTest, StartedRecordsOnlyWithConsent)
{
    store("on");
    load();
    ostrelin::testing::run(analytics.start());
    EXPECT_EQ(service.collection, QList<bool> { true });
    analytics.screen(QStringLiteral("accueil"));
    analytics.screen(QStringLiteral("carte"));
    EXPECT_EQ(service.screens, (QStringList { QStringLiteral("accueil"), QStringLiteral("carte") }));
}

TEST_F(AnalyticsTest, StartedWithoutConsentDisablesCollectionAndSendsNothing)
{
    for (const char *stored : { static_cast<const char *>(nullptr), "off" }) {
        secure.all().clear();
        if (stored)
            store(stored);
        RecordingService svc;
        Analytics a(&svc);
        ostrelin::testing::run(a.load());
        ostrelin::testing::run(a.start());
        EXPECT_EQ(svc.collection, QList<bool> { false }) << (stored ? stored : "(none)");
        openEveryScreen(a);
        EXPECT_TRUE(svc.screens.isEmpty()) << (stored ? stored : "(none)");
    }
}

TEST_F(AnalyticsTest, FailuresStayInTheDeveloperLog)
{
    store("on");
    secure.setFailing(Location, true);
    EXPECT_NO_THROW(load());
    EXPECT_EQ(analytics.consent(), std::nullopt);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("analytics unavailable: "))) << log[0].toStdString();

    secure.setFailing(Location, false);
    load();
    service.failing = true;
    EXPECT_NO_THROW(ostrelin::testing::run(analytics.start()));
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[1].startsWith(QStringLiteral("analytics unavailable: ")));
    EXPECT_TRUE(log[1].contains(QStringLiteral("service down")));

    // A lost screen view is ignored, not even logged.
    EXPECT_NO_THROW(analytics.screen(QStringLiteral("accueil")));
    EXPECT_EQ(service.screens, QStringList { QStringLiteral("accueil") });
    EXPECT_EQ(log.size(), 2);
}

TEST_F(AnalyticsTest, StartingWhereThePlatformHasNoServiceIsLogged)
{
    store("on");
    Analytics a;
    ostrelin::testing::run(a.load());
    ostrelin::testing::run(a.start());
    a.screen(QStringLiteral("accueil"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("analytics unavailable: ")));
}

TEST_F(AnalyticsTest, ReadsOnlyItsOwnEntryAndWritesNothingOfItsOwn)
{
    secure.entries(QStringLiteral("other.service")).insert(Analytics::Entry, QStringLiteral("on"));
    secure.entries(Location).insert(QStringLiteral("analytics2"), QStringLiteral("on"));
    load();
    EXPECT_EQ(analytics.consent(), std::nullopt);
    EXPECT_FALSE(secure.entries(Location).contains(Analytics::Entry));
}

TEST_F(AnalyticsTest, ConsentOfAnEarlierVersionIsFoundInTheFormerLocation)
{
    secure.entries(storage::formerLocation()).insert(Analytics::Entry, QStringLiteral("on"));
    load();
    EXPECT_EQ(analytics.consent(), true);
    // The storage moved it to the current location on the way.
    EXPECT_EQ(secure.entries(Location).value(Analytics::Entry), QStringLiteral("on"));
}

TEST_F(AnalyticsTest, ReadsThroughAnInjectedReader)
{
    QStringList asked;
    Analytics a(
        [&](QString key) -> QCoro::Task<std::optional<QString>> {
            asked.append(key);
            co_return QStringLiteral("on");
        },
        nullptr);
    ostrelin::testing::run(a.load());
    EXPECT_EQ(asked, QStringList { QStringLiteral("analytics") });
    EXPECT_EQ(a.consent(), true);
}
