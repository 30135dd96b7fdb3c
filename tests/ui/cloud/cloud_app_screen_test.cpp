// The app screen of one Skerra app in virtual time against an in-memory Skerra: its loads and
// reloads, its actions, the incident register's card, the origin and domain set-up, and the brand
// and CI sections with reports far larger than anyone should send.
#include "ui/cloud/cloud_app_screen.h"

#include "cloud/cloud_api.h"
#include "common/app_events.h"
#include "common/lang.h"
#include "fake_skerra.h"
#include "scripted_ui_host.h"
#include "ui/incidents/incidents_screen.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

const QString ProjectRoute = QStringLiteral("GET /api/projects/p0");
const QString ActivityRoute = QStringLiteral("GET /api/projects/p0/activity");
const QString RegisterRoute = QStringLiteral("GET /api/projects/p0/incidents");
const QString BrandRoute = QStringLiteral("GET /api/projects/p0/brand");
const QString CiRoute = QStringLiteral("GET /api/projects/p0/ci");
const QString AccountUrl = QStringLiteral("https://skerra.example");

/// A project of app p0 with `extra` members added at its end.
QByteArray project(const QByteArray &extra = {})
{
    return R"({"id":"p0","app_url":"https://shop.example","mode":"monitor","protected":true,"quota":10000,)"
           R"("usage":{"requests":100},"scan":{"state":"done","verdict":"danger"})"
        + (extra.isEmpty() ? QByteArray() : "," + extra) + "}";
}

class CloudAppScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.setNow(QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC));
        clock.install();
        api = std::make_shared<CloudApi>(AccountUrl, QStringLiteral("k"), FakeSkerra::clients(skerra));
        skerra->answers[ProjectRoute] = { 200, project() };
        skerra->answers[ActivityRoute]
            = { 200, R"({"top_ips":[{"ip":"203.0.113.5","country":"FR","attempts":3,"last":1773478500}]})" };
        skerra->answers[BrandRoute] = { 200, R"({"target":"shop.example","hits":[]})" };
        skerra->answers[CiRoute] = { 200, R"({})" };
    }
    void TearDown() override
    {
        screen.reset();
        clock.runPending();
        host.clearAnswers();
        while (!host.openPages().empty())
            host.closeTop();
        clock.runPending();
        api->close();
        AppLang::instance().setValue(QStringLiteral("fr"));
    }

    CloudAppScreen &open()
    {
        screen = std::make_unique<CloudAppScreen>(api, QStringLiteral("p0"), QStringLiteral("shop.example"), host);
        clock.runPending();
        return *screen;
    }
    void advance(Duration d)
    {
        clock.advance(d);
        clock.runPending();
    }

    VirtualScheduler clock;
    ScriptedUiHost host;
    std::shared_ptr<FakeSkerra> skerra = std::make_shared<FakeSkerra>();
    /// Talks to the fake.
    std::shared_ptr<CloudApi> api;
    std::unique_ptr<CloudAppScreen> screen;
};

TEST_F(CloudAppScreenTest, ReloadsThirtySecondsAfterEachLoadAndEveryThreeWhileAScanRuns)
{
    CloudAppScreen &s = open();
    ASSERT_TRUE(s.loaded());
    EXPECT_TRUE(s.activityLoaded());
    EXPECT_EQ(skerra->count(ProjectRoute), 1);
    EXPECT_EQ(skerra->count(RegisterRoute), 1);
    advance(29s);
    EXPECT_EQ(skerra->count(ProjectRoute), 1);
    advance(1s);
    EXPECT_EQ(skerra->count(ProjectRoute), 2);

    skerra->answers[ProjectRoute] = { 200, project(R"("scan":{"state":"running"})") };
    requestRefresh();
    clock.runPending();
    ASSERT_TRUE(s.scanRunning());
    const int loads = skerra->count(ProjectRoute);
    advance(3s);
    EXPECT_EQ(skerra->count(ProjectRoute), loads + 1);
    // "Relancer" does nothing while the scan runs.
    s.rescan();
    clock.runPending();
    EXPECT_EQ(skerra->count(QStringLiteral("POST /api/projects/p0/scan")), 0);

    skerra->answers[ProjectRoute] = { 200, project() };
    advance(3s);
    ASSERT_FALSE(s.scanRunning());
    const int after = skerra->count(ProjectRoute);
    advance(29s);
    EXPECT_EQ(skerra->count(ProjectRoute), after);
    advance(1s);
    EXPECT_EQ(skerra->count(ProjectRoute), after + 1);
}

TEST_F(CloudAppScreenTest, AFailedLoadSaysWhyKeepsTheDataAndTheNextTickLoadsAgain)
{
    CloudAppScreen &s = open();
    ASSERT_EQ(s.verdict(), QStringLiteral("Danger"));
    const struct
    {
        QString route;
        int status;
        QByteArray body;
        QString error;
    } cases[] = {
        { ProjectRoute, 403, R"({"error":"Projet fermé."})", QStringLiteral("Projet fermé.") },
        { ActivityRoute, 500, R"({"error":"Panne"})", QStringLiteral("Panne") },
        { ProjectRoute, 200, R"([1,2])", QStringLiteral("Injoignable. Vérifiez votre connexion.") },
    };
    for (const auto &c : cases) {
        // The automatic reload fails: it says why, and the next one comes on the usual rhythm.
        skerra->answers[c.route] = { c.status, c.body };
        advance(30s);
        EXPECT_EQ(s.error(), c.error) << c.body.toStdString();
        EXPECT_EQ(s.verdict(), QStringLiteral("Danger")) << "the last good project stays";
        EXPECT_TRUE(s.reloadPending()) << "a failed load is tried again";
        const int loads = skerra->count(ProjectRoute);
        advance(30s);
        EXPECT_EQ(skerra->count(ProjectRoute), loads + 1);
        EXPECT_EQ(s.error(), c.error) << "still failing, still said";

        skerra->answers[ProjectRoute] = { 200, project() };
        skerra->answers[ActivityRoute] = { 200, "{}" };
        advance(30s);
        EXPECT_TRUE(s.error().isEmpty()) << c.body.toStdString();
        EXPECT_EQ(skerra->count(ProjectRoute), loads + 2);
        EXPECT_TRUE(s.reloadPending());
    }
}

TEST_F(CloudAppScreenTest, AScreenWhoseFirstLoadFailsLoadsOnTheNextTick)
{
    skerra->answers[ProjectRoute] = { 503, R"({"error":"Maintenance"})" };
    CloudAppScreen &s = open();
    EXPECT_FALSE(s.loaded());
    EXPECT_FALSE(s.loading()) << "the failure text, not the progress bar";
    EXPECT_EQ(s.error(), QStringLiteral("Maintenance"));

    skerra->answers[ProjectRoute] = { 200, project() };
    advance(29s);
    EXPECT_FALSE(s.loaded());
    advance(1s);
    EXPECT_TRUE(s.loaded());
    EXPECT_TRUE(s.error().isEmpty());
    EXPECT_EQ(s.verdict(), QStringLiteral("Danger"));
}

TEST_F(CloudAppScreenTest, ActionsSendTheirChangeSayWhenRefusedAndReloadEitherWay)
{
    CloudAppScreen &s = open();
    const struct
    {
        std::function<void()> act;
        QString route;
        QByteArray body;
    } cases[] = {
        { [&] { s.setMode(1); }, QStringLiteral("PUT /api/projects/p0/mode"), R"({"mode":"enforce"})" },
        { [&] { s.setMode(0); }, QStringLiteral("PUT /api/projects/p0/mode"), R"({"mode":"monitor"})" },
        { [&] { s.setAlerts(true); }, QStringLiteral("PUT /api/projects/p0/alerts"), R"({"on":true})" },
        { [&] { s.rescan(); }, QStringLiteral("POST /api/projects/p0/scan"), "" },
    };
    for (const auto &c : cases) {
        for (const bool refused : { false, true }) {
            skerra->answers[c.route] = refused ? std::pair { 400, QByteArray(R"({"error":"Pas maintenant."})") }
                                               : std::pair { 200, QByteArray("{}") };
            const int loads = skerra->count(ProjectRoute);
            const qsizetype snacks = host.snacks().size();
            c.act();
            clock.runPending();
            EXPECT_EQ(skerra->lastBody(c.route), c.body) << c.route.toStdString();
            EXPECT_EQ(skerra->count(ProjectRoute), loads + 1) << c.route.toStdString();
            if (refused) {
                ASSERT_EQ(host.snacks().size(), snacks + 1) << c.route.toStdString();
                EXPECT_EQ(host.snacks().last(), QStringLiteral("Pas maintenant."));
            } else {
                EXPECT_EQ(host.snacks().size(), snacks) << c.route.toStdString();
            }
        }
    }
    // The selector ends in the server's state, not in the one asked for.
    EXPECT_EQ(s.modeIndex(), 0);
    EXPECT_EQ(s.modeText(), QStringLiteral("Observer : on note tout, on ne bloque rien. Idéal la première semaine."));
}

TEST_F(CloudAppScreenTest, TheRegisterCardFollowsTheRegisterAndItsPagesReloadTheScreen)
{
    CloudAppScreen &s = open();
    EXPECT_EQ(s.incidentsCard(), nullptr) << "no register on this server (404)";

    skerra->answers[RegisterRoute] = { 200,
        R"({"enabled":true,"open":2,"late":1,"incidents":[{"id":"C1","status":"closed"},)"
        R"({"id":"O1","status":"open"},{"id":"O2","status":"open"}]})" };
    s.refresh();
    clock.runPending();
    IncidentsCard *card = s.incidentsCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->countText(), QStringLiteral("2 ouverts · 1 en retard"));
    EXPECT_TRUE(card->countRed());
    QStringList ids;
    for (const QVariant &t : card->tiles())
        ids.append(t.toMap().value(QStringLiteral("id")).toString());
    EXPECT_EQ(ids, QStringList({ "O1", "O2", "C1" }));

    // The list opened from the card works on this project's register, and closing it reloads the screen.
    card->openAll();
    clock.runPending();
    ASSERT_EQ(host.pushedViews(), QStringList { QStringLiteral("IncidentsScreen") });
    ASSERT_NE(host.topController<IncidentsScreen>(), nullptr);
    const int registerLoads = skerra->count(RegisterRoute);
    const int loads = skerra->count(ProjectRoute);
    EXPECT_GT(registerLoads, 2) << "the list fetched the project's register";
    skerra->answers[RegisterRoute] = { 200, R"({"enabled":true,"open":0,"late":0,"incidents":[]})" };
    host.closeTop();
    clock.runPending();
    EXPECT_EQ(skerra->count(ProjectRoute), loads + 1);
    ASSERT_EQ(s.incidentsCard(), card) << "the same card, fed the new register";
    EXPECT_EQ(card->countText(), QStringLiteral("0 ouvert"));

    // A register that cannot be fetched keeps the card; one switched off or gone removes it.
    skerra->answers[RegisterRoute] = { 500, R"({"error":"down"})" };
    s.refresh();
    clock.runPending();
    EXPECT_EQ(s.incidentsCard(), card);
    for (const auto &[status, body] : { std::pair { 200, QByteArray(R"({"enabled":false})") },
             std::pair { 405, QByteArray("{}") }, std::pair { 200, QByteArray(R"("text")") } }) {
        skerra->answers[RegisterRoute] = { 200, R"({"enabled":true})" };
        s.refresh();
        clock.runPending();
        ASSERT_NE(s.incidentsCard(), nullptr);
        skerra->answers[RegisterRoute] = { status, body };
        s.refresh();
        clock.runPending();
        EXPECT_EQ(s.incidentsCard(), nullptr) << body.toStdString();
    }
}

TEST_F(CloudAppScreenTest, TheOriginCardOffersTheNextStepOfEachSetUpState)
{
    CloudAppScreen &s = open();
    OriginCard *card = s.origin();
    const struct
    {
        QByteArray members;
        QStringList actions;
        QString cname;
    } cases[] = {
        { "", { "address" }, "" },
        { R"("origin":"api","upstream":"https://api.shop.example","origin_ok":false)",
            { "address", "checkOrigin", "supabase" }, "" },
        // An absent origin_ok counts as proven.
        { R"("origin":"api","upstream":"https://api.shop.example")", { "address", "domain", "supabase" }, "" },
        { R"("origin":"site","domain":"shop.example","domain_state":"pending","cname":"edge.skerra.example")",
            { "address", "domain", "checkDomain", "supabase" }, QStringLiteral("@  CNAME  edge.skerra.example.") },
        { R"("origin":"site","domain":"www.shop.example","domain_state":"","cname":"edge.skerra.example")",
            { "address", "domain", "checkDomain", "supabase" }, QStringLiteral("www  CNAME  edge.skerra.example.") },
        { R"("origin":"site","domain":"www.shop.example","domain_state":"review")", { "address", "domain", "supabase" },
            "" },
        { R"("origin":"site","domain":"www.shop.example","domain_state":"blocked","domain_note":"marque protégée",)"
          R"("abuse_contact":"abuse@skerra.example")",
            { "address", "supabase" }, "" },
    };
    for (const auto &c : cases) {
        skerra->answers[ProjectRoute] = { 200, project(c.members) };
        s.refresh();
        clock.runPending();
        EXPECT_EQ(card->actions(), c.actions) << c.members.toStdString();
        EXPECT_EQ(card->cnameLine(), c.cname) << c.members.toStdString();
    }
    EXPECT_EQ(card->domainText(),
        QStringLiteral("Ce domaine n’a pas été activé : marque protégée. Si c’est une erreur, écrivez à "
                       "abuse@skerra.example."));

    // The whole site never shows the edge address, even once proven.
    skerra->answers[ProjectRoute] = { 200,
        project(R"("origin":"site","upstream":"https://x.example","edge_url":"https://e.example","origin_ok":true)") };
    s.refresh();
    clock.runPending();
    EXPECT_EQ(card->edgeUrl(), "");
    EXPECT_EQ(card->verified(), QStringLiteral("Adresse vérifiée : elle est bien à vous."));
}

TEST_F(CloudAppScreenTest, TheOriginCardsDialogsSendTrimmedTextsAndCancelSendsNothing)
{
    CloudAppScreen &s = open();
    OriginCard *card = s.origin();
    const QString setOrigin = QStringLiteral("PUT /api/projects/p0/origin");
    const QString setDomain = QStringLiteral("PUT /api/projects/p0/domain");
    skerra->answers[setOrigin] = { 200, "{}" };
    skerra->answers[setDomain] = { 200, "{}" };

    host.answerText(QStringLiteral("  https://api.shop.example \n"));
    card->run(QStringLiteral("address"));
    clock.runPending();
    ASSERT_EQ(host.textRequests().size(), 1);
    EXPECT_EQ(host.textRequests()[0].title, QStringLiteral("Adresse de votre API"));
    EXPECT_EQ(host.textRequests()[0].initial, "") << "Supabase: nothing to prefill";
    EXPECT_EQ(skerra->lastBody(setOrigin), R"({"upstream":"https://api.shop.example"})");

    // With a domain set, the address asked is the site's direct one, prefilled with the current upstream.
    skerra->answers[ProjectRoute] = { 200,
        project(R"("origin":"site","upstream":"https://old.example","domain":"www.shop.example",)"
                R"("domain_state":"active","site_url":"https://www.shop.example")") };
    s.refresh();
    clock.runPending();
    EXPECT_EQ(card->domainText(), QStringLiteral("Votre site passe par Skerra : https://www.shop.example"));
    host.answerText(std::nullopt);
    card->run(QStringLiteral("address"));
    clock.runPending();
    ASSERT_EQ(host.textRequests().size(), 2);
    EXPECT_EQ(host.textRequests()[1].title, QStringLiteral("Adresse directe de votre site"));
    EXPECT_EQ(host.textRequests()[1].initial, QStringLiteral("https://old.example"));
    EXPECT_EQ(skerra->count(setOrigin), 1) << "a cancelled dialog sends nothing";

    // Only spaces remove the domain; a refusal is said and the card is redrawn from the server.
    skerra->answers[setDomain] = { 422, R"({"error":"Domaine invalide."})" };
    host.answerText(QStringLiteral("   "));
    const int loads = skerra->count(ProjectRoute);
    card->run(QStringLiteral("domain"));
    clock.runPending();
    EXPECT_EQ(host.textRequests()[2].initial, QStringLiteral("www.shop.example"));
    EXPECT_EQ(skerra->lastBody(setDomain), R"({"domain":""})");
    EXPECT_EQ(host.snacks(), QStringList { QStringLiteral("Domaine invalide.") });
    EXPECT_EQ(skerra->count(ProjectRoute), loads + 1);

    // A button that is not shown does nothing.
    card->run(QStringLiteral("checkDomain"));
    clock.runPending();
    EXPECT_EQ(skerra->count(QStringLiteral("POST /api/projects/p0/domain/check")), 0);
}

TEST_F(CloudAppScreenTest, TenThousandBrandHitsListThirtyThenThreeHundred)
{
    QByteArray hits = R"({"target":"shop.example","hits":[)";
    for (int i = 0; i < 10000; ++i)
        hits += (i ? "," : "")
            + QStringLiteral(R"({"id":%1,"domain":"sh%1op.example","risk":"%2","state":"new"})")
                  .arg(i)
                  .arg(i % 4 ? QStringLiteral("high") : QStringLiteral("low"))
                  .toUtf8();
    skerra->answers[BrandRoute] = { 200, hits + "]}" };
    CloudAppScreen &s = open();
    BrandSection *brand = s.brand();
    ASSERT_TRUE(brand->hasView());
    ASSERT_EQ(brand->hits().size(), 30);
    EXPECT_EQ(brand->hits().first().toMap().value(QStringLiteral("id")).toLongLong(), 1);
    // 7,500 hits matter; the 30-card cap does not count as hidden.
    EXPECT_EQ(brand->toggleText(), QStringLiteral("Voir tout (2500 de plus)"));
    brand->toggleShowAll();
    EXPECT_EQ(brand->hits().size(), 300);
    EXPECT_EQ(brand->toggleText(), QStringLiteral("Voir seulement ce qui compte"));
}

TEST_F(CloudAppScreenTest, ADecisionInFlightLeavesTheListedCardsEqualAndOnlyTheDecisionsWait)
{
    skerra->answers[BrandRoute] = { 200,
        R"({"target":"shop.example","hits":[{"id":1,"domain":"shop-login.example","risk":"high","state":"new"},)"
        R"({"id":2,"source":"leak","title":"config.js","risk":"medium","state":"watch"}]})" };
    const QString decide = QStringLiteral("PUT /api/projects/p0/brand/1");
    skerra->answers[decide] = { 200, "{}" };
    skerra->held.insert(decide);
    CloudAppScreen &s = open();
    BrandSection *brand = s.brand();
    const QVariantList before = brand->hits();
    ASSERT_EQ(before.size(), 2);
    // The view keeps its cards when the list it is given is equal, so a busy section must not
    // show through in them: each button says whether it waits for the action instead.
    QStringList waiting;
    for (const QVariant &hit : before) {
        for (const QVariant &b : hit.toMap().value(QStringLiteral("buttons")).toList()) {
            const QVariantMap button = b.toMap();
            if (button.value(QStringLiteral("waits")).toBool())
                waiting.append(button.value(QStringLiteral("action")).toString());
        }
    }
    EXPECT_EQ(
        waiting, (QStringList { QStringLiteral("watch"), QStringLiteral("dismissed"), QStringLiteral("dismissed") }))
        << "every decision waits, the takedown and removal requests do not";

    brand->decide(1, QStringLiteral("watch"));
    clock.runPending();
    ASSERT_TRUE(brand->busy());
    EXPECT_EQ(brand->hits(), before);
    skerra->release(decide);
    clock.runPending();
    EXPECT_FALSE(brand->busy());
    EXPECT_EQ(brand->hits(), before);
}

TEST_F(CloudAppScreenTest, FiveThousandCiFindingsShowTheServersLimitOfFiveHundred)
{
    QByteArray findings;
    for (int i = 0; i < 5000; ++i)
        findings += (i ? "," : "")
            + QStringLiteral(R"({"severity":"moyen","title":"F%1","file":"src/f%1.ts","line":%1})").arg(i).toUtf8();
    skerra->answers[CiRoute] = { 200,
        R"({"key":{"hint":"a91f","created":1773306000},"latest":{"id":3,"verdict":"À CORRIGER",)"
        R"("counts":{"medium":5000},"findings":[)"
            + findings + R"(]},"reports":[{"id":3}]})" };
    CloudAppScreen &s = open();
    CodeSection *code = s.code();
    ASSERT_TRUE(code->hasView());
    const QVariantMap report = code->report();
    const QVariantList shown = report.value(QStringLiteral("findings")).toList();
    ASSERT_EQ(shown.size(), 500);
    EXPECT_EQ(shown.last().toMap().value(QStringLiteral("location")).toString(), QStringLiteral("src/f499.ts:499"));
    EXPECT_EQ(report.value(QStringLiteral("counts")).toString(), QStringLiteral("5000 moyen"));
    EXPECT_TRUE(code->earlier().isEmpty()) << "one report: no earlier-reports list";
}

TEST_F(CloudAppScreenTest, TheKeyDialogNamesTheCiAddressWheneverTheViewGivesOne)
{
    const struct
    {
        QString cloudUrl;
        bool told;
    } cases[] = {
        // An account on its own address still needs it in the CI, which knows no address of its own.
        { AccountUrl, true },
        { AccountUrl + QStringLiteral("/"), true },
        { QString(), false },
        { QStringLiteral("https://eu.skerra.example"), true },
    };
    CloudAppScreen &s = open();
    const QString newKey = QStringLiteral("POST /api/projects/p0/ci/key");
    skerra->answers[newKey] = { 200, R"({"key":"qm_ci_123"})" };
    for (const auto &c : cases) {
        skerra->answers[CiRoute] = { 200, QStringLiteral(R"({"cloud_url":"%1"})").arg(c.cloudUrl).toUtf8() };
        s.code()->newKey();
        clock.runPending();
        ASSERT_FALSE(host.infos().isEmpty());
        QStringList texts;
        for (const InfoBlock &b : host.infos().last().blocks)
            texts.append(b.text);
        EXPECT_EQ(texts.value(1), QStringLiteral("qm_ci_123"));
        const bool told = std::any_of(
            texts.begin(), texts.end(), [](const QString &t) { return t.contains(u"QUELLMARCH_CLOUD_URL"); });
        EXPECT_EQ(told, c.told) << c.cloudUrl.toStdString();
        if (c.told) {
            const QString line = QStringLiteral("Ajoutez aussi la variable QUELLMARCH_CLOUD_URL=") + c.cloudUrl + u'.';
            EXPECT_TRUE(texts.contains(line)) << texts.join(QLatin1Char('\n')).toStdString();
        }
    }
}

TEST_F(CloudAppScreenTest, InEnglishTheSectionsTellAgesInEnglishAndThePageStaysFrench)
{
    AppLang::instance().setValue(QStringLiteral("en"));
    skerra->answers[CiRoute] = { 200, R"({"key":{"hint":"a91f","created":1773306000,"last_used":1773475200}})" };
    CloudAppScreen &s = open();
    // Created two days and last used an hour before the clock's 9:00 UTC.
    EXPECT_EQ(s.code()->keyLine(), QStringLiteral("CI key on (…a91f), created 2 d ago. Last report received 1 h ago."));
    ASSERT_EQ(s.attackers().size(), 1);
    EXPECT_EQ(s.attackers()[0].toMap().value(QStringLiteral("subtitle")).toString(),
        QStringLiteral("3 essais · vu il y a 5 min"));
}

} // namespace
