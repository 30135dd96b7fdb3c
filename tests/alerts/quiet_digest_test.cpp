// The digest of quiet hours in virtual time: three shields whose quiet hours (22:00 to 07:00 on the
// wall clock of Paris) hold their alerts through a night, across midnight and across both changes of
// daylight-saving time; then one notification for the three, what still stands first; nothing for a
// night that held nothing; and at start-up, what was held before the program stopped.
#include "virtual_scheduler.h"

#include "alerts/alert_cap.h"
#include "alerts/alert_history.h"
#include "alerts/alert_ledger.h"
#include "alerts/desktop.h"
#include "common/notifications.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimeZone>

#include <memory>
#include <vector>

namespace ostrelin {
namespace {

using namespace std::chrono_literals;
using notifications::Payload;

struct Delivered
{
    QString entry;
    QDateTime at;
    Payload payload;
};

Prefs quietPrefs()
{
    Prefs p;
    p.block = p.ban = p.money = true;
    p.quiet_from = QStringLiteral("22:00");
    p.quiet_to = QStringLiteral("07:00");
    return p;
}

ShieldEvent block(int shield, int n)
{
    return ShieldEvent(json::parse(
        QStringLiteral(R"({"kind":"decision","action":"block","ip":"198.51.%1.%2"})").arg(shield).arg(n).toUtf8())
                           ->as_object());
}

/// One run of the program: its watchers' rules for three shields and the cap they share.
struct Program
{
    explicit Program(std::vector<Delivered> &out)
    {
        for (int i = 0; i < 3; ++i) {
            shields[i].id = QStringLiteral("shield-%1").arg(i);
            shields[i].name = QString::fromUtf8(names[i]);
            shields[i].url = QStringLiteral("https://shield-%1.example").arg(i);
            rules.push_back(
                std::make_unique<ShieldAlerts>(shields[i].label(), shields[i].id, QTimeZone("Europe/Paris")));
        }
        cap = std::make_unique<AlertCap>([&out](const Shield &entry, const Payload &payload) {
            // As the delivery does: what reaches the user goes to the history too.
            AlertLedger::instance().recordShown(entry.id, entry.label(), payload);
            out.push_back({ entry.id, Scheduler::instance().now(), payload });
        });
    }

    static constexpr const char *names[] = { "Boutique Kora", "Atelier", "Entrepôt" };
    Shield shields[3];
    std::vector<std::unique_ptr<ShieldAlerts>> rules;
    std::unique_ptr<AlertCap> cap;
};

class QuietDigestTest : public ::testing::Test
{
protected:
    QuietDigestTest()
    {
        clock.install();
        AlertLedger::instance().attach(
            std::make_unique<AlertHistory>(dir.filePath(QStringLiteral("history.sqlite")), clock.now()));
    }
    ~QuietDigestTest() override
    {
        AlertLedger::instance().attach(nullptr);
        AlertLedger::instance().clear();
    }

    /// Minute by minute from the clock's time until `end`: every half hour each shield sees a block (from
    /// an address of its own), shield 0 stops answering at `downAt` (if given) and stays down; each minute
    /// every shield is polled as its watcher polls it (what stands after quiet hours first).
    void live(Program &run, const QDateTime &end, bool events, std::optional<QDateTime> downAt = std::nullopt)
    {
        const Prefs prefs = quietPrefs();
        bool down = false;
        while (clock.now() < end) {
            clock.advance(1min);
            const QDateTime now = clock.now();
            for (int i = 0; i < 3; ++i) {
                ShieldAlerts &rules = *run.rules[i];
                if (i == 0 && down) {
                    for (const Payload &p : rules.afterQuiet(PairingHealth::Change::Down, prefs, now))
                        run.cap->offer(run.shields[i], p);
                }
                if (events && now.time().minute() % 30 == 0) {
                    ++sent;
                    for (const Payload &p : rules.event(block(i, sent % 250), prefs, now))
                        run.cap->offer(run.shields[i], p);
                }
                if (i == 0 && downAt && !down && now >= *downAt) {
                    down = true;
                    for (const Payload &p : rules.health(PairingHealth::Change::Down, prefs, now))
                        run.cap->offer(run.shields[i], p);
                }
                for (const Payload &p : rules.poll(std::nullopt, now, prefs, std::nullopt))
                    run.cap->offer(run.shields[i], p);
            }
        }
    }

    [[nodiscard]] std::vector<Delivered> digests() const
    {
        std::vector<Delivered> found;
        for (const Delivered &d : out) {
            const json::bj::value *t = d.payload.if_contains("t");
            if (t && t->is_string() && t->get_string() == "digest")
                found.push_back(d);
        }
        return found;
    }

    QTemporaryDir dir;
    testing::VirtualScheduler clock { QDateTime(QDate(2026, 1, 14), QTime(20, 0), Qt::UTC) };
    std::vector<Delivered> out;
    int sent = 0;
};

TEST_F(QuietDigestTest, OneDigestForEveryShieldWhenQuietHoursEndAcrossMidnightAndClockChanges)
{
    const QTimeZone paris("Europe/Paris");
    ASSERT_TRUE(paris.isValid()) << "no time-zone data for Europe/Paris";
    struct Night
    {
        const char *name;
        QDate evening;
        QDateTime quietFrom; // UTC
        QDateTime quietTo; // UTC
    };
    const Night nights[] = {
        { "a winter night", QDate(2026, 1, 14), QDateTime(QDate(2026, 1, 14), QTime(21, 0), Qt::UTC),
            QDateTime(QDate(2026, 1, 15), QTime(6, 0), Qt::UTC) },
        // Clocks go forward at 02:00: the night is an hour shorter.
        { "the night clocks go forward", QDate(2026, 3, 28), QDateTime(QDate(2026, 3, 28), QTime(21, 0), Qt::UTC),
            QDateTime(QDate(2026, 3, 29), QTime(5, 0), Qt::UTC) },
        // Clocks go back at 03:00: an hour longer.
        { "the night clocks go back", QDate(2026, 10, 24), QDateTime(QDate(2026, 10, 24), QTime(20, 0), Qt::UTC),
            QDateTime(QDate(2026, 10, 25), QTime(6, 0), Qt::UTC) },
    };
    for (const Night &night : nights) {
        SCOPED_TRACE(night.name);
        out.clear();
        clock.setNow(QDateTime(night.evening, QTime(21, 0), paris).toUTC());
        Program run(out);
        // Kora stops answering in the small hours and is still down in the morning.
        live(run, night.quietTo.addSecs(3 * 3600), true, night.quietFrom.addSecs(4 * 3600));

        const std::vector<Delivered> told = digests();
        ASSERT_EQ(told.size(), 1u);
        const Delivered &digest = told[0];
        // Once the quiet hours of all three are over, and the time the others take to join.
        EXPECT_EQ(digest.at, night.quietTo.addMSecs(std::chrono::milliseconds(AlertCap::DigestAfter).count()));
        // Blocks every half hour from 22:00 to 06:30 on the wall clock, for each shield, and Kora's outage.
        const qint64 halfHours = night.quietFrom.secsTo(night.quietTo) / 1800;
        const qint64 held = 3 * halfHours + 1;
        const notifications::Described text = notifications::describe(digest.payload);
        EXPECT_EQ(text.title, QStringLiteral("Pendant vos heures calmes : %1 alertes sur 3 boucliers").arg(held));
        EXPECT_TRUE(text.body.startsWith(QStringLiteral("Boutique Kora ne répond toujours pas · ")))
            << text.body.toStdString();
        // It opens the history over what it tells.
        const auto span = AlertCap::spanOf(digest.entry);
        ASSERT_TRUE(span);
        EXPECT_EQ(span->first, night.quietFrom); // the first block of the night
        EXPECT_EQ(span->second, digest.at);
        HistoryFilter quiet;
        quiet.from = span->first;
        quiet.to = span->second;
        quiet.reason = QStringLiteral("quiet");
        EXPECT_EQ(AlertLedger::instance().history()->tally(quiet).count, held);

        // Nothing else was said in quiet hours, and Kora's outage is not told twice.
        for (const Delivered &d : out) {
            EXPECT_TRUE(d.at < night.quietFrom || d.at >= night.quietTo)
                << "told at " << d.at.toString(Qt::ISODate).toStdString();
            const json::bj::value *t = d.payload.if_contains("t");
            EXPECT_FALSE(t && t->is_string() && t->get_string() == "health") << "the outage was told on its own";
        }
        // The next morning's polls tell nothing more.
        const std::size_t before = out.size();
        live(run, clock.now().addSecs(600), false);
        EXPECT_EQ(out.size(), before);
    }
}

TEST_F(QuietDigestTest, NothingAfterANightThatHeldNothing)
{
    Program run(out);
    live(run, QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC), false);
    EXPECT_TRUE(out.empty());
}

TEST_F(QuietDigestTest, AtStartUpWhatWasHeldBeforeTheProgramStoppedIsToldOnce)
{
    {
        // Stopped at 04:00, in the middle of the night.
        Program first(out);
        live(first, QDateTime(QDate(2026, 1, 15), QTime(3, 0), Qt::UTC), true);
    }
    ASSERT_TRUE(digests().empty());
    HistoryFilter quiet;
    quiet.reason = QStringLiteral("quiet");
    AlertLedger::instance().history()->flush();
    const qint64 held = AlertLedger::instance().history()->tally(quiet).count;
    ASSERT_GT(held, 0);

    // Started again at 09:00: the first polls find quiet hours over.
    clock.setNow(QDateTime(QDate(2026, 1, 15), QTime(8, 0), Qt::UTC));
    {
        Program second(out);
        live(second, clock.now().addSecs(600), false);
    }
    const std::vector<Delivered> told = digests();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(notifications::describe(told[0].payload).title,
        QStringLiteral("Pendant vos heures calmes : %1 alertes sur 3 boucliers").arg(held));

    // And once: a start after that says nothing of the same night.
    out.clear();
    Program third(out);
    live(third, clock.now().addSecs(600), false);
    EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace ostrelin
