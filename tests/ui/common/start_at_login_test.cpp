// The start-at-login choice over an autostart folder of the test's own.
#include "ui/common/start_at_login.h"

#include "common/lang.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace ostrelin;

TEST(StartAtLogin, TheChoiceWritesAndRemovesTheEntryThatNamesTheProgram)
{
    QTemporaryDir home;
    QStringList told;
    // The autostart folder is not created beforehand, so writing the entry has to make it. The
    // callback collects what the user would be told, and stays empty while all goes well.
    StartAtLogin choice(Autostart(home.path() + QStringLiteral("/autostart"), QStringLiteral("/usr/bin/ostrelin")),
        [&](const QString &text) { told << text; });
    QSignalSpy changed(&choice, &StartAtLogin::changed);
    EXPECT_FALSE(choice.enabled());

    choice.toggle();
    EXPECT_TRUE(choice.enabled());
    QFile entry(choice.entry().entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // The newlines on both sides pin a whole line of the entry: another key ending in Exec, or
    // extra arguments, would not match.
    EXPECT_TRUE(entry.readAll().contains("\nExec=/usr/bin/ostrelin --background\n"));

    choice.setEnabled(false);
    EXPECT_FALSE(choice.enabled());
    EXPECT_FALSE(QFile::exists(choice.entry().entryPath()));
    // One signal for the toggle, one for the removal.
    EXPECT_EQ(changed.size(), 2);
    EXPECT_TRUE(told.isEmpty());
}

TEST(StartAtLogin, AFailureIsToldAndTheSwitchGoesBack)
{
    QTemporaryDir home;
    QFile blocker(home.path() + QStringLiteral("/autostart"));
    // A plain file now stands where the folder should be, so no entry can be created beneath it.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QStringList told;
    StartAtLogin choice(
        Autostart(blocker.fileName(), QStringLiteral("/usr/bin/ostrelin")), [&](const QString &text) { told << text; });
    QSignalSpy changed(&choice, &StartAtLogin::changed);

    choice.setEnabled(true);
    EXPECT_FALSE(choice.enabled());
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Impossible d’écrire l’entrée de démarrage"))) << qPrintable(told[0]);
    // A switch flipped on screen hears that the state is still off.
    EXPECT_EQ(changed.size(), 1);
}

TEST(StartAtLogin, TheLabelFollowsTheLanguage)
{
    EXPECT_EQ(StartAtLogin::label(), QStringLiteral("Démarrer à l’ouverture de session"));
    AppLang::instance().setValue(QStringLiteral("en"));
    EXPECT_EQ(StartAtLogin::label(), QStringLiteral("Start at login"));
    // The language is shared by the whole process, and other tests expect French texts.
    AppLang::instance().setValue(QStringLiteral("fr"));
}
