#include "coro_helpers.h"
#include "fake_http_client.h"
#include "loopback_server.h"
#include "virtual_scheduler.h"

#include "shield/pairing.h"
#include "platform/errors.h"
#include "platform/network_http_client.h"

#include <gtest/gtest.h>

using namespace ostrelin;
using namespace ostrelin::pairing;
using namespace ostrelin::testing;

namespace {

const QString NotACode = QStringLiteral("Ce n'est pas un code Quellmarch.");
const QString NotHttps = QStringLiteral("Ce tableau de bord n'est pas joignable en HTTPS. Ouvrez-le sur son adresse "
                                        "publique (https://…) avant d'afficher le code.");
const QString Expired
    = QStringLiteral("Ce code a expiré ou a déjà servi. Affichez-en un nouveau sur le tableau de bord.");

const QString Code32 = QStringLiteral("0123456789abcdef0123456789ABCDEF");

QString code(const QString &members)
{
    return QStringLiteral("{\"v\":1,\"u\":\"https://shield.example.com\",\"c\":\"%1\"%2}").arg(Code32, members);
}

} // namespace

// ---- pairText / looksLikePairCode ----

TEST(PairText, NormalisesQuotesSpacesAndSurroundingText)
{
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        { QStringLiteral("  {\"v\":1}\n"), QStringLiteral("{\"v\":1}") },
        { QStringLiteral("Voici le code : {\u201Cv\u201D:1, \u201Ec\u201D:\"x\"} merci {fin}."),
            QStringLiteral("{\"v\":1, \"c\":\"x\"} merci {fin}") },
        { QStringLiteral("\t pas de code \t"), QStringLiteral("pas de code") },
        { QStringLiteral("} avant {"), QStringLiteral("} avant {") },
        { QStringLiteral("a } b { c } d"), QStringLiteral("{ c }") },
        { QStringLiteral("{ sans fin"), QStringLiteral("{ sans fin") },
        { QString(), QString() },
    };
    for (const auto &c : cases)
        EXPECT_EQ(pairText(c.in), c.out) << qPrintable(c.in);
}

TEST(PairText, LooksLikePairCodeOnlyNeedsVersionOneAndATextCode)
{
    const struct
    {
        QString in;
        bool expected;
    } cases[] = {
        { QStringLiteral("{\"v\":1,\"c\":\"short\"}"), true }, // checks nothing else
        { QStringLiteral("Code : {\u201Cv\u201D:1,\u201Cc\u201D:\u201Cabc\u201D}"), true },
        { QStringLiteral("{\"v\":1.0,\"c\":\"x\"}"), true },
        { QStringLiteral("{\"v\":\"1\",\"c\":\"x\"}"), false },
        { QStringLiteral("{\"v\":2,\"c\":\"x\"}"), false },
        { QStringLiteral("{\"v\":1,\"c\":42}"), false },
        { QStringLiteral("{\"v\":1}"), false },
        { QStringLiteral("[1]"), false },
        { QStringLiteral("{\"v\":1,\"c\":\"x\""), false },
        { QStringLiteral("bonjour"), false },
        { QString(), false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(looksLikePairCode(c.in), c.expected) << qPrintable(c.in);
}

// ---- parsePairPayload ----

TEST(ParsePairPayload, AcceptsCodesAndBuildsThePayload)
{
    const struct
    {
        QString in;
        PairPayload expected;
    } cases[] = {
        { code(QString()), { QStringLiteral("https://shield.example.com"), Code32, {}, {}, QStringLiteral("shield") } },
        { code(QStringLiteral(",\"n\":\"Boutique\",\"i\":\"inst-7\",\"k\":\"cloud\"")),
            { QStringLiteral("https://shield.example.com"), Code32, QStringLiteral("Boutique"),
                QStringLiteral("inst-7"), QStringLiteral("cloud") } },
        { code(QStringLiteral(",\"k\":\"Cloud\"")),
            { QStringLiteral("https://shield.example.com"), Code32, {}, {}, QStringLiteral("shield") } },
        { code(QStringLiteral(",\"n\":7,\"i\":null,\"k\":true")),
            { QStringLiteral("https://shield.example.com"), Code32, {}, {}, QStringLiteral("shield") } },
        // Pasted from a chat message whose editor turned the quotes typographic.
        { QStringLiteral("Voici le code du bouclier : {\u201Cv\u201D:1,\u201Cu\u201D:\u201Chttps://a.example/q/\u201D,"
                         "\u201Cc\u201D:\u201E%1\u201D} \u00E0 coller dans l\u2019application.")
                .arg(Code32),
            { QStringLiteral("https://a.example/q"), Code32, {}, {}, QStringLiteral("shield") } },
        { QStringLiteral("{\"v\":1,\"u\":\"https://a.example:8443///\",\"c\":\"%1\"}").arg(Code32),
            { QStringLiteral("https://a.example:8443"), Code32, {}, {}, QStringLiteral("shield") } },
        { QStringLiteral("{\"v\":1.0,\"u\":\"https://a.example\",\"c\":\"%1\"}").arg(Code32),
            { QStringLiteral("https://a.example"), Code32, {}, {}, QStringLiteral("shield") } },
    };
    for (const auto &c : cases) {
        try {
            EXPECT_EQ(parsePairPayload(c.in), c.expected) << qPrintable(c.in);
        } catch (const FormatError &e) {
            ADD_FAILURE() << qPrintable(c.in) << " refused: " << e.what();
        }
    }
}

TEST(ParsePairPayload, RefusesWithTheMessageForTheUser)
{
    const QString c31 = Code32.left(31);
    const QString c33 = Code32 + QLatin1Char('x');
    const struct
    {
        QString in;
        QString message;
    } cases[] = {
        { QStringLiteral("bonjour"), NotACode },
        { QStringLiteral("  [1, 2]  "), NotACode },
        { QStringLiteral("{\"v\":1,\"u\":\"https://a.example\""), NotACode },
        { QStringLiteral("{\"v\":\"1\",\"u\":\"https://a.example\",\"c\":\"%1\"}").arg(Code32), NotACode },
        { QStringLiteral("{\"u\":\"https://a.example\",\"c\":\"%1\"}").arg(Code32), NotACode },
        { QStringLiteral("{\"v\":2,\"u\":\"https://a.example\",\"c\":\"%1\"}").arg(Code32), NotACode },
        { QStringLiteral("{\"v\":1,\"u\":\"https://a.example\",\"c\":\"%1\"}").arg(c31), NotACode },
        { QStringLiteral("{\"v\":1,\"u\":\"https://a.example\",\"c\":\"%1\"}").arg(c33), NotACode },
        { QStringLiteral("{\"v\":1,\"u\":\"https://a.example\",\"c\":32}"), NotACode },
        { QStringLiteral("{\"v\":1,\"u\":\"\",\"c\":\"%1\"}").arg(Code32), NotACode },
        { QStringLiteral("{\"v\":1,\"u\":42,\"c\":\"%1\"}").arg(Code32), NotACode },
        { QStringLiteral("{\"v\":1,\"c\":\"%1\"}").arg(Code32), NotACode },
        { QStringLiteral("{\"v\":1,\"u\":\"http://a.example\",\"c\":\"%1\"}").arg(Code32), NotHttps },
        { QStringLiteral("{\"v\":1,\"u\":\"https:///chemin\",\"c\":\"%1\"}").arg(Code32), NotHttps },
        { QStringLiteral("{\"v\":1,\"u\":\"a.example\",\"c\":\"%1\"}").arg(Code32), NotHttps },
        { QStringLiteral("{\"v\":1,\"u\":\"https://a b.example\",\"c\":\"%1\"}").arg(Code32), NotHttps },
        { QStringLiteral("{\"v\":1,\"u\":\"https://[::1\",\"c\":\"%1\"}").arg(Code32), NotHttps },
    };
    for (const auto &c : cases) {
        try {
            (void)parsePairPayload(c.in);
            ADD_FAILURE() << qPrintable(c.in) << " was accepted";
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message, c.message) << qPrintable(c.in);
        }
    }
}

TEST(ParsePairPayload, AllowedUrlNeedsHttpsAndAHost)
{
    EXPECT_TRUE(allowedUrl(QUrl(QStringLiteral("https://a.example"))));
    EXPECT_TRUE(allowedUrl(QUrl(QStringLiteral("HTTPS://a.example:8443/base"))));
    EXPECT_FALSE(allowedUrl(QUrl(QStringLiteral("http://a.example"))));
    EXPECT_FALSE(allowedUrl(QUrl(QStringLiteral("wss://a.example"))));
    EXPECT_FALSE(allowedUrl(QUrl(QStringLiteral("https:/chemin"))));
    EXPECT_FALSE(allowedUrl(QUrl()));
}

TEST(DeviceTexts, NameThisComputer)
{
    EXPECT_EQ(platformName(), QStringLiteral("macos"));
#ifdef Q_OS_MACOS
    EXPECT_EQ(deviceLabel(), QStringLiteral("Mac"));
#else
    EXPECT_EQ(deviceLabel(), QStringLiteral("PC"));
#endif
    EXPECT_EQ(deviceNoun(), QStringLiteral("cet ordinateur"));
    EXPECT_EQ(pasteLabel(), QStringLiteral("Coller le code de jumelage"));
}

// ---- the pairing call ----

namespace {

// The pairing call owns and destroys its client; this one hands the requests to a fake the test keeps.
class ForwardingClient final : public HttpClient
{
public:
    ForwardingClient(std::shared_ptr<FakeHttpClient> fake, int *closes)
        : m_fake(std::move(fake))
        , m_closes(closes)
    { }
    std::unique_ptr<HttpReply> send(HttpRequest request) override { return m_fake->send(std::move(request)); }
    void close() override
    {
        ++*m_closes;
        m_fake->close();
    }

private:
    std::shared_ptr<FakeHttpClient> m_fake;
    int *m_closes;
};

QByteArray testKey()
{
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(char(i));
    return key;
}

class PairCall : public ::testing::Test
{
protected:
    void SetUp() override { scheduler.install(); }

    HttpClientFactory clients()
    {
        return [this](const QString &baseUrl) {
            factoryUrls << baseUrl;
            return std::make_unique<ForwardingClient>(fake, &closes);
        };
    }

    Watched<json::bj::object> start(
        const QString &name = QStringLiteral("Poste d\u2019A\u00EFcha"), const QString &pushToken = QString())
    {
        PairPayload payload { QStringLiteral("https://shield.example.com:8443"), Code32, QStringLiteral("Boutique"), {},
            QStringLiteral("shield") };
        return watch(pair(clients(), payload, testKey(), name, platformName(), pushToken));
    }

    VirtualScheduler scheduler;
    std::shared_ptr<FakeHttpClient> fake = std::make_shared<FakeHttpClient>();
    int closes = 0;
    QStringList factoryUrls;
};

} // namespace

TEST_F(PairCall, PostsTheCodeWithTheKeysInOrderAndNoAuthorization)
{
    fake->enqueue(FakeHttpClient::json(201, R"({"device":{"id":"d1"},"key":"k"})"));
    auto w = start(QStringLiteral("Poste d\u2019A\u00EFcha"), QStringLiteral("a1b2"));
    scheduler.runPending();
    ASSERT_TRUE(w.done());
    ASSERT_EQ(fake->requests().size(), 1);
    const HttpRequest &r = fake->requests().first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, QUrl(QStringLiteral("https://shield.example.com:8443/api/pair")));
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_TRUE(r.header("Authorization").isEmpty());
    ASSERT_TRUE(r.body);
    EXPECT_EQ(*r.body,
        QStringLiteral("{\"code\":\"%1\",\"name\":\"Poste d\u2019A\u00EFcha\",\"platform\":\"macos\","
                       "\"push_token\":\"a1b2\","
                       "\"public_key\":\"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\"}")
            .arg(Code32)
            .toUtf8());
    EXPECT_EQ(factoryUrls, QStringList { QStringLiteral("https://shield.example.com:8443") });
    EXPECT_EQ(json::serialize(w.get()), R"({"device":{"id":"d1"},"key":"k"})");
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(scheduler.pendingTimers(), 0);
}

TEST_F(PairCall, WithoutPushTokenSendsAnEmptyOne)
{
    fake->enqueue(FakeHttpClient::json(201, R"({"key":"k"})"));
    auto w = start(QStringLiteral("PC"));
    scheduler.runPending();
    ASSERT_TRUE(w.done());
    const QByteArray body = fake->requests().first().body.value_or(QByteArray());
    EXPECT_TRUE(body.contains(R"("name":"PC","platform":"macos","push_token":"",)")) << body.constData();
}

namespace {

enum class Outcome { Answer, Api, Format };

struct AnswerCase
{
    const char *what;
    int status;
    QByteArray body;
    Outcome outcome;
    QString message; // for Api
};

} // namespace

TEST_F(PairCall, MapsEveryAnswerAndAlwaysClosesItsClient)
{
    const AnswerCase cases[] = {
        { "created", 201, R"({"device":{"id":"d"},"key":"k"})", Outcome::Answer, {} },
        { "created without body", 201, "", Outcome::Format, {} },
        { "created with an array", 201, "[1]", Outcome::Format, {} },
        { "created with a text", 201, "\"ok\"", Outcome::Format, {} },
        { "created with HTML", 201, "<html>ok</html>", Outcome::Format, {} },
        { "expired with a server text", 403, R"({"error":"code used"})", Outcome::Api, Expired },
        { "expired without body", 403, "", Outcome::Api, Expired },
        { "expired behind a proxy page", 403, "<html>Forbidden</html>", Outcome::Format, {} },
        { "200 is not created", 200, R"({"device":{"id":"d"},"key":"k"})", Outcome::Api,
            QStringLiteral("Association impossible (200)") },
        { "200 naming an error", 200, R"({"error":"Appareil refusé"})", Outcome::Api,
            QStringLiteral("Appareil refus\u00E9") },
        { "conflict with a server text", 409, R"({"error":"D\u00e9j\u00e0 associ\u00e9"})", Outcome::Api,
            QStringLiteral("D\u00E9j\u00E0 associ\u00E9") },
        { "error that is no text", 500, R"({"error":{"code":5}})", Outcome::Api,
            QStringLiteral("Association impossible (500)") },
        { "error in an array", 500, R"([{"error":"x"}])", Outcome::Api,
            QStringLiteral("Association impossible (500)") },
        { "server error without body", 502, "", Outcome::Api, QStringLiteral("Association impossible (502)") },
        { "server error page", 502, "<html>Bad gateway</html>", Outcome::Format, {} },
    };
    int expectedCloses = 0;
    for (const AnswerCase &c : cases) {
        SCOPED_TRACE(c.what);
        fake = std::make_shared<FakeHttpClient>(); // each call closes its client
        fake->enqueue(FakeHttpClient::json(c.status, c.body));
        auto w = start();
        scheduler.runPending();
        ASSERT_TRUE(w.done());
        EXPECT_EQ(closes, ++expectedCloses);
        EXPECT_EQ(scheduler.pendingTimers(), 0);
        try {
            const json::bj::object answer = w.get();
            EXPECT_EQ(c.outcome, Outcome::Answer);
            EXPECT_EQ(json::serialize(answer), c.body);
        } catch (const ApiException &e) {
            EXPECT_EQ(c.outcome, Outcome::Api);
            EXPECT_EQ(e.status, c.status);
            EXPECT_EQ(e.message, c.message);
        } catch (const FormatError &) {
            EXPECT_EQ(c.outcome, Outcome::Format);
        }
    }
}

TEST_F(PairCall, NetworkFailurePassesUnchangedAndCloses)
{
    fake->enqueue({ 0, {}, {}, false, std::make_exception_ptr(NetworkError(QStringLiteral("refused"))), false });
    auto w = start();
    scheduler.runPending();
    ASSERT_TRUE(w.done());
    EXPECT_THROW(w.get(), NetworkError);
    EXPECT_EQ(closes, 1);
}

TEST_F(PairCall, FifteenSecondsForAnAnswerThatNeverBegins)
{
    fake->enqueue({ 201, {}, {}, false, nullptr, true });
    auto w = start();
    scheduler.advance(14999ms);
    EXPECT_FALSE(w.done());
    EXPECT_EQ(closes, 0);
    scheduler.advance(1ms);
    ASSERT_TRUE(w.done());
    EXPECT_THROW(w.get(), TimeoutError);
    EXPECT_EQ(fake->aborted(), 1);
    EXPECT_EQ(closes, 1);
}

TEST_F(PairCall, FifteenSecondsCoverTheWholeBodyNotOnlyItsStart)
{
    fake->enqueue({ 201, { { "Content-Type", "application/json" } }, R"({"device":)", true, nullptr, false });
    auto w = start();
    scheduler.advance(14s);
    EXPECT_FALSE(w.done());
    scheduler.advance(1s);
    ASSERT_TRUE(w.done());
    EXPECT_THROW(w.get(), TimeoutError);
    EXPECT_EQ(fake->aborted(), 1);
    EXPECT_EQ(closes, 1);
}

TEST_F(PairCall, ASlowBodyThatEndsInTimeIsTheAnswer)
{
    fake->enqueue(
        { 201, { { "Content-Type", "application/json" } }, R"({"device":{"id":"d"},)", true, nullptr, false });
    auto w = start();
    scheduler.advance(14s);
    auto feed = fake->lastFeed();
    ASSERT_TRUE(feed);
    feed->data(R"("key":"k"})");
    feed->end();
    scheduler.runPending();
    ASSERT_TRUE(w.done());
    EXPECT_EQ(json::serialize(w.get()), R"({"device":{"id":"d"},"key":"k"})");
    scheduler.advance(10s);
    EXPECT_EQ(fake->aborted(), 0);
    EXPECT_EQ(closes, 1);
}

TEST_F(PairCall, RefusesAKeyThatIsNotThirtyTwoBytes)
{
    PairPayload payload { QStringLiteral("https://a.example"), Code32, {}, {}, QStringLiteral("shield") };
    auto w = watch(pair(clients(), payload, QByteArray(31, 'k'), QStringLiteral("PC"), platformName(), QString()));
    scheduler.runPending();
    ASSERT_TRUE(w.done());
    EXPECT_THROW(w.get(), FormatError);
    EXPECT_TRUE(fake->requests().isEmpty());
}

// ---- over a real socket ----

namespace {

class PairOverNetwork : public ::testing::Test
{
protected:
    void SetUp() override { clock.install(); }

    Watched<json::bj::object> start()
    {
        // The loopback server speaks plain HTTP; the https rule belongs to parsePairPayload.
        const PairPayload payload { server.base(), Code32, {}, {}, QStringLiteral("shield") };
        const HttpClientFactory clients
            = [this](const QString &) { return std::make_unique<NetworkHttpClient>(clock); };
        return watch(pair(clients, payload, testKey(), QStringLiteral("PC"), platformName(), QString()));
    }

    VirtualScheduler clock;
    LoopbackServer server;
};

} // namespace

TEST_F(PairOverNetwork, CreatedAndExpiredAnswers)
{
    int status = 201;
    server.setHandler([&](Exchange &e) {
        e.respond(status,
            status == 201 ? R"({"device":{"id":"d7"},"install":{"id":"i","name":"Boutique"},"key":"s3cr3t"})"
                          : R"({"error":"expired"})",
            { { "Content-Type", "application/json" } });
    });
    auto created = start();
    ASSERT_TRUE(spinUntil([&] { return created.done(); }));
    const json::bj::object answer = created.get();
    EXPECT_EQ(answer.at("key").as_string(), "s3cr3t");
    ASSERT_EQ(server.requests().size(), 1);
    const ReceivedRequest &got = server.requests().first();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target, "/api/pair");
    EXPECT_TRUE(got.header("Content-Type").startsWith("application/json"));
    EXPECT_TRUE(got.header("Authorization").isEmpty());
    EXPECT_EQ(got.body,
        QStringLiteral("{\"code\":\"%1\",\"name\":\"PC\",\"platform\":\"macos\",\"push_token\":\"\","
                       "\"public_key\":\"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\"}")
            .arg(Code32)
            .toUtf8());

    status = 403;
    auto expired = start();
    ASSERT_TRUE(spinUntil([&] { return expired.done(); }));
    try {
        (void)expired.get();
        ADD_FAILURE() << "an expired code was accepted";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status, 403);
        EXPECT_EQ(e.message, Expired);
    }
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(PairOverNetwork, ATrickledAnswerTimesOutAndTheConnectionIsDropped)
{
    server.setHandler([](Exchange &e) {
        e.head(201, { { "Content-Type", "application/json" } }, 200);
        e.write(R"({"device":)");
    });
    auto w = start();
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 1; }));
    spinUntil([] { return false; }, 50); // let the head and the first bytes arrive
    clock.advance(14s);
    spinUntil([] { return false; }, 20);
    EXPECT_FALSE(w.done());
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return w.done(); }));
    EXPECT_THROW(w.get(), TimeoutError);
    EXPECT_TRUE(spinUntil([&] { return server.peerClosures() == 1; })) << "the connection stays open";
}
