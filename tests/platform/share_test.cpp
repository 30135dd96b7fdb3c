// Saving a shared file: names made safe, bytes written whole or not at all, the host's save dialog
// when no desktop portal runs, and the replaceable sharing function.
#include "platform/share.h"

#include "coro_helpers.h"
#include "platform/errors.h"
#include "scripted_ui_host.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
