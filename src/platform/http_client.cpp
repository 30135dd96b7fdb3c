#include "http_client.h"

#include "platform/errors.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMetaObject>

namespace ostrelin {

QByteArray headerValue(const HttpHeaders &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString pathSegment(const QString &id)
{
    // An empty identifier would leave "/api/bans/" and address the whole collection instead.
    if (id.isEmpty())
        throw FormatError(QStringLiteral("an empty identifier cannot stand in an address"));
    if (id == QLatin1String(".") || id == QLatin1String(".."))
        throw FormatError(QStringLiteral("the identifier \"%1\" cannot stand in an address").arg(id));
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

bool mayCarryKey(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return true;
    // Only an address literal: a host name could be made to resolve elsewhere.
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    headers.removeIf([&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({ name, value });
}

// ---- producer side ----

void HttpReplyFeed::head(int status, HttpHeaders headers)
{
    if (closed() || m_headSeen)
        return;
    m_status = status;
    m_headers = std::move(headers);
    m_headSeen = true;
    m_stage = Stage::Head;
    m_deadline.cancel();
    wake();
}

void HttpReplyFeed::data(QByteArray chunk)
{
    if (closed() || !m_headSeen || chunk.isEmpty())
        return;
    m_buffered += chunk.size();
    m_chunks.push_back(std::move(chunk));
    wake();
}

void HttpReplyFeed::end()
{
    if (closed())
        return;
    if (!m_headSeen) {
        fail(std::make_exception_ptr(NetworkError(QStringLiteral("the connection closed before a response"))));
        return;
    }
    m_stage = Stage::Ended;
    m_answerDeadline.cancel();
    m_abortHandler = {};
    m_drainHandler = {};
    wake();
}

void HttpReplyFeed::fail(std::exception_ptr error)
{
    if (closed())
        return;
    m_error = std::move(error);
    m_stage = Stage::Failed;
    m_deadline.cancel();
    m_answerDeadline.cancel();
    m_abortHandler = {};
    m_drainHandler = {};
    wake();
}

bool HttpReplyFeed::closed() const
{
    return m_stage == Stage::Ended || m_stage == Stage::Failed || m_stage == Stage::Aborted;
}

bool HttpReplyFeed::wantsData() const
{
    return !closed() && m_buffered < HighWater;
}

void HttpReplyFeed::setAbortHandler(std::function<void()> handler)
{
    m_abortHandler = std::move(handler);
}

void HttpReplyFeed::setDrainHandler(std::function<void()> handler)
{
    m_drainHandler = std::move(handler);
}

void HttpReplyFeed::armBeginDeadline(Scheduler &scheduler, Duration limit)
{
    if (limit <= Duration::zero() || m_headSeen || closed())
        return;
    m_deadline = deadline(
        scheduler, limit, [](const HttpReplyFeed &f) { return f.m_headSeen; },
        QStringLiteral("no response within %1 s").arg(limit.count() / 1000.0));
}

void HttpReplyFeed::armAnswerDeadline(Scheduler &scheduler, Duration limit)
{
    if (limit <= Duration::zero() || closed())
        return;
    m_answerDeadline = deadline(
        scheduler, limit, [](const HttpReplyFeed &) { return false; },
        QStringLiteral("no complete answer within %1 s").arg(limit.count() / 1000.0));
}

Timer HttpReplyFeed::deadline(
    Scheduler &scheduler, Duration limit, bool (*done)(const HttpReplyFeed &), QString message)
{
    std::weak_ptr<HttpReplyFeed> weak = m_self;
    return scheduler.singleShot(limit, [weak, done, message = std::move(message)] {
        auto self = weak.lock();
        if (!self || done(*self) || self->closed())
            return;
        auto abort = std::exchange(self->m_abortHandler, {});
        self->fail(std::make_exception_ptr(TimeoutError(message)));
        if (abort)
            abort();
    });
}

void HttpReplyFeed::wake()
{
    if (!m_waiter || m_resumePosted)
        return;
    m_resumePosted = true;
    // Resumed from the event loop, never from inside a network callback or abort(): the consumer
    // may destroy the client or the reply as it goes on.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = m_self.lock()] {
            if (!self)
                return;
            self->m_resumePosted = false;
            if (auto handle = std::exchange(self->m_waiter, {}))
                handle.resume();
        },
        Qt::QueuedConnection);
}

void HttpReplyFeed::abortFromConsumer()
{
    if (m_stage == Stage::Aborted)
        return;
    const bool running = !closed();
    m_stage = Stage::Aborted;
    m_chunks.clear();
    m_buffered = 0;
    m_deadline.cancel();
    m_answerDeadline.cancel();
    m_drainHandler = {};
    auto handler = std::exchange(m_abortHandler, {});
    if (running && handler)
        handler();
    wake();
}

// ---- consumer side ----

// Constructed, never brace-initialised in co_await (see SleepAwaiter). It holds a plain pointer:
// the waiting coroutine keeps the feed alive in a local of its own.
struct HttpReply::Wait
{
    explicit Wait(HttpReplyFeed *f)
        : feed(f)
    { }
    Wait(Wait &&other) noexcept
        : feed(other.feed)
        , handle(std::exchange(other.handle, {}))
    { }
    HttpReplyFeed *feed;
    std::coroutine_handle<> handle;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        Q_ASSERT(!feed->m_waiter);
        handle = h;
        feed->m_waiter = h;
    }
    void await_resume() const noexcept { }
    ~Wait()
    {
        // A waiting coroutine that is destroyed must not be resumed later.
        if (handle && feed->m_waiter == handle)
            feed->m_waiter = {};
    }
};

std::pair<std::unique_ptr<HttpReply>, std::shared_ptr<HttpReplyFeed>> HttpReply::create()
{
    auto feed = std::make_shared<HttpReplyFeed>();
    feed->m_self = feed;
    return { std::unique_ptr<HttpReply>(new HttpReply(feed)), feed };
}

HttpReply::HttpReply(std::shared_ptr<HttpReplyFeed> feed)
    : m_feed(std::move(feed))
{ }

HttpReply::~HttpReply()
{
    m_feed->abortFromConsumer();
}

QCoro::Task<void> HttpReply::started()
{
    const std::shared_ptr<HttpReplyFeed> feed = m_feed; // the reply may be destroyed while this waits
    for (;;) {
        if (feed->m_headSeen)
            co_return;
        switch (feed->m_stage) {
        case HttpReplyFeed::Stage::Failed:
            std::rethrow_exception(feed->m_error);
        case HttpReplyFeed::Stage::Aborted:
            throw CancelledError();
        case HttpReplyFeed::Stage::Ended:
            throw NetworkError(QStringLiteral("the connection closed before a response"));
        default:
            break;
        }
        co_await Wait(feed.get());
    }
}

int HttpReply::status() const
{
    return m_feed->m_status;
}

const HttpHeaders &HttpReply::headers() const
{
    return m_feed->m_headers;
}

bool HttpReplyFeed::take(std::optional<QByteArray> &chunk)
{
    if (!m_chunks.empty()) {
        chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
        const bool wasFull = m_buffered >= HighWater;
        m_buffered -= chunk->size();
        if (wasFull && m_buffered < HighWater && m_drainHandler)
            m_drainHandler();
        return true;
    }
    switch (m_stage) {
    case Stage::Ended:
        chunk.reset();
        return true;
    case Stage::Failed:
        std::rethrow_exception(m_error);
    case Stage::Aborted:
        throw CancelledError();
    default:
        return false;
    }
}

QCoro::Task<std::optional<QByteArray>> HttpReply::read()
{
    const std::shared_ptr<HttpReplyFeed> feed = m_feed;
    std::optional<QByteArray> chunk;
    while (!feed->take(chunk))
        co_await Wait(feed.get());
    co_return chunk;
}

QCoro::Task<QByteArray> HttpReply::readAll(qsizetype limit)
{
    const std::shared_ptr<HttpReplyFeed> feed = m_feed;
    QByteArray body;
    std::optional<QByteArray> chunk;
    for (;;) {
        if (!feed->take(chunk)) {
            co_await Wait(feed.get());
            continue;
        }
        if (!chunk)
            break;
        if (body.size() + chunk->size() > limit) {
            feed->abortFromConsumer();
            throw FormatError(QStringLiteral("response body larger than %1 bytes").arg(limit));
        }
        body.append(*chunk);
    }
    co_return body;
}

void HttpReply::abort()
{
    m_feed->abortFromConsumer();
}

bool HttpReply::finished() const
{
    return m_feed->closed();
}

namespace {

class NoNetworkClient final : public HttpClient
{
public:
    std::unique_ptr<HttpReply> send(HttpRequest) override
    {
        auto [reply, feed] = HttpReply::create();
        feed->fail(std::make_exception_ptr(NetworkError(QStringLiteral("no HTTP client was given"))));
        return std::move(reply);
    }
    void close() override { }
};

} // namespace

std::unique_ptr<HttpClient> makeHttpClient(const HttpClientFactory &factory, const QString &baseUrl)
{
    if (factory)
        return factory(baseUrl);
    return std::make_unique<NoNetworkClient>();
}

QCoro::Task<HttpResponse> fetch(HttpClient &client, HttpRequest request, qsizetype limit)
{
    auto reply = client.send(std::move(request));
    co_await reply->started();
    HttpResponse response;
    response.status = reply->status();
    response.headers = reply->headers();
    response.body = co_await reply->readAll(limit);
    co_return response;
}

} // namespace ostrelin
