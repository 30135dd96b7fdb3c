// The alert history's page: its rows are the history's newest first, read a page at a time and
// following what it writes one row at a time; the filters narrow them; a row opens its pairing on the
// live list; the home screen's menu opens the page.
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

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>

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
        ledger.attach(std::make_unique<AlertHistory>(dir.filePath(QStringLiteral("history.sqlite")), clock.now()));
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
        const QString &title = QStringLiteral("Adresse bloquée"), const QString &label = QStringLiteral("Boutique"),
        const QString &level = QStringLiteral("block"))
    {
        HeldAlert entry { at, shieldId, label, subject, title, HeldReason::Quiet, AlertLedger::quietWords() };
        entry.level = level;
        ledger.record(std::move(entry));
    }
    [[nodiscard]] HomeScreen::Deps homeDeps()
    {
        HomeScreen::Deps deps;
        deps.host = &host;
        deps.startCamera = false;
        deps.pages = pages;
        return deps;
    }
    /// Waits for the history to write what was recorded, and for the page to hear of it.
    void written()
    {
        ledger.history()->flush();
        QCoreApplication::sendPostedEvents();
    }
    /// The rows' subjects, top first.
    static QStringList subjects(const HistoryList &list)
    {
        QStringList out;
        for (int row = 0; row < list.count(); ++row)
            out.append(list.at(row)->subject);
        return out;
    }
    static QStringList subjects(const QList<AlertRecord> &entries)
    {
        QStringList out;
        for (const AlertRecord &e : entries)
            out.append(e.subject);
        return out;
    }

    QTemporaryDir dir;
    VirtualScheduler clock { QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC) };
    MemorySecureStore secure;
    Pairings pairings;
    ScriptedUiHost host;
    AlertLedger ledger;
    HomeScreen::Pages pages;
    QList<Opened> opened;
};

TEST_F(AlertLedgerScreenTest, RowsAreNewestFirstReadByPagesAndFollowEachRecordWithoutAReset)
{
    const QDateTime t0 = clock.now();
    hold(t0.addSecs(-120), QStringLiteral("a"), QStringLiteral("old"));
    hold(t0, QStringLiteral("a"), QStringLiteral("new"));
    hold(t0.addSecs(-60), QStringLiteral("a"), QStringLiteral("middle"));
    written();
    AlertLedgerScreen screen(pairings, pages, host, ledger);
    HistoryList &rows = *screen.entries();
    EXPECT_EQ(subjects(rows), QStringList({ "new", "middle", "old" }));
    EXPECT_FALSE(screen.empty());

    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    // A summary records what it held at the time each was held: such an entry goes below newer rows.
    hold(t0.addSecs(-90), QStringLiteral("a"), QStringLiteral("late"));
    EXPECT_EQ(rows.count(), 3) << "not before the history has written it";
    written();
    EXPECT_EQ(subjects(rows), QStringList({ "new", "middle", "late", "old" }));
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 2);

    // Entries at random times, written a few at a time: the rows are the history's at every step.
    std::mt19937 random(7);
    for (int i = 0; i < 150; ++i) {
        hold(t0.addSecs(int(random() % 7200) - 3600), QStringLiteral("a"), QString::number(i));
        if (i % 7 == 0) {
            written();
            ASSERT_EQ(subjects(rows), subjects(ledger.history()->find({}, 1000))) << "after entry " << i;
        }
    }
    written();
    EXPECT_EQ(subjects(rows), subjects(ledger.history()->find({}, 1000)));
    EXPECT_TRUE(resets.isEmpty());

    // Past a page, the rest comes as the view scrolls; what is recorded below the rows read meanwhile
    // comes with its page, once.
    for (int i = 0; i < 300; ++i)
        hold(t0.addSecs(-4000 - i), QStringLiteral("a"), QStringLiteral("p%1").arg(i));
    written();
    AlertLedgerScreen paged(pairings, pages, host, ledger);
    HistoryList &pageRows = *paged.entries();
    EXPECT_EQ(pageRows.count(), HistoryList::PageSize);
    ASSERT_TRUE(pageRows.canFetchMore({}));
    hold(t0.addSecs(-9000), QStringLiteral("a"), QStringLiteral("deep"));
    written();
    EXPECT_EQ(pageRows.count(), HistoryList::PageSize);
    while (pageRows.canFetchMore({}))
        pageRows.fetchMore({});
    EXPECT_EQ(subjects(pageRows), subjects(ledger.history()->find({}, 10000)));
    EXPECT_EQ(pageRows.count(), 3 + 1 + 150 + 300 + 1);
}

TEST_F(AlertLedgerScreenTest, ARowSaysWhenWhereWhatAndWhatBecameOfIt)
{
    const QDateTime now = clock.now();
    hold(now.addSecs(-26 * 3600), QStringLiteral("a"), QStringLiteral("ip:198.51.100.7"), QString());
    hold(now.addSecs(-3 * 60 - 5), QStringLiteral("a"), QStringLiteral("ip:198.51.100.8"),
        QStringLiteral("198.51.100.8 bloquée"), QStringLiteral("Boutique <b>en ligne</b>"));
    notifications::Payload shown { { "t", "alert" }, { "level", "ban" }, { "ip", "203.0.113.5" } };
    ledger.recordShown(QStringLiteral("a"), QStringLiteral("Boutique"), shown);
    ledger.recordShown(QStringLiteral("b"), QStringLiteral("Atelier"), shown);
    ledger.markOpened(QStringLiteral("b"));
    written();
    AlertLedgerScreen screen(pairings, pages, host, ledger);
    HistoryList &rows = *screen.entries();
    const auto role = [&](int row, HistoryList::Role r) { return rows.data(rows.index(row), r).toString(); };

    // The alerts that reached the user say so, and whether they were opened (the later first at one time).
    EXPECT_EQ(role(0, HistoryList::TitleRole), QStringLiteral("203.0.113.5 bannie"));
    EXPECT_EQ(role(0, HistoryList::WhyRole), QStringLiteral("Montrée, ouverte"));
    EXPECT_EQ(role(0, HistoryList::LabelRole), QStringLiteral("Atelier"));
    EXPECT_FALSE(rows.data(rows.index(0), HistoryList::HeldRole).toBool());
    EXPECT_EQ(role(1, HistoryList::WhyRole), QStringLiteral("Montrée"));

    const QDateTime recent = now.addSecs(-3 * 60 - 5).toLocalTime();
    const QString hm = QLocale::system().toString(recent.time(), LiveList::hourMinuteFormat());
    EXPECT_EQ(role(2, HistoryList::TimeRole), hm + QStringLiteral(" \u00B7 il y a 3 min"));
    EXPECT_EQ(role(2, HistoryList::LabelRole), QStringLiteral("Boutique <b>en ligne</b>"));
    EXPECT_EQ(role(2, HistoryList::TitleRole), QStringLiteral("198.51.100.8 bloquée"));
    EXPECT_EQ(role(2, HistoryList::WhyRole), QStringLiteral("Heures calmes"));
    EXPECT_TRUE(rows.data(rows.index(2), HistoryList::HeldRole).toBool());
    EXPECT_EQ(role(2, HistoryList::AccessibleNameRole),
        QStringLiteral("198.51.100.8 bloquée, Boutique <b>en ligne</b>, Heures calmes, ")
            + role(2, HistoryList::TimeRole));
    // Yesterday's entry carries its date; one without a title shows its subject.
    const QDateTime older = now.addSecs(-26 * 3600).toLocalTime();
    EXPECT_TRUE(role(3, HistoryList::TimeRole)
                    .startsWith(QLocale::system().toString(older.date(), QLocale::ShortFormat) + u' '))
        << role(3, HistoryList::TimeRole).toStdString();
    EXPECT_TRUE(role(3, HistoryList::TimeRole).endsWith(QStringLiteral("il y a 1 j")));
    EXPECT_EQ(role(3, HistoryList::TitleRole), QStringLiteral("ip:198.51.100.7"));

    // While the page is open the times are read again every minute.
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    clock.advance(AlertLedgerScreen::TimesEvery);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_TRUE(changed[0][2].value<QList<int>>().contains(HistoryList::TimeRole));
    EXPECT_EQ(role(2, HistoryList::TimeRole), hm + QStringLiteral(" \u00B7 il y a 4 min"));

    AppLang::instance().setValue(QStringLiteral("en"));
    EXPECT_EQ(AlertLedgerScreen::title(), QStringLiteral("Alert history"));
    EXPECT_EQ(AlertLedgerScreen::emptyText(), QStringLiteral("No alert yet."));
    AppLang::instance().setValue(QStringLiteral("fr"));
    EXPECT_EQ(AlertLedgerScreen::title(), QStringLiteral("Historique des alertes"));
}

TEST_F(AlertLedgerScreenTest, TheFiltersNarrowTheRowsAndTheRecordsThatFollow)
{
    const Shield shop = record(QStringLiteral("boutique.example"), QStringLiteral("Boutique Kora"));
    const Shield atelier = record(QStringLiteral("atelier.example"), QStringLiteral("Atelier"));
    pair(shop);
    pair(atelier);
    const QDateTime t0 = clock.now();
    hold(t0.addSecs(-50), shop.id, QStringLiteral("s1"), QStringLiteral("198.51.100.1 mise au défi"), shop.label(),
        QStringLiteral("challenge"));
    hold(t0.addSecs(-40), shop.id, QStringLiteral("s2"), QStringLiteral("198.51.100.2 bloquée"), shop.label());
    hold(t0.addSecs(-30), atelier.id, QStringLiteral("a1"), QStringLiteral("198.51.100.3 bloquée"), atelier.label());
    hold(t0.addSecs(-20), atelier.id, QStringLiteral("a2"), QStringLiteral("Côte d’Ivoire"), atelier.label(),
        QStringLiteral("ban"));
    written();
    AlertLedgerScreen screen(pairings, pages, host, ledger);
    settle();
    HistoryList &rows = *screen.entries();
    EXPECT_FALSE(screen.filtering());

    const QVariantList pairingChoices = screen.pairingChoices();
    ASSERT_EQ(pairingChoices.size(), 3);
    EXPECT_EQ(pairingChoices[0].toMap().value("text").toString(), QStringLiteral("Tous les appairages"));
    const auto pairingIndexOf = [&](const Shield &s) {
        for (int i = 0; i < pairingChoices.size(); ++i)
            if (pairingChoices[i].toMap().value("id").toString() == s.id)
                return i;
        return -1;
    };
    const auto levelIndexOf = [](const QString &level) {
        const QVariantList levels = AlertLedgerScreen::levelChoices();
        for (int i = 0; i < levels.size(); ++i)
            if (levels[i].toMap().value("level").toString() == level)
                return i;
        return -1;
    };

    struct Case
    {
        const char *name;
        QString query;
        int pairing;
        int level;
        QStringList expected;
    };
    const Case cases[] = {
        { "no filter", {}, 0, 0, { "a2", "a1", "s2", "s1" } },
        { "a pairing", {}, pairingIndexOf(shop), 0, { "s2", "s1" } },
        { "a level", {}, 0, levelIndexOf(QStringLiteral("block")), { "a1", "s2" } },
        { "pairing and level", {}, pairingIndexOf(atelier), levelIndexOf(QStringLiteral("block")), { "a1" } },
        // The live list's folding: accents and case dropped, the typographic apostrophe as typed.
        { "text without its accent", QStringLiteral("DEFI"), 0, 0, { "s1" } },
        { "apostrophe as typed", QStringLiteral("cote d'ivoire"), 0, 0, { "a2" } },
        { "the pairing's label", QStringLiteral("kora"), 0, 0, { "s2", "s1" } },
        { "nothing matches", QStringLiteral("absent"), 0, 0, {} },
    };
    for (const Case &c : cases) {
        screen.setQuery(c.query);
        screen.setPairingIndex(c.pairing);
        screen.setLevelIndex(c.level);
        EXPECT_EQ(subjects(rows), c.expected) << c.name;
        EXPECT_EQ(screen.pairingIndex(), c.pairing) << c.name;
        EXPECT_EQ(screen.levelIndex(), c.level) << c.name;
        EXPECT_EQ(screen.filtering(), !c.query.isEmpty() || c.pairing > 0 || c.level > 0) << c.name;
        EXPECT_EQ(screen.empty(), c.expected.isEmpty()) << c.name;
    }

    // What is recorded while a filter is set comes in only when it matches.
    screen.setQuery({});
    screen.setLevelIndex(0);
    screen.setPairingIndex(pairingIndexOf(shop));
    hold(t0.addSecs(-5), atelier.id, QStringLiteral("a3"), QStringLiteral("x"), atelier.label());
    hold(t0.addSecs(-4), shop.id, QStringLiteral("s3"), QStringLiteral("x"), shop.label());
    written();
    EXPECT_EQ(subjects(rows), QStringList({ "s3", "s2", "s1" }));

    // A span, as a digest opens it: its bounds in words, and cleared at once.
    screen.setPairingIndex(0);
    screen.setSpan(t0.addSecs(-45), t0.addSecs(-20));
    EXPECT_EQ(subjects(rows), QStringList({ "a1", "s2" }));
    EXPECT_TRUE(screen.spanText().startsWith(QStringLiteral("Du "))) << screen.spanText().toStdString();
    EXPECT_TRUE(screen.filtering());
    screen.clearSpan();
    EXPECT_TRUE(screen.spanText().isEmpty());
    EXPECT_EQ(rows.count(), 6);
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
    written();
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
    // A digest of quiet hours narrows this page to the span it told.
    hold(now.addSecs(-5), AlertCap::historyEntry(now.addSecs(-3), now.addSecs(-1)).id, QStringLiteral("digest"));
    written();
    ASSERT_EQ(screen->entries()->at(4)->subject, QStringLiteral("digest"));
    screen->open(4);
    settle();
    EXPECT_EQ(screen->entries()->count(), 2) << "the two alerts of that span";
    EXPECT_FALSE(screen->spanText().isEmpty());
    screen->clearSpan();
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
    HomeScreen home(pairings, homeDeps());
    settle();
    EXPECT_EQ(home.ledgerLabel(), QStringLiteral("Historique des alertes"));
    // The process's own ledger, which the watchers record in, with a history of its own here.
    AlertLedger::instance().attach(
        std::make_unique<AlertHistory>(dir.filePath(QStringLiteral("process.sqlite")), clock.now()));
    home.openLedger();
    settle();
    ASSERT_EQ(host.pushedViews(), QStringList({ "AlertLedgerScreen" }));
    auto *screen = host.topController<AlertLedgerScreen>();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->empty());
    AlertLedger::instance().record({ clock.now(), shop.id, shop.label(), QStringLiteral("ip:198.51.100.8"),
        QStringLiteral("198.51.100.8 bloquée"), HeldReason::Repeat, AlertLedger::repeatWords(std::nullopt) });
    AlertLedger::instance().history()->flush();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(screen->empty());
    screen->open(0);
    settle();
    EXPECT_EQ(
        opened, QList<Opened>({ { QStringLiteral("ShieldScreen"), shop.id, ShieldScreen::LiveTab, std::nullopt } }));
    host.closeTop();
    host.closeTop();
    settle();
    AlertLedger::instance().clear();
    AlertLedger::instance().attach(nullptr);
}

TEST_F(AlertLedgerScreenTest, TheHomeScreenSaysOnceThatAnUnreadableHistoryWasSetAside)
{
    HomeScreen home(pairings, homeDeps());
    settle();
    QFile damaged(dir.filePath(QStringLiteral("damaged.sqlite")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();
    AlertLedger::instance().attach(std::make_unique<AlertHistory>(damaged.fileName(), clock.now()));
    // Told from the writer that opened it.
    AlertLedger::instance().history()->flush();
    settle();
    ASSERT_EQ(host.snacks().size(), 1);
    EXPECT_TRUE(host.snacks()[0].startsWith(QStringLiteral("L’historique des alertes était illisible")))
        << host.snacks()[0].toStdString();
    // A home screen made later has nothing more to say.
    HomeScreen again(pairings, homeDeps());
    settle();
    EXPECT_EQ(host.snacks().size(), 1);
    AlertLedger::instance().attach(nullptr);
}

} // namespace
} // namespace ostrelin
