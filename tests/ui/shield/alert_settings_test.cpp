// The alert settings panel with an in-memory shield: loading, the status card, switches and their
// saves (one at a time, and a late answer never undoes a newer choice), quiet hours, the test alert and
// unpairing.
#include "ui/shield/alert_settings.h"

#include "coro_helpers.h"
#include "fake_http_client.h"
#include "memory_secure_store.h"
#include "platform/errors.h"
#include "platform/secure_store.h"
#include "scripted_ui_host.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

#include <QColor>

#include <boost/json.hpp>

using namespace ostrelin;
using namespace ostrelin::testing;
namespace bj = boost::json;

namespace {

const QByteArray Me = R"({"notifications":true,"device":{"name":"Poste de Léa","prefs":{"ban":true,"block":false,)"
                      R"("money":true,"challenge":false,"throttle":false,"quiet_from":"22:30","quiet_to":"07:15"}}})";

class AlertSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        SecureStore::setInstance(&memory);
        auto client = std::make_unique<FakeHttpClient>();
        http = client.get();
        http->setHandler([this](const HttpRequest &r) {
            const QString path = r.url.path();
            if (r.method == "GET" && path == QLatin1String("/api/me"))
                return FakeHttpClient::json(meStatus, me);
            if (r.method == "PUT" && path == QLatin1String("/api/me/prefs")) {
                if (holdSaves)
                    return FakeHttpClient::Answer { 200, { { "Content-Type", "application/json" } }, {}, true, nullptr,
                        false };
                if (saveStatus != 200)
                    return FakeHttpClient::json(saveStatus, saveBody);
                stored = *r.body;
                return FakeHttpClient::json(200, *r.body);
            }
            if (r.method == "POST" && path == QLatin1String("/api/me/test"))
                return FakeHttpClient::json(testStatus, testBody);
            return FakeHttpClient::json(404, "{}");
        });
        api = std::make_shared<ShieldApi>(shield.url, shield.key, std::move(client));
    }
    void TearDown() override
    {
        panel.reset();
        clock.runPending();
        SecureStore::setInstance(nullptr);
    }
    AlertSettings &open()
    {
        panel = std::make_unique<AlertSettings>();
        panel->setRemotePush([this] { return remotePush; });
        panel->attach(
            api, shield, pairings, host, [this](const std::exception_ptr &e) { failures.push_back(e); },
            [this] { ++closed; });
        clock.runPending();
        return *panel;
    }
    [[nodiscard]] QList<bj::object> savedBodies() const
    {
        QList<bj::object> bodies;
        for (const auto &r : http->requests()) {
            if (r.method == "PUT")
                bodies.append(bj::parse(r.body->toStdString()).as_object());
        }
        return bodies;
    }

    VirtualScheduler clock;
    MemorySecureStore memory;
    ScriptedUiHost host;
    FakeHttpClient *http = nullptr;
    /// The unpair request goes out on a client of its own, made by the list of pairings.
    Pairings pairings { ShieldStore(), [this](const QString &) {
                           auto client = std::make_unique<FakeHttpClient>();
                           client->setHandler([this](const HttpRequest &r) {
                               unpairRequests.append(r.method + ' ' + r.url.path().toUtf8());
                               return unpairAnswer;
                           });
                           return client;
                       } };
    std::shared_ptr<ShieldApi> api;
    Shield shield { QStringLiteral("https://shop.example#d1"), QStringLiteral("https://shop.example"),
        QStringLiteral("Boutique"), {}, {}, QStringLiteral("k") };
    QByteArray me = Me;
    int meStatus = 200;
    int saveStatus = 200;
    QByteArray saveBody = R"({"error":"Préférences refusées"})";
    bool holdSaves = false;
    /// The choices the shield keeps: those of the save it applied last (a held save is applied when answered).
    QByteArray stored;
    int testStatus = 204;
    QByteArray testBody;
    FakeHttpClient::Answer unpairAnswer = FakeHttpClient::json(204, "");
    QList<QByteArray> unpairRequests;
    std::vector<std::exception_ptr> failures;
    int closed = 0;
    /// Whether this computer has a push token, as the push module would say.
    bool remotePush = false;
    std::unique_ptr<AlertSettings> panel;
};

TEST_F(AlertSettingsTest, LoadsThisDevicesChoices)
{
    auto &p = open();
    ASSERT_TRUE(p.loaded());
    const QVariantList switches = p.switches();
    ASSERT_EQ(switches.size(), 5);
    QStringList titles;
    QList<bool> checked;
    for (const QVariant &v : switches) {
        titles.append(v.toMap().value("title").toString());
        checked.append(v.toMap().value("checked").toBool());
    }
    EXPECT_EQ(titles, QStringList({ "Bannie", "Bloquée", "Fraude au paiement", "Mise au défi", "Ralentie" }));
    EXPECT_EQ(checked, QList<bool>({ true, false, true, false, false }));
    EXPECT_TRUE(p.quietSet());
    EXPECT_EQ(p.quietText(), QStringLiteral("Pas d’alerte de 22:30 à 07:15, sauf les demandes de validation"));
    EXPECT_EQ(p.unpairText(), QStringLiteral("Cet ordinateur (Poste de Léa) perd l’accès et ne reçoit plus rien."));
}

TEST_F(AlertSettingsTest, WithoutANameTheUnpairTextSaysOnlyThisComputer)
{
    me = R"({"device":{"prefs":{}}})";
    auto &p = open();
    EXPECT_EQ(p.unpairText(), QStringLiteral("Cet ordinateur perd l’accès et ne reçoit plus rien."));
    EXPECT_FALSE(p.quietSet());
    EXPECT_EQ(p.quietText(), QStringLiteral("Aucune : alertes à toute heure"));
}

TEST_F(AlertSettingsTest, TheStatusCardFollowsThePushTokenAndTheShield)
{
    struct Case
    {
        bool token;
        bool notifications;
        const char *title;
        bool ready;
        bool test;
    };
    for (const Case &c : { Case { false, true, "Alertes affichées par cet ordinateur", true, false },
             Case { false, false, "Alertes affichées par cet ordinateur", true, false },
             Case { true, true, "Notifications prêtes côté bouclier", true, true },
             Case { true, false, "Ce bouclier ne peut pas encore envoyer de notifications", false, false } }) {
        SCOPED_TRACE(c.title);
        remotePush = c.token;
        me = c.notifications ? Me : QByteArray(Me).replace("\"notifications\":true", "\"notifications\":false");
        auto &p = open();
        EXPECT_EQ(p.statusTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(p.statusReady(), c.ready);
        EXPECT_EQ(p.statusColor().rgba(), c.ready ? 0xFF4CC38A : 0xFFE6A23C);
        EXPECT_EQ(p.testEnabled(), c.test);
    }
    remotePush = true;
    me = Me;
    EXPECT_EQ(open().statusText(),
        QStringLiteral("Elles arriveront sur cet ordinateur dès que la réception sera activée dans l’application."));
}

TEST_F(AlertSettingsTest, ASwitchChangesAtOnceAndSavesTheWholeChoice)
{
    auto &p = open();
    p.setSwitch(1, true);
    clock.runPending();
    const auto bodies = savedBodies();
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies[0].at("block"), true);
    EXPECT_EQ(bodies[0].at("ban"), true);
    EXPECT_EQ(bodies[0].at("quiet_from"), "22:30");
    EXPECT_EQ(bodies[0].at("utc_offset_minutes").to_number<qint64>(), clock.now().toLocalTime().offsetFromUtc() / 60);
    EXPECT_TRUE(p.switches()[1].toMap().value("checked").toBool());
    EXPECT_FALSE(p.saving());
}

TEST_F(AlertSettingsTest, SwitchesWaitWhileASaveRuns)
{
    holdSaves = true;
    auto &p = open();
    p.setSwitch(0, false);
    clock.runPending();
    EXPECT_TRUE(p.saving());
    p.setSwitch(4, true);
    EXPECT_FALSE(p.switches()[4].toMap().value("checked").toBool());
    EXPECT_EQ(savedBodies().size(), 1);
}

TEST_F(AlertSettingsTest, AFailedSaveKeepsTheNewPositionAndSaysWhy)
{
    saveStatus = 422;
    auto &p = open();
    p.setSwitch(3, true);
    clock.runPending();
    EXPECT_TRUE(p.switches()[3].toMap().value("checked").toBool());
    EXPECT_FALSE(p.saving());
    ASSERT_EQ(host.snacks().size(), 1);
    EXPECT_EQ(host.snacks()[0], QStringLiteral("Préférences refusées"));

    http->enqueue({ 0, {}, {}, false, std::make_exception_ptr(NetworkError(QStringLiteral("unreachable"))), false });
    p.setSwitch(4, true);
    clock.runPending();
    EXPECT_EQ(host.snacks().last(), QStringLiteral("Enregistrement impossible."));
}

TEST_F(AlertSettingsTest, AnOlderAnswerArrivingLateNeverUndoesANewerChoice)
{
    holdSaves = true;
    auto &p = open();
    // First save: "ban" off, its answer held back.
    p.setSwitch(0, false);
    clock.runPending();
    auto first = http->lastFeed();
    ASSERT_NE(first, nullptr);
    // Second save while the first runs: quiet hours cleared; the shield answers it at once.
    holdSaves = false;
    p.clearQuiet();
    clock.runPending();
    EXPECT_FALSE(p.quietSet());
    EXPECT_TRUE(p.saving());
    // The first answer comes last, still holding the quiet hours of its time.
    first->data(R"({"ban":false,"money":true,"quiet_from":"22:30","quiet_to":"07:15"})");
    first->end();
    clock.runPending();
    EXPECT_FALSE(p.quietSet()) << "the late answer put back quiet hours the user had removed";
    EXPECT_FALSE(p.saving());
    const auto bodies = savedBodies();
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_FALSE(bodies[1].contains("quiet_from"));
    EXPECT_FALSE(bodies[1].contains("quiet_to"));
}

TEST_F(AlertSettingsTest, AChangeMadeWhileASaveRunsIsSentOnceItReturnsSoTheShieldKeepsTheNewestChoice)
{
    holdSaves = true;
    auto &p = open();
    // New quiet hours; the shield holds its answer to that save.
    host.answerTime(QTime(23, 0));
    host.answerTime(QTime(6, 0));
    p.pickQuiet();
    clock.runPending();
    auto first = http->lastFeed();
    ASSERT_NE(first, nullptr);
    const QByteArray firstBody = *http->requests().last().body;
    // Cleared before that answer: nothing is sent while the first save runs.
    holdSaves = false;
    p.clearQuiet();
    clock.runPending();
    EXPECT_EQ(savedBodies().size(), 1) << "a second save went out while the first ran";
    EXPECT_EQ(p.quietText(), QStringLiteral("Aucune : alertes à toute heure"));
    EXPECT_TRUE(p.saving());

    // The shield applies the first save as it answers it, then the newest choice arrives.
    stored = firstBody;
    first->data(firstBody);
    first->end();
    clock.runPending();
    const auto bodies = savedBodies();
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[0].at("quiet_from"), "23:00");
    EXPECT_FALSE(bodies[1].contains("quiet_from"));
    const bj::object kept = bj::parse(stored.toStdString()).as_object();
    EXPECT_FALSE(kept.contains("quiet_from")) << "the shield kept quiet hours the panel says are gone";
    EXPECT_EQ(p.quietText(), QStringLiteral("Aucune : alertes à toute heure"));
    EXPECT_FALSE(p.saving());
}

TEST_F(AlertSettingsTest, QuietHoursArePickedStartThenEndWithLeadingZeros)
{
    auto &p = open();
    host.answerTime(QTime(9, 5));
    host.answerTime(QTime(6, 30));
    p.pickQuiet();
    clock.runPending();
    ASSERT_EQ(host.timeRequests().size(), 2);
    EXPECT_EQ(host.timeRequests()[0].title, QStringLiteral("DÉBUT DES HEURES CALMES"));
    EXPECT_EQ(host.timeRequests()[0].initial, QTime(22, 30));
    EXPECT_EQ(host.timeRequests()[1].title, QStringLiteral("FIN DES HEURES CALMES"));
    EXPECT_EQ(host.timeRequests()[1].initial, QTime(7, 15));
    EXPECT_EQ(p.prefs()->quiet_from, QStringLiteral("09:05"));
    EXPECT_EQ(p.prefs()->quiet_to, QStringLiteral("06:30"));
    EXPECT_EQ(p.quietText(), QStringLiteral("Pas d’alerte de 09:05 à 06:30, sauf les demandes de validation"));
    EXPECT_EQ(savedBodies().last().at("quiet_from"), "09:05");
}

TEST_F(AlertSettingsTest, CancellingEitherPickerChangesNothing)
{
    me = R"({"device":{"prefs":{}}})";
    auto &p = open();
    host.answerTime(std::nullopt);
    p.pickQuiet();
    clock.runPending();
    host.answerTime(QTime(23, 0));
    host.answerTime(std::nullopt);
    p.pickQuiet();
    clock.runPending();
    ASSERT_EQ(host.timeRequests().size(), 3);
    EXPECT_EQ(host.timeRequests()[0].initial, QTime(22, 0));
    EXPECT_EQ(host.timeRequests()[2].initial, QTime(7, 0));
    EXPECT_FALSE(p.quietSet());
    EXPECT_TRUE(savedBodies().isEmpty());
}

TEST_F(AlertSettingsTest, StoredTimesThatAreNotTimesStartAtTheDefault)
{
    EXPECT_EQ(AlertSettings::readTime(QStringLiteral("9:05"), 22), QTime(9, 5));
    EXPECT_EQ(AlertSettings::readTime(QStringLiteral("21:00:00"), 22), QTime(22, 0));
    EXPECT_EQ(AlertSettings::readTime(QStringLiteral("ab:cd"), 7), QTime(7, 0));
    EXPECT_EQ(AlertSettings::readTime(QStringLiteral("25:10"), 7), QTime(7, 0));
    EXPECT_EQ(AlertSettings::readTime(QString(), 22), QTime(22, 0));
}

TEST_F(AlertSettingsTest, TheTestAlertSaysHowItWent)
{
    remotePush = true;
    auto &p = open();
    p.sendTest();
    clock.runPending();
    testStatus = 503;
    testBody = R"({"error":"Réseau Quellmarch injoignable"})";
    p.sendTest();
    clock.runPending();
    http->enqueue({ 0, {}, {}, false, std::make_exception_ptr(TimeoutError(QStringLiteral("late"))), false });
    p.sendTest();
    clock.runPending();
    EXPECT_EQ(host.snacks(),
        QStringList({ "Alerte de test envoyée.", "Réseau Quellmarch injoignable", "Envoi impossible." }));
}

TEST_F(AlertSettingsTest, UnpairingAnOfflineShieldStillForgetsIt)
{
    memory.entries(storage::currentLocation())[QString(storage::shieldsKey)]
        = QString::fromUtf8(bj::serialize(bj::array { shield.toJson() }));
    memory.entries(storage::currentLocation())[storage::seedKey(shield.id)] = QStringLiteral("c2VlZA==");
    unpairAnswer = { 0, {}, {}, false, std::make_exception_ptr(NetworkError(QStringLiteral("offline"))), false };
    auto &p = open();
    host.answerConfirm(false);
    p.unpair();
    clock.runPending();
    EXPECT_TRUE(unpairRequests.isEmpty());
    EXPECT_EQ(closed, 0);

    host.answerConfirm(true);
    p.unpair();
    clock.runPending();
    ASSERT_EQ(host.confirms().size(), 2);
    EXPECT_EQ(host.confirms()[0].title, QStringLiteral("Retirer ce bouclier ?"));
    EXPECT_EQ(host.confirms()[0].text, QStringLiteral("Il faudra scanner un nouveau code pour l’ajouter à nouveau."));
    EXPECT_EQ(host.confirms()[0].confirmLabel, QStringLiteral("Retirer"));
    EXPECT_EQ(host.confirms()[0].cancelLabel, QStringLiteral("Annuler"));
    EXPECT_EQ(unpairRequests, QList<QByteArray>({ "DELETE /api/me" }));
    EXPECT_EQ(memory.entries(storage::currentLocation()).value(QString(storage::shieldsKey)), QStringLiteral("[]"));
    EXPECT_FALSE(memory.entries(storage::currentLocation()).contains(storage::seedKey(shield.id)));
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(host.snacks().isEmpty());
}

TEST_F(AlertSettingsTest, AFailedLoadSaysSoReachesThePageAndIsTriedAgainUntilItWorks)
{
    const auto meRequests = [this] {
        const auto requests = http->requests();
        return std::count_if(requests.begin(), requests.end(), [](const auto &r) { return r.method == "GET"; });
    };
    for (const int status : { 401, 503 }) {
        SCOPED_TRACE(status);
        failures.clear();
        meStatus = status;
        auto &p = open();
        const auto before = meRequests();
        EXPECT_FALSE(p.loaded());
        ASSERT_NE(p.poll(), nullptr);
        EXPECT_TRUE(p.poll()->failed()) << "the failure text replaces the spinner";
        EXPECT_EQ(p.poll()->failureText(), QStringLiteral("Le bouclier ne répond pas."));
        ASSERT_EQ(failures.size(), 1u) << "the page hears of it (a 401 revokes it)";
        p.setSwitch(0, true);
        clock.runPending();
        EXPECT_TRUE(savedBodies().isEmpty());

        // Still failing on the next tick; then the shield answers and the choices replace the text.
        clock.advance(Poll::Every);
        clock.runPending();
        EXPECT_EQ(meRequests(), before + 1);
        EXPECT_TRUE(p.poll()->failed());
        meStatus = 200;
        clock.advance(Poll::Every);
        clock.runPending();
        ASSERT_TRUE(p.loaded());
        EXPECT_FALSE(p.poll()->failed());
        EXPECT_TRUE(p.quietSet());

        // Loaded once: the choices are the user's from now on, and nothing asks again.
        const auto loadedAfter = meRequests();
        clock.advance(Poll::Every * 3);
        clock.runPending();
        EXPECT_EQ(meRequests(), loadedAfter);
        panel.reset();
        clock.runPending();
    }
}

} // namespace

TEST_F(AlertSettingsTest, ARemovalConfirmedAfterItsPageClosedStillForgetsThePairing)
{
    memory.entries(storage::currentLocation())[QString(storage::shieldsKey)]
        = QString::fromUtf8(bj::serialize(bj::array { shield.toJson() }));
    auto &p = open();
    host.answerConfirm(true);
    p.unpair();
    // The page goes while the question is still shown; the user's yes comes after.
    panel.reset();
    ASSERT_TRUE(spinUntil([&] {
        clock.runPending();
        return memory.entries(storage::currentLocation()).value(QString(storage::shieldsKey)) == QStringLiteral("[]");
    })) << "the pairing the user chose to remove is forgotten";
    EXPECT_EQ(unpairRequests, QList<QByteArray>({ "DELETE /api/me" }));
    EXPECT_EQ(closed, 0) << "no page is left to close";
}
