#include "coro_helpers.h"
#include "fake_http_client.h"
#include "memory_secure_store.h"
#include "scripted_ui_host.h"
#include "virtual_scheduler.h"

#include "common/app_events.h"
#include "common/lang.h"
#include "link/pairings.h"
#include "shield/seal.h"
#include "ui/app/app_root.h"
#include "ui/cloud/cloud_screen.h"
#include "ui/shield/shield_screen.h"

#include "platform/dev_log.h"

#include <gtest/gtest.h>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

notifications::Payload payload(const char *json)
{
    return json::parse(std::string_view(json))->as_object();
}

Shield shieldRecord()
{
    Shield s;
    s.id = QStringLiteral("https://shield.example#dev1");
    s.url = QStringLiteral("https://shield.example");
    s.name = QStringLiteral("shop");
    s.key = QStringLiteral("k");
    return s;
}

Shield cloudRecord()
{
    Shield s = shieldRecord();
    s.id = QStringLiteral("https://api.skerra.example#dev2");
    s.url = QStringLiteral("https://api.skerra.example");
    s.kind = QStringLiteral("cloud");
    return s;
}

class AppRootTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        SecureStore::setInstance(&secrets);
        host.setMounted(true);
        devlog::setSink([this](const QString &line) { log << line; });
    }
    void TearDown() override
    {
        while (!host.openPages().empty())
            host.closeTop();
        clock.runPending();
        for (const QString &id : AppEvents::instance().liveShields())
            AppEvents::instance().removeLiveShield(id);
        devlog::setSink({});
        SecureStore::setInstance(nullptr);
    }

    VirtualScheduler clock;
    MemorySecureStore secrets;
    /// Every server answers with a stream that stays open.
    Pairings pairings { ShieldStore(), [this](const QString &) {
                           auto c = std::make_unique<FakeHttpClient>();
                           c->setScheduler(&clock);
                           c->setHandler([](const HttpRequest &) {
                               return FakeHttpClient::Answer { 200, {}, {}, true, nullptr, false };
                           });
                           return c;
                       } };
    const HomeScreen::Pages pages = HomeScreen::windowPages();
    ScriptedUiHost host;
    QStringList log;
};

} // namespace

TEST_F(AppRootTest, IncidentAndQuotaNoticesOfALiveAccountNeedNoBanner)
{
    const Shield account = cloudRecord();
    for (const char *t : {R"({"t":"quota","level":"over"})", R"({"t":"incident","level":"blocked"})"}) {
        AppEvents::instance().addLiveShield(account.id);
        EXPECT_TRUE(inAppAlert(account, payload(t), pages, pairings, host));
        EXPECT_TRUE(host.banners().isEmpty()) << t;
        AppEvents::instance().removeLiveShield(account.id);
        EXPECT_TRUE(inAppAlert(account, payload(t), pages, pairings, host));
        EXPECT_EQ(host.banners().size(), 1) << t;
        host.hideBanner();
        clock.advance(9s);
        const_cast<QList<BannerContent> &>(host.banners()).clear();
    }
    // Any other kind is shown even while the live screen is open.
    AppEvents::instance().addLiveShield(account.id);
    EXPECT_TRUE(inAppAlert(account, payload(R"({"t":"brand","title":"x"})"), pages, pairings, host));
    ASSERT_EQ(host.banners().size(), 1);
    EXPECT_EQ(host.banners().last().sourceColor, Qel::Blue);
}

TEST_F(AppRootTest, LevelColourIsGreyOnlyForObserved)
{
    struct Case
    {
        const char *json;
        QRgb colour;
    };
    const Case cases[] = {
        {R"({"t":"incident","level":"observed","title":"x"})", Qel::Grey},
        {R"({"t":"incident","level":"blocked","title":"x"})", Qel::Orange},
        {R"({"level":"block","ip":"203.0.113.5"})", Qel::Orange},
        {R"({"t":"test"})", Qel::Orange},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(inAppAlert(shieldRecord(), payload(c.json), pages, pairings, host));
        EXPECT_EQ(host.banners().last().levelColor, c.colour) << c.json;
        EXPECT_EQ(host.banners().last().sourceColor, Qel::Red);
    }
    EXPECT_EQ(host.banners().first().title, QStringLiteral("Attaque observée, pas bloquée")); // no install in the payload
}

TEST_F(AppRootTest, NoBannerAreaMeansFalse)
{
    host.setMounted(false);
    EXPECT_FALSE(inAppAlert(shieldRecord(), payload(R"({"t":"test"})"), pages, pairings, host));
    EXPECT_TRUE(host.banners().isEmpty());
}

TEST_F(AppRootTest, TheBannerOfAShieldOpensItsScreenOnTheAttackersTab)
{
    ASSERT_TRUE(inAppAlert(shieldRecord(), payload(R"({"level":"ban","actor":"key:ab12"})"), pages, pairings, host));
    ASSERT_TRUE(host.banners().last().onOpen);
    host.banners().last().onOpen();
    clock.runPending();
    ASSERT_EQ(host.pushedViews(), QStringList{"ShieldScreen"});
    auto *screen = host.topController<ShieldScreen>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->tab(), AttackersTab);
}

TEST_F(AppRootTest, TheBannerOfAnAccountOpensTheCloudScreenOnItsApp)
{
    ASSERT_TRUE(
        inAppAlert(cloudRecord(), payload(R"({"t":"brand","title":"x","detail":"boutique"})"), pages, pairings, host));
    host.banners().last().onOpen();
    clock.runPending();
    ASSERT_EQ(host.pushedViews(), QStringList { QStringLiteral("CloudScreen") });
    auto *first = host.topController<CloudScreen>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->account().id, cloudRecord().id);
    EXPECT_EQ(first->initialApp(), std::optional<QString>(QStringLiteral("boutique")));

    ASSERT_TRUE(inAppAlert(cloudRecord(), payload(R"({"t":"brand","title":"x","detail":""})"), pages, pairings, host));
    host.banners().last().onOpen();
    clock.runPending();
    ASSERT_EQ(host.pushedViews().size(), 2);
    EXPECT_EQ(host.topController<CloudScreen>()->initialApp(), std::nullopt);
    EXPECT_TRUE(log.filter(QStringLiteral("not available")).isEmpty());
}

TEST_F(AppRootTest, ANotificationClickOpensTheStoredShieldOrNothing)
{
    run(pairings.add(shieldRecord(), newDeviceKey()));
    EXPECT_FALSE(run(openStoredShield(pairings, pages, QStringLiteral("https://gone.example#x"), host)));
    EXPECT_TRUE(host.pushedViews().isEmpty());
    EXPECT_TRUE(run(openStoredShield(pairings, pages, shieldRecord().id, host)));
    ASSERT_EQ(host.pushedViews(), QStringList{"ShieldScreen"});
    EXPECT_EQ(host.topController<ShieldScreen>()->tab(), AttackersTab);
}
