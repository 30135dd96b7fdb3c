// The page of held-back alerts: its rows follow the ledger newest first, one change at a time; a row
// opens its shield on the live list; the home screen's menu opens the page.
#include "ui/home/alert_ledger_screen.h"

#include "coro_helpers.h"
#include "memory_secure_store.h"
#include "scripted_ui_host.h"
#include "virtual_scheduler.h"

#include "alerts/alert_cap.h"
#include "common/lang.h"
#include "link/pairings.h"
#include "shield/seal.h"
#include "ui/home/home.h"
#include "ui/shield/live_list.h"
#include "ui/shield/shield_screen.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QSignalSpy>

#include <random>

namespace ostrelin {
namespace {

using namespace ostrelin::testing;
using namespace std::chrono_literals;

Shield record(const QString &host, const QString &name, const QString &kind = QStringLiteral("shield"))
{
    Shield s;
    s.url = QStringLiteral("https://") + host;
    s.id = s.url + QStringLiteral("#dev");
    s.name = name;
    s.key = QStringLiteral("k");
    s.kind = kind;
    return s;
}

struct Opened
{
    QString view;
    QString id;
    int tab = -1;
    std::optional<QString> app;
    friend bool operator==(const Opened &, const Opened &) = default;
};

class AlertLedgerScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        SecureStore::setInstance(&secure);
        pages.shield = [this](const Shield &s, Pairings &, int tab, UiHost &) {
            opened.append({ QStringLiteral("ShieldScreen"), s.id, tab, std::nullopt });
            return Page(QStringLiteral("ShieldScreen"), std::make_unique<QObject>());
        };
        pages.cloud = [this](const Shield &s, Pairings &, std::optional<QString> app, UiHost &) {
            opened.append({ QStringLiteral("CloudScreen"), s.id, -1, app });
            return Page(QStringLiteral("CloudScreen"), std::make_unique<QObject>());
        };
    }
    void TearDown() override { SecureStore::setInstance(nullptr); }

    void settle()
    {
        for (int i = 0; i < 30; ++i)
            clock.runPending();
    }
    void pair(const Shield &s)
    {
        auto w = watch(pairings.add(s, newDeviceKey()));
        settle();
        w.get();
    }
    void hold(const QDateTime &at, const QString &shieldId, const QString &subject,
        const QString &title = QStringLiteral("Adresse bloquée"), const QString &label = QStringLiteral("Boutique"))
    {
        ledger.record({ at, shieldId, label, subject, title, HeldReason::Quiet, AlertLedger::quietWords() });
    }
    /// The rows' subjects, top first.
    static QStringList subjects(const HeldAlertList &list)
    {
        QStringList out;
        for (int row = 0; row < list.count(); ++row)
            out.append(list.at(row)->subject);
        return out;
    }
    static QStringList subjects(const QList<HeldAlert> &entries)
    {
        QStringList out;
        for (const HeldAlert &e : entries)
            out.append(e.subject);
        return out;
    }

    VirtualScheduler clock { QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC) };
    MemorySecureStore secure;
    Pairings pairings;
    ScriptedUiHost host;
    AlertLedger ledger;
    HomeScreen::Pages pages;
    QList<Opened> opened;
};

TEST_F(AlertLedgerScreenTest, RowsAreNewestFirstAndFollowEachRecordWithoutAReset)
{
    const QDateTime t0 = clock.now();
    hold(t0.addSecs(-120), QStringLiteral("a"), QStringLiteral("old"));
    hold(t0, QStringLiteral("a"), QStringLiteral("new"));
    hold(t0.addSecs(-60), QStringLiteral("a"), QStringLiteral("middle"));
    AlertLedgerScreen screen(pairings, pages, host, ledger);
    HeldAlertList &rows = *screen.entries();
    EXPECT_EQ(subjects(rows), QStringList({ "new", "middle", "old" }));
    EXPECT_FALSE(screen.empty());

    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    // A summary records what it held at the time each was held: such an entry goes below newer rows.
    hold(t0.addSecs(-90), QStringLiteral("a"), QStringLiteral("late"));
    EXPECT_EQ(subjects(rows), QStringList({ "new", "middle", "late", "old" }));
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 2);
    EXPECT_EQ(inserted[0][2].toInt(), 2);

    // Entries at random times, past the capacity: the rows are the ledger's at every step, the
    // oldest leaving one by one.
    std::mt19937 random(7);
    for (int i = 0; i < AlertLedger::Capacity + 40; ++i) {
        hold(t0.addSecs(int(random() % 7200) - 3600), QStringLiteral("a"), QString::number(i));
        ASSERT_EQ(subjects(rows), subjects(ledger.newestFirst())) << "after entry " << i;
    }
    EXPECT_EQ(rows.count(), AlertLedger::Capacity);
    EXPECT_EQ(inserted.size(), 1 + AlertLedger::Capacity + 40);
    EXPECT_EQ(removed.size(), 44);
    EXPECT_TRUE(resets.isEmpty());

    QSignalSpy emptied(&screen, &AlertLedgerScreen::emptyChanged);
    ledger.clear();
    EXPECT_EQ(rows.count(), 0);
    EXPECT_TRUE(screen.empty());
    EXPECT_EQ(emptied.size(), 1);
}

TEST_F(AlertLedgerScreenTest, ARowSaysWhenWhereWhatAndWhy)
{
    const QDateTime now = clock.now();
    hold(now.addSecs(-26 * 3600), QStringLiteral("a"), QStringLiteral("ip:198.51.100.7"), QString());
    hold(now.addSecs(-3 * 60 - 5), QStringLiteral("a"), QStringLiteral("ip:198.51.100.8"),
        QStringLiteral("198.51.100.8 bloquée"), QStringLiteral("Boutique <b>en ligne</b>"));
    AlertLedgerScreen screen(pairings, pages, host, ledger);
    HeldAlertList &rows = *screen.entries();
    const auto role = [&](int row, HeldAlertList::Role r) { return rows.data(rows.index(row), r).toString(); };

    const QDateTime recent = now.addSecs(-3 * 60 - 5).toLocalTime();
    const QString hm = QLocale::system().toString(recent.time(), LiveList::hourMinuteFormat());
    EXPECT_EQ(role(0, HeldAlertList::TimeRole), hm + QStringLiteral(" \u00B7 il y a 3 min"));
    EXPECT_EQ(role(0, HeldAlertList::LabelRole), QStringLiteral("Boutique <b>en ligne</b>"));
    EXPECT_EQ(role(0, HeldAlertList::TitleRole), QStringLiteral("198.51.100.8 bloquée"));
    EXPECT_EQ(role(0, HeldAlertList::WhyRole), QStringLiteral("Heures calmes"));
    EXPECT_EQ(role(0, HeldAlertList::AccessibleNameRole),
        QStringLiteral("198.51.100.8 bloquée, Boutique <b>en ligne</b>, Heures calmes, ")
            + role(0, HeldAlertList::TimeRole));
    // Yesterday's entry carries its date; one without a title shows its subject.
    const QDateTime older = now.addSecs(-26 * 3600).toLocalTime();
    EXPECT_TRUE(role(1, HeldAlertList::TimeRole)
                    .startsWith(QLocale::system().toString(older.date(), QLocale::ShortFormat) + u' '))
        << role(1, HeldAlertList::TimeRole).toStdString();
    EXPECT_TRUE(role(1, HeldAlertList::TimeRole).endsWith(QStringLiteral("il y a 1 j")));
    EXPECT_EQ(role(1, HeldAlertList::TitleRole), QStringLiteral("ip:198.51.100.7"));

    // While the page is open the times are read again every minute.
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    clock.advance(AlertLedgerScreen::TimesEvery);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_TRUE(changed[0][2].value<QList<int>>().contains(HeldAlertList::TimeRole));
    EXPECT_EQ(role(0, HeldAlertList::TimeRole), hm + QStringLiteral(" \u00B7 il y a 4 min"));

    AppLang::instance().setValue(QStringLiteral("en"));
    EXPECT_EQ(AlertLedgerScreen::title(), QStringLiteral("Held-back alerts"));
    EXPECT_EQ(AlertLedgerScreen::emptyText(), QStringLiteral("No alert held back yet."));
    AppLang::instance().setValue(QStringLiteral("fr"));
    EXPECT_EQ(AlertLedgerScreen::title(), QStringLiteral("Alertes retenues"));
}

TEST_F(AlertLedgerScreenTest, ARowOpensItsShieldOnTheLiveList)
{
    const Shield shop = record(QStringLiteral("boutique.example"), QStringLiteral("Boutique"));
    const Shield space
        = record(QStringLiteral("api.skerra.example"), QStringLiteral("Mon espace"), QStringLiteral("cloud"));
    pair(shop);
    pair(space);
    const QDateTime now = clock.now();
    hold(now.addSecs(-4), QStringLiteral("https://gone.example#dev"), QStringLiteral("gone"));
    hold(now.addSecs(-3), AlertCap::HomeTarget, QStringLiteral("overall"));
    hold(now.addSecs(-2), space.id, QStringLiteral("incident|app-1|block|198.51.100.9"));
    hold(now.addSecs(-1), shop.id, QStringLiteral("ip:198.51.100.8"));
    auto page = std::make_unique<AlertLedgerScreen>(pairings, pages, host, ledger);
    AlertLedgerScreen *screen = page.get();
    auto shown = watch(host.push(Page(QStringLiteral("AlertLedgerScreen"), std::move(page))));

    screen->open(0);
    settle();
    screen->open(1);
    settle();
    EXPECT_EQ(opened,
        QList<Opened>({ { QStringLiteral("ShieldScreen"), shop.id, ShieldScreen::LiveTab, std::nullopt },
            { QStringLiteral("CloudScreen"), space.id, -1, std::nullopt } }));
    EXPECT_EQ(host.pushedViews().mid(1), QStringList({ "ShieldScreen", "CloudScreen" }));
    EXPECT_EQ(ShieldScreen::sectionForTab(ShieldScreen::LiveTab), 1) << "the wide layout's live section";

    // A pairing removed since: said, nothing opened.
    screen->open(3);
    settle();
    EXPECT_EQ(host.snacks(), QStringList({ AlertLedgerScreen::goneText() }));
    EXPECT_EQ(opened.size(), 2);
    screen->open(99);
    settle();
    EXPECT_EQ(opened.size(), 2);

    // The summary of every shield goes back to the home screen: this page closes.
    host.closeTop();
    host.closeTop();
    settle();
    screen->open(2);
    settle();
    EXPECT_EQ(host.closeRequests(), 1);
    EXPECT_TRUE(host.openPages().empty());
    EXPECT_TRUE(shown.done());
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(AlertLedgerScreenTest, TheHomeMenuOpensThePageOverTheHomesPages)
{
    const Shield shop = record(QStringLiteral("boutique.example"), QStringLiteral("Boutique"));
    pair(shop);
    HomeScreen::Deps deps;
    deps.host = &host;
    deps.startCamera = false;
    deps.pages = pages;
    HomeScreen home(pairings, deps);
    settle();
    EXPECT_EQ(home.ledgerLabel(), QStringLiteral("Alertes retenues"));
    home.openLedger();
    settle();
    ASSERT_EQ(host.pushedViews(), QStringList({ "AlertLedgerScreen" }));
    auto *screen = host.topController<AlertLedgerScreen>();
    ASSERT_NE(screen, nullptr);
    // The process's own ledger, which the watchers record in.
    AlertLedger::instance().clear();
    EXPECT_TRUE(screen->empty());
    AlertLedger::instance().record({ clock.now(), shop.id, shop.label(), QStringLiteral("ip:198.51.100.8"),
        QStringLiteral("198.51.100.8 bloquée"), HeldReason::Repeat, AlertLedger::repeatWords(std::nullopt) });
    EXPECT_FALSE(screen->empty());
    screen->open(0);
    settle();
    EXPECT_EQ(
        opened, QList<Opened>({ { QStringLiteral("ShieldScreen"), shop.id, ShieldScreen::LiveTab, std::nullopt } }));
    host.closeTop();
    host.closeTop();
    settle();
    AlertLedger::instance().clear();
}

} // namespace
} // namespace ostrelin
