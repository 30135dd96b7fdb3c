// The register's screens on virtual time with a scripted user: the list with its filters and its
// CSV export, the editor with every flow, and the notice drafts; also bad input that must neither
// crash nor freeze.
#include "ui/incidents/incidents_screen.h"

#include "../shield_features/route_shield.h"
#include "common/lang.h"
#include "coro_helpers.h"
#include "platform/clipboard.h"
#include "platform/share.h"
#include "scripted_ui_host.h"
#include "ui/common/time_texts.h"
#include "ui/incidents/draft_screen.h"
#include "ui/incidents/incident_screen.h"
#include "ui/incidents/incident_texts.h"
#include "ui/qml_harness.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <QColor>
#include <QQuickItem>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

class MemoryClipboard final : public Clipboard
{
public:
    QString held;
    [[nodiscard]] QString text() const override { return held; }
    void setText(const QString &text) override { held = text; }
    [[nodiscard]] QImage image() const override { return {}; }
};

struct Shared
{
    QString name;
    QString mime;
    QByteArray bytes;
};

const QByteArray Register = R"({"enabled":true,"auto":true,"open":2,"late":1,"integrity":{"ok":true,"entries":1234},
 "incidents":[
  {"id":"INC-1","title":"Fraude Wave","severity":"major","status":"open","engagement":"","off_perimeter":true,
   "detected_at":"2026-03-10T08:00:00Z",
   "notices":[{"stage":"notice","sent_at":"2026-03-10T12:00:00Z"},{"stage":"declaration","late":true,"due":"2026-03-11T20:00:00Z"}]},
  {"id":"INC-2","title":"Test red team","severity":"critical","status":"open","engagement":"RT-9"},
  {"id":"INC-3","title":"Ancien","status":"closed"}
 ]})";

class IncidentScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.setNow(QDateTime(QDate(2026, 3, 14), QTime(9, 5), Qt::LocalTime).toUTC());
        clock.install();
        Clipboard::setInstance(&clipboard);
        share::setShareFile([this](UiHost &, QString name, QString mime, QByteArray bytes) -> QCoro::Task<bool> {
            shared.append({ name, mime, bytes });
            if (shareFails)
                throw Error(QStringLiteral("disk full"));
            if (diskFull)
                throw share::SaveError(QStringLiteral("cannot write"), share::writeFailureReason(ENOSPC));
            co_return true;
        });
        shield->set("GET /api/incidents", 200, Register);
    }
    void TearDown() override
    {
        share::setShareFile({});
        Clipboard::setInstance(nullptr);
    }
    void settle() { clock.runPending(); }
    IncidentBinding binding() const { return IncidentBinding::forShield(api); }
    /// Answers the held request at `index` (in the order they were sent).
    void answerHeld(std::size_t index, int status, const QByteArray &body)
    {
        const auto &feed = shield->waiting.at(index).first;
        feed->head(status, { { "Content-Type", "application/json" } });
        feed->data(body);
        feed->end();
    }
    QStringList visibleIds(IncidentsScreen &s) const
    {
        QStringList ids;
        for (const QVariantMap &row : s.incidents()->rows())
            ids.append(row["id"].toString());
        return ids;
    }

    VirtualScheduler clock;
    MemoryClipboard clipboard;
    ScriptedUiHost host;
    QList<Shared> shared;
    bool shareFails = false;
    bool diskFull = false;
    std::shared_ptr<RouteShield> shield = std::make_shared<RouteShield>();
    std::shared_ptr<ShieldApi> api = routeApi(shield);
};

TEST_F(IncidentScreensTest, TheListFiltersByStatusAndKind)
{
    shield->held = { "GET /api/incidents" };
    IncidentsScreen s(binding(), host);
    settle();
    EXPECT_TRUE(s.loading());
    shield->release("GET /api/incidents");
    shield->held.clear();
    settle();
    EXPECT_FALSE(s.loading());
    ASSERT_TRUE(s.registerShown());
    EXPECT_EQ(s.integrityText(), QString::fromUtf8("Registre intact · 1\u202F234 entrées"));
    EXPECT_EQ(s.autoText(), "Une attaque critique ouvre un incident automatiquement.");
    EXPECT_EQ(visibleIds(s), QStringList({ "INC-1", "INC-2", "INC-3" }));

    s.setStatusIndex(1);
    s.toggleKind(QStringLiteral("real"));
    EXPECT_EQ(visibleIds(s), QStringList({ "INC-1" }));
    s.toggleKind(QStringLiteral("mission"));
    EXPECT_EQ(visibleIds(s), QStringList({ "INC-2" }));
    s.setStatusIndex(2);
    EXPECT_TRUE(visibleIds(s).isEmpty());
    EXPECT_EQ(s.emptyText(), "Aucun incident ne correspond à ce filtre.");
    s.setStatusIndex(0);
    s.toggleKind(QStringLiteral("offp"));
    EXPECT_EQ(visibleIds(s), QStringList({ "INC-1" }));
    // The selected chip again clears the filter.
    s.toggleKind(QStringLiteral("offp"));
    EXPECT_EQ(s.kindFilter(), "");
    EXPECT_EQ(visibleIds(s).size(), 3);
}

TEST_F(IncidentScreensTest, TilesSayWhatIsNextAndHowSevere)
{
    IncidentsScreen s(binding(), host);
    settle();
    const auto &rows = s.incidents()->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]["severity"].toString(), "MAJEUR");
    EXPECT_EQ(rows[0]["severityColor"].value<QColor>().rgba(), Qel::Red);
    EXPECT_TRUE(rows[0]["meta"].toString().endsWith(" · ouvert · hors périmètre"));
    EXPECT_EQ(rows[0]["next"].toString(),
        "EN RETARD · Déclaration 36 h avant " + dayHm(QDateTime(QDate(2026, 3, 11), QTime(20, 0), Qt::UTC)));
    EXPECT_TRUE(rows[0]["nextLate"].toBool());
    // An unknown severity is "to qualify", in violet.
    EXPECT_EQ(rows[1]["severity"].toString(), "À QUALIFIER");
    EXPECT_EQ(rows[1]["severityColor"].value<QColor>().rgba(), Qel::Violet);
    EXPECT_EQ(rows[1]["meta"].toString(), "INC-2 ·  · ouvert · mission RT-9");
    EXPECT_EQ(rows[2]["next"].toString(), "");
}

TEST_F(IncidentScreensTest, AnAbsentOrSwitchedOffRegisterAndLoadFailures)
{
    shield->set("GET /api/incidents", 405, "{}");
    IncidentsScreen off(binding(), host);
    settle();
    EXPECT_EQ(off.message(), "Le registre est désactivé sur ce bouclier.");
    EXPECT_FALSE(off.registerShown());
    EXPECT_FALSE(off.exportEnabled());

    shield->set("GET /api/incidents", 200, R"({"enabled":false})");
    IncidentsScreen disabled(binding(), host);
    settle();
    EXPECT_EQ(disabled.message(), "Le registre est désactivé sur ce bouclier.");
    EXPECT_TRUE(disabled.exportEnabled());

    shield->set("GET /api/incidents", 200, R"({"enabled":true})");
    IncidentsScreen empty(binding(), host);
    settle();
    empty.setStatusIndex(1);
    EXPECT_EQ(empty.emptyText(), "Aucun incident.");

    // A failed reload keeps the list under the message.
    shield->set("GET /api/incidents", 200, Register);
    IncidentsScreen s(binding(), host);
    settle();
    shield->set("GET /api/incidents", 503, R"({"error":"En maintenance"})");
    s.load();
    settle();
    EXPECT_EQ(s.message(), "En maintenance");
    EXPECT_EQ(visibleIds(s).size(), 3);
    shield->broken = { "GET /api/incidents" };
    s.load();
    settle();
    EXPECT_EQ(s.message(), "Le serveur ne répond pas.");
}

TEST_F(IncidentScreensTest, TheSharedExportStartsWithOneByteOrderMarkTheCopiedWithNone)
{
    const QByteArray mark = "\xEF\xBB\xBF";
    const QByteArray csv = "id;titre\r\nINC-1;\"Fraude \xC3\xA0 la caisse; 2\"\n";
    for (const QByteArray &sent : { csv, mark + csv }) {
        SCOPED_TRACE(sent.startsWith(mark) ? "the server's export has a mark" : "the server's export has none");
        shared.clear();
        shield->set("GET /api/incidents/export", 200, sent);
        IncidentsScreen s(binding(), host);
        settle();

        auto copy = watch(s.exportTask(false));
        settle();
        EXPECT_EQ(clipboard.held.toUtf8(), csv);
        EXPECT_EQ(host.snacks().last(), "Export CSV copié dans le presse-papiers.");
        EXPECT_EQ(shield->sent.last().query, "format=csv&lang=fr");

        auto share = watch(s.exportTask(true));
        settle();
        ASSERT_EQ(shared.size(), 1);
        EXPECT_EQ(shared[0].name, "quellmarch-incidents-20260314-0905.csv");
        EXPECT_EQ(shared[0].mime, "text/csv");
        EXPECT_EQ(shared[0].bytes, mark + csv);
    }
}

TEST_F(IncidentScreensTest, AnExportThatFailsIsSaidAndNothingIsCopied)
{
    shield->set("GET /api/incidents/export", 200, "id;titre\n");
    IncidentsScreen s(binding(), host);
    settle();
    shareFails = true;
    auto failing = watch(s.exportTask(true));
    settle();
    EXPECT_EQ(host.snacks().last(), "Partage impossible.");

    shield->set("GET /api/incidents/export", 500, "oops");
    auto refused = watch(s.exportTask(false));
    settle();
    EXPECT_EQ(host.snacks().last(), "Export impossible (500)");
    EXPECT_TRUE(clipboard.held.isEmpty());
}

TEST_F(IncidentScreensTest, ATenMegabyteExportIsHandedOnWhole)
{
    QByteArray csv = "id;titre\n";
    while (csv.size() < 10 * 1024 * 1024)
        csv += "INC-000123;Tentative d\xE2\x80\x99injection \xC3\xA9tendue sur /api/paiements\n";
    shield->set("GET /api/incidents/export", 200, csv);
    IncidentsScreen s(binding(), host);
    settle();
    auto share = watch(s.exportTask(true));
    settle();
    ASSERT_EQ(shared.size(), 1);
    EXPECT_EQ(shared[0].bytes, "\xEF\xBB\xBF" + csv);
}

TEST_F(IncidentScreensTest, OverlappingLoadsShowTheNewestAnswer)
{
    QByteArray closed = Register;
    closed.replace(R"("status":"open","engagement":"","off_perimeter":true)",
        R"("status":"closed","engagement":"","off_perimeter":true)");
    struct Older
    {
        const char *what;
        int status;
        QByteArray body;
    };
    for (const Older &older : { Older { "an older register", 200, Register },
             Older { "an older failure", 503, R"({"error":"En maintenance"})" } }) {
        SCOPED_TRACE(older.what);
        shield->held = { "GET /api/incidents" };
        shield->waiting.clear();
        IncidentsScreen s(binding(), host);
        s.load();
        settle();
        ASSERT_EQ(shield->waiting.size(), 2u);
        // The second load is answered first, with INC-1 just closed; the first one's answer comes last.
        answerHeld(1, 200, closed);
        settle();
        answerHeld(0, older.status, older.body);
        settle();
        EXPECT_EQ(s.message(), "");
        s.setStatusIndex(1);
        EXPECT_EQ(visibleIds(s), QStringList({ "INC-2" }));
    }
    shield->waiting.clear();
}

TEST_F(IncidentScreensTest, OpeningAnIncidentPushesTheEditorAndReloadsAfter)
{
    IncidentsScreen s(binding(), host);
    settle();
    s.open(1);
    settle();
    ASSERT_EQ(host.pushedViews(), QStringList { "IncidentScreen" });
    EXPECT_EQ(host.topController<IncidentScreen>()->pageTitle(), "INC-2");
    const int loads = shield->count("GET /api/incidents");
    host.closeTop();
    settle();
    EXPECT_EQ(shield->count("GET /api/incidents"), loads + 1);
}

TEST(IncidentTexts, StampKindAndSeverity)
{
    EXPECT_EQ(stamp(QDateTime(QDate(2027, 1, 1), QTime(9, 5), Qt::LocalTime)), "20270101-0905");
    EXPECT_EQ(stamp(QDateTime(QDate(2026, 3, 5), QTime(14, 7), Qt::LocalTime)), "20260305-1407");
    EXPECT_EQ(severityLabel("significant"), "Significatif");
    EXPECT_EQ(severityColor("minor"), Qel::Grey);
    EXPECT_EQ(severityColor("significant"), Qel::Amber);
}

// --- The editor ---

const QByteArray Incident = R"({"id":"INC/7","title":"Fraude","severity":"significant","status":"open",
 "detected_at":"2026-03-13T22:00:00Z","last_seen":"2026-03-14T07:00:00Z","events":1,"unblocked":0,"opened_by":"quellmarch",
 "origin":["a","b"],"systems":["Boutique"],"measures":[],"engagement":"","off_perimeter":false,
 "rules":{"SQLI":3,"BAN":1},
 "notices":[{"stage":"notice","sent_at":"2026-03-14T01:00:00Z","sent_by":"phone Pixel","late":true},
            {"stage":"declaration","due":"2026-03-15T10:00:00Z","late":true}],
 "notes":[{"time":"2026-03-14T06:00:00Z","by":"dashboard","text":"Appel <b>banque</b>"}]})";

class EditorTest : public IncidentScreensTest
{
protected:
    void SetUp() override
    {
        IncidentScreensTest::SetUp();
        shield->set("GET /api/incidents/INC%2F7", 200, Incident);
        for (const char *route : { "PATCH /api/incidents/INC%2F7", "POST /api/incidents/INC%2F7/notes",
                 "POST /api/incidents/INC%2F7/notices", "POST /api/incidents/INC%2F7/close",
                 "POST /api/incidents/INC%2F7/reopen", "POST /api/incidents" })
            shield->set(QString::fromLatin1(route), 200, Incident);
    }
    std::unique_ptr<IncidentScreen> open(std::optional<QString> id = QStringLiteral("INC/7"))
    {
        auto s = std::make_unique<IncidentScreen>(binding(), host, id);
        settle();
        return s;
    }
};

TEST_F(EditorTest, LoadingFillsTheFormAndTheLines)
{
    auto s = open();
    ASSERT_TRUE(s->hasIncident());
    EXPECT_EQ(s->pageTitle(), "INC/7");
    EXPECT_EQ(s->toggleText(), "Clore");
    EXPECT_EQ(s->saveText(), "Enregistrer");
    EXPECT_EQ(s->severityIndex(), 2);
    EXPECT_EQ(s->origin(), "a\nb");
    EXPECT_EQ(s->statusLine(), "Ouvert");
    EXPECT_EQ(s->summaryLine(),
        "Détecté le " + dayHm(QDateTime(QDate(2026, 3, 13), QTime(22, 0), Qt::UTC)) + " · dernière activité "
            + dayHm(QDateTime(QDate(2026, 3, 14), QTime(7, 0), Qt::UTC)) + " · 1 événement · ouvert par Quellmarch");
    EXPECT_EQ(s->rulesLine(), "SQLI ×3, BAN ×1");
    const auto &rows = s->rows()->rows();
    QStringList kinds;
    for (const QVariantMap &r : rows)
        kinds.append(r["kind"].toString());
    EXPECT_EQ(kinds, QStringList({ "noticesTitle", "notice", "notice", "drafts", "notesTitle", "note" }));
    EXPECT_EQ(rows[1]["subtitle"].toString(),
        "Envoyée le " + dayHm(QDateTime(QDate(2026, 3, 14), QTime(1, 0), Qt::UTC))
            + " par le téléphone Pixel (en retard)");
    EXPECT_TRUE(rows[1]["late"].toBool());
    EXPECT_FALSE(rows[1]["strong"].toBool());
    EXPECT_EQ(rows[2]["subtitle"].toString(),
        "EN RETARD · À envoyer avant le " + dayHm(QDateTime(QDate(2026, 3, 15), QTime(10, 0), Qt::UTC)));
    EXPECT_TRUE(rows[2]["strong"].toBool());
    EXPECT_EQ(rows[3]["stages"].toStringList(), QStringList({ "Notification 10 h", "Déclaration 36 h" }));
    EXPECT_TRUE(rows[5]["title"].toString().endsWith(" · le tableau de bord : Appel <b>banque</b>"));
}

TEST_F(EditorTest, SavingSendsEveryFieldInItsOrder)
{
    auto s = open();
    s->setTitle(QStringLiteral("  Fraude Wave "));
    s->setOrigin(QStringLiteral("a\n\n b \n"));
    s->setMeasures(QStringLiteral("Bannir\n"));
    s->setSeverityIndex(3);
    s->setOffPerimeter(true);
    auto save = watch(s->saveTask());
    settle();
    ASSERT_EQ(shield->routes().last(), "PATCH /api/incidents/INC%2F7");
    EXPECT_EQ(shield->sent.last().body,
        R"({"title":"Fraude Wave","nature":"","severity":"major","origin":["a","b"],"systems":["Boutique"],)"
        R"("measures":["Bannir"],"engagement":"","off_perimeter":true})");
    EXPECT_EQ(host.snacks().last(), "Incident enregistré.");
}

TEST_F(EditorTest, ANewIncidentIsCreatedOnceItHasATitle)
{
    auto s = open(std::nullopt);
    EXPECT_TRUE(s->isNew());
    EXPECT_FALSE(s->loading());
    EXPECT_EQ(s->pageTitle(), "Nouvel incident");
    EXPECT_EQ(s->saveText(), "Ouvrir l’incident");
    EXPECT_TRUE(shield->sent.isEmpty());

    s->setTitle(QStringLiteral("   "));
    auto blocked = watch(s->saveTask());
    settle();
    EXPECT_EQ(host.snacks().last(), "Donnez un titre à l’incident.");
    EXPECT_TRUE(shield->sent.isEmpty());

    s->setTitle(QStringLiteral(" Fraude "));
    auto created = watch(s->saveTask());
    settle();
    EXPECT_EQ(shield->routes().last(), "POST /api/incidents");
    EXPECT_TRUE(shield->sent.last().body.startsWith(R"({"title":"Fraude","nature":"","severity":"to_qualify")"));
    EXPECT_EQ(host.snacks().last(), "Incident ouvert.");
    EXPECT_FALSE(s->isNew());
    EXPECT_EQ(s->pageTitle(), "INC/7");
    EXPECT_EQ(s->toggleText(), "Clore");
}

TEST_F(EditorTest, ASeverityTheProgramDoesNotKnowIsSavedAsItCame)
{
    QByteArray critical = Incident;
    critical.replace(R"("severity":"significant")", R"("severity":"critical")");
    shield->set("GET /api/incidents/INC%2F7", 200, critical);
    shield->set("PATCH /api/incidents/INC%2F7", 200, critical);
    auto s = open();
    // Shown as the first entry, as the chips show it, but not rewritten.
    EXPECT_EQ(s->severityIndex(), 0);
    s->setTitle(QStringLiteral("Fraude à la caisse"));
    auto save = watch(s->saveTask());
    settle();
    ASSERT_EQ(shield->routes().last(), "PATCH /api/incidents/INC%2F7");
    EXPECT_TRUE(shield->sent.last().body.contains(R"("severity":"critical")")) << shield->sent.last().body.data();

    // Choosing an entry of the drop-down replaces it.
    s->setSeverityIndex(0);
    auto chosen = watch(s->saveTask());
    settle();
    EXPECT_TRUE(shield->sent.last().body.contains(R"("severity":"to_qualify")")) << shield->sent.last().body.data();
}

TEST_F(EditorTest, WhatIsTypedOutlivesTheActionsThatDoNotSaveIt)
{
    QByteArray closed = Incident;
    closed.replace(R"("status":"open")", R"("status":"closed","closed_at":"2026-03-14T09:00:00Z")");
    // Every answer also changes a field that nobody edited: that one shows the server's value.
    const auto answer = [](QByteArray incident) {
        return incident.replace(R"("systems":["Boutique"])", R"("systems":["Boutique","Caisse"])");
    };
    struct Row
    {
        const char *action;
        QByteArray loaded;
        QString route;
        QByteArray reply;
        std::function<Watched<void>(IncidentScreen &)> run;
        std::function<void(IncidentScreen &)> shown;
    };
    const QList<Row> rows {
        { "a notice recorded as sent", Incident, "POST /api/incidents/INC%2F7/notices",
            answer(Incident).replace(R"("due":"2026-03-15T10:00:00Z","late":true})",
                R"("due":"2026-03-15T10:00:00Z","late":true,"sent_at":"2026-03-14T08:00:00Z","sent_by":"dashboard"})"),
            [this](IncidentScreen &s) {
                host.answerDate(clock.now().toLocalTime().date());
                host.answerTime(QTime(8, 0));
                return watch(s.markSentTask(1));
            },
            [this](IncidentScreen &s) {
                EXPECT_TRUE(s.rows()->rows()[2]["sent"].toBool());
                EXPECT_EQ(host.snacks().last(), "Déclaration 36 h enregistrée.");
            } },
        { "a note added", Incident, "POST /api/incidents/INC%2F7/notes",
            answer(Incident).replace(R"("text":"Appel <b>banque</b>"})",
                R"("text":"Appel <b>banque</b>"},{"time":"2026-03-14T09:00:00Z","by":"dashboard","text":"Rappel"})"),
            [](IncidentScreen &s) {
                s.setNote(QStringLiteral("Rappel"));
                return watch(s.addNoteTask());
            },
            [this](IncidentScreen &s) {
                EXPECT_TRUE(s.rows()->rows().last()["title"].toString().endsWith(" : Rappel"));
                EXPECT_EQ(s.note(), "");
                EXPECT_EQ(host.snacks().last(), "Note ajoutée.");
            } },
        { "closing", Incident, "POST /api/incidents/INC%2F7/close", answer(closed),
            [this](IncidentScreen &s) {
                host.answerConfirm(true);
                return watch(s.toggleTask());
            },
            [this](IncidentScreen &s) {
                EXPECT_EQ(s.toggleText(), "Rouvrir");
                EXPECT_TRUE(s.statusLine().startsWith("Clos · "));
                EXPECT_EQ(host.snacks().last(), "Incident clos.");
            } },
        { "reopening", closed, "POST /api/incidents/INC%2F7/reopen", answer(Incident),
            [](IncidentScreen &s) { return watch(s.toggleTask()); },
            [this](IncidentScreen &s) {
                EXPECT_EQ(s.toggleText(), "Clore");
                EXPECT_EQ(s.statusLine(), "Ouvert");
                EXPECT_EQ(host.snacks().last(), "Incident rouvert.");
            } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.action);
        shield->set("GET /api/incidents/INC%2F7", 200, row.loaded);
        shield->set(row.route, 200, row.reply);
        auto s = open();
        s->setTitle(QStringLiteral("Fraude à la caisse"));
        s->setSeverityIndex(3);
        shield->held = { row.route };
        auto action = row.run(*s);
        settle();
        // Typed while the server has not answered yet.
        s->setNature(QStringLiteral("Virements vers des comptes mules"));
        shield->release(row.route);
        shield->held.clear();
        settle();
        ASSERT_TRUE(action.done());
        EXPECT_EQ(s->title(), "Fraude à la caisse");
        EXPECT_EQ(s->nature(), "Virements vers des comptes mules");
        EXPECT_EQ(s->severity(), "major");
        EXPECT_EQ(s->systems(), "Boutique\nCaisse");
        row.shown(*s);
    }
}

TEST_F(EditorTest, ClosingAsksFirstReopeningDoesNot)
{
    auto s = open();
    host.answerConfirm(false);
    auto no = watch(s->toggleTask());
    settle();
    EXPECT_EQ(host.confirms().last().title, "Clore INC/7 ?");
    EXPECT_EQ(shield->count("POST /api/incidents/INC%2F7/close"), 0);
    host.answerConfirm(true);
    auto yes = watch(s->toggleTask());
    settle();
    EXPECT_EQ(shield->count("POST /api/incidents/INC%2F7/close"), 1);
    EXPECT_EQ(host.snacks().last(), "Incident clos.");

    QByteArray closed = Incident;
    closed.replace(R"("status":"open")", R"("status":"closed")");
    shield->set("GET /api/incidents/INC%2F7", 200, closed);
    auto c = open();
    EXPECT_EQ(c->toggleText(), "Rouvrir");
    auto reopen = watch(c->toggleTask());
    settle();
    EXPECT_EQ(host.confirms().size(), 2);
    EXPECT_EQ(shield->count("POST /api/incidents/INC%2F7/reopen"), 1);
    EXPECT_EQ(host.snacks().last(), "Incident rouvert.");
}

TEST_F(EditorTest, ANoticeIsNeverRecordedAsSentInTheFuture)
{
    auto s = open();
    const QDateTime now = clock.now().toLocalTime();
    host.answerDate(now.date());
    host.answerTime(now.time().addSecs(3600));
    auto mark = watch(s->markSentTask(1));
    settle();
    ASSERT_EQ(host.dateRequests().size(), 1);
    EXPECT_EQ(host.dateRequests()[0].title, "Date d’envoi");
    EXPECT_EQ(host.dateRequests()[0].last, now.date());
    EXPECT_EQ(host.dateRequests()[0].first, QDateTime(QDate(2026, 3, 13), QTime(22, 0), Qt::UTC).toLocalTime().date());
    EXPECT_EQ(host.timeRequests()[0].title, "Heure d’envoi");
    EXPECT_EQ(host.timeRequests()[0].initial, QTime(now.time().hour(), now.time().minute()));
    ASSERT_EQ(shield->routes().last(), "POST /api/incidents/INC%2F7/notices");
    EXPECT_EQ(shield->sent.last().body,
        R"({"stage":"declaration","at":")" + now.toUTC().toString(Qt::ISODateWithMs).toUtf8() + R"("})");
    EXPECT_EQ(host.snacks().last(), "Déclaration 36 h enregistrée.");

    // A past time is sent as picked, to the minute.
    host.answerDate(now.date().addDays(-1));
    host.answerTime(QTime(8, 30));
    auto past = watch(s->markSentTask(1));
    settle();
    EXPECT_TRUE(shield->sent.last().body.contains(
        QDateTime(now.date().addDays(-1), QTime(8, 30), Qt::LocalTime).toUTC().toString(Qt::ISODateWithMs).toUtf8()));

    // Cancelling either picker sends nothing.
    const auto before = shield->sent.size();
    host.answerDate(std::nullopt);
    auto cancelled = watch(s->markSentTask(1));
    host.answerDate(now.date());
    host.answerTime(std::nullopt);
    auto cancelledTime = watch(s->markSentTask(1));
    settle();
    EXPECT_EQ(shield->sent.size(), before);
}

TEST_F(EditorTest, WithoutADetectionTimeThePickerGoesBackSixtyDays)
{
    QByteArray undated = Incident;
    undated.replace(R"("detected_at":"2026-03-13T22:00:00Z")", R"("detected_at":"0001-01-01T00:00:00Z")");
    shield->set("GET /api/incidents/INC%2F7", 200, undated);
    auto s = open();
    EXPECT_TRUE(s->summaryLine().startsWith("Détecté le  · "));
    host.answerDate(std::nullopt);
    auto mark = watch(s->markSentTask(1));
    settle();
    EXPECT_EQ(host.dateRequests()[0].first, clock.now().toLocalTime().date().addDays(-60));

    // A detection time far in the future does not put the first day after the last.
    undated.replace(R"("detected_at":"0001-01-01T00:00:00Z")", R"("detected_at":"9999-12-31T23:00:00Z")");
    shield->set("GET /api/incidents/INC%2F7", 200, undated);
    auto future = open();
    host.answerDate(std::nullopt);
    auto mark2 = watch(future->markSentTask(1));
    settle();
    EXPECT_LE(host.dateRequests()[1].first, host.dateRequests()[1].last);
}

TEST_F(EditorTest, ANoteIsClearedOnlyOnceItIsStored)
{
    auto s = open();
    s->setNote(QStringLiteral("   "));
    auto blank = watch(s->addNoteTask());
    settle();
    EXPECT_EQ(shield->count("POST /api/incidents/INC%2F7/notes"), 0);
    EXPECT_EQ(s->note(), "   ");

    shield->set("POST /api/incidents/INC%2F7/notes", 500, R"({"error":"Registre verrouillé"})");
    s->setNote(QStringLiteral(" Appel de la banque à 10 h "));
    auto failed = watch(s->addNoteTask());
    settle();
    EXPECT_EQ(host.snacks().last(), "Registre verrouillé");
    EXPECT_EQ(s->note(), " Appel de la banque à 10 h ");
    EXPECT_FALSE(s->busy());

    shield->set("POST /api/incidents/INC%2F7/notes", 200, Incident);
    auto sent = watch(s->addNoteTask());
    settle();
    EXPECT_EQ(shield->sent.last().body, R"({"text":"Appel de la banque à 10 h"})");
    EXPECT_EQ(host.snacks().last(), "Note ajoutée.");
    EXPECT_EQ(s->note(), "");
}

TEST_F(EditorTest, WhileBusyASecondActionIsIgnored)
{
    auto s = open();
    shield->held = { "PATCH /api/incidents/INC%2F7" };
    auto first = watch(s->saveTask());
    settle();
    EXPECT_TRUE(s->busy());
    s->setNote(QStringLiteral("x"));
    auto second = watch(s->addNoteTask());
    settle();
    EXPECT_EQ(shield->count("POST /api/incidents/INC%2F7/notes"), 0);
    shield->release("PATCH /api/incidents/INC%2F7");
    settle();
    EXPECT_FALSE(s->busy());
}

TEST_F(EditorTest, RepliesOfTheWrongShapeAndFailedLoads)
{
    shield->set("GET /api/incidents/INC%2F7", 200, "[]");
    auto s = open();
    EXPECT_FALSE(s->formShown());
    EXPECT_EQ(s->message(), "Le serveur ne répond pas.");
    shield->set("GET /api/incidents/INC%2F7", 404, R"({"error":"incident inconnu"})");
    auto missing = open();
    EXPECT_EQ(missing->message(), "incident inconnu");
    EXPECT_FALSE(missing->loading());

    // Notices without stages, notes without anything, ids missing: shown, not fatal.
    shield->set("GET /api/incidents/INC%2F7", 200, R"({"notices":[{},5,{"stage":null}],"notes":[{},{"text":7}]})");
    auto odd = open();
    ASSERT_TRUE(odd->hasIncident());
    EXPECT_EQ(odd->pageTitle(), "");
    EXPECT_EQ(odd->rows()->count(), 1 + 2 + 1 + 1 + 2);
}

TEST_F(EditorTest, TenThousandNotesAreRowsOfAModel)
{
    QByteArray notes;
    for (int i = 0; i < 10000; ++i)
        notes += (i ? "," : "") + QByteArray(R"({"time":"2026-03-14T06:00:00Z","by":"dashboard","text":"note )")
            + QByteArray::number(i) + "\"}";
    shield->set("GET /api/incidents/INC%2F7", 200, R"({"id":"INC/7","status":"open","notes":[)" + notes + "]}");
    auto s = std::make_unique<IncidentScreen>(binding(), host, QStringLiteral("INC/7"));
    // The screen opens with its first notes; the others follow a few hundred at a time, each on a
    // turn of its own, so that opening it never waits for all of them.
    settle();
    ASSERT_TRUE(s->hasIncident());
    std::vector<int> counts { s->rows()->count() };
    QObject::connect(s->rows(), &RowsModel::countChanged, [&] { counts.push_back(s->rows()->count()); });
    clock.advance(Duration::zero());
    EXPECT_EQ(counts.front(), 1 + IncidentScreen::NotesAtOnce);
    EXPECT_EQ(counts.size(), std::size_t(10000 / IncidentScreen::NotesAtOnce));
    EXPECT_EQ(s->rows()->rowCount(), 10001);
    for (int i = 1; i < s->rows()->rowCount(); ++i)
        ASSERT_EQ(s->rows()->rows().at(i)["index"].toInt(), i - 1);
    EXPECT_EQ(s->rows()->rows().last()["title"].toString(),
        dayHm(QDateTime(QDate(2026, 3, 14), QTime(6, 0), Qt::UTC)) + " · le tableau de bord : note 9999");
}

TEST_F(EditorTest, DraftsOpenFromTheNoticeButtons)
{
    shield->set("GET /api/incidents/INC%2F7/draft", 200, "draft");
    auto s = open();
    s->openDraft(1);
    settle();
    ASSERT_EQ(host.pushedViews(), QStringList { "DraftScreen" });
    auto *draft = host.topController<DraftScreen>();
    EXPECT_EQ(draft->pageTitle(), "Déclaration 36 h");
    EXPECT_EQ(shield->sent.last().path, "/api/incidents/INC%2F7/draft");
    EXPECT_EQ(shield->sent.last().query, "stage=declaration&lang=bi");
    host.closeTop();
    settle();
}

// --- The drafts ---

TEST_F(IncidentScreensTest, ADraftShowsOnlyTheLanguageLastChosen)
{
    shield->held = { "GET /api/incidents/INC-7/draft" };
    DraftScreen d(binding(), host, QStringLiteral("INC-7"), QStringLiteral("notice"));
    EXPECT_TRUE(d.loading());
    EXPECT_EQ(d.language(), "bi");
    d.setLanguageIndex(2);
    settle();
    ASSERT_EQ(shield->waiting.size(), 2u);
    // The English answer first, then the bilingual one: only the English draft stays.
    auto english = std::move(shield->waiting[1]);
    auto both = std::move(shield->waiting[0]);
    shield->waiting.clear();
    for (auto *w : { &english, &both }) {
        w->first->head(200, { { "Content-Type", "text/plain" } });
        w->first->data(w == &english ? "Notice to the banking supervisor" : "FR + EN");
        w->first->end();
    }
    settle();
    EXPECT_EQ(d.text(), "Notice to the banking supervisor");
    EXPECT_EQ(d.fileName(), "INC-7-notice-en.txt");
    d.setLanguageIndex(0);
    EXPECT_EQ(d.fileName(), "INC-7-notice.txt");
    d.setLanguageIndex(1);
    EXPECT_EQ(d.fileName(), "INC-7-notice-fr.txt");
}

TEST_F(IncidentScreensTest, ADraftIsCopiedAndSavedAsTheServerWroteIt)
{
    const QByteArray text = "Objet : Notification \xE2\x80\x94 [\xC3\xA0 compl\xC3\xA9ter]\r\n\tLigne 2\n";
    shield->set("GET /api/incidents/..%2FINC/draft", 200, text);
    DraftScreen d(binding(), host, QStringLiteral("../INC"), QStringLiteral("notice"));
    settle();
    ASSERT_TRUE(d.hasText());
    d.copy();
    EXPECT_EQ(clipboard.held.toUtf8(), text);
    EXPECT_EQ(host.snacks().last(), "Brouillon copié.");
    auto share = watch(d.shareTask());
    settle();
    ASSERT_EQ(shared.size(), 1);
    EXPECT_EQ(shared[0].name, "../INC-notice.txt");
    EXPECT_EQ(shared[0].mime, "text/plain");
    EXPECT_EQ(shared[0].bytes, text);
    shareFails = true;
    auto failing = watch(d.shareTask());
    settle();
    EXPECT_EQ(host.snacks().last(), "Partage impossible.");
    // A write that failed says why after it.
    shareFails = false;
    diskFull = true;
    auto full = watch(d.shareTask());
    settle();
    EXPECT_EQ(host.snacks().last(), "Partage impossible. Le disque est plein.");
    diskFull = false;

    shield->set("GET /api/incidents/..%2FINC/draft", 404, "");
    d.setLanguageIndex(1);
    settle();
    EXPECT_FALSE(d.hasText());
    EXPECT_EQ(d.message(), "Export impossible (404)");
}

// "Partager" and "Copier" look, hover and act as enabled only while a draft is shown: not while it
// loads, nor after the server refused it.
TEST_F(IncidentScreensTest, TheDraftButtonsLookEnabledOnlyWithADraft)
{
    struct Row
    {
        const char *name;
        int status;
        bool held;
        bool enabled;
    };
    for (const Row &row : { Row { "loading", 200, true, false }, Row { "refused", 404, false, false },
             Row { "shown", 200, false, true } }) {
        SCOPED_TRACE(row.name);
        shield->held = row.held ? QStringList { "GET /api/incidents/INC-7/draft" } : QStringList();
        shield->set("GET /api/incidents/INC-7/draft", row.status, row.status == 200 ? "Objet : notification" : "");
        DraftScreen d(binding(), host, QStringLiteral("INC-7"), QStringLiteral("notice"));
        settle();
        WarningRecorder warnings;
        QmlHarness harness(QSize(700, 500));
        QString error;
        QObject *view = harness.show(viewUrl(QStringLiteral("DraftScreen.qml")), {}, &error, &d);
        ASSERT_NE(view, nullptr) << error.toStdString();
        for (const char *name : { "shareButton", "copyButton" }) {
            auto *button = view->findChild<QQuickItem *>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->isEnabled(), row.enabled) << name;
            QTest::mouseMove(&harness.window(), button->mapToScene(QPointF(button->width() / 2, 4)).toPoint());
            harness.settle();
            EXPECT_EQ(button->property("hovered").toBool(), row.enabled) << name << " hovers";
            // What the button draws is dimmed while it does nothing.
            qreal drawn = 0;
            for (auto *child : button->findChildren<QQuickItem *>()) {
                if (child->isVisible() && child->inherits("QQuickCanvasItem"))
                    drawn = std::max(drawn, child->opacity() * child->parentItem()->opacity());
            }
            EXPECT_EQ(drawn > 0.5, row.enabled) << name << " is drawn at " << drawn;
        }
        harness.clear();
        EXPECT_TRUE(warnings.take().isEmpty());
        shield->waiting.clear();
    }
}

// The editor as it is used: typing, recording a notice as sent and adding a note leave the view
// where it was (no jump back to the top), and no binding reads a row that is gone.
TEST_F(EditorTest, TheEditorKeepsItsPlaceThroughActionsWithoutAWarning)
{
    QByteArray notes;
    for (int i = 0; i < 30; ++i)
        notes += (i ? "," : "")
            + QStringLiteral(R"({"time":"2026-03-14T06:%1:00Z","by":"dashboard","text":"Note %1"})")
                  .arg(i, 2, 10, QLatin1Char('0'))
                  .toUtf8();
    const QByteArray busy = QByteArray(Incident).replace(
        R"([{"time":"2026-03-14T06:00:00Z","by":"dashboard","text":"Appel <b>banque</b>"}])", "[" + notes + "]");
    for (const char *route : { "GET /api/incidents/INC%2F7", "POST /api/incidents/INC%2F7/notes",
             "POST /api/incidents/INC%2F7/notices", "PATCH /api/incidents/INC%2F7" })
        shield->set(QString::fromLatin1(route), 200, busy);
    auto s = open();
    ASSERT_TRUE(s->hasIncident());
    WarningRecorder warnings;
    QmlHarness harness(QSize(700, 500));
    QString error;
    QObject *view = harness.show(viewUrl(QStringLiteral("IncidentScreen.qml")), {}, &error, s.get());
    ASSERT_NE(view, nullptr) << error.toStdString();
    auto *rows = view->findChild<QQuickItem *>(QStringLiteral("incidentRows"));
    ASSERT_NE(rows, nullptr);
    const auto act = [&](const std::function<void()> &action) {
        action();
        settle();
        harness.settle();
    };
    for (const qreal down : { 600.0, 1400.0 }) {
        SCOPED_TRACE(down);
        rows->setProperty("contentY", rows->property("originY").toReal() + down);
        harness.settle();
        const qreal at = rows->property("contentY").toReal();
        act([&] { s->setTitle(QStringLiteral("Fraude au virement")); });
        act([&] {
            host.answerDate(clock.now().toLocalTime().date());
            host.answerTime(QTime(8, 0));
            s->markSent(1);
        });
        act([&] {
            s->setNote(QStringLiteral("Appel de la banque"));
            s->addNote();
        });
        EXPECT_NEAR(rows->property("contentY").toReal(), at, 1.0) << "the view jumped";
    }
    // The scroll bar stands beside the rows, not over their check marks and buttons.
    auto *bar = view->findChild<QQuickItem *>(QStringLiteral("editorScrollBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GE(bar->mapToScene(QPointF(0, 0)).x(), rows->mapToScene(QPointF(rows->width(), 0)).x());
    EXPECT_LE(bar->mapToScene(QPointF(bar->width(), 0)).x(), harness.window().width());
    harness.clear();
    const QStringList seen = warnings.take();
    EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
}

} // namespace
