// The tray's menu and state from its controller, over a store in memory and a virtual clock.
#include "coro_helpers.h"
#include "memory_secure_store.h"
#include "virtual_scheduler.h"

#include "common/lang.h"
#include "link/pairings.h"
#include "shield/seal.h"
#include "ui/app/tray_controller.h"
#include "ui/common/start_at_login.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

Shield record(const QString &id, const QString &name, const QString &kind = QStringLiteral("shield"))
{
    Shield s;
    s.id = id;
    s.url = QStringLiteral("https://") + id + QStringLiteral(".example");
    s.name = name;
    s.key = QStringLiteral("k");
    s.kind = kind;
    return s;
}

QStringList texts(const QList<TrayEntry> &entries)
{
    QStringList out;
    for (const TrayEntry &e : entries)
        out << (e.kind == TrayEntry::Kind::Separator ? QStringLiteral("—") : e.text);
    return out;
}

class TrayControllerTest : public ::testing::Test
{
protected:
    TrayControllerTest()
        // 14:20 local time, whatever the machine's zone.
        : clock(QDateTime(QDate(2026, 3, 14), QTime(14, 20), Qt::LocalTime).toUTC())
        , settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
        , startAtLogin(Autostart(folder.filePath(QStringLiteral("autostart")), QStringLiteral("/usr/bin/ostrelin")))
    {
        clock.install();
        SecureStore::setInstance(&secure);
        TrayController::Deps deps;
        deps.showWindow = [this] { calls << QStringLiteral("show"); };
        deps.openShield = [this](const QString &id) { calls << QStringLiteral("open ") + id; };
        deps.quit = [this] { calls << QStringLiteral("quit"); };
        deps.startAtLogin = &startAtLogin;
        deps.snooze = &snooze;
        tray = std::make_unique<TrayController>(pairings, deps, &settings);
    }
    ~TrayControllerTest() override
    {
        tray.reset();
        snooze.lift();
        SecureStore::setInstance(nullptr);
    }

    VirtualScheduler clock;
    QTemporaryDir folder;
    QSettings settings;
    MemorySecureStore secure;
    Pairings pairings;
    StartAtLogin startAtLogin;
    AlertSnooze snooze;
    std::unique_ptr<TrayController> tray;
    QStringList calls;
};

} // namespace

TEST_F(TrayControllerTest, TheMenuListsThePairingsAndEachOpensItsScreen)
{
    run(tray->reload());
    EXPECT_EQ(texts(tray->entries()),
        (QStringList { "Ouvrir Ostrelin", "—", "Aucun bouclier appairé", "—", "Suspendre les alertes 1 h",
            "Suspendre jusqu'à demain matin", "—", "Démarrer à l'ouverture de session",
            "Rester dans la zone de notification à la fermeture", "—", "Quitter" }));

    run(pairings.add(record(QStringLiteral("s-1"), QStringLiteral("Boutique")), newDeviceKey()));
    run(pairings.add(
        record(QStringLiteral("c-1"), QStringLiteral("Mon espace"), QStringLiteral("cloud")), newDeviceKey()));
    run(tray->reload());
    const QList<TrayEntry> entries = tray->entries();
    ASSERT_GE(entries.size(), 4);
    EXPECT_EQ(
        entries[2], (TrayEntry { TrayEntry::Kind::Action, QStringLiteral("shield:s-1"), QStringLiteral("Boutique") }));
    EXPECT_EQ(entries[3],
        (TrayEntry { TrayEntry::Kind::Action, QStringLiteral("shield:c-1"), QStringLiteral("Mon espace") }));

    tray->trigger(entries[3].id);
    tray->trigger(QStringLiteral("open"));
    tray->trigger(QStringLiteral("quit"));
    tray->trigger(QStringLiteral("no-such-entry"));
    EXPECT_EQ(calls, (QStringList { "open c-1", "show", "quit" }));
}

TEST_F(TrayControllerTest, TheMenuFollowsEveryChangeOfTheListWithoutReadingItAgain)
{
    run(tray->reload());
    secure.clearLog();
    run(pairings.add(record(QStringLiteral("s-1"), QStringLiteral("Boutique")), newDeviceKey()));
    ASSERT_GE(tray->entries().size(), 3);
    EXPECT_EQ(tray->entries()[2],
        (TrayEntry { TrayEntry::Kind::Action, QStringLiteral("shield:s-1"), QStringLiteral("Boutique") }))
        << "shown before the menu is opened again";
    run(pairings.remove(QStringLiteral("s-1")));
    EXPECT_EQ(texts(tray->entries()).value(2), QStringLiteral("Aucun bouclier appairé"));

    // Opening the menu takes the list held in memory: the keyring is not asked again.
    secure.clearLog();
    run(tray->reload());
    EXPECT_TRUE(secure.log().isEmpty()) << secure.log().join(u'\n').toStdString();
}

TEST_F(TrayControllerTest, ThePauseShowsItsEndAndIsLiftedFromTheSameMenu)
{
    EXPECT_TRUE(tray->alertsOn());
    EXPECT_EQ(tray->tooltip(), QStringLiteral("Ostrelin · alertes actives"));

    tray->trigger(QStringLiteral("snooze-hour"));
    EXPECT_FALSE(tray->alertsOn());
    QStringList shown = texts(tray->entries());
    EXPECT_TRUE(shown.contains(QStringLiteral("Alertes en pause jusqu'à 15:20"))) << qPrintable(shown.join(u'|'));
    EXPECT_TRUE(shown.contains(QStringLiteral("Reprendre les alertes")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Suspendre les alertes 1 h")));
    EXPECT_EQ(tray->tooltip(), QStringLiteral("Ostrelin · Alertes en pause jusqu'à 15:20"));

    tray->trigger(QStringLiteral("snooze-morning"));
    EXPECT_EQ(tray->pauseText(), QStringLiteral("Alertes en pause jusqu'à demain 08:00"));

    tray->trigger(QStringLiteral("lift"));
    EXPECT_TRUE(tray->alertsOn());
    EXPECT_TRUE(texts(tray->entries()).contains(QStringLiteral("Suspendre les alertes 1 h")));

    // A pause that runs out by itself gives the menu back its pause entries.
    tray->trigger(QStringLiteral("snooze-hour"));
    clock.advance(AlertSnooze::Hour);
    EXPECT_TRUE(tray->alertsOn());
    EXPECT_TRUE(tray->pauseText().isEmpty());
}

TEST_F(TrayControllerTest, AlertsAreCountedUntilTheWindowIsShownPausedOrNot)
{
    snooze.countAlert();
    tray->trigger(QStringLiteral("snooze-hour"));
    snooze.countAlert();
    EXPECT_EQ(tray->unseen(), 2);
    EXPECT_EQ(tray->tooltip(), QStringLiteral("Ostrelin · Alertes en pause jusqu'à 15:20 · 2 nouvelles alertes"));
    tray->windowShown();
    EXPECT_EQ(tray->unseen(), 0);
    snooze.countAlert();
    EXPECT_TRUE(tray->tooltip().endsWith(QStringLiteral(" · 1 nouvelle alerte"))) << qPrintable(tray->tooltip());
}

TEST_F(TrayControllerTest, ClosingToTheTrayIsOnUntilTurnedOffAndTheUserIsToldOnce)
{
    EXPECT_TRUE(tray->closeToTray());
    EXPECT_EQ(tray->takeCloseNotice(),
        QStringLiteral("Ostrelin continue de surveiller vos boucliers depuis la zone de notification."));
    EXPECT_TRUE(tray->takeCloseNotice().isEmpty());

    tray->trigger(QStringLiteral("close-to-tray"));
    EXPECT_FALSE(tray->closeToTray());
    settings.sync();
    EXPECT_FALSE(QSettings(settings.fileName(), QSettings::IniFormat).value("tray/closeToTray").toBool());
    const QList<TrayEntry> entries = tray->entries();
    const auto entry
        = std::find_if(entries.begin(), entries.end(), [](const TrayEntry &e) { return e.id == u"close-to-tray"; });
    ASSERT_NE(entry, entries.end());
    EXPECT_FALSE(entry->checked);
}

TEST_F(TrayControllerTest, StartAtLoginIsSwitchedFromTheTrayToo)
{
    tray->trigger(QStringLiteral("start-at-login"));
    EXPECT_TRUE(startAtLogin.enabled());
    const QList<TrayEntry> entries = tray->entries();
    const auto entry
        = std::find_if(entries.begin(), entries.end(), [](const TrayEntry &e) { return e.id == u"start-at-login"; });
    ASSERT_NE(entry, entries.end());
    EXPECT_TRUE(entry->checked);
    tray->trigger(QStringLiteral("start-at-login"));
    EXPECT_FALSE(QFile::exists(startAtLogin.entry().entryPath()));
}

TEST_F(TrayControllerTest, TheMenuSpeaksEnglishWhenAsked)
{
    AppLang::instance().setValue(QStringLiteral("en"));
    tray->trigger(QStringLiteral("snooze-morning"));
    const QStringList shown = texts(tray->entries());
    AppLang::instance().setValue(QStringLiteral("fr"));
    EXPECT_TRUE(shown.contains(QStringLiteral("Alerts paused until tomorrow 08:00"))) << qPrintable(shown.join(u'|'));
    EXPECT_TRUE(shown.contains(QStringLiteral("Resume alerts")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Quit")));
}
