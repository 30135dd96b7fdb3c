#include "cloud/live.h"

#include "platform/dev_log.h"
#include "platform/errors.h"
#include "cloud/sse.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QUrl>

#include <coroutine>
#include <deque>

namespace ostrelin {

Duration liveBackoff(int failures)
{
    if (failures <= 1)
        return 3s;
    if (failures >= 5)
        return 30s;
    return Duration(3000LL << (failures - 1));
}

namespace {

/// One coroutine waiting for something to change, resumed from the event loop (never from
/// inside the call that changed it, which may be a network callback or cancel()).
class Wakeup
{
    struct Slot
    {
        std::coroutine_handle<> handle;
        bool posted = false;
    };

public:
    class Awaiter
    {
    public:
        explicit Awaiter(std::shared_ptr<Slot> slot)
            : m_slot(std::move(slot))
        { }
        Awaiter(Awaiter &&other) noexcept
            : m_slot(std::move(other.m_slot))
            , m_handle(std::exchange(other.m_handle, {}))
        { }
        ~Awaiter()
        {
            if (m_slot && m_handle && m_slot->handle == m_handle)
                m_slot->handle = {};
        }
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h)
        {
            m_handle = h;
            m_slot->handle = h;
        }
        void await_resume() const noexcept { }

    private:
        std::shared_ptr<Slot> m_slot;
        std::coroutine_handle<> m_handle;
    };

    [[nodiscard]] Awaiter wait() { return Awaiter(m_slot); }

    void notify()
    {
        if (!m_slot->handle || m_slot->posted)
            return;
        m_slot->posted = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [slot = m_slot] {
                slot->posted = false;
                if (auto h = std::exchange(slot->handle, {}))
                    h.resume();
            },
            Qt::QueuedConnection);
    }

private:
    std::shared_ptr<Slot> m_slot = std::make_shared<Slot>();
};

/// One connection attempt and its abort trigger.
struct Attempt : std::enable_shared_from_this<Attempt>
{
    Attempt(Scheduler &scheduler, Duration idle)
        : scheduler(scheduler)
        , idle(idle)
    { }

    Scheduler &scheduler;
    Duration idle;
    std::unique_ptr<HttpReply> reply;
    bool fired = false;
    bool idleExpired = false;
    qint64 lastActivityMs = 0;
    Timer idleTimer;

    /// Fires the trigger: aborts the request or the body it is reading.
    void fire()
    {
        if (fired)
            return;
        fired = true;
        idleTimer.cancel();
        if (reply)
            reply->abort();
    }

    void touch() { lastActivityMs = scheduler.now().toMSecsSinceEpoch(); }

    /// Fails the body with a time-out once `idle` passes without activity. One timer per idle
    /// period, not one per event: on expiry it re-arms for whatever remains.
    void watchIdle()
    {
        touch();
        armIdle(idle);
    }

private:
    void armIdle(Duration delay)
    {
        idleTimer = scheduler.singleShot(delay, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self || self->fired)
                return;
            const qint64 left = self->lastActivityMs + self->idle.count() - self->scheduler.now().toMSecsSinceEpoch();
            if (left > 0) {
                self->armIdle(Duration(left));
                return;
            }
            self->idleExpired = true;
            self->fire();
        });
    }
};

} // namespace

struct LiveStream::Core : std::enable_shared_from_this<Core>
{
    Core(HttpClient &http, const QString &baseUrl, const QString &token, Options options)
        : http(http)
        , url(baseUrl + QStringLiteral("/api/live"))
        , authorization("Bearer " + token.toUtf8())
        , options(std::move(options))
        , scheduler(this->options.scheduler ? *this->options.scheduler : Scheduler::instance())
    { }

    HttpClient &http;
    QUrl url;
    QByteArray authorization;
    Options options;
    Scheduler &scheduler;

    bool started = false;
    bool closed = false;
    int failures = 0;
    Timer reconnectTimer;
    std::shared_ptr<Attempt> current;
    std::deque<LiveEvent> queue;
    Wakeup consumer;
    Wakeup producer;

    [[nodiscard]] bool owns(const std::shared_ptr<Attempt> &attempt) const { return !closed && current == attempt; }

    void deliver(LiveEvent event)
    {
        if (closed)
            return;
        queue.push_back(std::move(event));
        consumer.notify();
    }

    void connect()
    {
        if (closed)
            return;
        auto attempt = std::make_shared<Attempt>(scheduler, options.idle);
        current = attempt;
        HttpRequest request;
        request.method = "GET";
        request.url = url;
        request.headers = { { "Authorization", authorization }, { "Accept", "text/event-stream" },
            { "Cache-Control", "no-cache" }, { "X-Lang", options.lang } };
        request.beginTimeout = BeginTimeout;
        request.stream = true;
        attempt->reply = http.send(std::move(request));
        run(shared_from_this(), std::move(attempt));
    }

    static QCoro::Task<void> run(std::shared_ptr<Core> core, std::shared_ptr<Attempt> attempt)
    {
        try {
            co_await core->runAttempt(attempt);
        } catch (...) {
            devlog::failure(QStringLiteral("live stream: "), std::current_exception());
        }
    }

    QCoro::Task<void> runAttempt(std::shared_ptr<Attempt> attempt)
    {
        auto self = shared_from_this();
        HttpReply &reply = *attempt->reply;
        try {
            co_await reply.started();
        } catch (...) {
            if (owns(attempt) && !attempt->fired)
                countFailure();
            co_return;
        }
        if (!owns(attempt) || attempt->fired) {
            attempt->fire();
            co_return;
        }
        const int status = reply.status();
        if (status == 200) {
            co_await readBody(attempt);
            co_return;
        }
        co_await discardBody(attempt);
        if (!owns(attempt))
            co_return;
        if (status == 401 || status == 403) {
            finish(QStringLiteral("unauthorized"));
        } else if (status == 404 || status == 405) {
            finish(QStringLiteral("unsupported"));
        } else if (status == 429) {
            reconnect(BusyDelay, QStringLiteral("busy"));
        } else {
            countFailure();
        }
    }

    QCoro::Task<void> readBody(std::shared_ptr<Attempt> attempt)
    {
        failures = 0;
        deliver(LiveStatus { QStringLiteral("open"), std::nullopt });
        attempt->watchIdle();
        SseParser parser;
        try {
            for (;;) {
                // Pull pace: the next chunk is read once the listener has taken what came before.
                while (!queue.empty() && owns(attempt) && !attempt->fired)
                    co_await producer.wait();
                if (!owns(attempt))
                    co_return;
                const std::optional<QByteArray> chunk = co_await attempt->reply->read();
                if (!chunk)
                    break;
                if (!owns(attempt))
                    co_return;
                parser.feed(*chunk, [&](const SseEvent &event) {
                    attempt->touch();
                    if (auto live = LiveEvent::parse(event))
                        deliver(std::move(*live));
                });
            }
            parser.finish();
        } catch (...) {
            if (owns(attempt) && (!attempt->fired || attempt->idleExpired))
                countFailure();
            co_return;
        }
        if (owns(attempt))
            reconnect(liveBackoff(0), QStringLiteral("retry"));
    }

    /// Reads an error answer's body to its end, with the idle limit and a size cap, so that
    /// neither a stalled nor an endless error body holds the sequence.
    static QCoro::Task<void> discardBody(std::shared_ptr<Attempt> attempt)
    {
        constexpr qsizetype Cap = 1 << 20;
        qsizetype seen = 0;
        attempt->watchIdle();
        try {
            while (auto chunk = co_await attempt->reply->read()) {
                seen += chunk->size();
                attempt->touch();
                if (seen > Cap)
                    break;
            }
        } catch (...) { }
        attempt->fire();
    }

    void countFailure()
    {
        ++failures;
        reconnect(liveBackoff(failures), QStringLiteral("retry"));
    }

    void cut()
    {
        if (current)
            current->fire();
    }

    void reconnect(Duration delay, const QString &state)
    {
        cut();
        if (closed)
            return;
        deliver(LiveStatus { state, delay });
        reconnectTimer = scheduler.singleShot(delay, [weak = weak_from_this()] {
            if (auto core = weak.lock())
                core->connect();
        });
    }

    void finish(const QString &state)
    {
        if (closed)
            return;
        deliver(LiveStatus { state, std::nullopt });
        stop();
    }

    void stop()
    {
        closed = true;
        reconnectTimer.cancel();
        cut();
        consumer.notify();
        producer.notify();
    }
};

LiveStream::LiveStream(HttpClient &http, const QString &baseUrl, const QString &token, Options options)
    : m_core(std::make_shared<Core>(http, baseUrl, token, std::move(options)))
{ }

LiveStream::LiveStream(HttpClient &http, const QString &baseUrl, const QString &token)
    : LiveStream(http, baseUrl, token, Options {})
{ }

LiveStream::~LiveStream()
{
    cancel();
}

QCoro::Task<std::optional<LiveEvent>> LiveStream::next()
{
    auto core = m_core;
    if (!core->started && !core->closed) {
        core->started = true;
        core->connect();
    }
    for (;;) {
        if (!core->queue.empty()) {
            LiveEvent event = std::move(core->queue.front());
            core->queue.pop_front();
            if (core->queue.empty())
                core->producer.notify();
            co_return event;
        }
        if (core->closed)
            co_return std::nullopt;
        co_await core->consumer.wait();
    }
}

void LiveStream::setIdle(Duration idle)
{
    m_core->options.idle = idle;
}

void LiveStream::cancel()
{
    m_core->queue.clear();
    m_core->stop();
}

} // namespace ostrelin
