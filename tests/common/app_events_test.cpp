#include "common/app_events.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace ostrelin;

TEST(AppEvents, RequestRefreshRunsListenersAtOnceInConnectionOrder)
{
    AppEvents &events = AppEvents::instance();
    QStringList order;
    QObject first, second;
    QObject::connect(&events, &AppEvents::refreshNowChanged, &first, [&] { order << "first"; });
    QObject::connect(&events, &AppEvents::refreshNowChanged, &second, [&] { order << "second"; });
    const int before = events.refreshNow();
    requestRefresh();
    EXPECT_EQ(order, (QStringList{"first", "second"})); // synchronously, inside requestRefresh
    EXPECT_NE(events.refreshNow(), before);
}

TEST(AppEvents, LiveShieldsTellOnlyRealChanges)
{
    AppEvents &events = AppEvents::instance();
    QSignalSpy changed(&events, &AppEvents::liveShieldsChanged);
    events.addLiveShield(QStringLiteral("a"));
    events.addLiveShield(QStringLiteral("a"));
    EXPECT_TRUE(events.isLive(QStringLiteral("a")));
    events.removeLiveShield(QStringLiteral("b"));
    events.removeLiveShield(QStringLiteral("a"));
    EXPECT_FALSE(events.isLive(QStringLiteral("a")));
    EXPECT_EQ(changed.count(), 2);
}
