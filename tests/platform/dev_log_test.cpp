#include "platform/dev_log.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>

#include <unistd.h>

using namespace ostrelin;

TEST(DevLog, FailureWritesThePrefixAndTheErrorText)
{
    QStringList lines;
    devlog::setSink([&](const QString &line) { lines.append(line); });

    devlog::failure(QStringLiteral("desktop alerts: "),
        std::make_exception_ptr(TimeoutError(QStringLiteral("stream silent for 70 s"))));
    devlog::failure(QStringLiteral("push token not sent to Prod: "),
        std::make_exception_ptr(ApiException(401, QStringLiteral("removed"))));
    devlog::failure(QStringLiteral("analytics: "), std::make_exception_ptr(42));
    devlog::write(QStringLiteral("plain line"));
    devlog::setSink({});
    devlog::write(QStringLiteral("after the sink was removed"));

    EXPECT_EQ(lines,
        (QStringList { QStringLiteral("desktop alerts: stream silent for 70 s"),
            QStringLiteral("push token not sent to Prod: HTTP 401: removed"),
            QStringLiteral("analytics: unknown error"), QStringLiteral("plain line") }));
}

// A server's words reach the log in errors and labels: what reaches the terminal is one plain line,
// with no control that moves its cursor, clears it or reorders what it shows.
TEST(DevLog, LinesReachStandardErrorWithTheirControlsWrittenOut)
{
    // Asked for, as QT_LOGGING_RULES=ostrelin.dev.info=true does: the log is off otherwise.
    QLoggingCategory::setFilterRules(QStringLiteral("ostrelin.dev.info=true"));
    QStringList lines;
    devlog::setSink([&](const QString &line) { lines.append(line); });
    QTemporaryFile capture;
    ASSERT_TRUE(capture.open());
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_GE(::dup2(capture.handle(), STDERR_FILENO), 0);
    devlog::write(QStringLiteral("alert shown for shop: ban \u202Eevil\u2066\n\u001B[2Jforged"));
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    devlog::setSink({});
    QLoggingCategory::setFilterRules(QString());

    capture.seek(0);
    const QByteArray written = capture.readAll();
    const QString expected = QStringLiteral("alert shown for shop: ban \\u202Eevil\\u2066\\u000A\\u001B[2Jforged");
    ASSERT_TRUE(written.contains(expected.toUtf8())) << written.toStdString();
    EXPECT_EQ(written.count('\n'), 1) << written.toStdString();
    EXPECT_FALSE(written.contains('\x1B'));
    EXPECT_FALSE(written.contains("\xE2\x80\xAE"));
    EXPECT_FALSE(written.contains("\xE2\x81\xA6"));
    EXPECT_EQ(lines, QStringList { expected });
}
