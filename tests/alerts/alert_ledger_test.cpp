// The ledger of held-back alerts: each way the rules and the gates hold an alert back is recorded
// once, in the user's words; the ledger keeps the last 500.
#include "coro_helpers.h"
#include "virtual_scheduler.h"

#include "alerts/alert_cap.h"
#include "alerts/alert_ledger.h"
#include "alerts/desktop.h"
#include "alerts/push.h"
#include "alerts/snooze.h"
#include "common/lang.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ostrelin;
using namespace ostrelin::testing;
using namespace std::chrono_literals;
using notifications::Payload;

namespace {

ShieldEvent eventOf(const QString &text)
{
    return ShieldEvent(json::parse(text.toUtf8())->as_object());
}

ShieldEvent blockOf(int host)
{
    return eventOf(
        QStringLiteral(R"({"kind":"decision","action":"block","ip":"198.51.100.%1","title":"SQLi"})").arg(host));
}

Prefs followed()
{
    Prefs p;
    p.block = p.ban = p.money = true;
    return p;
}

class AlertLedgerTest : public ::testing::Test
{
public:
    AlertLedgerTest()
    {
        clock.install();
        AlertLedger::instance().clear();
    }
    ~AlertLedgerTest() override
    {
        AlertSnooze::instance().lift();
        AlertLedger::instance().clear();
    }

    QDateTime now() const { return clock.now(); }

    VirtualScheduler clock { QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC) };
    ShieldAlerts alerts { QStringLiteral("Boutique"), QStringLiteral("id-shop") };
};

} // namespace

TEST_F(AlertLedgerTest, EachReasonIsRecordedOnceInWords)
{
    struct Case
    {
        const char *name;
        std::function<void(AlertLedgerTest &)> act;
        HeldReason reason;
        const char *why;
        qsizetype count;
    };
    const Case cases[] = {
        { "a level the prefs do not follow",
            [](AlertLedgerTest &t) {
                (void)t.alerts.event(
                    eventOf(R"({"kind":"decision","action":"throttle","ip":"198.51.100.1"})"), followed(), t.now());
            },
            HeldReason::NotWanted, "Niveau non suivi : ralentie", 1 },
        { "quiet hours",
            [](AlertLedgerTest &t) {
                Prefs quiet = followed();
                quiet.quiet_from = QStringLiteral("00:00");
                quiet.quiet_to = QStringLiteral("23:59");
                (void)t.alerts.event(blockOf(1), quiet, t.now());
            },
            HeldReason::Quiet, "Heures calmes", 1 },
        { "the same subject three minutes later",
            [](AlertLedgerTest &t) {
                EXPECT_EQ(t.alerts.event(blockOf(1), followed(), t.now()).size(), 1);
                t.clock.advance(3min + 20s);
                (void)t.alerts.event(blockOf(1), followed(), t.now());
            },
            HeldReason::Repeat, "Déjà signalée il y a 3 min", 1 },
        { "over the shield's limit, told by its summary",
            [](AlertLedgerTest &t) {
                for (int host = 1; host <= 7; ++host)
                    (void)t.alerts.event(blockOf(host), followed(), t.now());
                EXPECT_TRUE(AlertLedger::instance().entries().empty()) << "recorded once the summary is made";
                (void)t.alerts.poll(std::nullopt, t.now(), followed(), std::nullopt);
            },
            HeldReason::Summarised, "Résumé : 2 alertes en 1 min", 2 },
        { "over the limit of all shields",
            [](AlertLedgerTest &t) {
                AlertCap cap([](const Shield &, const Payload &) {});
                Shield s;
                s.id = QStringLiteral("id-shop");
                s.name = QStringLiteral("Boutique");
                for (int host = 1; host <= AlertCap::Limit + 1; ++host) {
                    Payload p;
                    p["t"] = "alert";
                    p["level"] = "block";
                    p["actor"] = json::toJson(QStringLiteral("ip:198.51.100.%1").arg(host));
                    cap.offer(s, p);
                }
                t.clock.advance(AlertCap::Window);
            },
            HeldReason::SummarisedOverall, "Résumé : 1 alerte sur 1 bouclier", 1 },
        { "a Skerra notice repeated within the window",
            [](AlertLedgerTest &t) {
                CloudAlerts cloud(QStringLiteral("Boutique"), QStringLiteral("id-shop"));
                Payload push;
                push["t"] = "incident";
                push["install"] = "boutique.example";
                push["title"] = "Pic d’injections SQL";
                push["level"] = "block";
                push["ip"] = "198.51.100.9";
                const auto notice = [&] {
                    return cloud.notice(QStringLiteral("incident"), QStringLiteral("app-1"), QStringLiteral("block"),
                        QStringLiteral("198.51.100.9"), push, t.now());
                };
                EXPECT_TRUE(notice().has_value());
                t.clock.advance(4min);
                EXPECT_FALSE(notice().has_value());
            },
            HeldReason::Repeat, "Déjà signalée il y a 4 min", 1 },
        { "over the limit of all shields when the watch stops before the summary",
            [](AlertLedgerTest &) {
                AlertCap cap([](const Shield &, const Payload &) {});
                Shield s;
                s.id = QStringLiteral("id-shop");
                s.name = QStringLiteral("Boutique");
                for (int host = 1; host <= AlertCap::Limit + 2; ++host) {
                    Payload p;
                    p["t"] = "alert";
                    p["level"] = "block";
                    p["actor"] = json::toJson(QStringLiteral("ip:198.51.100.%1").arg(host));
                    cap.offer(s, p);
                }
                cap.stop();
            },
            HeldReason::SummarisedOverall, "Résumé : 2 alertes sur 1 bouclier", 2 },
        { "a pause of the notifications, still counted for the tray",
            [](AlertLedgerTest &) {
                int counted = 0;
                const QMetaObject::Connection counting
                    = QObject::connect(&AlertSnooze::instance(), &AlertSnooze::alerted, [&] { ++counted; });
                AlertSnooze::instance().snoozeFor(AlertSnooze::Hour);
                Shield s;
                s.id = QStringLiteral("id-shop");
                s.name = QStringLiteral("Boutique");
                Payload p;
                p["t"] = "alert";
                p["level"] = "block";
                p["ip"] = "198.51.100.1";
                p["actor"] = "ip:198.51.100.1";
                run(Push::deliverLocal(s, p, [](const Shield &, const Payload &) { return false; }));
                AlertSnooze::instance().lift();
                QObject::disconnect(counting);
                EXPECT_EQ(counted, 1);
            },
            HeldReason::Snoozed, "Notifications en pause", 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AlertLedger::instance().clear();
        alerts = ShieldAlerts(QStringLiteral("Boutique"), QStringLiteral("id-shop"));
        c.act(*this);
        const auto &entries = AlertLedger::instance().entries();
        ASSERT_EQ(qsizetype(entries.size()), c.count);
        for (const HeldAlert &e : entries) {
            EXPECT_EQ(e.reason, c.reason);
            EXPECT_EQ(e.why, QString::fromUtf8(c.why));
            EXPECT_EQ(e.shieldId, QStringLiteral("id-shop"));
            EXPECT_EQ(e.install, QStringLiteral("Boutique"));
            EXPECT_TRUE(e.subject.contains(QStringLiteral("198.51.100."))) << qPrintable(e.subject);
            EXPECT_FALSE(e.title.isEmpty());
            EXPECT_LE(e.at, now());
        }
        clock.advance(1h);
    }
}

TEST_F(AlertLedgerTest, SummarisedInQuietHoursIsRecordedAsQuietAndAnIncidentFirstSeenThenToo)
{
    for (int host = 1; host <= 6; ++host)
        (void)alerts.event(blockOf(host), followed(), now());
    Prefs quiet = followed();
    quiet.quiet_from = QStringLiteral("11:00");
    quiet.quiet_to = QStringLiteral("13:00");
    const auto reg = [](const char *items) {
        return std::optional<IncidentRegister>(IncidentRegister(
            json::parse(QStringLiteral(R"({"enabled":true,"incidents":[%1]})").arg(QString::fromUtf8(items)).toUtf8())
                ->as_object()));
    };
    (void)alerts.poll(std::nullopt, now(), quiet, reg(""));
    (void)alerts.poll(std::nullopt, now(), quiet, reg(R"({"id":"i7","status":"open","title":"Fuite"})"));
    const auto &entries = AlertLedger::instance().entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].why, QStringLiteral("Heures calmes"));
    EXPECT_EQ(entries[0].subject, QStringLiteral("ip:198.51.100.6"));
    EXPECT_EQ(entries[1].why, QStringLiteral("Heures calmes"));
    // Told in the words its notification would have had, and filed under its kind.
    EXPECT_EQ(entries[1].title, QStringLiteral("Nouvel incident ouvert · Boutique"));
    EXPECT_EQ(entries[1].body, QStringLiteral("Fuite"));
    EXPECT_EQ(entries[1].level, QStringLiteral("register"));
}

TEST_F(AlertLedgerTest, KeepsTheLastFiveHundredNewestFirst)
{
    AlertLedger &ledger = AlertLedger::instance();
    for (int i = 0; i < AlertLedger::Capacity + 7; ++i) {
        ledger.record({ now(), QStringLiteral("id"), QStringLiteral("S"), QString::number(i), QStringLiteral("t"),
            HeldReason::Quiet, AlertLedger::quietWords() });
        clock.advance(1s);
    }
    ASSERT_EQ(qsizetype(ledger.entries().size()), AlertLedger::Capacity);
    EXPECT_EQ(ledger.entries().front().subject, QStringLiteral("7"));
    const QList<HeldAlert> newest = ledger.newestFirst();
    EXPECT_EQ(newest.first().subject, QString::number(AlertLedger::Capacity + 6));
    EXPECT_EQ(newest.last().subject, QStringLiteral("7"));
}

TEST_F(AlertLedgerTest, RepeatWords)
{
    const std::pair<std::optional<Duration>, const char *> cases[] = { { std::nullopt, "Déjà signalée" },
        { Duration(10s), "Déjà signalée il y a 1 min" }, { Duration(3min + 59s), "Déjà signalée il y a 3 min" },
        { Duration(9min), "Déjà signalée il y a 9 min" } };
    for (const auto &[since, words] : cases)
        EXPECT_EQ(AlertLedger::repeatWords(since), QString::fromUtf8(words));
    EXPECT_EQ(AlertLedger::summaryWords(12), QStringLiteral("Résumé : 12 alertes en 1 min"));
    EXPECT_EQ(AlertLedger::overallWords(37, 12), QStringLiteral("Résumé : 37 alertes sur 12 boucliers"));
}

TEST_F(AlertLedgerTest, TheWordsFollowTheAppLanguage)
{
    const auto words = [] {
        return QStringList { AlertLedger::repeatWords(Duration(3min)), AlertLedger::repeatWords(std::nullopt),
            AlertLedger::summaryWords(1), AlertLedger::overallWords(37, 12), AlertLedger::overallWords(37, 10, 2),
            AlertLedger::overallWords(2, 0, 1), AlertLedger::quietWords(),
            AlertLedger::snoozeWords(), AlertLedger::notWantedWords(QStringLiteral("throttle")) };
    };
    const QStringList french = words();
    AppLang::instance().setValue(QStringLiteral("en"));
    const QStringList english = words();
    AppLang::instance().setValue(QStringLiteral("fr"));
    EXPECT_EQ(french,
        QStringList({ QStringLiteral("Déjà signalée il y a 3 min"), QStringLiteral("Déjà signalée"),
            QStringLiteral("Résumé : 1 alerte en 1 min"), QStringLiteral("Résumé : 37 alertes sur 12 boucliers"),
            QStringLiteral("Résumé : 37 alertes sur 10 boucliers et 2 comptes Skerra"),
            QStringLiteral("Résumé : 2 alertes sur 1 compte Skerra"), QStringLiteral("Heures calmes"), QStringLiteral("Notifications en pause"),
            QStringLiteral("Niveau non suivi : ralentie") }));
    EXPECT_EQ(english,
        QStringList({ QStringLiteral("Already told 3 min ago"), QStringLiteral("Already told"),
            QStringLiteral("Summary: 1 alert in 1 min"), QStringLiteral("Summary: 37 alerts on 12 shields"),
            QStringLiteral("Summary: 37 alerts on 10 shields and 2 Skerra accounts"),
            QStringLiteral("Summary: 2 alerts on 1 Skerra account"),
            QStringLiteral("Quiet hours"), QStringLiteral("Notifications paused"),
            QStringLiteral("Level not followed: slowed") }));
}
