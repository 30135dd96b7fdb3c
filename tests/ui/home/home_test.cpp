#include "ui/home/home.h"

#include "coro_helpers.h"
#include "fake_http_client.h"
#include "memory_secure_store.h"
#include "scripted_ui_host.h"
#include "virtual_scheduler.h"

#include "alerts/analytics.h"
#include "common/app_events.h"
#include "common/json.h"
#include "common/lang.h"
#include "link/pairings.h"
#include "platform/clipboard.h"
#include "platform/errors.h"
#include "platform/network_http_client.h"
#include "shield/demo.h"
#include "shield/seal.h"
#include "shield/storage.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace ostrelin {
namespace {

using namespace ostrelin::testing;

Shield shieldRecord(const QString &host, const QString &name = QStringLiteral("Boutique"))
{
    Shield s;
    s.url = QStringLiteral("https://") + host;
    s.id = s.url + QStringLiteral("#dev");
    s.name = name;
    s.key = QStringLiteral("k");
    return s;
}

Shield cloudRecord(const QString &host)
{
    Shield s = shieldRecord(host, QStringLiteral("Mon espace"));
    s.kind = QStringLiteral("cloud");
    return s;
}

class RecordingAnalytics final : public AnalyticsService
{
public:
    QCoro::Task<void> setCollectionEnabled(bool) override { co_return; }
    QCoro::Task<void> logScreenView(QString name) override
    {
        views.append(name);
        co_return;
    }
    QStringList views;
};

// Hands out a fake client the test keeps, so it can be looked at after its owner closed and dropped it.
class Sharing final : public HttpClient
{
public:
    explicit Sharing(std::shared_ptr<FakeHttpClient> client)
        : m_client(std::move(client))
    { }
    std::unique_ptr<HttpReply> send(HttpRequest request) override { return m_client->send(std::move(request)); }
    void close() override { m_client->close(); }

private:
    std::shared_ptr<FakeHttpClient> m_client;
};

// The page the home screen would open: which view, for which record, on which tab or app.
struct Opened
{
    QString view;
    QString id;
    int tab = -1;
    std::optional<QString> app;
};

class HomeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        SecureStore::setInstance(&secure);
        Clipboard::setInstance(nullptr);
        servers = [this](const QString &base) -> std::unique_ptr<HttpClient> {
            auto client = std::make_shared<FakeHttpClient>();
            client->setScheduler(&clock);
            client->setHandler([this, base](const HttpRequest &r) {
                requests.append(base + r.url.path());
                calls.append(QString::fromLatin1(r.method) + QLatin1Char(' ') + base + r.url.path());
                const auto it = answers.constFind(base + r.url.path());
                return it != answers.constEnd() ? *it : FakeHttpClient::json(404, R"({"error":"inconnu"})");
            });
            clients.append({ base, client });
            return std::make_unique<Sharing>(client);
        };
    }
    void TearDown() override
    {
        home.reset();
        SecureStore::setInstance(nullptr);
    }

    void store(const QList<Shield> &list)
    {
        for (const Shield &s : list) {
            auto w = watch(pairings.add(s, newDeviceKey()));
            settle();
            w.get();
        }
    }
    QList<Shield> stored()
    {
        auto w = watch(ShieldStore().all());
        settle();
        return w.get();
    }
    void settle()
    {
        for (int i = 0; i < 30; ++i)
            clock.runPending();
    }

    void start()
    {
        HomeScreen::Deps deps;
        deps.host = &host;
        deps.startCamera = false;
        deps.analytics = analytics.get();
        deps.pages.shield = [this](const Shield &s, Pairings &, int tab, UiHost &) {
            opened.append({ QStringLiteral("ShieldScreen"), s.id, tab, std::nullopt });
            return Page(QStringLiteral("ShieldScreen"), std::make_unique<QObject>());
        };
        deps.pages.cloud = [this](const Shield &s, Pairings &, std::optional<QString> app, UiHost &) {
            opened.append({ QStringLiteral("CloudScreen"), s.id, -1, app });
            return Page(QStringLiteral("CloudScreen"), std::make_unique<QObject>());
        };
        home = std::make_unique<HomeScreen>(pairings, deps);
    }

    void startWithAnalytics()
    {
        prepareAnalytics();
        start();
    }
    void prepareAnalytics()
    {
        secure.entries(storage::currentLocation()).insert(Analytics::Entry, QStringLiteral("on"));
        analytics = std::make_unique<Analytics>(&service);
        auto loaded = watch(analytics->load());
        settle();
        auto started = watch(analytics->start());
        settle();
        ASSERT_TRUE(loaded.done() && started.done());
    }

    ShieldCard *card(int i) const { return home->cards()->at(i); }
    FakeHttpClient *clientFor(const QString &base) const
    {
        for (auto it = clients.crbegin(); it != clients.crend(); ++it)
            if (it->first == base)
                return it->second.get();
        return nullptr;
    }
    static QStringList names(const ShieldCard &c)
    {
        QStringList out;
        for (const QVariant &f : c.figures())
            out.append(f.toMap().value(QStringLiteral("name")).toString() + QLatin1Char('=')
                + f.toMap().value(QStringLiteral("value")).toString());
        return out;
    }

    VirtualScheduler clock;
    MemorySecureStore secure;
    /// What makes the clients of the servers; the fakes unless a test says otherwise.
    HttpClientFactory servers;
    /// The list the screen shows, and which the tests write through, as the other screens do.
    Pairings pairings { ShieldStore(), [this](const QString &base) { return servers(base); } };
    ScriptedUiHost host;
    RecordingAnalytics service;
    std::unique_ptr<Analytics> analytics;
    QHash<QString, FakeHttpClient::Answer> answers;
    QStringList requests;
    /// Every request as method and URL.
    QStringList calls;
    QList<std::pair<QString, std::shared_ptr<FakeHttpClient>>> clients;
    QList<Opened> opened;
    std::unique_ptr<HomeScreen> home;
};

TEST_F(HomeTest, NoPairingShowsTheWelcomeCardWithoutTheAddButton)
{
    prepareAnalytics();
    secure.setDelay(10ms);
    start();
    EXPECT_TRUE(home->loading());
    EXPECT_FALSE(home->showWelcome());
    EXPECT_FALSE(home->showAdd());
    clock.advance(10ms);
    settle();
    clock.advance(10ms);
    settle();
    EXPECT_FALSE(home->loading());
    EXPECT_TRUE(home->showWelcome());
    EXPECT_FALSE(home->showGrid());
    EXPECT_FALSE(home->showAdd());
    EXPECT_EQ(service.views, QStringList { QStringLiteral("bienvenue") });

    EXPECT_EQ(home->welcomeTitle(), QStringLiteral("Vos boucliers sur votre ordinateur."));
    EXPECT_EQ(home->welcomeText(),
        QStringLiteral("Recevez une alerte quand une adresse est bloquée, bannie ou tente une fraude au paiement, et "
                       "suivez vos attaques en direct."));
    // The desktop can scan: the scanning hint and both buttons.
    EXPECT_TRUE(home->canScan());
    EXPECT_EQ(home->welcomeHint(),
        QStringLiteral("Sur le tableau de bord de votre bouclier, ouvrez « Phones » puis « Pair a phone ». Scannez le "
                       "code affiché avec la caméra, ou collez le code de jumelage affiché sous le QR code."));
    EXPECT_EQ(HomeScreen::hintFor(false),
        QStringLiteral("Sur le tableau de bord de votre bouclier, ouvrez « Phones » puis « Pair a phone ». Dans "
                       "votre espace Skerra, touchez « Ajouter un téléphone ». Copiez le code de jumelage affiché "
                       "sous le QR code et collez-le ici."));
    EXPECT_EQ(home->scanLabel(), QStringLiteral("Scanner le QR code"));
    EXPECT_EQ(home->pasteLabel(), QStringLiteral("Coller le code de jumelage"));
    EXPECT_EQ(home->demoLabel(), QStringLiteral("Pas encore de bouclier ? Essayer la démonstration"));

    // These texts are French only, whatever the application language.
    AppLang::instance().setValue(QStringLiteral("en"));
    EXPECT_EQ(home->addTooltip(), QStringLiteral("Ajouter un bouclier"));
    AppLang::instance().setValue(QStringLiteral("fr"));
}

TEST_F(HomeTest, CardsShowTheirFiguresInTheStoredOrder)
{
    store({ shieldRecord(QStringLiteral("a.example")), cloudRecord(QStringLiteral("api.skerra.example")) });
    answers.insert(QStringLiteral("https://a.example/api/overview"),
        FakeHttpClient::json(
            200, R"({"requests":1234567,"blocked":7,"challenged":3,"bans_active":2,"mode":"enforce"})"));
    answers.insert(QStringLiteral("https://api.skerra.example/api/projects"),
        FakeHttpClient::json(200,
            R"({"projects":[
                {"id":"p1","protected":true,"over_quota":true,"usage":{"requests":10,"blocked":2}},
                {"id":"p2","protected":true,"usage":{"requests":5,"blocked":1}},
                {"id":"p3","protected":false,"usage":{"requests":1000}}]})"));
    startWithAnalytics();
    settle();
    ASSERT_TRUE(home->showGrid());
    EXPECT_TRUE(home->showAdd());
    EXPECT_EQ(service.views, QStringList { QStringLiteral("accueil") });
    ASSERT_EQ(home->cards()->size(), 2);

    const ShieldCard &shield = *card(0);
    EXPECT_EQ(shield.label(), QStringLiteral("Boutique"));
    EXPECT_EQ(shield.host(), QStringLiteral("a.example"));
    EXPECT_EQ(shield.product(), QStringLiteral("Ostrelin"));
    EXPECT_FALSE(shield.cloud());
    EXPECT_TRUE(shield.hostedTag().isEmpty());
    EXPECT_FALSE(shield.loading());
    EXPECT_FALSE(shield.hasError());
    EXPECT_TRUE(shield.showMode());
    EXPECT_EQ(shield.modeText(), QStringLiteral("PROTECTION"));
    EXPECT_TRUE(shield.modeFilled());
    EXPECT_EQ(names(shield),
        (QStringList { QStringLiteral("REQUÊTES=1\u202F234\u202F567"), QStringLiteral("BLOQUÉES=7"),
            QStringLiteral("DÉFIS=3"), QStringLiteral("BANNIS=2") }));
    const QList<ShieldCard::Figure> shieldFigures {
        { QStringLiteral("Requêtes"), 1234567, 0 },
        { QStringLiteral("Bloquées"), 7, Qel::Red },
        { QStringLiteral("Défis"), 3, Qel::Amber },
        { QStringLiteral("Bannis"), 2, Qel::Red },
    };
    EXPECT_EQ(shield.figureList(), shieldFigures);

    const ShieldCard &cloud = *card(1);
    EXPECT_TRUE(cloud.cloud());
    EXPECT_EQ(cloud.product(), QStringLiteral("Skerra"));
    EXPECT_EQ(cloud.hostedTag(), QStringLiteral("ESPACE HÉBERGÉ"));
    EXPECT_FALSE(cloud.showMode());
    const QList<ShieldCard::Figure> cloudFigures {
        { QStringLiteral("Apps"), 3, 0 },
        { QStringLiteral("Requêtes"), 1015, 0 },
        { QStringLiteral("Arrêtées"), 3, Qel::Red },
        { QStringLiteral("Protégées"), 1, Qel::Green },
    };
    EXPECT_EQ(cloud.figureList(), cloudFigures);
    // The Skerra card's client is closed as soon as its request ended.
    EXPECT_TRUE(clientFor(QStringLiteral("https://api.skerra.example"))->isClosed());
    EXPECT_FALSE(clientFor(QStringLiteral("https://a.example"))->isClosed());

    // The shield card closes its client when it goes.
    FakeHttpClient *shieldClient = clientFor(QStringLiteral("https://a.example"));
    home.reset();
    EXPECT_TRUE(shieldClient->isClosed());
}

TEST_F(HomeTest, ModeBadgeAndEmptyAccount)
{
    store({ shieldRecord(QStringLiteral("observe.example")), shieldRecord(QStringLiteral("nomode.example")),
        cloudRecord(QStringLiteral("empty.skerra.example")) });
    answers.insert(
        QStringLiteral("https://observe.example/api/overview"), FakeHttpClient::json(200, R"({"mode":"observe"})"));
    answers.insert(QStringLiteral("https://nomode.example/api/overview"), FakeHttpClient::json(200, R"({})"));
    answers.insert(
        QStringLiteral("https://empty.skerra.example/api/projects"), FakeHttpClient::json(200, R"({"projects":[]})"));
    start();
    settle();
    ASSERT_EQ(home->cards()->size(), 3);
    for (int i : { 0, 1 }) {
        EXPECT_TRUE(card(i)->showMode());
        EXPECT_EQ(card(i)->modeText(), QStringLiteral("OBSERVATION"));
        EXPECT_FALSE(card(i)->modeFilled());
    }
    EXPECT_EQ(names(*card(2)),
        (QStringList { QStringLiteral("APPS=0"), QStringLiteral("REQUÊTES=0"), QStringLiteral("ARRÊTÉES=0"),
            QStringLiteral("PROTÉGÉES=0") }));
}

TEST_F(HomeTest, CardErrorsReplaceTheFigures)
{
    store({ shieldRecord(QStringLiteral("removed.example")), shieldRecord(QStringLiteral("down.example")),
        shieldRecord(QStringLiteral("garbled.example")), cloudRecord(QStringLiteral("removed.skerra.example")),
        cloudRecord(QStringLiteral("down.skerra.example")) });
    answers.insert(QStringLiteral("https://removed.example/api/overview"),
        FakeHttpClient::json(401, R"({"error":"unknown device"})"));
    answers.insert(QStringLiteral("https://down.example/api/overview"),
        FakeHttpClient::Answer {
            0, {}, {}, false, std::make_exception_ptr(NetworkError(QStringLiteral("refused"))), false });
    answers.insert(QStringLiteral("https://garbled.example/api/overview"), FakeHttpClient::json(200, R"([1])"));
    answers.insert(QStringLiteral("https://removed.skerra.example/api/projects"),
        FakeHttpClient::json(401, R"({"error":"revoked"})"));
    answers.insert(
        QStringLiteral("https://down.skerra.example/api/projects"), FakeHttpClient::json(500, R"({"error":"boom"})"));
    start();
    settle();
    ASSERT_EQ(home->cards()->size(), 5);
    const QStringList expected { QStringLiteral("Cet ordinateur a été retiré du bouclier"),
        QStringLiteral("Injoignable"), QStringLiteral("Injoignable"),
        QStringLiteral("Cet ordinateur a été retiré de votre espace"), QStringLiteral("Injoignable") };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(card(i)->hasError());
        EXPECT_EQ(card(i)->error(), expected[i]);
        EXPECT_FALSE(card(i)->loading());
        EXPECT_TRUE(card(i)->figures().isEmpty());
        EXPECT_FALSE(card(i)->showMode());
    }
    EXPECT_TRUE(clientFor(QStringLiteral("https://down.skerra.example"))->isClosed());

    // Such a card still opens its page.
    card(0)->open();
    settle();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().id, shieldRecord(QStringLiteral("removed.example")).id);
    host.closeTop();
    settle();
}

TEST_F(HomeTest, ARecordWithoutHttpsSendsNoKeyAndItsCardSaysWhy)
{
    // Edited or migrated records whose address lost its https.
    Shield shield = shieldRecord(QStringLiteral("plain.example"));
    shield.url = QStringLiteral("http://plain.example");
    Shield cloud = cloudRecord(QStringLiteral("plain.skerra.example"));
    cloud.url = QStringLiteral("http://plain.skerra.example");
    store({ shield, cloud });
    servers = [this](const QString &) { return std::make_unique<NetworkHttpClient>(clock); };
    start();
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return home->cards()->size() == 2 && card(0)->hasError() && card(1)->hasError();
    }));
    const QString expected = InsecureAddressError(QString()).message;
    EXPECT_TRUE(expected.contains(QLatin1String("HTTPS")));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(card(i)->error(), expected);
        EXPECT_TRUE(card(i)->figures().isEmpty());
    }
}

TEST_F(HomeTest, AnUnreadableStoreIsSaidInsteadOfTheListAndCanBeRetried)
{
    secure.setFailing(storage::currentLocation(), true);
    startWithAnalytics();
    settle();
    EXPECT_FALSE(home->loading()) << "the progress indicator does not stay up for ever";
    EXPECT_TRUE(home->showError());
    EXPECT_FALSE(home->showWelcome()) << "a store that cannot be read is not a store without pairings";
    EXPECT_FALSE(home->showGrid());
    EXPECT_EQ(home->errorTitle(), QStringLiteral("Vos boucliers n’ont pas pu être lus."));
    EXPECT_EQ(home->errorText(), QStringLiteral("Le trousseau de clés du système a échoué."));
    EXPECT_EQ(home->retryLabel(), QStringLiteral("Réessayer"));
    EXPECT_TRUE(service.views.isEmpty());

    secure.setFailing(storage::currentLocation(), false);
    store({ shieldRecord(QStringLiteral("a.example")) });
    home->retry();
    settle();
    EXPECT_FALSE(home->showError());
    EXPECT_TRUE(home->showGrid());
    EXPECT_EQ(home->cards()->size(), 1);
}

TEST_F(HomeTest, AStoreThatFailsOnReloadHidesTheOldListBehindTheError)
{
    store({ shieldRecord(QStringLiteral("a.example")) });
    start();
    settle();
    ASSERT_TRUE(home->showGrid());
    secure.setFailing(storage::currentLocation(), true);
    home->reload();
    settle();
    EXPECT_TRUE(home->showError());
    EXPECT_FALSE(home->showGrid());
    EXPECT_FALSE(home->showWelcome());
    EXPECT_FALSE(home->refreshing());
}

TEST_F(HomeTest, ADemoTheStoreRefusedIsSaidOnScreen)
{
    start();
    settle();
    secure.setFailing(storage::currentLocation(), true);
    home->startDemo();
    settle();
    EXPECT_EQ(host.snacks(),
        QStringList { QStringLiteral(
            "La démonstration n’a pas pu être enregistrée. Le trousseau de clés du système a échoué.") });
    EXPECT_TRUE(host.pushedViews().isEmpty());

    // Nothing stays stuck: the next press stores it.
    secure.setFailing(storage::currentLocation(), false);
    home->startDemo();
    settle();
    EXPECT_EQ(host.pushedViews(), QStringList { QStringLiteral("ShieldScreen") });
    host.closeTop();
    settle();
}

TEST_F(HomeTest, ARevokedPairingSeenElsewhereUpdatesItsCard)
{
    const Shield a = shieldRecord(QStringLiteral("a.example"));
    const Shield b = shieldRecord(QStringLiteral("b.example"));
    const Shield sky = cloudRecord(QStringLiteral("api.skerra.example"));
    store({ a, b, sky });
    for (const char *host : { "a.example", "b.example" })
        answers.insert(QStringLiteral("https://%1/api/overview").arg(QLatin1String(host)),
            FakeHttpClient::json(200, R"({"requests":12,"blocked":1,"mode":"enforce"})"));
    answers.insert(
        QStringLiteral("https://api.skerra.example/api/projects"), FakeHttpClient::json(200, R"({"projects":[]})"));
    start();
    settle();
    ASSERT_EQ(home->cards()->size(), 3);
    ASSERT_TRUE(card(0)->showMode());
    ASSERT_FALSE(card(0)->figureList().isEmpty());

    AppEvents::instance().reportRevoked(a.id);
    AppEvents::instance().reportRevoked(sky.id);
    EXPECT_EQ(card(0)->error(), QStringLiteral("Cet ordinateur a été retiré du bouclier"));
    EXPECT_TRUE(card(0)->figureList().isEmpty());
    EXPECT_FALSE(card(0)->showMode());
    EXPECT_FALSE(card(0)->loading());
    EXPECT_EQ(card(2)->error(), QStringLiteral("Cet ordinateur a été retiré de votre espace"));
    EXPECT_FALSE(card(1)->hasError()) << "another shield keeps its figures";
    EXPECT_FALSE(card(1)->figureList().isEmpty());
}

TEST_F(HomeTest, OpeningACardPushesItsPageAndClosingItReloads)
{
    const Shield a = shieldRecord(QStringLiteral("a.example"));
    const Shield c = cloudRecord(QStringLiteral("api.skerra.example"));
    store({ a, c });
    start();
    settle();
    ASSERT_EQ(home->cards()->size(), 2);

    home->openCard(1);
    settle();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].view, QStringLiteral("CloudScreen"));
    EXPECT_EQ(opened[0].id, c.id);
    EXPECT_EQ(opened[0].app, std::nullopt);
    host.closeTop();
    settle();

    card(0)->open();
    settle();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1].view, QStringLiteral("ShieldScreen"));
    EXPECT_EQ(opened[1].tab, 0);
    EXPECT_EQ(host.pushedViews(), (QStringList { QStringLiteral("CloudScreen"), QStringLiteral("ShieldScreen") }));

    // Unpaired from its page, with a keyring so slow that the page has closed (and the grid been read
    // again) before the removal ends: the grid follows the stored list, not the page.
    secure.setDelay(std::chrono::seconds(5));
    auto removed = watch(pairings.remove(a.id));
    host.closeTop();
    settle();
    EXPECT_EQ(home->cards()->size(), 2) << "read again while the removal still runs";
    for (int i = 0; i < 10 && !removed.done(); ++i) {
        clock.advance(std::chrono::seconds(5));
        settle();
    }
    removed.get();
    clock.advance(std::chrono::seconds(5));
    settle();
    ASSERT_EQ(home->cards()->size(), 1);
    EXPECT_EQ(card(0)->shield().id, c.id);
}

TEST_F(HomeTest, ReloadingKeepsTheFiguresOfCardsAlreadyShown)
{
    const Shield a = shieldRecord(QStringLiteral("a.example"));
    store({ a });
    answers.insert(QStringLiteral("https://a.example/api/overview"), FakeHttpClient::json(200, R"({"requests":5})"));
    start();
    settle();
    ASSERT_EQ(home->cards()->size(), 1);
    const ShieldCard *first = card(0);
    ASSERT_EQ(requests.size(), 1);

    store({ shieldRecord(QStringLiteral("b.example")) });
    QSignalSpy refreshing(home.get(), &HomeScreen::refreshingChanged);
    home->reload();
    settle();
    EXPECT_FALSE(home->refreshing());
    EXPECT_EQ(refreshing.count(), 2);
    ASSERT_EQ(home->cards()->size(), 2);
    EXPECT_EQ(card(0), first);
    EXPECT_EQ(card(1)->shield().url, QStringLiteral("https://b.example"));
    EXPECT_EQ(requests,
        (QStringList {
            QStringLiteral("https://a.example/api/overview"), QStringLiteral("https://b.example/api/overview") }));
}

TEST_F(HomeTest, FiguresArrivingAfterTheCardWentAreDropped)
{
    store({ shieldRecord(QStringLiteral("slow.example")) });
    answers.insert(QStringLiteral("https://slow.example/api/overview"),
        FakeHttpClient::Answer { 200, { { "Content-Type", "application/json" } }, {}, true, nullptr, false });
    start();
    settle();
    ASSERT_EQ(home->cards()->size(), 1);
    FakeHttpClient *client = clientFor(QStringLiteral("https://slow.example"));
    const std::shared_ptr<HttpReplyFeed> feed = client->lastFeed();
    ASSERT_TRUE(feed);
    home.reset();
    // The card's going closed its client, which failed the running request...
    EXPECT_TRUE(client->isClosed());
    EXPECT_TRUE(feed->closed());
    // ...and what the server sends after that reaches nothing (the card is gone).
    feed->data(R"({"requests":1})");
    feed->end();
    settle();
    EXPECT_EQ(requests.size(), 1);
}

TEST_F(HomeTest, TheDemoPressedTwiceLeavesOneDemoCard)
{
    start();
    settle();
    home->startDemo();
    home->startDemo(); // while the first press is still storing
    settle();
    ASSERT_EQ(home->cards()->size(), 1);
    EXPECT_EQ(card(0)->shield(), demoShield());
    EXPECT_EQ(card(0)->label(), QStringLiteral("Boutique de démonstration"));
    EXPECT_EQ(host.pushedViews(), QStringList { QStringLiteral("ShieldScreen") });
    EXPECT_EQ(opened.first().id, demoShield().id);
    EXPECT_EQ(opened.first().tab, 0);
    host.closeTop();
    settle();

    home->startDemo();
    settle();
    host.closeTop();
    settle();
    EXPECT_EQ(stored(), QList<Shield> { demoShield() });
    EXPECT_EQ(home->cards()->size(), 1);
    auto key = watch(ShieldStore().keyFor(demoShield().id));
    settle();
    EXPECT_TRUE(key.get().has_value());
}

QStringList actionsOf(const QVariantList &entries)
{
    QStringList out;
    for (const QVariant &e : entries)
        out.append(e.toMap().value(QStringLiteral("action")).toString() + QLatin1Char('=')
            + e.toMap().value(QStringLiteral("text")).toString());
    return out;
}

TEST_F(HomeTest, ThePlusMenuLeadsToScanScreenPasteOrTheDemoEvenWithPairings)
{
    store({ shieldRecord(QStringLiteral("a.example")) });
    start();
    settle();
    EXPECT_EQ(actionsOf(home->addMenu()),
        (QStringList { QStringLiteral("scan=Scanner le QR code"), QStringLiteral("screen=Lire le code affiché à l’écran"),
            QStringLiteral("paste=Coller le code de jumelage"), QStringLiteral("demo=Essayer la démonstration") }));
    for (const QVariant &e : home->addMenu())
        EXPECT_FALSE(e.toMap().value(QStringLiteral("icon")).toString().isEmpty());

    host.answerText(std::nullopt);
    home->add(QStringLiteral("paste"));
    settle();
    ASSERT_EQ(host.textRequests().size(), 1);
    EXPECT_EQ(host.textRequests().first().title, QStringLiteral("Coller le code de jumelage"));

    home->add(QStringLiteral("scan"));
    settle();
    EXPECT_EQ(host.pushedViews(), QStringList { QStringLiteral("ScanScreen") });
    host.closeTop();
    settle();

    home->add(QStringLiteral("demo"));
    settle();
    EXPECT_EQ(host.pushedViews().last(), QStringLiteral("ShieldScreen"));
    EXPECT_EQ(opened.last().id, demoShield().id);
    host.closeTop();
    settle();
    EXPECT_EQ(home->cards()->size(), 2);

    home->add(QStringLiteral("other"));
    settle();
    EXPECT_EQ(host.pushedViews().size(), 2);
    EXPECT_TRUE(host.choiceRequests().isEmpty());
}

TEST_F(HomeTest, ACardMenuOpensOrRemovesAfterTheQuestionOfItsKind)
{
    const Shield shield = shieldRecord(QStringLiteral("a.example"));
    const Shield account = cloudRecord(QStringLiteral("b.example"));
    store({ shield, account });
    start();
    settle();
    ASSERT_EQ(home->cards()->size(), 2);
    EXPECT_EQ(
        actionsOf(card(0)->menu()), (QStringList { QStringLiteral("open=Ouvrir"), QStringLiteral("remove=Retirer") }));

    card(0)->trigger(QStringLiteral("open"));
    settle();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().id, shield.id);
    host.closeTop();
    settle();

    // No: nothing is told or forgotten.
    host.answerConfirm(false);
    card(0)->trigger(QStringLiteral("remove"));
    settle();
    ASSERT_EQ(host.confirms().size(), 1);
    EXPECT_EQ(host.confirms().first().title, QStringLiteral("Retirer ce bouclier ?"));
    EXPECT_EQ(
        host.confirms().first().text, QStringLiteral("Il faudra scanner un nouveau code pour l’ajouter à nouveau."));
    EXPECT_EQ(host.confirms().first().confirmLabel, QStringLiteral("Retirer"));
    EXPECT_EQ(host.confirms().first().cancelLabel, QStringLiteral("Annuler"));
    EXPECT_FALSE(calls.contains(QStringLiteral("DELETE https://a.example/api/me")));
    EXPECT_EQ(stored().size(), 2);

    // Yes: the shield is told, even though it refuses (404 here), and the card goes.
    host.answerConfirm(true);
    card(0)->trigger(QStringLiteral("remove"));
    settle();
    EXPECT_TRUE(calls.contains(QStringLiteral("DELETE https://a.example/api/me")));
    EXPECT_EQ(stored(), QList<Shield> { account });
    ASSERT_EQ(home->cards()->size(), 1);

    host.answerConfirm(true);
    card(0)->trigger(QStringLiteral("remove"));
    settle();
    ASSERT_EQ(host.confirms().size(), 3);
    EXPECT_EQ(host.confirms().last().title, QStringLiteral("Retirer cet espace ?"));
    EXPECT_EQ(host.confirms().last().text,
        QStringLiteral("Cet ordinateur perd l’accès et ne reçoit plus d’alertes. Il faudra un nouveau code pour "
                       "l’ajouter à nouveau."));
    EXPECT_TRUE(calls.contains(QStringLiteral("DELETE https://b.example/api/me")));
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_TRUE(home->showWelcome());
}

TEST_F(HomeTest, ARemovalTheStoreRefusesIsSaidAndTheCardStays)
{
    store({ shieldRecord(QStringLiteral("a.example")) });
    start();
    settle();
    ASSERT_EQ(home->cards()->size(), 1);
    secure.setFailing(storage::currentLocation(), true);
    host.answerConfirm(true);
    card(0)->trigger(QStringLiteral("remove"));
    settle();
    ASSERT_EQ(host.snacks().size(), 1);
    EXPECT_TRUE(host.snacks().first().contains(QStringLiteral("trousseau"))) << host.snacks().first().toStdString();
    EXPECT_EQ(home->cards()->size(), 1);
    secure.setFailing(storage::currentLocation(), false);
    EXPECT_EQ(stored().size(), 1);
}

TEST_F(HomeTest, APairingReloadsTheGrid)
{
    start();
    settle();
    ASSERT_TRUE(home->showWelcome());
    answers.insert(QStringLiteral("https://new.example/api/pair"),
        FakeHttpClient::json(201, R"({"device":{"id":"d1"},"install":{"name":"Nouveau"},"key":"k"})"));
    host.answerText(
        QStringLiteral("{\"v\":1,\"u\":\"https://new.example\",\"c\":\"0123456789abcdef0123456789abcdef\"}"));
    host.answerText(QStringLiteral("PC"));
    home->paste();
    settle();
    ASSERT_TRUE(home->showGrid());
    ASSERT_EQ(home->cards()->size(), 1);
    EXPECT_EQ(card(0)->label(), QStringLiteral("Nouveau"));
    EXPECT_EQ(host.snacks(), QStringList { QStringLiteral("Nouveau est associé à cet ordinateur.") });
}

TEST_F(HomeTest, TheGridIsReadOnceAndFollowsAPairingMadeOrForgottenByAnotherProcess)
{
    const Shield a = shieldRecord(QStringLiteral("a.example"));
    const Shield b = cloudRecord(QStringLiteral("api.skerra.example"));
    // The command line (another process) writes the keyring behind this one's back.
    const auto writeElsewhere = [&](const QList<Shield> &list) {
        json::bj::array array;
        for (const Shield &s : list)
            array.emplace_back(s.toJson());
        secure.entries(storage::currentLocation())[QString(storage::shieldsKey)]
            = QString::fromUtf8(json::serialize(array));
    };
    writeElsewhere({ a });
    pairings.start();
    start();
    settle();
    ASSERT_EQ(home->cards()->size(), 1);
    const QString shieldsRead = "read " + storage::currentLocation() + " " + QString(storage::shieldsKey);
    EXPECT_EQ(secure.log().count(shieldsRead), 1);
    // Closing a card's page loads the grid again, from the list held in memory.
    home->openCard(0);
    settle();
    ASSERT_EQ(opened.size(), 1);
    host.closeTop();
    settle();
    EXPECT_EQ(secure.log().count(shieldsRead), 1) << "the keyring is not asked again";

    writeElsewhere({ a, b });
    clock.advance(Pairings::reReadEvery);
    settle();
    ASSERT_EQ(home->cards()->size(), 2);
    EXPECT_EQ(card(1)->shield().id, b.id);
    writeElsewhere({ b });
    clock.advance(Pairings::reReadEvery);
    settle();
    ASSERT_EQ(home->cards()->size(), 1);
    EXPECT_EQ(card(0)->shield().id, b.id);
}

TEST_F(HomeTest, TheWindowOpensTheShieldScreenOnTheFirstTab)
{
    const HomeScreen::Pages pages = HomeScreen::windowPages();
    Page page = pages.shield(shieldRecord(QStringLiteral("a.example")), pairings, 0, host);
    EXPECT_EQ(page.view, QStringLiteral("ShieldScreen"));
    ASSERT_TRUE(page.controller);
    EXPECT_EQ(page.controller->property("tab").toInt(), 0);
    EXPECT_EQ(page.controller->property("label").toString(), QStringLiteral("Boutique"));
    page.controller.reset();
    settle();
}

} // namespace
} // namespace ostrelin
