// The alert history's page bound to its controller: the empty state, the rows as the history fills,
// the filters, keyboard use, and (disabled in ctest, run by scripts/screenshots) pictures in both
// brightnesses.
#include "ui/qml_harness.h"

#include "coro_helpers.h"
#include "memory_secure_store.h"
#include "scripted_ui_host.h"

#include "alerts/alert_cap.h"
#include "link/pairings.h"
#include "shield/seal.h"
#include "shield/storage.h"
#include "ui/common/theme.h"
#include "ui/home/alert_ledger_screen.h"
#include "ui/shield/shield_screen.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <iostream>

namespace ostrelin {
namespace {

using namespace ostrelin::testing;
using namespace std::chrono_literals;

void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &out)
{
    if (item->objectName() == name)
        out.append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, name, out);
}

QList<QQuickItem *> findAll(QObject *view, const char *name)
{
    QList<QQuickItem *> out;
    collect(qobject_cast<QQuickItem *>(view), QString::fromLatin1(name), out);
    return out;
}

QQuickItem *find(QObject *view, const char *name)
{
    const QList<QQuickItem *> all = findAll(view, name);
    return all.isEmpty() ? nullptr : all.first();
}

/// Waits for the history to write what was recorded, and for the page to hear of it.
void written(AlertLedger &ledger)
{
    ledger.history()->flush();
    QCoreApplication::sendPostedEvents();
}

/// Alerts as a busy afternoon leaves them: long labels, long titles, every reason, and shown ones.
void fill(AlertLedger &ledger, const QDateTime &now)
{
    struct Held
    {
        int secondsAgo;
        QString shield;
        const char *label;
        const char *subject;
        const char *title;
        HeldReason reason;
        QString why;
    };
    const Held held[] = {
        { 20, QStringLiteral("shop"), "Boutique en ligne — production Europe de l’Ouest (Francfort)",
            "ip:198.51.100.23", "198.51.100.23 bloquée", HeldReason::Repeat, AlertLedger::repeatWords(Duration(3min)) },
        { 45, AlertCap::HomeTarget, "Ostrelin", "overall", "Résumé : 37 alertes sur 12 boucliers", HeldReason::Snoozed,
            AlertLedger::snoozeWords() },
        { 70, QStringLiteral("api"), "API de paiement", "ip:203.0.113.77",
            "Tentative de fraude au paiement depuis 203.0.113.77 sur /api/v2/checkout/sessions/confirm "
            "avec un jeton de session rejoué",
            HeldReason::SummarisedOverall, AlertLedger::overallWords(37, 12) },
        { 75, QStringLiteral("api"), "API de paiement", "ip:203.0.113.78", "203.0.113.78 bannie",
            HeldReason::Summarised, AlertLedger::summaryWords(12) },
        { 600, QStringLiteral("shop"), "Boutique en ligne — production Europe de l’Ouest (Francfort)", "ip:192.0.2.14",
            "192.0.2.14 ralentie", HeldReason::NotWanted, AlertLedger::notWantedWords(QStringLiteral("throttle")) },
        { 3 * 3600, QStringLiteral("erp"), "ERP interne", "incident|inc-2026-031",
            "Fuite de données clients via l’export CSV", HeldReason::Quiet, AlertLedger::quietWords() },
        { 27 * 3600, QStringLiteral("cloud"), "Mon espace Skerra", "incident|app-7|block|198.51.100.9",
            "Pic d’injections SQL", HeldReason::Repeat, AlertLedger::repeatWords(Duration(9min)) },
    };
    for (const Held &h : held) {
        ledger.record({ now.addSecs(-h.secondsAgo), h.shield, QString::fromUtf8(h.label), QString::fromUtf8(h.subject),
            QString::fromUtf8(h.title), h.reason, h.why });
    }
    const notifications::Payload shown[] = {
        { { "t", "alert" }, { "level", "ban" }, { "ip", "203.0.113.5" }, { "country", "CN" },
            { "install", "Boutique en ligne — production Europe de l’Ouest (Francfort)" }, { "rule", "SQLI-UNION" },
            { "path", "/api/v2/catalogue/recherche?q=chaussures+de+randonn%C3%A9e&tri=prix" } },
        { { "t", "health" }, { "level", "down" }, { "count", 12 }, { "install", "Boutique Kora" } },
    };
    ledger.recordShown(QStringLiteral("shop"),
        QStringLiteral("Boutique en ligne — production Europe de l’Ouest (Francfort)"), shown[0]);
    ledger.markOpened(QStringLiteral("shop"));
    ledger.recordShown(QStringLiteral("kora"), QStringLiteral("Boutique Kora"), shown[1]);
    written(ledger);
}

Shield record(const QString &host, const QString &name)
{
    Shield s;
    s.url = QStringLiteral("https://") + host;
    s.id = s.url + QStringLiteral("#d");
    s.name = name;
    s.key = QStringLiteral("k");
    return s;
}

class AlertLedgerView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SecureStore::setInstance(&secure);
        fresh();
        pages.shield = [this](const Shield &s, Pairings &, int tab, UiHost &) {
            opened.append(s.id + QStringLiteral(" tab ") + QString::number(tab));
            return Page(QStringLiteral("HomePlaceholder"), std::make_unique<QObject>());
        };
    }
    void TearDown() override { SecureStore::setInstance(nullptr); }
    /// A history of its own, empty.
    void fresh()
    {
        ledger.attach(std::make_unique<AlertHistory>(
            dir.filePath(QStringLiteral("history-%1.sqlite").arg(++histories)), Scheduler::instance().now()));
    }

    QTemporaryDir dir;
    int histories = 0;
    MemorySecureStore secure;
    Pairings pairings;
    ScriptedUiHost host;
    AlertLedger ledger;
    HomeScreen::Pages pages;
    QStringList opened;
};

TEST_F(AlertLedgerView, EmptyThenLiveRowsThatTheKeyboardOpens)
{
    const Shield shop = record(QStringLiteral("boutique.example"), QStringLiteral("Boutique"));
    const Shield api = record(QStringLiteral("api.example"), QStringLiteral("API de paiement"));
    (void)run(pairings.add(shop, newDeviceKey()));
    (void)run(pairings.add(api, newDeviceKey()));
    AlertLedgerScreen screen(pairings, pages, host, ledger);

    WarningRecorder warnings;
    QmlHarness harness;
    harness.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.window()));
    QString error;
    QObject *view = harness.show(viewUrl(QStringLiteral("AlertLedgerScreen.qml")), {}, &error, &screen);
    ASSERT_TRUE(view) << error.toStdString();
    EXPECT_EQ(view->property("title").toString(), QStringLiteral("Historique des alertes"));
    ASSERT_TRUE(find(view, "ledgerEmpty"));
    EXPECT_TRUE(find(view, "ledgerEmpty")->isVisible());
    EXPECT_TRUE(findAll(view, "ledgerRow").isEmpty());

    const QDateTime now = Scheduler::instance().now();
    ledger.record({ now.addSecs(-60), shop.id, shop.label(), QStringLiteral("ip:198.51.100.1"),
        QStringLiteral("198.51.100.1 bloquée"), HeldReason::Quiet, AlertLedger::quietWords() });
    written(ledger);
    (void)harness.grab();
    ledger.record({ now, api.id, api.label(), QStringLiteral("ip:198.51.100.2"), QStringLiteral("<b>198.51.100.2</b>"),
        HeldReason::Repeat, AlertLedger::repeatWords(std::nullopt) });
    written(ledger);
    (void)harness.grab(); // the list lays its new rows out in the next frame
    EXPECT_FALSE(find(view, "ledgerEmpty")->isVisible());
    QList<QQuickItem *> rows = findAll(view, "ledgerRow");
    ASSERT_EQ(rows.size(), 2);
    std::sort(rows.begin(), rows.end(),
        [](QQuickItem *a, QQuickItem *b) { return a->property("index").toInt() < b->property("index").toInt(); });
    // Newest first; a title from the server is shown as it is, never as markup.
    EXPECT_EQ(rows[0]->property("title").toString(), QStringLiteral("<b>198.51.100.2</b>"));
    EXPECT_EQ(rows[0]->property("accessibleName").toString(),
        screen.entries()->data(screen.entries()->index(0), HistoryList::AccessibleNameRole).toString());
    int titles = 0;
    for (QObject *text : rows[0]->findChildren<QObject *>()) {
        if (text->metaObject()->indexOfProperty("textFormat") >= 0
            && text->property("text").toString().contains(u'<')) {
            ++titles;
            EXPECT_EQ(text->property("textFormat").toInt(), int(Qt::PlainText));
        }
    }
    EXPECT_EQ(titles, 1);

    // Tab reaches the list with the ring on its first row; Down moves it, Enter opens that row.
    const auto focused = [&] {
        QQuickItem *item = harness.window().activeFocusItem();
        return item ? item->objectName() : QString();
    };
    // From the search, Tab goes through the pairing and the level to the list, its ring on the current row.
    find(view, "historySearch")->forceActiveFocus(Qt::TabFocusReason);
    QStringList stops { focused() };
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(&harness.window(), Qt::Key_Tab);
        harness.settle();
        stops << focused();
    }
    EXPECT_EQ(stops, QStringList({ "historySearch", "historyPairing", "historyLevel", "ledgerRow" }));
    ASSERT_EQ(focused(), QStringLiteral("ledgerRow"));
    // The current row stayed on the entry it was on when a newer one came in above it.
    QQuickItem *current = harness.window().activeFocusItem();
    EXPECT_EQ(current->property("index").toInt(), 1);
    QTest::keyClick(&harness.window(), Qt::Key_Up);
    harness.settle();
    current = harness.window().activeFocusItem();
    EXPECT_EQ(current->property("index").toInt(), 0);
    QTest::keyClick(&harness.window(), Qt::Key_Down);
    harness.settle();
    current = harness.window().activeFocusItem();
    EXPECT_EQ(current->property("index").toInt(), 1);
    EXPECT_TRUE(current->property("visualFocus").toBool()) << "the ring follows the arrows";
    QTest::keyClick(&harness.window(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList({ shop.id + QStringLiteral(" tab ") + QString::number(ShieldScreen::LiveTab) }));
    host.closeTop();
    harness.clear();
    EXPECT_TRUE(warnings.take().isEmpty()) << warnings.take().join(u'\n').toStdString();
}

// Pictures for a person to look at: scripts/screenshots runs this.
TEST_F(AlertLedgerView, DISABLED_Screenshots)
{
    const QString dir = qEnvironmentVariable("OSTRELIN_SCREENSHOT_DIR", QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(dir));
    auto save = [&](QmlHarness &harness, const QString &name) {
        harness.settle(20);
        const QString path
            = QStringLiteral("%1/%2-%3.png")
                  .arg(dir, name, Theme::instance().dark() ? QStringLiteral("dark") : QStringLiteral("light"));
        ASSERT_TRUE(harness.grab().save(path)) << path.toStdString();
        std::cout << path.toStdString() << "\n";
    };
    for (const bool dark : { false, true }) {
        Theme::instance().setDark(dark);
        fresh();
        AlertLedgerScreen screen(pairings, pages, host, ledger);
        QmlHarness harness(QSize(1000, 640));
        QString error;
        ASSERT_TRUE(harness.show(viewUrl(QStringLiteral("PageFrame.qml")),
            { { QStringLiteral("view"), viewUrl(QStringLiteral("AlertLedgerScreen.qml")) },
                { QStringLiteral("controller"), QVariant::fromValue<QObject *>(&screen) } },
            &error))
            << error.toStdString();
        save(harness, QStringLiteral("ledger-empty"));
        fill(ledger, Scheduler::instance().now());
        save(harness, QStringLiteral("ledger"));
        // From the keyboard: the ring on the current row.
        if (QQuickItem *list = harness.window().contentItem()->findChild<QQuickItem *>(QStringLiteral("ledgerRows")))
            list->forceActiveFocus(Qt::TabFocusReason);
        save(harness, QStringLiteral("ledger-keyboard"));
        // Filtered to a digest's span and a text that nothing matches.
        screen.setSpan(Scheduler::instance().now().addSecs(-4 * 3600), Scheduler::instance().now());
        save(harness, QStringLiteral("ledger-span"));
        screen.setQuery(QStringLiteral("introuvable"));
        save(harness, QStringLiteral("ledger-no-match"));
        screen.setQuery({});
        screen.clearSpan();
        harness.clear();
        // A narrow window: the long titles wrap, the long labels are cut.
        QmlHarness narrow(QSize(520, 640));
        ASSERT_TRUE(narrow.show(viewUrl(QStringLiteral("PageFrame.qml")),
            { { QStringLiteral("view"), viewUrl(QStringLiteral("AlertLedgerScreen.qml")) },
                { QStringLiteral("controller"), QVariant::fromValue<QObject *>(&screen) } },
            &error))
            << error.toStdString();
        save(narrow, QStringLiteral("ledger-narrow"));
        narrow.clear();
    }
    Theme::instance().followSystem();
}

} // namespace
} // namespace ostrelin
