/*
 * Checks the enrolment of this computer with a server, from the pairing call to the stored record.
 * The fixture replaces the scheduler, the secure store and the HTTP client with in-memory ones,
 * and a test steers a run through the answers it sets, the store's failing switch and its reply
 * when asked whether to retry. An accepted pairing is stored and held, a refused one leaves
 * nothing behind, and a pairing that can't be stored is either retried or given up and revoked.
 * Time moves only when a test runs the clock.
 */
#include "link/enrol.h"

#include "coro_helpers.h"
#include "fake_http_client.h"
#include "memory_secure_store.h"
#include "virtual_scheduler.h"

#include "platform/errors.h"
#include "shield/storage.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace ostrelin {
namespace {

using namespace ostrelin::testing;

// Mixes lower and upper case, so the code has to be accepted with either.
const QString Code32 = QStringLiteral("0123456789abcdef0123456789ABCDEF");
// A pairing's id is the server's URL, a # and the device id, here the d7 of the default answer
// below.
const QString PairedId = QStringLiteral("https://shield.example.com#d7");

// The text in more goes in just before the closing brace, so it has to begin with its own comma.
QString code(const QString &url = QStringLiteral("https://shield.example.com"), const QString &more = {})
{
    return QStringLiteral("{\"v\":1,\"u\":\"%1\",\"c\":\"%2\"%3}").arg(url, Code32, more);
}

// Reduces a request to its method and path, for example "POST /api/pair". The host and query are
// left out.
QString line(const HttpRequest &r)
{
    return QString::fromLatin1(r.method) + QLatin1Char(' ') + r.url.path();
}

// One server for every client the list makes; the store is the in-memory keyring.
class EnrolTest : public ::testing::Test
{
protected:
    EnrolTest()
    {
        clock.install();
        SecureStore::setInstance(&secure);
    }
    ~EnrolTest() override
    {
        // Discards still waiting for a retry get to run while the store exists. The store is a
        // member and dies with the fixture, so the shared pointer to it is cleared last.
        clock.advance(ShieldStore::DiscardRetryMost);
        clock.runPending();
        SecureStore::setInstance(nullptr);
    }

    /// Enrols with `retry` answering the store-failed question, and counts the questions.
    Enrolment enrolWith(std::function<bool(int asked)> retry, const QString &token = {})
    {
        EnrolRequest request;
        request.payload = pairing::parsePairPayload(code());
        request.name = QStringLiteral("PC");
        request.pushToken = token;
        // The captures belong to the lambda object and not to the coroutine's frame, so that
        // object has to outlive the coroutines it starts. Here it lives until the run has
        // finished.
        RetryStore ask = [this, retry](const Shield &shield, std::exception_ptr failure) -> QCoro::Task<bool> {
            // Recorded before retry is called, so the first question passes 1 and the second 2.
            asked.append(shield.id);
            failures.append(failure);
            co_return retry(int(asked.size()));
        };
        auto w = watch(enrol(pairings, request, ask));
        // Runs the queued work until the coroutine finishes. The limit of 50 rounds keeps one that
        // is stuck from hanging the tests.
        for (int i = 0; i < 50 && !w.done(); ++i)
            clock.runPending();
        return w.get();
    }

    QList<Shield> stored()
    {
        // Reads through a new ShieldStore and not through pairings, so what comes back is what was
        // written and not what is held in memory.
        auto w = watch(ShieldStore().all());
        for (int i = 0; i < 50 && !w.done(); ++i)
            clock.runPending();
        return w.get();
    }

    // Declared before pairings and so destroyed after it, which matters because the clients made
    // for pairings point at this clock.
    VirtualScheduler clock;
    MemorySecureStore secure;
    FakeHttpClient::Answer answer = FakeHttpClient::json(
        201, R"({"device":{"id":"d7"},"install":{"id":"inst-1","name":"Boutique"},"key":"s3cr3t"})");
    /// What the server answers DELETE /api/me.
    FakeHttpClient::Answer leaveAnswer = FakeHttpClient::json(204, "");
    QList<HttpRequest> requests;
    QStringList asked;
    QList<std::exception_ptr> failures;
    // Called for each client the list needs. The handlers share the members above and read them
    // when a request arrives, so a test can change answer or leaveAnswer between runs.
    Pairings pairings { ShieldStore(), [this](const QString &) {
                           auto client = std::make_unique<FakeHttpClient>();
                           client->setScheduler(&clock);
                           client->setHandler([this](const HttpRequest &r) {
                               requests.append(r);
                               return r.method == "DELETE" ? leaveAnswer : answer;
                           });
                           return client;
                       } };
};

TEST_F(EnrolTest, APairingTheServerAcceptedIsStoredHeldAndItsTokenRemembered)
{
    (void)run(pairings.all());
    // Created after the first read of the list, so the count covers the enrolment alone. That read
    // also gives pairings a held list for the new entry to join.
    QSignalSpy added(&pairings, &Pairings::added);
    // Would refuse to retry, so a store failure would end in GivenUp and not pass unnoticed.
    const Enrolment done = enrolWith([](int) { return false; }, QStringLiteral("tok-1"));

    EXPECT_EQ(done.outcome, Enrolment::Outcome::Paired);
    EXPECT_EQ(done.pairing.id, PairedId);
    EXPECT_EQ(done.pairing.key, QStringLiteral("s3cr3t"));
    // Fatal, since the next lines take the first request.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(line(requests.first()), QStringLiteral("POST /api/pair"));
    const auto body = json::parse(*requests.first().body);
    EXPECT_EQ(body->as_object().at("push_token").as_string(), "tok-1");
    EXPECT_TRUE(asked.isEmpty());

    ASSERT_EQ(stored().size(), 1);
    ASSERT_TRUE(pairings.held());
    ASSERT_EQ(pairings.held()->size(), 1) << "held at once, without a re-read";
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(secure.entries(storage::currentLocation()).value(storage::pushTokenKey(PairedId)), "tok-1");
    // The stored private key must belong to the public key that was sent. If enrolment made a
    // second pair, the server would know a key this computer doesn't hold.
    auto key = watch(ShieldStore().keyFor(PairedId));
    clock.runPending();
    ASSERT_TRUE(key.get().has_value());
    EXPECT_EQ(QString::fromLatin1(key.get()->publicKey().toBase64()),
        json::toQString(body->as_object().at("public_key").as_string()))
        << "the stored key is the one the server knows";
}

TEST_F(EnrolTest, ARefusalOrAnAnswerThatDoesNotValidateStoresNothingAndRevokesNothing)
{
    struct Case
    {
        const char *what;
        FakeHttpClient::Answer answer;
        Enrolment::Outcome outcome;
        QString refusal;
    };
    // A refusal carries a text for the user: a fixed one for the 403 and the server's own for the
    // 422. An accepted answer without a key or device id counts as Unreachable, like a network
    // failure. So does a key with a line break, as the key is later sent in an Authorization
    // header, where a break would start another line.
    const QList<Case> cases {
        { "expired code", FakeHttpClient::json(403, R"({"error":"used"})"), Enrolment::Outcome::Refused,
            QStringLiteral("Ce code a expiré ou a déjà servi. Affichez-en un nouveau sur le tableau de bord.") },
        { "refused with the server's text", FakeHttpClient::json(422, R"({"error":"Nom déjà pris"})"),
            Enrolment::Outcome::Refused, QStringLiteral("Nom déjà pris") },
        { "no key", FakeHttpClient::json(201, R"({"device":{"id":"d7"}})"), Enrolment::Outcome::Unreachable, {} },
        { "no device id", FakeHttpClient::json(201, R"({"device":{},"key":"k"})"), Enrolment::Outcome::Unreachable,
            {} },
        { "a key with a line break", FakeHttpClient::json(201, R"({"device":{"id":"d7"},"key":"k\r\nX: y"})"),
            Enrolment::Outcome::Unreachable, {} },
        { "not reached",
            FakeHttpClient::Answer {
                0, {}, {}, false, std::make_exception_ptr(NetworkError(QStringLiteral("connection refused"))), false },
            Enrolment::Outcome::Unreachable, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is shared by the cases, so the requests are cleared for each. The list of
        // questions isn't, because it has to stay empty throughout.
        requests.clear();
        answer = c.answer;
        // Answers yes to a retry, so an unwanted question would show up in asked.
        const Enrolment done = enrolWith([](int) { return true; });
        EXPECT_EQ(done.outcome, c.outcome);
        EXPECT_EQ(done.refusal, c.refusal);
        ASSERT_EQ(requests.size(), 1) << "the pairing call alone";
        EXPECT_TRUE(asked.isEmpty());
        EXPECT_TRUE(stored().isEmpty());
    }
}

TEST_F(EnrolTest, AStoreThatFailsIsAskedAboutAndARetryStoresTheSamePairing)
{
    // The store fails from the start, so the pairing call succeeds and the write after it doesn't.
    secure.setFailing(storage::currentLocation(), true);
    // The first write fails and question 1 is answered yes. The second write fails too, and during
    // question 2 the store recovers, so the third write succeeds. That makes two questions but a
    // single pairing call. The parameter hides the fixture's list of the same name.
    const Enrolment done = enrolWith([this](int asked) {
        // The keyring comes back while the user reads the second question.
        if (asked == 2)
            secure.setFailing(storage::currentLocation(), false);
        return true;
    });
    EXPECT_EQ(done.outcome, Enrolment::Outcome::Paired);
    EXPECT_EQ(asked, QStringList({ PairedId, PairedId }));
    ASSERT_EQ(failures.size(), 2);
    // Rethrown to check its type, as an exception_ptr can't be inspected directly.
    EXPECT_THROW(std::rethrow_exception(failures.first()), StorageError);
    ASSERT_EQ(requests.size(), 1) << "one pairing call, and no revocation";
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first().key, QStringLiteral("s3cr3t"));
}

TEST_F(EnrolTest, GivingUpRevokesTheNewKeyAndDiscardsWhatWasWritten)
{
    struct Case
    {
        const char *what;
        FakeHttpClient::Answer leave;
        bool revoked;
    };
    // Giving up is the outcome either way. The flag revoked tells whether the server confirmed it,
    // so the caller can know that the key may still be valid there.
    const QList<Case> cases {
        { "the server is told", FakeHttpClient::json(204, ""), true },
        { "the server cannot be told",
            FakeHttpClient::Answer {
                0, {}, {}, false, std::make_exception_ptr(NetworkError(QStringLiteral("connection refused"))), false },
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        requests.clear();
        asked.clear();
        leaveAnswer = c.leave;
        secure.setFailing(storage::currentLocation(), true);
        const Enrolment done = enrolWith([](int) { return false; });
        EXPECT_EQ(done.outcome, Enrolment::Outcome::GivenUp);
        EXPECT_EQ(done.pairing.id, PairedId);
        EXPECT_EQ(done.revoked, c.revoked);
        EXPECT_EQ(asked.size(), 1);
        // The pairing call and then the revocation. Fatal, because the next lines look at the last
        // request.
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(line(requests.last()), QStringLiteral("DELETE /api/me"));
        EXPECT_EQ(requests.last().header("Authorization"), "Bearer s3cr3t") << "the new key revokes itself";

        // What the failed attempt may still write goes once the store answers.
        EXPECT_TRUE(ShieldStore::discarding(PairedId));
        // Puts a seed straight into the store's entries, past the failing switch, to stand for a
        // write that lands after the user has given up.
        secure.entries(storage::currentLocation()).insert(storage::seedKey(PairedId), QStringLiteral("late seed"));
        secure.setFailing(storage::currentLocation(), false);
        // Moves the clock to the first retry of the discard, which now finds a working store and
        // removes the seed. The next case therefore starts with nothing stored.
        clock.advance(ShieldStore::DiscardRetryFirst);
        clock.runPending();
        EXPECT_FALSE(ShieldStore::discarding(PairedId));
        EXPECT_FALSE(secure.entries(storage::currentLocation()).contains(storage::seedKey(PairedId)));
        EXPECT_TRUE(stored().isEmpty());
    }
}

TEST(EnrolledRecord, TakesNamesAndIdsByTheirRules)
{
    struct Case
    {
        const char *what;
        QString code;
        QByteArray answer;
        QString name;
        QString installId;
        QString kind;
    };
    // The install id comes from the answer, and the code's i is used when that is empty or
    // missing. The name follows the same rule with n, except for the kind cloud, where the code's
    // n wins over the name in the answer. Without a k in the code the kind is shield.
    const QList<Case> cases {
        { "install name wins over the code's n",
            code(QStringLiteral("https://a.example"), QStringLiteral(",\"n\":\"Code\",\"i\":\"ci\"")),
            R"({"device":{"id":"d1"},"install":{"id":"","name":"Serveur"},"key":"k"})", QStringLiteral("Serveur"),
            QStringLiteral("ci"), QStringLiteral("shield") },
        { "empty install name keeps n", code(QStringLiteral("https://a.example"), QStringLiteral(",\"n\":\"Code\"")),
            R"({"device":{"id":"d1"},"install":{"name":""},"key":"k"})", QStringLiteral("Code"), QString(),
            QStringLiteral("shield") },
        { "no install at all", code(QStringLiteral("https://a.example"), QStringLiteral(",\"i\":\"ci\"")),
            R"({"device":{"id":"d1"},"key":"k"})", QString(), QStringLiteral("ci"), QStringLiteral("shield") },
        { "a Skerra account keeps n",
            code(QStringLiteral("https://api.skerra.example"), QStringLiteral(",\"n\":\"Mon espace\",\"k\":\"cloud\"")),
            R"({"device":{"id":"d1"},"install":{"id":"sp-9","name":"Autre"},"key":"k"})", QStringLiteral("Mon espace"),
            QStringLiteral("sp-9"), QStringLiteral("cloud") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto parsed = json::parse(c.answer);
        const Shield s = enrolledRecord(pairing::parsePairPayload(c.code), parsed->as_object());
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.install_id, c.installId);
        EXPECT_EQ(s.kind, c.kind);
        // The id uses the URL as the parser returns it, so the check holds even if parsing
        // rewrites the address.
        EXPECT_EQ(s.id, pairing::parsePairPayload(c.code).url + QStringLiteral("#d1"));
    }
}

} // namespace
} // namespace ostrelin
