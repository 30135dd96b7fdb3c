#include "alerts/alert_cap.h"

#include "common/notifications.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ostrelin;
using namespace std::chrono_literals;
namespace bj = boost::json;
using notifications::Payload;

namespace {

Shield shieldNo(int n)
{
    Shield s;
    s.id = QStringLiteral("id-%1").arg(n);
    s.url = QStringLiteral("https://shield-%1.example").arg(n);
    s.name = QStringLiteral("shield %1").arg(n);
    return s;
}

Payload alertOf(const char *level)
{
    Payload p;
    p["t"] = "alert";
    p["level"] = level;
    p["ip"] = "198.51.100.7";
    return p;
}

Payload shieldSummary(int count)
{
    Payload p;
    p["t"] = "summary";
    p["count"] = count;
    p["levels"] = bj::object { { "ban", count } };
    return p;
}

struct Delivered
{
    QString entry;
    Payload payload;
};

class AlertCapTest : public ::testing::Test
{
protected:
    AlertCapTest() { clock.install(); }

    std::vector<Delivered> out;
    ostrelin::testing::VirtualScheduler clock;
    AlertCap cap { [this](const Shield &entry, const Payload &payload) { out.push_back({ entry.id, payload }); } };
};

} // namespace

TEST_F(AlertCapTest, FoldsWhatIsOverTheCapIntoOneSummaryAMinute)
{
    struct Offer
    {
        int shield;
        const char *level; // "summary:N" stands for a shield's own summary of N alerts
    };
    struct Case
    {
        const char *name;
        std::vector<Offer> offers;
        std::size_t passed; // delivered at once
        const char *summary; // title of the summary a minute later, "" for none
    };
    const auto spread = [](int shields, int each) {
        std::vector<Offer> offers;
        for (int round = 0; round < each; ++round)
            for (int s = 0; s < shields; ++s)
                offers.push_back({ s, "ban" });
        return offers;
    };
    std::vector<Offer> approvals = spread(2, 5);
    approvals.insert(approvals.end(), { { 3, "approval" }, { 4, "approval" }, { 3, "approval" } });
    std::vector<Offer> folded = spread(5, 2);
    folded.push_back({ 7, "summary:7" });
    folded.push_back({ 8, "block" });
    const Case cases[] = {
        { "ten from two shields all pass", spread(2, 5), 10, "" },
        { "one over the cap", spread(1, 11), 10, "1 alerte sur 1 bouclier" },
        { "a flood of twelve shields", spread(12, 4), 10, "38 alertes sur 12 boucliers" },
        { "approvals always pass", approvals, 13, "" },
        { "a shield's summary counts as what it names", folded, 10, "8 alertes sur 2 boucliers" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AlertCap one([this](const Shield &entry, const Payload &payload) { out.push_back({ entry.id, payload }); });
        out.clear();
        for (const Offer &o : c.offers) {
            const std::string_view level(o.level);
            one.offer(shieldNo(o.shield),
                level.starts_with("summary:") ? shieldSummary(std::stoi(std::string(level.substr(8))))
                                              : alertOf(o.level));
        }
        EXPECT_EQ(out.size(), c.passed);
        clock.advance(AlertCap::Window - 1ms);
        EXPECT_EQ(out.size(), c.passed) << "the summary waits for the end of the minute";
        clock.advance(1ms);
        if (*c.summary == 0) {
            EXPECT_EQ(out.size(), c.passed);
            continue;
        }
        ASSERT_EQ(out.size(), c.passed + 1);
        EXPECT_EQ(out.back().entry, AlertCap::HomeTarget) << "a click on it opens the home screen";
        EXPECT_EQ(notifications::describe(out.back().payload).title, QString::fromUtf8(c.summary));
        EXPECT_EQ(one.heldBack(), 0);
        clock.advance(AlertCap::Window);
    }
}

TEST_F(AlertCapTest, SummaryNamesTheLevelsAndTheNextMinuteHasRoomAgain)
{
    for (int i = 0; i < 10; ++i)
        cap.offer(shieldNo(i), alertOf("block"));
    cap.offer(shieldNo(1), alertOf("ban"));
    cap.offer(shieldNo(2), alertOf("ban"));
    cap.offer(shieldNo(2), alertOf("block"));
    EXPECT_EQ(cap.heldBack(), 3);
    EXPECT_EQ(cap.heldShields(), 2);
    clock.advance(AlertCap::Window);
    ASSERT_EQ(out.size(), 11u);
    const notifications::Described text = notifications::describe(out.back().payload);
    EXPECT_EQ(text.title, QStringLiteral("3 alertes sur 2 boucliers"));
    EXPECT_EQ(text.body, QStringLiteral("2 bannies, 1 bloquée"));

    // The ten alerts of the first minute have left the window; the summary itself holds one place.
    out.clear();
    for (int i = 0; i < 10; ++i)
        cap.offer(shieldNo(i), alertOf("block"));
    EXPECT_EQ(out.size(), 9u);
    EXPECT_EQ(cap.heldBack(), 1);
    clock.advance(AlertCap::Window);
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(notifications::describe(out.back().payload).title, QStringLiteral("1 alerte sur 1 bouclier"));
}

TEST_F(AlertCapTest, WindowSlidesOverTheMinute)
{
    for (int i = 0; i < 10; ++i) {
        cap.offer(shieldNo(i), alertOf("block"));
        clock.advance(6s);
    }
    // The first alert left the window at 60 s exactly: one place, then full again.
    cap.offer(shieldNo(0), alertOf("ban"));
    cap.offer(shieldNo(0), alertOf("ban"));
    EXPECT_EQ(out.size(), 11u);
    EXPECT_EQ(cap.heldBack(), 1);
}

TEST_F(AlertCapTest, StopDropsTheSummaryThatWasDue)
{
    for (int i = 0; i < 12; ++i)
        cap.offer(shieldNo(i), alertOf("block"));
    cap.stop();
    clock.advance(AlertCap::Window * 2);
    EXPECT_EQ(out.size(), 10u);
    EXPECT_EQ(cap.heldBack(), 0);
}

TEST(AlertCapTargets, AHistoryTargetCarriesItsSpanAndNothingElseReadsAsOne)
{
    const QDateTime from(QDate(2027, 1, 4), QTime(21, 0), Qt::UTC);
    const QDateTime to(QDate(2027, 1, 5), QTime(6, 1, 30), Qt::UTC);
    const Shield entry = AlertCap::historyEntry(from, to);
    EXPECT_EQ(entry.label(), QStringLiteral("Ostrelin"));
    const auto span = AlertCap::spanOf(entry.id);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->first, from);
    EXPECT_EQ(span->second, to);
    for (const char *id : { "home:", "https://shop.example#dev", "history:", "history:12", "history:12-x",
             "history:20-10", "history:1-2-3" })
        EXPECT_FALSE(AlertCap::spanOf(QString::fromLatin1(id))) << id;
}
