#pragma once

#include "cloud/live_event.h"
#include "platform/http_client.h"
#include "platform/scheduler.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace ostrelin {

/// The reconnect delay after `failures` consecutive failures: 3, 6, 12, 24, then 30 s for ever.
[[nodiscard]] Duration liveBackoff(int failures);

/// The account's live stream as a never-ending, self-reconnecting pull sequence of live events.
///
/// Nothing is sent until the first next(). Failures never reach the listener: they become
/// LiveStatus events and reconnects. The sequence ends (next() gives none) after
/// "unauthorized" or "unsupported", or at once after cancel(). At most one request is active.
class LiveStream
{
public:
    struct Options
    {
        /// The stream counts as broken when no event arrives for this long.
        Duration idle = 45s;
        /// Sent as X-Lang.
        QByteArray lang = "fr";
        /// Timers and the response deadline; null means Scheduler::instance().
        Scheduler *scheduler = nullptr;
    };

    /// Streams GET `baseUrl` + "/api/live" through `http`, which must outlive the stream.
    LiveStream(HttpClient &http, const QString &baseUrl, const QString &token, Options options);
    LiveStream(HttpClient &http, const QString &baseUrl, const QString &token);
    /// Cancels.
    ~LiveStream();
    LiveStream(const LiveStream &) = delete;
    LiveStream &operator=(const LiveStream &) = delete;

    /// The next event, or none once the sequence has ended. One caller at a time.
    [[nodiscard]] QCoro::Task<std::optional<LiveEvent>> next();
    /// The idle limit from the next connection attempt on; the one running keeps its own.
    void setIdle(Duration idle);
    /// Stops for good: aborts a running request, drops the reconnect timer, and nothing is
    /// delivered afterwards (a waiting next() gives none).
    void cancel();

    /// Time limit for the response to begin.
    static constexpr Duration BeginTimeout = 15s;
    /// Delay after a 429 answer.
    static constexpr Duration BusyDelay = 30s;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace ostrelin
