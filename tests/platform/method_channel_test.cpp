#include "coro_helpers.h"
#include "platform/method_channel.h"

#include <gtest/gtest.h>

using namespace ostrelin;
using namespace ostrelin::testing;
using Side = MethodChannel::Side;

namespace {

struct Received
{
    QString method;
    std::optional<QString> argument;
};

// Lets queued deliveries and resumptions run.
void drain()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(MethodChannel, CallsArriveOnALaterTurnWithCopiedTextsAndAnswersComeBack)
{
    auto channel = std::make_shared<MethodChannel>(QStringLiteral("test/echo"));
    QList<Received> received;
    channel->setHandler(
        Side::App, [&](const QString &method, const std::optional<QString> &argument, MethodReply reply) {
            received.append({ method, argument });
            reply.success(QStringLiteral("pong:") + argument.value_or(QStringLiteral("-")));
        });

    QString payload = QStringLiteral("sealed");
    auto answer = watch(channel->invoke(Side::Host, QStringLiteral("message"), payload));
    payload.append(QStringLiteral("-changed"));
    EXPECT_TRUE(received.isEmpty()) << "delivered inside invoke()";
    EXPECT_FALSE(answer.done());

    ASSERT_TRUE(spinUntil([&] { return answer.done(); }, 2000));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].method, u"message");
    EXPECT_EQ(received[0].argument, QStringLiteral("sealed"));
    EXPECT_EQ(answer.get(), QStringLiteral("pong:sealed"));

    auto none = watch(channel->invoke(Side::Host, QStringLiteral("token")));
    ASSERT_TRUE(spinUntil([&] { return none.done(); }, 2000));
    EXPECT_EQ(received.last().argument, std::nullopt);
    EXPECT_EQ(none.get(), QStringLiteral("pong:-"));
}

TEST(MethodChannel, HandlerMayKeepTheReplyAndAnswerLater)
{
    auto channel = std::make_shared<MethodChannel>(QStringLiteral("test/later"));
    QList<MethodReply> waiting;
    channel->setHandler(
        Side::Host, [&](const QString &, const std::optional<QString> &, MethodReply reply) { waiting.append(reply); });

    auto first = watch(channel->invoke(Side::App, QStringLiteral("token")));
    auto second = watch(channel->invoke(Side::App, QStringLiteral("token")));
    ASSERT_TRUE(spinUntil([&] { return waiting.size() == 2; }, 2000));
    drain();
    EXPECT_FALSE(first.done()) << "a kept reply must keep the call waiting";
    EXPECT_FALSE(second.done());

    waiting[0].success(QStringLiteral("00ab"));
    waiting[1].success(std::nullopt);
    EXPECT_FALSE(first.done()) << "the caller resumes on a later turn, not inside success()";
    ASSERT_TRUE(spinUntil([&] { return first.done() && second.done(); }, 2000));
    EXPECT_EQ(first.get(), QStringLiteral("00ab"));
    EXPECT_EQ(second.get(), std::nullopt);
    waiting.clear();
}

TEST(MethodChannel, UnansweredCallsAreNotImplemented)
{
    auto channel = std::make_shared<MethodChannel>(QStringLiteral("test/none"));
    // Only the App side answers; a call from App goes to the Host side, which has no handler.
    channel->setHandler(Side::App, [](const QString &method, const std::optional<QString> &, MethodReply reply) {
        if (method == u"explicit")
            reply.notImplemented();
        // "dropped": the reply goes out of scope unanswered.
    });
    const struct
    {
        Side from;
        const char *method;
    } cases[] = { { Side::App, "token" }, { Side::Host, "dropped" }, { Side::Host, "explicit" } };
    for (const auto &c : cases) {
        auto call = watch(channel->invoke(c.from, QString::fromUtf8(c.method)));
        ASSERT_TRUE(spinUntil([&] { return call.done(); }, 2000)) << c.method << " never answered";
        EXPECT_THROW(call.get(), MethodNotImplemented) << c.method;
    }
}

TEST(MethodChannel, FirstAnswerWins)
{
    auto channel = std::make_shared<MethodChannel>(QStringLiteral("test/first"));
    std::optional<MethodReply> kept;
    channel->setHandler(Side::App, [&](const QString &method, const std::optional<QString> &, MethodReply reply) {
        if (method == u"success-first") {
            reply.success(QStringLiteral("first"));
            reply.error(QStringLiteral("E"), QStringLiteral("too late"));
            reply.success(QStringLiteral("second"));
        } else {
            reply.error(QStringLiteral("BAD"), QStringLiteral("refused"));
            kept = reply; // answering again later changes nothing either
        }
    });

    auto ok = watch(channel->invoke(Side::Host, QStringLiteral("success-first")));
    auto failed = watch(channel->invoke(Side::Host, QStringLiteral("error-first")));
    ASSERT_TRUE(spinUntil([&] { return kept.has_value(); }, 2000));
    kept->success(QStringLiteral("late"));
    kept.reset();
    ASSERT_TRUE(spinUntil([&] { return ok.done() && failed.done(); }, 2000));
    EXPECT_EQ(ok.get(), QStringLiteral("first"));
    try {
        failed.get();
        ADD_FAILURE() << "an error answer must throw";
    } catch (const MethodCallError &e) {
        EXPECT_EQ(e.code, u"BAD");
        EXPECT_EQ(e.text(), u"BAD: refused");
    }
}

TEST(MethodChannel, ChannelGoneOrHandlerThrowingStillAnswers)
{
    auto gone = std::make_shared<MethodChannel>(QStringLiteral("test/gone"));
    bool called = false;
    gone->setHandler(Side::App, [&](const QString &, const std::optional<QString> &, MethodReply reply) {
        called = true;
        reply.success();
    });
    auto orphan = watch(gone->invoke(Side::Host, QStringLiteral("token")));
    gone.reset(); // destroyed before the call is delivered
    ASSERT_TRUE(spinUntil([&] { return orphan.done(); }, 2000));
    EXPECT_FALSE(called);
    EXPECT_THROW(orphan.get(), MethodNotImplemented);

    auto throwing = std::make_shared<MethodChannel>(QStringLiteral("test/throwing"));
    throwing->setHandler(Side::App, [](const QString &, const std::optional<QString> &, MethodReply) {
        throw std::runtime_error("handler broke");
    });
    auto call = watch(throwing->invoke(Side::Host, QStringLiteral("message")));
    ASSERT_TRUE(spinUntil([&] { return call.done(); }, 2000));
    EXPECT_THROW(call.get(), MethodCallError);
}

TEST(MethodChannel, BothSidesReachTheSameNamedChannel)
{
    EXPECT_EQ(MethodChannel::find(QStringLiteral("test/registry")), nullptr);
    const auto host = MethodChannel::get(QStringLiteral("test/registry"));
    EXPECT_EQ(MethodChannel::get(QStringLiteral("test/registry")), host);
    EXPECT_EQ(MethodChannel::find(QStringLiteral("test/registry")), host);
    EXPECT_NE(MethodChannel::get(QStringLiteral("test/other")), host);
}
