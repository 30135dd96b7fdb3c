#include "platform/dev_log.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <QStringList>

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
