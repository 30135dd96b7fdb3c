// Saving a shared file: names made safe, bytes written whole or not at all, the desktop portal's
// file chooser where the portal offers one, the host's save dialog otherwise or when the portal
// fails, and the replaceable sharing function.
#include "platform/share.h"

#include "coro_helpers.h"
#include "platform/errors.h"
#include "scripted_ui_host.h"
#include "test_portal.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QDBusArgument>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>

#include <optional>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Share, FileNamesFromServerTextStayInTheirFolder)
{
    struct Case
    {
        const char *given, *safe;
    };
    for (const Case c : {
             Case { "INC-7-notice-fr.txt", "INC-7-notice-fr.txt" },
             Case { "../../etc/passwd-notice.txt", "-..-etc-passwd-notice.txt" },
             Case { "/etc/x.txt", "-etc-x.txt" },
             Case { "..hidden.txt", "hidden.txt" },
             Case { " . .txt", "txt" },
             Case { "a\\b\tc\nd\x7f.txt", "a-b-c-d-.txt" },
             Case { "", "fichier" },
             Case { "...", "fichier" },
             Case { "Déclaration 36 h.txt", "Déclaration 36 h.txt" },
         }) {
        EXPECT_EQ(share::safeFileName(QString::fromUtf8(c.given)), QString::fromUtf8(c.safe)) << c.given;
    }
    EXPECT_EQ(share::safeFileName(QStringLiteral("a\u2028b\u200Ec")), "a-b-c");
}

TEST(Share, AnAtomicWriteLeavesTheWholeFileOrNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.csv"));
    const QByteArray bytes("\xEF\xBB\xBFid;titre\nINC-1;Fraude \xC3\xA0 la caisse\r\n");
    share::writeAtomically(path, bytes);
    EXPECT_EQ(read(path), bytes);

    // Replacing keeps the old content until the new one is complete; a failed write keeps it.
    share::writeAtomically(path, "second");
    EXPECT_EQ(read(path), "second");
    EXPECT_THROW(share::writeAtomically(dir.filePath(QStringLiteral("missing/export.csv")), bytes), Error);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing/export.csv"))));
    // A directory in the way: nothing written, nothing left behind beside it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken")));
    EXPECT_THROW(share::writeAtomically(dir.filePath(QStringLiteral("taken")), bytes), Error);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { "export.csv" });
}

TEST(Share, TheDefaultSavesThroughTheHostsDialogWithoutAPortal)
{
    QTemporaryDir dir;
    ScriptedUiHost host;
    const QString path = dir.filePath(QStringLiteral("chosen.txt"));
    host.answerSaveFile(path);
    const QByteArray bytes("Brouillon \xE2\x80\x94 [\xC3\xA0 compl\xC3\xA9ter]\n");
    EXPECT_TRUE(run(share::saveWithDialog(host, QStringLiteral("../INC/7.txt"), QStringLiteral("text/plain"), bytes)));
    EXPECT_EQ(host.saveRequests(), QStringList { "-INC-7.txt" });
    EXPECT_EQ(read(path), bytes);

    host.answerSaveFile(std::nullopt);
    EXPECT_FALSE(run(share::saveWithDialog(host, QStringLiteral("x.txt"), QStringLiteral("text/plain"), bytes)));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { "chosen.txt" });

    host.answerSaveFile(dir.filePath(QStringLiteral("no/such/dir.txt")));
    EXPECT_THROW(run(share::saveWithDialog(host, QStringLiteral("x.txt"), QStringLiteral("text/plain"), bytes)), Error);
}

/// A portal of this process's own: parallel tests on the same bus never see it.
QString portalName()
{
    static int count = 0;
    return QStringLiteral("org.ostrelin.test.share.p%1n%2").arg(QCoreApplication::applicationPid()).arg(++count);
}

TEST(Share, ThePortalsFileChooserIsUsedWhereOfferedAndTheHostsDialogOtherwise)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus: run the tests through scripts/with-test-session";
    using Chooser = TestPortal::FileChooser;
    struct Case
    {
        const char *what;
        std::optional<Chooser> chooser; ///< none: no portal on the bus
        bool viaPortal; ///< the portal's chooser gave the path
        bool viaHost; ///< the host's dialog was asked
        bool saved;
    };
    const Case cases[] = {
        { "a portal with a file chooser", Chooser::Chooses, true, false, true },
        { "the portal's chooser cancelled", Chooser::Cancels, false, false, false },
        { "no portal", std::nullopt, false, true, true },
        { "a portal without a file chooser", Chooser::Absent, false, true, true },
        { "a file chooser that refuses the call", Chooser::RefusesCall, false, true, true },
        { "a file chooser that ends otherwise", Chooser::EndsOtherwise, false, true, true },
    };
    const QByteArray bytes("id;titre\nINC-1;Fraude\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString portalPath = dir.filePath(QStringLiteral("portal.csv"));
        const QString hostPath = dir.filePath(QStringLiteral("host.csv"));
        const QString name = portalName();
        std::optional<TestPortal> portal;
        if (c.chooser) {
            portal.emplace(name);
            ASSERT_TRUE(portal->registered());
            portal->setFileChooser(*c.chooser, portalPath);
        }
        ScriptedUiHost host;
        if (c.viaHost)
            host.answerSaveFile(hostPath);

        const bool saved = run(share::saveThrough(share::PortalSaveDialog(QDBusConnection::sessionBus(), name), host,
            QStringLiteral("a/b.csv"), QStringLiteral("text/csv"), bytes));
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(read(portalPath), c.viaPortal ? bytes : QByteArray());
        EXPECT_EQ(read(hostPath), c.viaHost ? bytes : QByteArray());
        EXPECT_EQ(host.saveRequests(), c.viaHost ? QStringList { "a-b.csv" } : QStringList());
        if (portal) {
            EXPECT_EQ(portal->calls(QStringLiteral("Get")), 1) << "asked whether it has a file chooser";
            EXPECT_EQ(portal->calls(QStringLiteral("SaveFile")), *c.chooser == Chooser::Absent ? 0 : 1);
        }
        if (portal && *c.chooser != Chooser::Absent) {
            const QVariantMap options = portal->lastSaveOptions();
            EXPECT_EQ(options.value(QStringLiteral("current_name")).toString(), "a-b.csv");
            // Its own title, in the documents folder (the home folder where there is none), with
            // the CSV files offered; no window of an X11 display to belong to here.
            EXPECT_EQ(portal->lastSaveTitle(), "Enregistrer le fichier");
            EXPECT_EQ(portal->lastSaveParent(), "");
            QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            if (!QDir(folder).exists())
                folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
            EXPECT_EQ(options.value(QStringLiteral("current_folder")).toByteArray(), QFile::encodeName(folder) + '\0');
            const QDBusArgument filters = options.value(QStringLiteral("filters")).value<QDBusArgument>();
            EXPECT_EQ(filters.currentSignature(), "a(sa(us))");
            EXPECT_TRUE(options.contains(QStringLiteral("current_filter")));
        }
    }
}

TEST(Share, ThePortalsDialogBelongsToTheWindowByItsX11Handle)
{
    EXPECT_EQ(share::portalWindowHandle(QStringLiteral("xcb"), 0x2a00007), "x11:2a00007");
    EXPECT_EQ(share::portalWindowHandle(QStringLiteral("xcb"), 0), "");
    EXPECT_EQ(share::portalWindowHandle(QStringLiteral("offscreen"), 5), "");
}

TEST(Share, OneSaveDialogAtATime)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus: run the tests through scripts/with-test-session";
    QTemporaryDir dir;
    const QString name = portalName();
    TestPortal portal(name);
    ASSERT_TRUE(portal.registered());
    portal.setFileChooser(TestPortal::FileChooser::Chooses, dir.filePath(QStringLiteral("a.csv")));
    ScriptedUiHost host;
    const auto save = [&] {
        return share::saveThrough(share::PortalSaveDialog(QDBusConnection::sessionBus(), name), host,
            QStringLiteral("a.csv"), QStringLiteral("text/csv"), "x");
    };
    // A second click while the first dialog is open: nothing more opens, nothing is saved by it.
    auto first = save();
    EXPECT_FALSE(run(save()));
    EXPECT_TRUE(run(std::move(first)));
    EXPECT_EQ(portal.calls(QStringLiteral("SaveFile")), 1);
    EXPECT_TRUE(host.saveRequests().isEmpty());
    // Once it has closed, the next save opens its own.
    EXPECT_TRUE(run(save()));
    EXPECT_EQ(portal.calls(QStringLiteral("SaveFile")), 2);
}

TEST(Share, AFailedSaveSaysWhyAfterTheFailure)
{
    struct Case
    {
        int error;
        const char *said;
    };
    for (const Case c : {
             Case { ENOSPC, "Partage impossible. Le disque est plein." },
             Case { EDQUOT, "Partage impossible. Le disque est plein." },
             Case { EROFS, "Partage impossible. Le dossier est en lecture seule." },
             Case { EACCES, "Partage impossible. Le dossier n'accepte pas de nouveau fichier." },
             Case { EIO, "Partage impossible." },
         }) {
        const auto failure
            = std::make_exception_ptr(share::SaveError(QStringLiteral("cannot write"), share::writeFailureReason(c.error)));
        EXPECT_EQ(share::failureText(failure), c.said) << c.error;
    }
    EXPECT_EQ(share::failureText(std::make_exception_ptr(Error(QStringLiteral("portal")))), "Partage impossible.");

    // A folder no one may write to (root neither): the write says so.
    try {
        share::writeAtomically(QStringLiteral("/sys/ostrelin-export.csv"), "x");
        ADD_FAILURE() << "written into /sys";
    } catch (const share::SaveError &e) {
        EXPECT_TRUE(e.reason == share::writeFailureReason(EACCES) || e.reason == share::writeFailureReason(EROFS))
            << e.reason.toStdString() << " / " << e.what();
    }
}

TEST(Share, TheSharingFunctionIsReplaceable)
{
    QString seen;
    share::setShareFile([&](UiHost &, QString name, QString mime, QByteArray) -> QCoro::Task<bool> {
        seen = name + QLatin1Char(' ') + mime;
        co_return true;
    });
    ScriptedUiHost host;
    EXPECT_TRUE(run(share::shareFile()(host, QStringLiteral("a.csv"), QStringLiteral("text/csv"), {})));
    EXPECT_EQ(seen, "a.csv text/csv");
    share::setShareFile({});
    EXPECT_TRUE(bool(share::shareFile()));
}

} // namespace
