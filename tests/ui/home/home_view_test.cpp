// The home and scan views bound to real controllers: what shows in each state, keyboard use, and
// (disabled in ctest, run by scripts/screenshots) pictures of them in both brightnesses.
#include "ui/qml_harness.h"

#include "coro_helpers.h"
#include "fake_http_client.h"
#include "memory_secure_store.h"
#include "mistyped.h"
#include "scripted_ui_host.h"

#include "link/pairings.h"
#include "shield/seal.h"
#include "shield/storage.h"
#include "ui/common/qml_ui_host.h"
#include "ui/common/start_at_login.h"
#include "ui/common/theme.h"
#include "ui/home/all_live.h"
#include "ui/home/home.h"
#include "ui/pairing/scan_screen.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <iostream>
#include <optional>

namespace ostrelin {
namespace {

using namespace ostrelin::testing;

Shield record(const QString &host, const QString &name, const QString &kind = QStringLiteral("shield"))
{
    Shield s;
    s.url = QStringLiteral("https://") + host;
    s.id = s.url + QStringLiteral("#d");
    s.name = name;
    s.key = QStringLiteral("k");
    s.kind = kind;
    return s;
}

class HomeView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SecureStore::setInstance(&secure);
        servers = [this](const QString &base) {
            const bool removed = base.contains(QLatin1String("retire"));
            auto client = std::make_unique<FakeHttpClient>();
            client->setHandler([this, removed](const HttpRequest &r) {
                const auto answer = [this](const QByteArray &body) {
                    return FakeHttpClient::json(200, mistype ? mistyped(body, *mistype) : body);
                };
                if (removed)
                    return FakeHttpClient::json(401, R"({"error":"revoked"})");
                if (r.url.path() == QLatin1String("/api/overview"))
                    return answer(
                        R"({"requests":184233,"blocked":1207,"challenged":342,"bans_active":18,"mode":"enforce"})");
                if (r.url.path() == QLatin1String("/api/projects"))
                    return answer(
                        R"({"projects":[{"id":"a","protected":true,"usage":{"requests":92011,"blocked":388}},
                                        {"id":"b","protected":true,"over_quota":true,"usage":{"requests":4100,"blocked":12}}]})");
                return FakeHttpClient::json(401, R"({"error":"revoked"})");
            });
            return client;
        };
    }
    void TearDown() override
    {
        home.reset();
        SecureStore::setInstance(nullptr);
    }

    void pair(const QList<Shield> &list)
    {
        for (const Shield &s : list)
            (void)run(pairings.add(s, newDeviceKey()));
    }
    void startHome(UiHost &host, StartAtLogin *startAtLogin = nullptr)
    {
        HomeScreen::Deps deps;
        deps.host = &host;
        deps.startAtLogin = startAtLogin;
        deps.startCamera = false;
        deps.pages.shield = [this](const Shield &s, Pairings &, int tab, UiHost &) {
            opened.append(s.id + QStringLiteral(" tab ") + QString::number(tab));
            return Page(QStringLiteral("HomePlaceholder"), std::make_unique<QObject>());
        };
        deps.pages.cloud = [this](const Shield &s, Pairings &, std::optional<QString>, UiHost &) {
            opened.append(s.id);
            return Page(QStringLiteral("HomePlaceholder"), std::make_unique<QObject>());
        };
        home = std::make_unique<HomeScreen>(pairings, deps);
        ASSERT_TRUE(spinUntil([&] { return !home->loading(); }));
        spinUntil([] { return false; }, 30); // the cards' figures
    }
    // Delegates are items of the view without being its QObject children: search the item tree.
    static void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &out)
    {
        if (item->objectName() == name)
            out.append(item);
        for (QQuickItem *child : item->childItems())
            collect(child, name, out);
    }
    static QList<QQuickItem *> findAll(QObject *view, const char *name)
    {
        QList<QQuickItem *> out;
        collect(qobject_cast<QQuickItem *>(view), QString::fromLatin1(name), out);
        return out;
    }
    static QQuickItem *find(QObject *view, const char *name)
    {
        const QList<QQuickItem *> all = findAll(view, name);
        return all.isEmpty() ? nullptr : all.first();
    }

    MemorySecureStore secure;
    /// What makes the clients of the servers the test sets up.
    HttpClientFactory servers;
    Pairings pairings { ShieldStore(), [this](const QString &base) { return makeHttpClient(servers, base); } };
    std::unique_ptr<HomeScreen> home;
    QStringList opened;
    /// When set, every answer of the fake servers comes with values of the wrong kind.
    std::optional<Mistype> mistype;
};

TEST_F(HomeView, WelcomeWithoutPairingThenTheGridWithItsAddButton)
{
    ScriptedUiHost host;
    startHome(host);
    {
        WarningRecorder warnings;
        QmlHarness harness;
        QString error;
        QObject *view = harness.show(viewUrl(QStringLiteral("HomeScreen.qml")), {}, &error, home.get());
        ASSERT_TRUE(view) << error.toStdString();
        EXPECT_TRUE(find(view, "welcome")->isVisible());
        EXPECT_FALSE(find(view, "grid")->isVisible());
        EXPECT_FALSE(find(view, "addButton")->isVisible());
        EXPECT_TRUE(find(view, "scanButton")->isVisible());
        EXPECT_EQ(find(view, "demoButton")->property("text").toString(), home->demoLabel());
        harness.clear();
        EXPECT_TRUE(warnings.take().isEmpty());
    }

    pair({ record(QStringLiteral("boutique.example"), QStringLiteral("Boutique")),
        record(QStringLiteral("api.skerra.example"), QStringLiteral("Mon espace"), QStringLiteral("cloud")) });
    home->reload();
    ASSERT_TRUE(spinUntil([&] { return home->cards()->size() == 2; }));
    spinUntil([] { return false; }, 30);

    WarningRecorder warnings;
    QmlHarness harness;
    harness.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.window()));
    QString error;
    QObject *view = harness.show(viewUrl(QStringLiteral("HomeScreen.qml")), {}, &error, home.get());
    ASSERT_TRUE(view) << error.toStdString();
    EXPECT_FALSE(find(view, "welcome")->isVisible());
    EXPECT_TRUE(find(view, "grid")->isVisible());
    EXPECT_TRUE(find(view, "addButton")->isVisible());
    const QList<QQuickItem *> badges = findAll(view, "modeBadge");
    int shownBadges = 0;
    for (const QQuickItem *b : badges)
        shownBadges += b->isVisible() ? 1 : 0;
    EXPECT_EQ(shownBadges, 1);

    // Keyboard: Tab reaches the add button, then the cards with their ring; Enter opens the current
    // card, Right then Space the next.
    const auto focused = [&] {
        QQuickItem *item = harness.window().activeFocusItem();
        return item ? item->objectName() : QString();
    };
    QStringList stops;
    for (int i = 0; i < 4 && focused() != u"homeCard"; ++i) {
        QTest::keyClick(&harness.window(), Qt::Key_Tab);
        harness.settle();
        stops.append(focused());
    }
    EXPECT_TRUE(stops.contains(QStringLiteral("addButton"))) << stops.join(u',').toStdString();
    ASSERT_EQ(focused(), QStringLiteral("homeCard"));
    EXPECT_TRUE(harness.window().activeFocusItem()->property("visualFocus").toBool());
    QTest::keyClick(&harness.window(), Qt::Key_Return);
    harness.settle();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QStringLiteral("https://boutique.example#d tab 0"));
    host.closeTop();
    harness.settle();
    QTest::keyClick(&harness.window(), Qt::Key_Right);
    harness.settle();
    ASSERT_EQ(focused(), QStringLiteral("homeCard"));
    EXPECT_TRUE(harness.window().activeFocusItem()->property("visualFocus").toBool()) << "the ring follows the arrows";
    QTest::keyClick(&harness.window(), Qt::Key_Space);
    harness.settle();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.last(), QStringLiteral("https://api.skerra.example#d"));
    host.closeTop();
    harness.settle();

    // The Menu key opens the focused card's menu; Escape closes it. The "+" opens its own menu.
    const auto menuShown = [&](QObject *in, const char *name) {
        auto *menu = in->findChild<QObject *>(QString::fromLatin1(name));
        return menu && menu->property("visible").toBool() ? menu : nullptr;
    };
    QQuickItem *focusedCard = harness.window().activeFocusItem();
    ASSERT_EQ(focusedCard->objectName(), QStringLiteral("homeCard"));
    QTest::keyClick(&harness.window(), Qt::Key_Menu);
    harness.settle();
    QObject *cardMenu = menuShown(focusedCard, "cardMenu");
    ASSERT_NE(cardMenu, nullptr);
    EXPECT_EQ(cardMenu->property("count").toInt(), 2);
    QTest::keyClick(&harness.window(), Qt::Key_Escape);
    harness.settle();
    EXPECT_EQ(menuShown(focusedCard, "cardMenu"), nullptr);
    find(view, "addButton")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&harness.window(), Qt::Key_Return);
    harness.settle();
    QObject *addMenu = menuShown(view, "addMenu");
    ASSERT_NE(addMenu, nullptr);
    // Scan, read the screen, paste, and the demo.
    EXPECT_EQ(addMenu->property("count").toInt(), 4);
    QTest::keyClick(&harness.window(), Qt::Key_Escape);
    harness.settle();
    harness.clear();
    EXPECT_TRUE(warnings.take().isEmpty());
}

// The cards of a shield and of an account whose answers have values of the wrong kind show without a
// warning or a TypeError.
TEST_F(HomeView, CardsTakeAnswersOfTheWrongKindWithoutAWarning)
{
    pair({ record(QStringLiteral("boutique.example"), QStringLiteral("Boutique")),
        record(QStringLiteral("api.skerra.example"), QStringLiteral("Mon espace"), QStringLiteral("cloud")) });
    ScriptedUiHost host;
    for (const Mistype kind : AllMistypes) {
        SCOPED_TRACE(mistypeName(kind));
        mistype = kind;
        WarningRecorder warnings;
        startHome(host);
        ASSERT_EQ(home->cards()->size(), 2);
        {
            QmlHarness harness;
            QString error;
            QObject *view = harness.show(viewUrl(QStringLiteral("HomeScreen.qml")), {}, &error, home.get());
            ASSERT_TRUE(view) << error.toStdString();
            home->reload();
            spinUntil([] { return false; }, 60);
            harness.settle();
            EXPECT_TRUE(find(view, "grid")->isVisible());
            harness.clear();
        }
        home.reset();
        const QStringList seen = warnings.take();
        EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(HomeView, TheMenuSwitchesStartingAtLoginOnAndOff)
{
    QTemporaryDir folder;
    QStringList told;
    StartAtLogin choice(Autostart(folder.path() + QStringLiteral("/autostart"), QStringLiteral("/usr/bin/ostrelin")),
        [&](const QString &text) { told << text; });
    ScriptedUiHost host;
    startHome(host, &choice);
    WarningRecorder warnings;
    QmlHarness harness;
    QString error;
    QObject *view = harness.show(viewUrl(QStringLiteral("HomeScreen.qml")), {}, &error, home.get());
    ASSERT_TRUE(view) << error.toStdString();
    QQuickItem *button = find(view, "menuButton");
    ASSERT_TRUE(button && button->isVisible());
    EXPECT_EQ(button->property("accessibleName").toString(), QStringLiteral("Menu"));

    QMetaObject::invokeMethod(button, "clicked");
    harness.settle();
    QQuickItem *entry = find(harness.window().contentItem(), "startAtLoginEntry");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->property("text").toString(), StartAtLogin::label());
    EXPECT_FALSE(entry->property("checked").toBool());
    QMetaObject::invokeMethod(entry, "toggle");
    QMetaObject::invokeMethod(entry, "toggled");
    harness.settle();
    EXPECT_TRUE(choice.enabled());
    EXPECT_TRUE(QFile::exists(choice.entry().entryPath()));
    EXPECT_TRUE(entry->property("checked").toBool());

    // Someone else removes the entry: the switch follows the folder once read again.
    QFile::remove(choice.entry().entryPath());
    choice.reload();
    EXPECT_FALSE(entry->property("checked").toBool());
    harness.clear();
    EXPECT_TRUE(warnings.take().isEmpty());
    EXPECT_TRUE(told.isEmpty());
}

TEST_F(HomeView, TheMenuOpensTheHeldBackAlertsWithOrWithoutTheStartSwitch)
{
    ScriptedUiHost host;
    startHome(host);
    WarningRecorder warnings;
    QmlHarness harness;
    QString error;
    QObject *view = harness.show(viewUrl(QStringLiteral("HomeScreen.qml")), {}, &error, home.get());
    ASSERT_TRUE(view) << error.toStdString();
    QQuickItem *button = find(view, "menuButton");
    ASSERT_TRUE(button && button->isVisible());
    QMetaObject::invokeMethod(button, "clicked");
    harness.settle();
    QQuickItem *entry = find(harness.window().contentItem(), "ledgerEntry");
    ASSERT_TRUE(entry && entry->isVisible());
    EXPECT_EQ(entry->property("text").toString(), QStringLiteral("Historique des alertes"));
    QQuickItem *startSwitch = find(harness.window().contentItem(), "startAtLoginEntry");
    EXPECT_FALSE(startSwitch && startSwitch->isVisible()) << "no switch without a start-at-login choice";
    QMetaObject::invokeMethod(entry, "clicked");
    harness.settle();
    EXPECT_EQ(host.pushedViews(), QStringList({ "AlertLedgerScreen" }));
    host.closeTop();
    harness.clear();
    EXPECT_TRUE(warnings.take().isEmpty());
}

TEST_F(HomeView, AnUnreadableStoreShowsItsErrorAndARetryButton)
{
    secure.setFailing(storage::currentLocation(), true);
    ScriptedUiHost host;
    startHome(host);
    WarningRecorder warnings;
    QmlHarness harness;
    harness.window().requestActivate();
    QString error;
    QObject *view = harness.show(viewUrl(QStringLiteral("HomeScreen.qml")), {}, &error, home.get());
    ASSERT_TRUE(view) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.window()));
    qobject_cast<QQuickItem *>(view)->forceActiveFocus();
    EXPECT_TRUE(find(view, "storeError")->isVisible());
    EXPECT_FALSE(find(view, "progress")->isVisible());
    EXPECT_FALSE(find(view, "welcome")->isVisible());
    EXPECT_EQ(find(view, "storeErrorText")->property("text").toString(), home->errorText());
    QQuickItem *retry = find(view, "retryButton");
    EXPECT_TRUE(retry->isVisible());
    EXPECT_TRUE(retry->hasActiveFocus()) << "Enter retries at once";

    secure.setFailing(storage::currentLocation(), false);
    QTest::keyClick(&harness.window(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return home->showWelcome(); }));
    EXPECT_FALSE(find(view, "storeError")->isVisible());
    harness.clear();
    EXPECT_TRUE(warnings.take().isEmpty());
}

TEST_F(HomeView, TheScanPageWithoutCameraSaysSo)
{
    WarningRecorder warnings;
    QmlHarness harness;
    ScriptedUiHost host;
    ScanScreen scan(host, false);
    QString error;
    QObject *view = harness.show(viewUrl(QStringLiteral("ScanScreen.qml")), {}, &error, &scan);
    ASSERT_TRUE(view) << error.toStdString();
    QQuickItem *message = find(view, "cameraMessage");
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->property("text").toString(), scan.cameraMessage());
    EXPECT_EQ(view->property("title").toString(), QStringLiteral("Scanner le code"));
    harness.clear();
    EXPECT_TRUE(warnings.take().isEmpty());
}

// Pictures for a person to look at: scripts/screenshots runs this.
// Above the cards, what every pairing that answered saw in the last 24 hours: an account's stopped
// attacks count as blocked; a pairing that does not answer is left out and said to be.
TEST_F(HomeView, TheTotalsSumThePairingsThatAnswered)
{
    ScriptedUiHost host;
    startHome(host);
    EXPECT_TRUE(home->totals().isEmpty()) << "nothing paired";
    pair({ record(QStringLiteral("boutique.example"), QStringLiteral("Boutique")),
        record(QStringLiteral("api.skerra.example"), QStringLiteral("Mon espace"), QStringLiteral("cloud")),
        record(QStringLiteral("retire.example"), QStringLiteral("Ancien serveur")) });
    home->reload();
    ASSERT_TRUE(spinUntil([&] { return home->cards()->size() == 3 && home->totals().size() == 4; }));
    spinUntil([] { return false; }, 50);
    QStringList shown;
    for (const QVariant &f : home->totals())
        shown << f.toMap().value(QStringLiteral("name")).toString() + QLatin1Char('=')
                + f.toMap().value(QStringLiteral("value")).toString();
    const QString nnbsp = QStringLiteral("\u202F");
    EXPECT_EQ(shown, (QStringList { QStringLiteral("REQUÊTES=280") + nnbsp + QStringLiteral("344"),
                         QStringLiteral("BLOQUÉES=1") + nnbsp + QStringLiteral("607"), QStringLiteral("DÉFIS=342"),
                         QStringLiteral("BANNIS=18") }));
    EXPECT_EQ(home->totalsTitle(), QStringLiteral("Dernières 24 h, 2 appairages sur 3"));
}

TEST_F(HomeView, DISABLED_Screenshots)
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
    ScriptedUiHost host;
    startHome(host);
    for (const bool dark : { false, true }) {
        Theme::instance().setDark(dark);
        QmlHarness harness(QSize(1000, 700));
        QString error;
        ASSERT_TRUE(harness.show(viewUrl(QStringLiteral("HomeScreen.qml")), {}, &error, home.get()));
        save(harness, QStringLiteral("home-welcome"));
        harness.clear();
    }
    pair({ record(QStringLiteral("boutique.example"), QStringLiteral("Boutique")),
        record(QStringLiteral("api.skerra.example"), QStringLiteral("Mon espace"), QStringLiteral("cloud")),
        record(QStringLiteral("retire.example"), QStringLiteral("Ancien serveur")) });
    home->reload();
    ASSERT_TRUE(spinUntil([&] { return home->cards()->size() == 3; }));
    spinUntil([] { return false; }, 50);
    QmlUiHost &root = QmlUiHost::instance();
    for (const bool dark : { false, true }) {
        Theme::instance().setDark(dark);
        QmlHarness harness(QSize(1100, 560));
        QString error;
        QObject *grid = harness.show(viewUrl(QStringLiteral("HomeScreen.qml")), {}, &error, home.get());
        ASSERT_TRUE(grid);
        save(harness, QStringLiteral("home-grid"));
        QObject *addMenu = grid->findChild<QObject *>(QStringLiteral("addMenu"));
        QMetaObject::invokeMethod(addMenu, "open");
        save(harness, QStringLiteral("home-add-menu"));
        QMetaObject::invokeMethod(addMenu, "close");
        QObject *homeMenu = grid->findChild<QObject *>(QStringLiteral("homeMenu"));
        QMetaObject::invokeMethod(homeMenu, "open");
        save(harness, QStringLiteral("home-menu"));
        QMetaObject::invokeMethod(homeMenu, "close");
        QObject *card = find(grid, "homeCard");
        QMetaObject::invokeMethod(card, "openMenu", Q_ARG(QVariant, 120), Q_ARG(QVariant, 60));
        ASSERT_NE(card->findChild<QObject *>(QStringLiteral("cardMenu")), nullptr);
        save(harness, QStringLiteral("home-card-menu"));
        harness.clear();

        ASSERT_TRUE(harness.show(harness.rootUrl(), {}, &error)) << error.toStdString();
        auto pasted = watch(root.askText(PairingFlow::pasteRequest(PairingFlow::prefill(QString()))));
        save(harness, QStringLiteral("pair-paste"));
        QTest::keyClick(&harness.window(), Qt::Key_Escape);
        harness.settle(20);
        auto named = watch(root.askText(PairingFlow::nameRequest(pairing::parsePairPayload(
            QStringLiteral("{\"v\":1,\"u\":\"https://boutique.example\",\"c\":\"0123456789abcdef0123456789abcdef\","
                           "\"n\":\"Boutique\"}")))));
        save(harness, QStringLiteral("pair-name"));
        QTest::keyClick(&harness.window(), Qt::Key_Escape);
        harness.settle(20);
        harness.clear();

        ScanScreen scan(host, false);
        ASSERT_TRUE(harness.show(viewUrl(QStringLiteral("ScanScreen.qml")), {}, &error, &scan));
        save(harness, QStringLiteral("scan-no-camera"));
        harness.clear();
    }

    // Every pairing's live events, with long names and details, one pairing not answering.
    Links links(pairings);
    auto allLive = std::make_unique<AllLiveScreen>(links, AllLiveScreen::Open {});
    const QDateTime at(QDate(2026, 3, 14), QTime(10, 12, 5));
    const QStringList titles { QStringLiteral("Injection SQL dans le paramètre de recherche du catalogue"),
        QStringLiteral("Force brute sur la page de connexion"), QStringLiteral("Robot d’indexation inconnu") };
    for (int i = 0; i < 9; ++i) {
        AllLiveList::Row row;
        row.pairingId = i % 3 == 1 ? QStringLiteral("api.skerra.example") : QStringLiteral("boutique.example");
        row.pairingName = i % 3 == 1 ? QStringLiteral("Mon espace") : QStringLiteral("Boutique");
        row.title = titles.at(i % 3);
        row.detail = QStringLiteral("203.0.113.%1  ·  France  ·  POST /api/v2/catalogue/recherche?q=%27%20OR%201%3D1"
                                    "%20--%20&page=12&tri=prix  ·  SQLI-942100")
                         .arg(10 + i);
        row.color = i % 3 == 0 ? QColor(0xE5, 0x48, 0x4D) : QColor(0xF5, 0xA5, 0x24);
        row.time = at.addSecs(i * 7);
        allLive->rows().add(row);
    }
    for (const bool dark : { false, true }) {
        Theme::instance().setDark(dark);
        QmlHarness harness(QSize(900, 640));
        QString error;
        ASSERT_TRUE(harness.show(viewUrl(QStringLiteral("AllLiveScreen.qml")), {}, &error, allLive.get()))
            << error.toStdString();
        save(harness, QStringLiteral("all-live"));
        harness.clear();
    }
    Theme::instance().followSystem();
}

} // namespace
} // namespace ostrelin
