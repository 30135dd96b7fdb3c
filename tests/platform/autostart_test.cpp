// The start-at-login entry in a folder of the test's own.
#include "platform/app_identity.h"
#include "platform/autostart.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace ostrelin;

namespace {

const QString Installed = QStringLiteral("/usr/bin/ostrelin");

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(Autostart, TheEntryStartsTheInstalledProgramInTheBackgroundAndGoesAgain)
{
    QTemporaryDir home;
    const Autostart entry(home.path() + QStringLiteral("/config/autostart"), Installed);
    EXPECT_FALSE(entry.enabled());
    EXPECT_EQ(entry.entryPath(), home.path() + QStringLiteral("/config/autostart/") + applicationId() + ".desktop");

    entry.enable();
    EXPECT_TRUE(entry.enabled());
    const QByteArray text = contents(entry.entryPath());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.constData();
    EXPECT_TRUE(text.contains("\nExec=/usr/bin/ostrelin --background\n")) << text.constData();
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nIcon=eu.quellmarch.ostrelin\n"));

    entry.enable(); // again: the same single entry
    EXPECT_EQ(contents(entry.entryPath()), text);

    entry.disable();
    EXPECT_FALSE(entry.enabled());
    EXPECT_FALSE(QFile::exists(entry.entryPath()));
    entry.disable(); // nothing left to remove is no failure
}

TEST(Autostart, AnEntryTheSessionSwitchedOffCountsAsOff)
{
    QTemporaryDir home;
    const Autostart entry(home.path(), Installed);
    for (const char *line : { "Hidden=true", "X-GNOME-Autostart-enabled=false" }) {
        QFile f(entry.entryPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[Desktop Entry]\nType=Application\nExec=/usr/bin/ostrelin --background\n") + line + "\n");
        f.close();
        EXPECT_FALSE(entry.enabled()) << line;
    }
    // Switching it on writes the program's own entry over it.
    entry.enable();
    EXPECT_TRUE(entry.enabled());
}

TEST(Autostart, AFolderThatCannotBeWrittenIsSaidAndLeavesNothingBehind)
{
    QTemporaryDir home;
    // A file where the folder should be: the folder cannot be made (this holds for root too).
    QFile blocker(home.path() + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Autostart entry(blocker.fileName(), Installed);
    try {
        entry.enable();
        FAIL() << "an entry was written";
    } catch (const Error &e) {
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Impossible d’écrire l’entrée de démarrage dans "))) << e.what();
    }
    EXPECT_FALSE(entry.enabled());
}

TEST(Autostart, PathsWithReservedCharactersAreQuotedForTheExecKey)
{
    struct Case
    {
        QString path;
        QString exec;
    };
    const QList<Case> cases = {
        { QStringLiteral("/usr/bin/ostrelin"), QStringLiteral("/usr/bin/ostrelin") },
        { QStringLiteral("/opt/My Apps/ostrelin"), QStringLiteral("\"/opt/My Apps/ostrelin\"") },
        { QStringLiteral("/opt/a$b/ostrelin"), QStringLiteral("\"/opt/a\\\\$b/ostrelin\"") },
        { QStringLiteral("/opt/a\"b/ostrelin"), QStringLiteral("\"/opt/a\\\\\"b/ostrelin\"") },
        { QStringLiteral("/opt/a\\b/ostrelin"), QStringLiteral("\"/opt/a\\\\\\\\b/ostrelin\"") },
        { QStringLiteral("/opt/100%/ostrelin"), QStringLiteral("/opt/100%%/ostrelin") },
        { QStringLiteral("/opt/a\nb/ostrelin"), QStringLiteral("\"/opt/a\\nb/ostrelin\"") },
    };
    for (const Case &c : cases)
        EXPECT_EQ(Autostart::execArgument(c.path).toStdString(), c.exec.toStdString()) << qPrintable(c.path);
}

TEST(Autostart, TheUsersFolderFollowsXdgConfigHome)
{
    // The test session points XDG_CONFIG_HOME at its own folder.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        GTEST_SKIP() << "XDG_CONFIG_HOME is not set";
    EXPECT_EQ(Autostart::userFolder(), config + QStringLiteral("/autostart"));
}
