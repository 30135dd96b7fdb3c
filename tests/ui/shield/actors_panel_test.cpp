// The attackers panel over an in-memory shield: the rows of both sections, the action sheet and
// its requests, a failed ban said in a snack bar, records without an actor, the layout width.
#include "ui/shield/actors_panel.h"

#include "common/lang.h"
#include "fake_http_client.h"
#include "platform/errors.h"
#include "scripted_ui_host.h"
#include "ui/shield/live_list.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QLocale>
#include <QTimeZone>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

class ActorsPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        auto client = std::make_unique<FakeHttpClient>();
        http = client.get();
        http->setHandler([this](const HttpRequest &r) {
            const QString path = r.url.path(QUrl::FullyEncoded);
            if (r.method == "GET" && path == QLatin1String("/api/actors"))
                return FakeHttpClient::json(200, actors);
            if (r.method == "GET" && path == QLatin1String("/api/bans"))
                return FakeHttpClient::json(200, bans);
            return FakeHttpClient::json(actionStatus, actionBody);
        });
        api = std::make_shared<ShieldApi>(
            QStringLiteral("https://shop.example"), QStringLiteral("k"), std::move(client));
    }
    void TearDown() override
    {
        panel.reset();
        clock.runPending();
    }
    ActorsPanel &open()
    {
        panel = std::make_unique<ActorsPanel>();
        panel->attach(api, host, [this](const std::exception_ptr &e) { failures.push_back(e); });
        clock.runPending();
        return *panel;
    }
    [[nodiscard]] int loads() const
    {
        int n = 0;
        for (const auto &r : http->requests())
            n += r.url.path() == QLatin1String("/api/actors") ? 1 : 0;
        return n;
    }
    [[nodiscard]] const HttpRequest *lastAction() const
    {
        for (auto it = http->requests().crbegin(); it != http->requests().crend(); ++it) {
            if (it->method != "GET")
                return &*it;
        }
        return nullptr;
    }

    VirtualScheduler clock;
    ScriptedUiHost host;
    FakeHttpClient *http = nullptr;
    std::shared_ptr<ShieldApi> api;
    QByteArray actors
        = R"([{"actor":"198.51.100.23","country":"DE","requests":4812,"last_seen":"2026-03-14T08:56:00Z",)"
          R"("banned_for":"24h","level":"ban","score":96.6},)"
          R"({"actor":"fp:t13d/8daa","country":"","requests":1200,"last_seen":"2026-03-14T08:59:00Z",)"
          R"("banned_for":"","level":"block","score":87.6},)"
          R"({"actor":"203.0.113.14","requests":3,"level":"watch"}])";
    QByteArray bans = R"([{"actor":"198.51.100.23","country":"DE","manual":true,"reason":"bourrage d’identifiants",)"
                      R"("until":"2026-03-14T18:30:00"},{"actor":"203.0.113.99","reason":"scan"}])";
    int actionStatus = 204;
    QByteArray actionBody;
    std::vector<std::exception_ptr> failures;
    std::unique_ptr<ActorsPanel> panel;
};

TEST_F(ActorsPanelTest, ActorRowsInTheShieldsOrder)
{
    auto &p = open();
    ASSERT_TRUE(p.poll()->ready());
    EXPECT_EQ(p.actorsTitle(), QStringLiteral("Suspects en ce moment · 3"));
    const QVariantList rows = p.actorRows();
    ASSERT_EQ(rows.size(), 3);
    const auto row = [&](int i) { return rows[i].toMap(); };
    EXPECT_EQ(row(0).value("flag").toString(), QStringLiteral("\U0001F1E9\U0001F1EA"));
    EXPECT_EQ(row(0).value("badge").toString(), QStringLiteral("BANNI"));
    EXPECT_EQ(row(0).value("badgeColor").value<QColor>().rgba(), 0xFFE5484D);
    EXPECT_EQ(row(0).value("score").toString(), QStringLiteral("97"));
    EXPECT_TRUE(row(0)
                    .value("subtitle")
                    .toString()
                    .startsWith(QStringLiteral("Allemagne · ") + lang::fmt(4812) + QStringLiteral(" req · ")));
    // No country: a dot, and the subtitle starts with the request count.
    EXPECT_EQ(row(1).value("flag").toString(), QStringLiteral("·"));
    EXPECT_TRUE(row(1).value("subtitle").toString().startsWith(lang::fmt(1200) + QStringLiteral(" req · ")))
        << row(1).value("subtitle").toString().toStdString();
    EXPECT_EQ(row(1).value("badge").toString(), Qel::levelFr(QStringLiteral("block")).toUpper());
    EXPECT_EQ(row(1).value("score").toString(), QStringLiteral("88"));
    EXPECT_FALSE(row(1).value("banned").toBool());
    EXPECT_EQ(row(2).value("score").toString(), QStringLiteral("0"));
}

TEST_F(ActorsPanelTest, BanRowsWithTheirEndInTheSystemsTimeFormat)
{
    auto &p = open();
    EXPECT_EQ(p.bansTitle(), QStringLiteral("Bannissements actifs · 2"));
    const QVariantList rows = p.banRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap().value("subtitle").toString(), QStringLiteral("manuel · bourrage d’identifiants"));
    const QString until = rows[0].toMap().value("until").toString();
    EXPECT_TRUE(until.startsWith(QStringLiteral("jusqu’à\n"))) << until.toStdString();
    // 18:30 in the 24-hour form, 6:30 PM (or the locale's own) in the 12-hour one; never seconds.
    const bool twelve = QLocale::system().timeFormat(QLocale::ShortFormat).contains(QLatin1Char('h'));
    EXPECT_TRUE(until.contains(twelve ? QStringLiteral("6:30") : QStringLiteral("18:30"))) << until.toStdString();
    EXPECT_FALSE(until.contains(QStringLiteral(":00"))) << until.toStdString();
    EXPECT_EQ(rows[1].toMap().value("subtitle").toString(), QStringLiteral("scan"));
    EXPECT_EQ(rows[1].toMap().value("until").toString(), QString());
    EXPECT_EQ(rows[1].toMap().value("flag").toString(), QStringLiteral("·"));
}

// A ban that ends another day than today says which, in the system's short date form, before the time.
TEST_F(ActorsPanelTest, ABanThatEndsAnotherDaySaysTheDay)
{
    const QDateTime now = Scheduler::instance().now().toLocalTime();
    const QLocale system = QLocale::system();
    for (const int days : { 0, 1, 3 }) {
        SCOPED_TRACE(days);
        // An hour before midnight of the day, so that "today" stays today whatever the clock says.
        const QDateTime until(now.date().addDays(days), QTime(23, 0), now.timeZone());
        const QString text = ActorsPanel::untilText(until, now);
        const QString day = system.toString(until.date(), QLocale::ShortFormat);
        EXPECT_TRUE(text.startsWith(QStringLiteral("jusqu’à\n"))) << text.toStdString();
        EXPECT_EQ(text.contains(day), days != 0) << text.toStdString();
        EXPECT_TRUE(text.endsWith(system.toString(QTime(23, 0), LiveList::hourMinuteFormat()))) << text.toStdString();
    }
}

TEST_F(ActorsPanelTest, EmptySectionsSaySo)
{
    actors = "[]";
    bans = "[]";
    auto &p = open();
    EXPECT_TRUE(p.actorRows().isEmpty());
    EXPECT_EQ(p.actorsTitle(), QStringLiteral("Suspects en ce moment · 0"));
    EXPECT_EQ(p.actorsEmpty(), QStringLiteral("Rien de suspect pour l’instant."));
    EXPECT_EQ(p.bansEmpty(), QStringLiteral("Aucun bannissement actif."));
}

TEST_F(ActorsPanelTest, ABannedActorsSheetOffersOnlyUnbanAndSendsItEncoded)
{
    auto &p = open();
    const int before = loads();
    host.answerChoice(0);
    p.openActions(QStringLiteral("fp:t13d/8daa"), true);
    clock.runPending();
    ASSERT_EQ(host.choiceRequests().size(), 1);
    EXPECT_EQ(host.choiceRequests()[0].title, QStringLiteral("fp:t13d/8daa"));
    EXPECT_EQ(host.choiceRequests()[0].options, QStringList({ "Débannir" }));
    EXPECT_TRUE(host.choiceRequests()[0].sheet) << "the actions alone, with no confirming button";
    EXPECT_EQ(host.choiceRequests()[0].icons, QStringList({ "lock-open" }));
    EXPECT_EQ(host.choiceRequests()[0].red, QList<bool>({ false }));
    const HttpRequest *r = lastAction();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->method, "DELETE");
    EXPECT_EQ(r->url.path(QUrl::FullyEncoded), QStringLiteral("/api/bans/fp%3At13d%2F8daa"));
    EXPECT_EQ(loads(), before + 1) << "the panel reloads after the unban";
}

TEST_F(ActorsPanelTest, BanningFor24HoursSendsTheDuration)
{
    auto &p = open();
    host.answerChoice(1);
    p.openActions(QStringLiteral("203.0.113.14"), false);
    clock.runPending();
    EXPECT_EQ(host.choiceRequests()[0].options, QStringList({ "Bannir 1 heure", "Bannir 24 heures" }));
    EXPECT_TRUE(host.choiceRequests()[0].sheet);
    EXPECT_EQ(host.choiceRequests()[0].icons, QStringList({ "block", "block" }));
    EXPECT_EQ(host.choiceRequests()[0].red, QList<bool>({ true, true }));
    const HttpRequest *r = lastAction();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->method, "POST");
    EXPECT_EQ(r->url.path(), QStringLiteral("/api/bans"));
    EXPECT_EQ(*r->body, R"({"actor":"203.0.113.14","duration":"24h"})");
    EXPECT_TRUE(host.snacks().isEmpty());
}

TEST_F(ActorsPanelTest, AFailedBanOrUnbanIsSaidAndTheSheetClosedLeavesAllAsItWas)
{
    auto &p = open();
    host.answerChoice(std::nullopt);
    p.openActions(QStringLiteral("203.0.113.14"), false);
    clock.runPending();
    EXPECT_EQ(lastAction(), nullptr);

    actionStatus = 409;
    actionBody = R"({"error":"Adresse déjà bannie"})";
    const int before = loads();
    host.answerChoice(0);
    p.openActions(QStringLiteral("203.0.113.14"), false);
    clock.runPending();
    http->enqueue({ 0, {}, {}, false, std::make_exception_ptr(NetworkError(QStringLiteral("down"))), false });
    host.answerChoice(0);
    p.openActions(QStringLiteral("198.51.100.23"), true);
    clock.runPending();
    EXPECT_EQ(host.snacks(), QStringList({ "Adresse déjà bannie", "Le bouclier ne répond pas." }));
    EXPECT_EQ(loads(), before);
}

TEST_F(ActorsPanelTest, ARecordWithoutAnActorFailsThePanel)
{
    bans = R"([{"actor":"198.51.100.23"},{"reason":"scan"}])";
    auto &p = open();
    EXPECT_FALSE(p.poll()->ready());
    EXPECT_TRUE(p.poll()->failed());
    ASSERT_EQ(failures.size(), 1u);
    try {
        std::rethrow_exception(failures[0]);
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message, QStringLiteral("ban record 1 has no actor"));
    }
}

TEST_F(ActorsPanelTest, TwoColumnsFrom900)
{
    EXPECT_FALSE(ActorsPanel::isTwoColumns(899));
    EXPECT_TRUE(ActorsPanel::isTwoColumns(900));
}

} // namespace
