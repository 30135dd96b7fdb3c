#include "app_delegate.h"
#include "coro_helpers.h"

#include <gtest/gtest.h>

using namespace ostrelin;
using namespace ostrelin::runner;
using namespace ostrelin::testing;

namespace {

/// Registration that ends only when the test says so.
class ManualRegistrar final : public PushRegistrar
{
public:
    void registerForRemoteNotifications(std::function<void(const QByteArray &)> ok,
                                        std::function<void(const QString &)> failed) override
    {
        ++asked;
        succeed = std::move(ok);
        fail = std::move(failed);
    }
    int asked = 0;
    std::function<void(const QByteArray &)> succeed;
    std::function<void(const QString &)> fail;
};

struct Fixture
{
    Fixture()
    {
        auto r = std::make_unique<ManualRegistrar>();
        registrar = r.get();
        delegate = std::make_unique<AppDelegate>(std::move(r));
        delegate->attachChannel();
        delegate->applicationDidFinishLaunching();
    }
    ~Fixture() { delegate->channel()->setHandler(MethodChannel::Side::Host, {}); }

    Watched<std::optional<QString>> askToken()
    {
        return watch(delegate->channel()->invoke(MethodChannel::Side::App, QStringLiteral("token")));
    }

    ManualRegistrar *registrar = nullptr;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST(AppDelegate, TokenCallsBeforeRegistrationEndsAreAnsweredInOrderWithTheSameToken)
{
    Fixture f;
    EXPECT_EQ(f.registrar->asked, 1);
    auto first = f.askToken();
    auto second = f.askToken();
    spinUntil([&] { return f.delegate->waitingCount() == 2; });
    EXPECT_FALSE(first.done());
    EXPECT_FALSE(second.done());

    f.registrar->succeed(QByteArray::fromHex("00ab"));
    ASSERT_TRUE(spinUntil([&] { return first.done() && second.done(); }));
    EXPECT_EQ(first.get(), std::optional<QString>(QStringLiteral("00ab")));
    EXPECT_EQ(second.get(), std::optional<QString>(QStringLiteral("00ab")));
    EXPECT_EQ(f.delegate->waitingCount(), 0);

    // Later calls are answered at once with the stored token.
    EXPECT_EQ(run(f.delegate->channel()->invoke(MethodChannel::Side::App, QStringLiteral("token"))),
              std::optional<QString>(QStringLiteral("00ab")));
}

TEST(AppDelegate, AfterAFailureTokenIsAnsweredNoneAtOnceAndALaterSuccessStillCounts)
{
    Fixture f;
    auto waiting = f.askToken();
    spinUntil([&] { return f.delegate->waitingCount() == 1; });
    f.registrar->fail(QStringLiteral("no service"));
    ASSERT_TRUE(spinUntil([&] { return waiting.done(); }));
    EXPECT_EQ(waiting.get(), std::nullopt);
    EXPECT_TRUE(f.delegate->apnsFailed());
    EXPECT_EQ(run(f.delegate->channel()->invoke(MethodChannel::Side::App, QStringLiteral("token"))), std::nullopt);

    f.registrar->succeed(QByteArray::fromHex("deadbeef"));
    EXPECT_EQ(run(f.delegate->channel()->invoke(MethodChannel::Side::App, QStringLiteral("token"))),
              std::optional<QString>(QStringLiteral("deadbeef")));
}

TEST(AppDelegate, OtherMethodsAreNotImplemented)
{
    Fixture f;
    EXPECT_THROW(run(f.delegate->channel()->invoke(MethodChannel::Side::App, QStringLiteral("message"))),
                 MethodNotImplemented);
}

TEST(AppDelegate, OnLinuxRegistrationFailsAtOnceSoTokenIsNone)
{
    AppDelegate delegate(std::make_unique<UnavailablePushRegistrar>());
    delegate.attachChannel();
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(delegate.apnsFailed());
    EXPECT_EQ(run(delegate.channel()->invoke(MethodChannel::Side::App, QStringLiteral("token"))), std::nullopt);
    delegate.channel()->setHandler(MethodChannel::Side::Host, {});
}

TEST(AppDelegate, ForwardsOnlyATextUnderEToTheApplication)
{
    Fixture f;
    QStringList received;
    f.delegate->channel()->setHandler(MethodChannel::Side::App,
                                      [&](const QString &method, const std::optional<QString> &arg, MethodReply r) {
                                          received << method + QLatin1Char('=') + arg.value_or(QStringLiteral("<none>"));
                                          r.success(QStringLiteral("true"));
                                      });
    f.delegate->didReceiveRemoteNotification({{"e", 42}});
    f.delegate->didReceiveRemoteNotification({{"x", "sealed"}});
    f.delegate->didReceiveRemoteNotification({{"e", "sealed-text"}});
    ASSERT_TRUE(spinUntil([&] { return !received.isEmpty(); }));
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(received, QStringList{"message=sealed-text"});
    f.delegate->channel()->setHandler(MethodChannel::Side::App, {});
}

TEST(AppDelegate, HexTokenIsLowerCaseWithoutSeparators)
{
    EXPECT_EQ(AppDelegate::hexToken(QByteArray::fromHex("00AB")), "00ab");
    EXPECT_EQ(AppDelegate::hexToken(QByteArray::fromHex("0102FF")), "0102ff");
    EXPECT_EQ(AppDelegate::hexToken({}), "");
}
