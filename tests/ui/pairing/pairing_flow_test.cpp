#include "ui/pairing/pairing_flow.h"
#include "ui/pairing/scan_screen.h"

#include "coro_helpers.h"
#include "fake_clipboard.h"
#include "fake_http_client.h"
#include "loopback_server.h"
#include "memory_secure_store.h"
#include "qr_image.h"
#include "scripted_ui_host.h"
#include "virtual_scheduler.h"

#include "platform/clipboard.h"
#include "platform/errors.h"
#include "platform/network_http_client.h"
#include "shield/seal.h"
#include "shield/storage.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace ostrelin {
namespace {

using namespace ostrelin::testing;

const QString Code32 = QStringLiteral("0123456789abcdef0123456789ABCDEF");
const QString Unreachable
    = QStringLiteral("Le tableau de bord ne répond pas. Vérifiez son adresse et votre connexion.");

QString code(const QString &url = QStringLiteral("https://shield.example.com"), const QString &more = {})
{
    return QStringLiteral("{\"v\":1,\"u\":\"%1\",\"c\":\"%2\"%3}").arg(url, Code32, more);
}

// One pairing server for the whole flow: a handler answers every request of every client made.
class PairingFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        SecureStore::setInstance(&secure);
        Clipboard::setInstance(&clipboard);
        makeFlow();
    }
    void TearDown() override
    {
        Clipboard::setInstance(nullptr);
        SecureStore::setInstance(nullptr);
    }

    void makeFlow()
    {
        home = std::make_unique<QObject>();
        PairingFlow::Deps deps;
        deps.host = &host;
        deps.pushToken = [this] { return token; };
        deps.startCamera = false;
        deps.captureScreen = [this]() -> QCoro::Task<screen_capture::Shot> { co_return screen; };
        flow = new PairingFlow(pairings, deps, home.get());
        flow->setOnPaired([this]() -> QCoro::Task<void> {
            ++paired;
            co_return;
        });
    }

    template <typename T> void drive(const Watched<T> &w)
    {
        for (int i = 0; i < 50 && !w.done(); ++i)
            clock.runPending();
    }

    QList<Shield> stored()
    {
        auto w = watch(ShieldStore().all());
        drive(w);
        return w.get();
    }

    static FakeHttpClient::Answer created(const QByteArray &body) { return FakeHttpClient::json(201, body); }

    VirtualScheduler clock;
    MemorySecureStore secure;
    FakeClipboard clipboard;
    ScriptedUiHost host;
    /// One pairing server for every client the list makes.
    Pairings pairings { ShieldStore(), [this](const QString &base) {
                           bases.append(base);
                           auto client = std::make_unique<FakeHttpClient>();
                           client->setScheduler(&clock);
                           client->setHandler([this](const HttpRequest &r) {
                               requests.append(r);
                               return answer;
                           });
                           lastClient = client.get();
                           return client;
                       } };
    std::unique_ptr<QObject> home;
    PairingFlow *flow = nullptr;
    FakeHttpClient::Answer answer
        = created(R"({"device":{"id":"d7"},"install":{"id":"inst-1","name":"Boutique"},"key":"s3cr3t"})");
    QList<HttpRequest> requests;
    QStringList bases;
    FakeHttpClient *lastClient = nullptr;
    QString token;
    int paired = 0;
    /// What the desktop gives when the flow reads the screens.
    screen_capture::Shot screen;
};

TEST_F(PairingFlowTest, PairsStoresTheRecordWithItsKeyAndSaysSo)
{
    host.answerText(QStringLiteral("  Poste de Léa  "));
    auto w = watch(flow->pairWith(QStringLiteral("Voici : ") + code()));
    drive(w);
    ASSERT_TRUE(w.done());
    w.get();

    ASSERT_EQ(host.textRequests().size(), 1);
    const TextRequest &name = host.textRequests().first();
    EXPECT_EQ(name.title, QStringLiteral("Associer shield.example.com ?"));
    EXPECT_EQ(name.initial, pairing::deviceLabel());
    EXPECT_EQ(name.placeholder, QStringLiteral("Nom de cet ordinateur"));
    EXPECT_EQ(name.label, QStringLiteral("shield.example.com\nCe nom apparaîtra sur le tableau de bord."));
    EXPECT_EQ(name.confirmLabel, QStringLiteral("Associer"));
    EXPECT_EQ(name.cancelLabel, QStringLiteral("Annuler"));

    ASSERT_EQ(requests.size(), 1);
    const auto body = json::parse(*requests.first().body);
    ASSERT_TRUE(body && body->is_object());
    EXPECT_EQ(body->as_object().at("name").as_string(), "Poste de Léa");
    EXPECT_EQ(body->as_object().at("platform").as_string(), "macos");
    EXPECT_EQ(body->as_object().at("push_token").as_string(), "");

    const QList<Shield> list = stored();
    ASSERT_EQ(list.size(), 1);
    const Shield &s = list.first();
    EXPECT_EQ(s.id, QStringLiteral("https://shield.example.com#d7"));
    EXPECT_EQ(s.url, QStringLiteral("https://shield.example.com"));
    EXPECT_EQ(s.name, QStringLiteral("Boutique"));
    EXPECT_EQ(s.install_id, QStringLiteral("inst-1"));
    EXPECT_EQ(s.device_id, QStringLiteral("d7"));
    EXPECT_EQ(s.key, QStringLiteral("s3cr3t"));
    EXPECT_EQ(s.kind, QStringLiteral("shield"));

    // The key whose public half went to the shield is the one stored for the pairing.
    auto key = watch(ShieldStore().keyFor(s.id));
    drive(key);
    ASSERT_TRUE(key.get().has_value());
    EXPECT_EQ(QString::fromLatin1(key.get()->publicKey().toBase64()),
        json::toQString(body->as_object().at("public_key").as_string()));
    EXPECT_FALSE(secure.entries(storage::currentLocation()).contains(QStringLiteral("pushtok:") + s.id));

    ASSERT_EQ(host.progress().size(), 1);
    EXPECT_FALSE(host.progress().first()->open);
    EXPECT_EQ(paired, 1);
    EXPECT_EQ(host.snacks(), QStringList { QStringLiteral("Boutique est associé à cet ordinateur.") });
}

TEST_F(PairingFlowTest, EveryFailureShowsItsTextAndStoresNothing)
{
    struct Case
    {
        const char *what;
        QString text;
        std::optional<FakeHttpClient::Answer> answer; // none: no name dialog, no call
        QString snack;
    };
    const QList<Case> cases {
        { "not a code", QStringLiteral("bonjour"), std::nullopt, QStringLiteral("Ce n'est pas un code Quellmarch.") },
        { "not https", code(QStringLiteral("http://shield.example.com")), std::nullopt,
            QStringLiteral("Ce tableau de bord n'est pas joignable en HTTPS. Ouvrez-le sur son adresse publique "
                           "(https://…) avant d'afficher le code.") },
        { "expired", code(), FakeHttpClient::json(403, R"({"error":"gone"})"),
            QStringLiteral("Ce code a expiré ou a déjà servi. Affichez-en un nouveau sur le tableau de bord.") },
        { "server's own error", code(), FakeHttpClient::json(409, R"({"error":"Trop d'appareils associés"})"),
            QStringLiteral("Trop d'appareils associés") },
        { "other refusal", code(), FakeHttpClient::Answer { 500, {}, {}, false, nullptr, false },
            QStringLiteral("Association impossible (500)") },
        { "200 is not 201", code(), FakeHttpClient::json(200, R"({"device":{"id":"d"},"key":"k"})"),
            QStringLiteral("Association impossible (200)") },
        { "network failure", code(),
            FakeHttpClient::Answer {
                0, {}, {}, false, std::make_exception_ptr(NetworkError(QStringLiteral("connection refused"))), false },
            Unreachable },
        { "answer not JSON", code(), created("<html>"), Unreachable },
        { "answer not an object", code(), created("[1,2]"), Unreachable },
        { "no device", code(), created(R"({"key":"k"})"), Unreachable },
        { "device id not a text", code(), created(R"({"device":{"id":7},"key":"k"})"), Unreachable },
        { "no key", code(), created(R"({"device":{"id":"d"}})"), Unreachable },
        { "key with a line break", code(), created(R"({"device":{"id":"d"},"key":"k\r\nX-Evil: 1"})"), Unreachable },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        host.clearAnswers();
        const qsizetype snacks = host.snacks().size();
        const qsizetype asked = host.textRequests().size();
        const qsizetype sent = requests.size();
        if (c.answer) {
            answer = *c.answer;
            host.answerText(QStringLiteral("PC"));
        }
        auto w = watch(flow->pairWith(c.text));
        drive(w);
        ASSERT_TRUE(w.done());
        w.get();
        EXPECT_EQ(host.snacks().mid(snacks), QStringList { c.snack });
        EXPECT_EQ(host.textRequests().size() - asked, c.answer ? 1 : 0);
        EXPECT_EQ(requests.size() - sent, c.answer ? 1 : 0);
        for (const auto &p : host.progress())
            EXPECT_FALSE(p->open);
    }
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(paired, 0);
}

TEST_F(PairingFlowTest, NoAnswerWithinFifteenSecondsIsUnreachable)
{
    answer.stall = true;
    host.answerText(QStringLiteral("PC"));
    auto w = watch(flow->pairWith(code()));
    drive(w);
    clock.advance(14s);
    drive(w);
    EXPECT_FALSE(w.done());
    EXPECT_TRUE(host.progress().first()->open);
    clock.advance(1s);
    drive(w);
    ASSERT_TRUE(w.done());
    EXPECT_EQ(host.snacks(), QStringList { Unreachable });
    EXPECT_FALSE(host.progress().first()->open);
}

TEST_F(PairingFlowTest, CancellingTheNameDialogDoesNothing)
{
    host.answerText(std::nullopt);
    auto w = watch(flow->pairWith(code()));
    drive(w);
    ASSERT_TRUE(w.done());
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_TRUE(host.snacks().isEmpty());
    EXPECT_TRUE(host.progress().isEmpty());
}

TEST_F(PairingFlowTest, AnEmptyNameIsSentAsIs)
{
    host.answerText(QStringLiteral("   "));
    auto w = watch(flow->pairWith(code()));
    drive(w);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(json::parse(*requests.first().body)->as_object().at("name").as_string(), "");
}

TEST_F(PairingFlowTest, AKnownPushTokenIsSentAndRemembered)
{
    token = QStringLiteral("a1b2c3");
    host.answerText(QStringLiteral("PC"));
    auto w = watch(flow->pairWith(code()));
    drive(w);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(json::parse(*requests.first().body)->as_object().at("push_token").as_string(), "a1b2c3");
    EXPECT_EQ(secure.entries(storage::currentLocation()).value(QStringLiteral("pushtok:https://shield.example.com#d7")),
        token);
}

TEST_F(PairingFlowTest, SameDeviceIdReplacesTheRecordAnotherAddsOne)
{
    for (const char *device : { "d1", "d1", "d2" }) {
        answer = created(QStringLiteral(R"({"device":{"id":"%1"},"key":"k"})").arg(QLatin1String(device)).toUtf8());
        host.answerText(QStringLiteral("PC"));
        auto w = watch(flow->pairWith(code()));
        drive(w);
        ASSERT_TRUE(w.done());
    }
    const QList<Shield> list = stored();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id, QStringLiteral("https://shield.example.com#d1"));
    EXPECT_EQ(list[1].id, QStringLiteral("https://shield.example.com#d2"));
}

// What the shield was told after pairing: the methods and paths of every request after the first.
QStringList later(const QList<HttpRequest> &requests)
{
    QStringList out;
    for (const HttpRequest &r : requests.mid(1))
        out.append(QString::fromLatin1(r.method) + QLatin1Char(' ') + r.url.path());
    return out;
}

const QString PairedId = QStringLiteral("https://shield.example.com#d7");

TEST_F(PairingFlowTest, APairingTheStoreFailedIsKeptAndStoredOnRetry)
{
    // Keyring jobs take a second, so that the test can act between them.
    secure.setDelay(1s);
    secure.setFailing(storage::currentLocation(), true);
    host.answerText(QStringLiteral("PC"));
    host.answerConfirm(true);
    auto w = watch(flow->pairWith(code()));
    drive(w);
    clock.advance(1s);
    drive(w);
    ASSERT_EQ(host.confirms().size(), 1);
    const ConfirmRequest &asked = host.confirms().first();
    EXPECT_EQ(asked.title, QStringLiteral("Association non enregistrée"));
    EXPECT_TRUE(asked.text.contains(QStringLiteral("le trousseau de clés du système n’a pas pu enregistrer")))
        << asked.text.toStdString();
    EXPECT_TRUE(asked.text.contains(QStringLiteral("Le trousseau de clés du système a échoué.")));
    EXPECT_EQ(asked.confirmLabel, QStringLiteral("Réessayer"));
    EXPECT_EQ(asked.cancelLabel, QStringLiteral("Abandonner"));
    EXPECT_FALSE(host.progress().first()->open) << "the dialog is not hidden behind the progress";

    // The user retried and frees the keyring: the same pairing is stored, without a new code.
    secure.setFailing(storage::currentLocation(), false);
    for (int i = 0; i < 10 && !w.done(); ++i) {
        clock.advance(1s);
        drive(w);
    }
    ASSERT_TRUE(w.done());
    w.get();
    secure.setDelay(0ms);
    EXPECT_EQ(requests.size(), 1) << "one pairing call, and no revocation";
    const QList<Shield> list = stored();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().key, QStringLiteral("s3cr3t"));
    auto key = watch(ShieldStore().keyFor(PairedId));
    drive(key);
    ASSERT_TRUE(key.get().has_value());
    EXPECT_EQ(QString::fromLatin1(key.get()->publicKey().toBase64()),
        json::toQString(json::parse(*requests.first().body)->as_object().at("public_key").as_string()))
        << "the key kept in memory is the one the shield knows";
    EXPECT_EQ(paired, 1);
    EXPECT_EQ(host.snacks(), QStringList { QStringLiteral("Boutique est associé à cet ordinateur.") });
    for (const auto &p : host.progress())
        EXPECT_FALSE(p->open);
}

TEST_F(PairingFlowTest, GivingUpRevokesTheNewKeyAndForgetsWhatWasWritten)
{
    token = QStringLiteral("a1b2c3");
    secure.setFailing(storage::currentLocation(), true);
    host.answerText(QStringLiteral("PC"));
    host.answerConfirm(false);
    auto w = watch(flow->pairWith(code()));
    drive(w);
    ASSERT_TRUE(w.done());
    w.get();

    ASSERT_EQ(later(requests), QStringList { QStringLiteral("DELETE /api/me") });
    EXPECT_EQ(requests.last().header("Authorization"), "Bearer s3cr3t") << "the new key revokes itself";
    EXPECT_EQ(host.snacks(),
        QStringList { QStringLiteral("Association avec Boutique abandonnée : cet ordinateur en a été retiré.") });
    EXPECT_EQ(paired, 0);

    // The store was locked when the pairing was given up: the discard waits for it to answer.
    EXPECT_TRUE(ShieldStore::discarding(PairedId));
    auto &entries = secure.entries(storage::currentLocation());
    entries.insert(storage::seedKey(PairedId), QStringLiteral("late seed"));
    entries.insert(storage::pushTokenKey(PairedId), token);
    secure.setFailing(storage::currentLocation(), false);
    clock.advance(ShieldStore::DiscardRetryFirst);
    clock.runPending();
    EXPECT_FALSE(ShieldStore::discarding(PairedId));
    EXPECT_FALSE(entries.contains(storage::seedKey(PairedId)));
    EXPECT_FALSE(entries.contains(storage::pushTokenKey(PairedId)));
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(PairingFlowTest, AWriteThatMissedItsDeadlineDoesNotLandAsAnOrphan)
{
    // A frozen keyring: the seed write fails at its deadline, but lands when the keyring wakes up.
    secure.stall(10s);
    host.answerText(QStringLiteral("PC"));
    host.answerConfirm(false);
    auto w = watch(flow->pairWith(code()));
    drive(w);
    EXPECT_FALSE(w.done());
    clock.advance(10s);
    drive(w);
    ASSERT_TRUE(w.done());
    w.get();
    EXPECT_EQ(later(requests), QStringList { QStringLiteral("DELETE /api/me") });

    // The discard's first removals meet the frozen keyring too; then it wakes up and runs, in
    // order, the late seed write and everything after it.
    clock.advance(10s);
    secure.unstall();
    EXPECT_TRUE(secure.log().contains(
        QStringLiteral("write %1 %2 (late)").arg(storage::currentLocation(), storage::seedKey(PairedId))))
        << secure.log().join('\n').toStdString();
    clock.advance(ShieldStore::DiscardRetryFirst);
    clock.runPending();
    EXPECT_FALSE(ShieldStore::discarding(PairedId));
    EXPECT_FALSE(secure.entries(storage::currentLocation()).contains(storage::seedKey(PairedId)));
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(PairingFlowTest, AGivenUpPairingThatCouldNotBeRevokedSaysSo)
{
    secure.setDelay(1s);
    secure.setFailing(storage::currentLocation(), true);
    host.answerText(QStringLiteral("PC"));
    host.answerConfirm(false);
    auto w = watch(flow->pairWith(code()));
    drive(w);
    // The shield becomes unreachable while the store fails.
    answer = FakeHttpClient::Answer { 0, {}, {}, false,
        std::make_exception_ptr(NetworkError(QStringLiteral("connection refused"))), false };
    clock.advance(1s);
    drive(w);
    ASSERT_TRUE(w.done());
    EXPECT_EQ(later(requests), QStringList { QStringLiteral("DELETE /api/me") });
    EXPECT_EQ(host.snacks(),
        QStringList { QStringLiteral("Association avec Boutique abandonnée, mais cet ordinateur n’a pas pu en être "
                                     "retiré : retirez-le depuis le tableau de bord.") });
    secure.setFailing(storage::currentLocation(), false);
    clock.advance(ShieldStore::DiscardRetryFirst);
}

TEST_F(PairingFlowTest, PairingAgainStopsAnOlderDiscard)
{
    secure.setFailing(storage::currentLocation(), true);
    host.answerText(QStringLiteral("PC"));
    host.answerConfirm(false);
    auto given = watch(flow->pairWith(code()));
    drive(given);
    ASSERT_TRUE(ShieldStore::discarding(PairedId));

    secure.setFailing(storage::currentLocation(), false);
    host.answerText(QStringLiteral("PC"));
    auto again = watch(flow->pairWith(code()));
    drive(again);
    ASSERT_TRUE(again.done());
    EXPECT_FALSE(ShieldStore::discarding(PairedId));
    clock.advance(ShieldStore::DiscardRetryMost);
    clock.runPending();
    ASSERT_EQ(stored().size(), 1) << "the new pairing of the same device outlives the old discard";
    EXPECT_TRUE(secure.entries(storage::currentLocation()).contains(storage::seedKey(PairedId)));
}

TEST_F(PairingFlowTest, LeavingTheHomeScreenDuringTheCallStoresButShowsNothing)
{
    answer = FakeHttpClient::Answer { 201, { { "Content-Type", "application/json" } }, {}, true, nullptr, false };
    host.answerText(QStringLiteral("PC"));
    auto w = watch(flow->pairWith(code()));
    drive(w);
    ASSERT_EQ(requests.size(), 1);
    const std::shared_ptr<HttpReplyFeed> feed = lastClient->lastFeed();
    ASSERT_TRUE(feed);
    home.reset();
    feed->data(R"({"device":{"id":"d7"},"key":"k"})");
    feed->end();
    drive(w);
    ASSERT_TRUE(w.done());
    w.get();
    EXPECT_EQ(stored().size(), 1);
    EXPECT_TRUE(host.snacks().isEmpty());
    EXPECT_EQ(paired, 0);
    EXPECT_FALSE(host.progress().first()->open);
}

TEST_F(PairingFlowTest, ThePasteDialogIsPrefilledOnlyWithACode)
{
    struct Case
    {
        QString clipboard;
        QString prefill;
    };
    const QList<Case> cases {
        { QStringLiteral("Code du bouclier : \u201Cv\u201D"), QString() },
        { QStringLiteral("Voici le code %1 merci").arg(code()), code() },
        { QStringLiteral("Voici {\u201Cv\u201D:1,\u201Cc\u201D:\u201Cx\u201D} !"),
            QStringLiteral("{\"v\":1,\"c\":\"x\"}") },
        { QStringLiteral("https://shield.example.com"), QString() },
        { QString(), QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clipboard.toStdString());
        clipboard.m_text = c.clipboard;
        host.answerText(std::nullopt);
        auto w = watch(flow->paste());
        drive(w);
        ASSERT_TRUE(w.done());
        const TextRequest &r = host.textRequests().last();
        EXPECT_EQ(r.initial, c.prefill);
    }
    const TextRequest &r = host.textRequests().last();
    EXPECT_EQ(r.title, QStringLiteral("Coller le code de jumelage"));
    EXPECT_EQ(r.label,
        QStringLiteral("Copiez le code de jumelage affiché sous le QR code, sur le tableau de bord du bouclier ou "
                       "dans votre espace Skerra (le service hébergé, sans serveur), puis collez-le ici."));
    EXPECT_EQ(r.placeholder, QStringLiteral("{\"v\":1,\"u\":\"https://…\",\"c\":\"…\"}"));
    EXPECT_EQ(r.confirmLabel, QStringLiteral("Continuer"));
    EXPECT_EQ(r.cancelLabel, QStringLiteral("Annuler"));
    EXPECT_TRUE(r.multiline);
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(PairingFlowTest, PasteGoesOnOnlyWithText)
{
    host.answerText(QStringLiteral("  \n "));
    auto blank = watch(flow->paste());
    drive(blank);
    ASSERT_TRUE(blank.done());
    EXPECT_EQ(host.textRequests().size(), 1);
    EXPECT_TRUE(host.snacks().isEmpty());

    // The text goes on untrimmed; the name dialog follows.
    host.answerText(QStringLiteral("\n") + code() + QStringLiteral("\n"));
    host.answerText(std::nullopt);
    auto pasted = watch(flow->paste());
    drive(pasted);
    ASSERT_TRUE(pasted.done());
    ASSERT_EQ(host.textRequests().size(), 3);
    EXPECT_EQ(host.textRequests().last().title, QStringLiteral("Associer shield.example.com ?"));
}

TEST_F(PairingFlowTest, TheScanPageClosesOnceOnTheFirstCodeAndStartsOnePairing)
{
    host.answerText(std::nullopt);
    auto w = watch(flow->scan());
    drive(w);
    ASSERT_EQ(host.pushedViews(), QStringList { QStringLiteral("ScanScreen") });
    ScanScreen *page = host.topController<ScanScreen>();
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->cameraAvailable());
    EXPECT_EQ(page->title(), QStringLiteral("Scanner le code"));
    EXPECT_EQ(page->caption(), QStringLiteral("Visez le QR code affiché par « Pair a phone » sur le tableau de bord."));
    EXPECT_EQ(page->cameraMessage(),
        QStringLiteral("La caméra n'est pas disponible. Utilisez « Coller le code de jumelage »."));

    // Two detections in rapid succession, before the page had time to close.
    page->offerTexts({ code(QStringLiteral("https://first.example")), code(QStringLiteral("https://other.example")) });
    page->offerTexts({ code(QStringLiteral("https://second.example")) });
    drive(w);
    ASSERT_TRUE(w.done());
    EXPECT_TRUE(host.openPages().empty());
    ASSERT_EQ(host.textRequests().size(), 1);
    EXPECT_EQ(host.textRequests().first().title, QStringLiteral("Associer first.example ?"));
}

TEST_F(PairingFlowTest, BackFromTheScanPageDoesNothing)
{
    auto w = watch(flow->scan());
    drive(w);
    ASSERT_EQ(host.openPages().size(), 1);
    host.closeTop();
    drive(w);
    ASSERT_TRUE(w.done());
    EXPECT_TRUE(host.textRequests().isEmpty());
    EXPECT_TRUE(host.snacks().isEmpty());
}

TEST_F(PairingFlowTest, TheScanPageReadsACodeFromTheClipboardImage)
{
    host.answerText(std::nullopt);
    auto w = watch(flow->scan());
    drive(w);
    ScanScreen *page = host.topController<ScanScreen>();
    ASSERT_TRUE(page);
    clipboard.m_image = QImage(200, 200, QImage::Format_RGB32);
    clipboard.m_image.fill(Qt::white);
    page->readClipboard();
    EXPECT_EQ(page->status(), QStringLiteral("Aucun QR code lisible dans cette image."));
    EXPECT_EQ(host.openPages().size(), 1);

    clipboard.m_image = qrImage(code(QStringLiteral("https://copied.example")));
    page->readClipboard();
    drive(w);
    ASSERT_TRUE(w.done());
    ASSERT_EQ(host.textRequests().size(), 1);
    EXPECT_EQ(host.textRequests().first().title, QStringLiteral("Associer copied.example ?"));
}

// ---- over a real socket ----

// Sends every request to the loopback server whatever its address: the pairing code must name an
// https dashboard, the test server speaks plain HTTP on 127.0.0.1.
class ToLoopback final : public HttpClient
{
public:
    ToLoopback(QUrl server, Scheduler &clock)
        : m_server(std::move(server))
        , m_client(clock)
    { }
    std::unique_ptr<HttpReply> send(HttpRequest request) override
    {
        QUrl url = request.url;
        url.setScheme(m_server.scheme());
        url.setHost(m_server.host());
        url.setPort(m_server.port());
        request.url = url;
        return m_client.send(std::move(request));
    }
    void close() override { m_client.close(); }

private:
    QUrl m_server;
    NetworkHttpClient m_client;
};

class PairingOverNetwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        SecureStore::setInstance(&secure);
        PairingFlow::Deps deps;
        deps.host = &host;
        deps.startCamera = false;
        flow = new PairingFlow(pairings, deps, &home);
    }
    void TearDown() override { SecureStore::setInstance(nullptr); }

    QString pairOnce()
    {
        const qsizetype before = host.snacks().size();
        host.answerText(QStringLiteral("PC"));
        auto w = watch(flow->pairWith(code(QStringLiteral("https://shield.example.com:8443/"))));
        EXPECT_TRUE(spinUntil([&] { return w.done(); }));
        return host.snacks().size() > before ? host.snacks().last() : QString();
    }

    VirtualScheduler clock;
    MemorySecureStore secure;
    ScriptedUiHost host;
    LoopbackServer server;
    Pairings pairings { ShieldStore(),
        [this](const QString &) { return std::make_unique<ToLoopback>(QUrl(server.base()), clock); } };
    QObject home;
    PairingFlow *flow = nullptr;
};

TEST_F(PairingOverNetwork, AnswersOfARealServer)
{
    struct Case
    {
        const char *what;
        std::function<void(Exchange &)> answer;
        QString snack;
    };
    const HttpHeaders json { { "Content-Type", "application/json" } };
    const QList<Case> cases {
        { "expired", [&](Exchange &e) { e.respond(403, R"({"error":"used"})", json); },
            QStringLiteral("Ce code a expiré ou a déjà servi. Affichez-en un nouveau sur le tableau de bord.") },
        { "own error", [&](Exchange &e) { e.respond(422, R"({"error":"Nom déjà pris"})", json); },
            QStringLiteral("Nom déjà pris") },
        { "bare refusal", [&](Exchange &e) { e.respond(502, "", {}); },
            QStringLiteral("Association impossible (502)") },
        { "cut short",
            [&](Exchange &e) {
                e.head(201, json, 200);
                e.write(R"({"device":{"id":)");
                e.close();
            },
            Unreachable },
        { "closed without answer", [&](Exchange &e) { e.close(); }, Unreachable },
        { "paired",
            [&](Exchange &e) {
                e.respond(201, R"({"device":{"id":"n1"},"install":{"name":"Atelier"},"key":"k1"})", json);
            },
            QStringLiteral("Atelier est associé à cet ordinateur.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.setHandler(c.answer);
        EXPECT_EQ(pairOnce(), c.snack);
    }
    // The network client may send a request again on a connection closed before any answer.
    ASSERT_GE(server.requests().size(), cases.size());
    EXPECT_EQ(server.requests().last().target, "/api/pair");
    auto all = watch(ShieldStore().all());
    ASSERT_TRUE(spinUntil([&] { return all.done(); }));
    ASSERT_EQ(all.get().size(), 1);
    EXPECT_EQ(all.get().first().id, QStringLiteral("https://shield.example.com:8443#n1"));
    EXPECT_EQ(all.get().first().key, QStringLiteral("k1"));
}

TEST_F(PairingFlowTest, ReadingTheScreenPairsWithTheFirstPairingCodeOnIt)
{
    using screen_capture::Outcome;
    const QString noCode = QStringLiteral("Aucun code de jumelage trouvé à l’écran.");
    struct Case
    {
        const char *what;
        screen_capture::Shot shot;
        bool asksName;
        QString snack;
    };
    const QList<Case> cases {
        { "an unrelated code beside the pairing code",
            { Outcome::Taken, { qrImage(QStringLiteral("https://example.org/menu")), qrImage(code()) }, {} }, true,
            QStringLiteral("Boutique est associé à cet ordinateur.") },
        { "no code", { Outcome::Taken, { QImage(640, 480, QImage::Format_RGB32) }, {} }, false, noCode },
        { "only an unrelated code", { Outcome::Taken, { qrImage(QStringLiteral("bonjour")) }, {} }, false, noCode },
        { "a pairing code the program cannot use says why",
            { Outcome::Taken, { qrImage(code(QStringLiteral("http://shield.example.com"))) }, {} }, false,
            QStringLiteral("Ce tableau de bord n'est pas joignable en HTTPS. Ouvrez-le sur son adresse publique "
                           "(https://…) avant d'afficher le code.") },
        { "a desktop that lets nothing read its screens", { Outcome::Unavailable, {}, QStringLiteral("wayland") }, false,
            QStringLiteral("Ce bureau ne laisse pas lire l’écran. Utilisez « Coller le code de jumelage ».") },
        { "the user refuses", { Outcome::Refused, {}, {} }, false, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype snacks = host.snacks().size();
        const qsizetype asked = host.textRequests().size();
        const qsizetype progress = host.progress().size();
        screen = c.shot;
        if (c.asksName)
            host.answerText(QStringLiteral("PC"));
        auto w = watch(flow->readScreen());
        QElapsedTimer timer;
        timer.start();
        while (!w.done() && timer.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            clock.runPending();
        }
        ASSERT_TRUE(w.done());
        w.get();
        EXPECT_EQ(host.textRequests().size() - asked, c.asksName ? 1 : 0);
        EXPECT_EQ(host.snacks().mid(snacks), c.snack.isEmpty() ? QStringList() : QStringList { c.snack });
        for (qsizetype i = progress; i < host.progress().size(); ++i)
            EXPECT_FALSE(host.progress().at(i)->open) << "a progress indicator stays up";
    }
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first().url, QStringLiteral("https://shield.example.com"));
}

} // namespace
} // namespace ostrelin
