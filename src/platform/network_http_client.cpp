#include "network_http_client.h"

#include "platform/errors.h"
#include "platform/stream_connection.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThreadPool>
#include <QTimer>

#include <malloc.h>

#include <cstring>
#include <mutex>

namespace ostrelin {

namespace {

bool isTransportError(QNetworkReply::NetworkError e)
{
    // Errors 1..199 are connection and proxy failures; a timed-out or cancelled operation too.
    // Errors from 200 on describe an HTTP status the server sent, which the caller reads itself,
    // except a broken protocol, and a connection lost before the answer of a request that Qt was
    // not let send again.
    if (e == QNetworkReply::NoError)
        return false;
    if (e == QNetworkReply::ProtocolFailure || e == QNetworkReply::UnknownNetworkError
        || e == QNetworkReply::UnknownProxyError || e == QNetworkReply::ContentReSendError)
        return true;
    return int(e) < 200;
}

/// Whether a request may go out a second time without changing anything more: Qt's HTTP layer
/// sends one again when its connection closes before any answer.
bool mayRepeat(const QByteArray &method)
{
    return method == "GET" || method == "HEAD";
}

/// The body of a request that may not go out twice. Qt sends a request again only after resetting
/// its body to the start; this one refuses, so Qt fails the reply (ContentReSendError) instead of
/// sending it a second time. Read once, front to back, on the thread that made it.
class OneShotBody final : public QIODevice
{
public:
    explicit OneShotBody(QByteArray bytes, QObject *parent)
        : QIODevice(parent)
        , m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_read + QIODevice::bytesAvailable(); }
    qint64 size() const override { return m_bytes.size(); }
    bool atEnd() const override { return bytesAvailable() == 0; }
    // Never again from the start: that is the one thing a second sending would need.
    bool reset() override { return false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_bytes.size() - m_read);
        std::memcpy(data, m_bytes.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_read = 0;
};

/// Qt rewinds a request's body when it is answered 307 or 308, even when it follows no redirect,
/// and fails the reply when the body cannot be rewound. That answer is whole all the same: it
/// reaches the caller as its status, like any other redirect.
bool keptRedirect(const QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->error() == QNetworkReply::ContentReSendError && (status == 307 || status == 308);
}

HttpHeaders headersOf(const QNetworkReply *reply)
{
    HttpHeaders headers;
    for (const auto &pair : reply->rawHeaderPairs())
        headers.append({ pair.first, pair.second });
    return headers;
}

/// Hands back to the system what a manager's dropped connections held, once none of its requests
/// has run for a while.
///
/// Qt keeps a connection object per server for as long as requests to it keep coming, and with
/// it the TLS context its connections share, whose session cache keeps every session the server
/// handed out (each with the server's certificates) until the session expires, hours later: a few
/// KiB per HTTPS request, for every request of every poll. Each request therefore asks Qt to let
/// its connection go once it has rested http::ConnectionRest: Qt does so on its HTTP thread, where
/// the connections live, so the interface thread never waits for it (clearConnectionCache()
/// instead ends and joins that thread: 50 to 100 ms with 500 pairings). The memory of many
/// pairings polled every minute stays flat; a burst of requests (one poll round) still shares its
/// connections, as it never rests that long. What the dropped connections held is then free but
/// scattered among the allocator's pages, and stays with the process until it is handed back,
/// which this does a moment after they went.
class IdleSweep final : public QObject
{
public:
    explicit IdleSweep(QNetworkAccessManager *manager)
        : QObject(manager)
    {
        m_timer.setSingleShot(true);
        // Qt looks at its expired connections once a second: they are gone by then.
        m_timer.setInterval(http::ConnectionRest + std::chrono::seconds(2));
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_running != 0)
                return;
            // On a worker thread, as it walks the whole heap.
            QThreadPool::globalInstance()->start([] { malloc_trim(0); });
        });
    }

    /// Follows `reply` until it goes.
    void follow(QNetworkReply *reply)
    {
        ++m_running;
        m_timer.stop();
        connect(reply, &QObject::destroyed, this, [this] {
            if (--m_running == 0)
                m_timer.start();
        });
    }

private:
    QTimer m_timer;
    int m_running = 0;
};

IdleSweep *sweepOf(QNetworkAccessManager &manager)
{
    return manager.findChild<IdleSweep *>(QString(), Qt::FindDirectChildrenOnly);
}

/// The manager that `shared` holds, or a new one that it then holds.
std::shared_ptr<QNetworkAccessManager> managerIn(std::weak_ptr<QNetworkAccessManager> &shared)
{
    if (auto manager = shared.lock())
        return manager;
    auto manager = std::make_shared<QNetworkAccessManager>();
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setTransferTimeout(0); // our own deadlines apply; an inactivity timer would cut long streams
    new IdleSweep(manager.get());
    shared = manager;
    return manager;
}

} // namespace

std::shared_ptr<QNetworkAccessManager> NetworkHttpClient::sharedManager()
{
    // Each manager brings an HTTP thread of its own, whose malloc arena the polls of every pairing
    // would fragment: one for the whole process keeps memory flat as pairings are added.
    static std::weak_ptr<QNetworkAccessManager> shared;
    return managerIn(shared);
}

std::shared_ptr<QNetworkAccessManager> NetworkHttpClient::changesManager()
{
    // Its own pool, so that a request that changes something never goes out on a connection that
    // the polls kept alive, which the server may be closing at that very moment.
    static std::weak_ptr<QNetworkAccessManager> shared;
    return managerIn(shared);
}

void NetworkHttpClient::prepareTls()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Qt's TLS set-up is thread-safe and kept for the process: done here, it costs the
        // interface thread nothing. The pool's thread is Qt's, ended with the application.
        QThreadPool::globalInstance()->start([] {
            if (QSslSocket::supportsSsl())
                (void)QSslConfiguration::defaultConfiguration();
        });
    });
}

NetworkHttpClient::NetworkHttpClient(Scheduler &scheduler)
    : m_scheduler(scheduler)
    , m_nam(sharedManager())
{ }

QNetworkAccessManager &NetworkHttpClient::changes()
{
    if (!m_changes)
        m_changes = changesManager();
    return *m_changes;
}

NetworkHttpClient::~NetworkHttpClient()
{
    close();
}

std::unique_ptr<HttpReply> NetworkHttpClient::send(HttpRequest request)
{
    auto [reply, feed] = HttpReply::create();
    if (m_closed) {
        feed->fail(std::make_exception_ptr(NetworkError(QStringLiteral("the HTTP client is closed"))));
        return std::move(reply);
    }
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        feed->fail(std::make_exception_ptr(
            NetworkError(QStringLiteral("invalid address: %1").arg(request.url.toDisplayString()))));
        return std::move(reply);
    }

    if (!request.header("Authorization").isEmpty() && !mayCarryKey(request.url)) {
        // Checked here, where every request passes, so no record or caller can send a key in clear.
        feed->fail(std::make_exception_ptr(InsecureAddressError(request.url.toDisplayString())));
        return std::move(reply);
    }

    if (request.stream) {
        // A stream goes out once per call: Qt's own connections send a request again when the server
        // closes before answering, and a stream's reader reopens it on its own schedule.
        feed->armBeginDeadline(m_scheduler, request.beginTimeout);
        new StreamConnection(std::move(request), feed, &m_context);
        return std::move(reply);
    }

    QNetworkRequest r(request.url);
    for (const auto &[name, value] : request.headers)
        r.setRawHeader(name, value);
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Qt lets the connection go on its own thread once it has rested this long (see IdleSweep).
    r.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute,
        int(std::chrono::duration_cast<std::chrono::seconds>(http::ConnectionRest).count()));

    QNetworkReply *net = nullptr;
    QNetworkAccessManager *manager = m_nam.get();
    if (mayRepeat(request.method)) {
        net = request.body ? m_nam->sendCustomRequest(r, request.method, *request.body)
                           : m_nam->sendCustomRequest(r, request.method);
    } else {
        manager = &changes();
        // Sent at most once: on a connection of its own, closed after the answer, over HTTP/1.1
        // (where that connection is plainly its own), with a body that cannot be sent again.
        // Front ends answer 411 to a POST or PUT without a length: a bodiless one says it is empty.
        const QByteArray body = request.body.value_or(QByteArray());
        r.setRawHeader("Connection", "close");
        r.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        r.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        r.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto *once = new OneShotBody(body, nullptr);
        net = manager->sendCustomRequest(r, request.method, once);
        once->setParent(net);
    }
    sweepOf(*manager)->follow(net);
    net->setReadBufferSize(http::SocketBuffer);
    m_running.insert(net, feed);

    QObject::connect(net, &QNetworkReply::metaDataChanged, &m_context, [this, net] { onMetaData(net); });
    QObject::connect(net, &QNetworkReply::readyRead, &m_context, [this, net] { onReadyRead(net); });
    QObject::connect(net, &QNetworkReply::finished, &m_context, [this, net] { onFinished(net); });

    feed->setAbortHandler([this, net] { release(net); });
    feed->setDrainHandler([this, net] {
        if (m_running.contains(net))
            onReadyRead(net);
    });
    feed->armBeginDeadline(m_scheduler, request.beginTimeout);
    feed->armAnswerDeadline(m_scheduler, http::AnswerDeadline);
    return std::move(reply);
}

int NetworkHttpClient::running() const
{
    int streams = 0;
    for (const StreamConnection *stream : m_context.findChildren<StreamConnection *>(Qt::FindDirectChildrenOnly))
        streams += stream->over() ? 0 : 1;
    return int(m_running.size()) + streams;
}

std::shared_ptr<HttpReplyFeed> NetworkHttpClient::feedOf(QNetworkReply *reply) const
{
    return m_running.value(reply).lock();
}

void NetworkHttpClient::onMetaData(QNetworkReply *reply)
{
    auto feed = feedOf(reply);
    if (!feed)
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        feed->head(status.toInt(), headersOf(reply));
}

void NetworkHttpClient::onReadyRead(QNetworkReply *reply)
{
    auto feed = feedOf(reply);
    if (!feed)
        return;
    onMetaData(reply);
    // Stop draining while the consumer is behind: Qt then stops reading the socket.
    while (feed->wantsData() && reply->bytesAvailable() > 0)
        feed->data(reply->read(std::min<qint64>(reply->bytesAvailable(), HttpReplyFeed::HighWater)));
}

void NetworkHttpClient::onFinished(QNetworkReply *reply)
{
    auto feed = feedOf(reply);
    const auto error = reply->error();
    if (feed && !feed->closed()) {
        if (isTransportError(error) && !keptRedirect(reply)) {
            feed->fail(std::make_exception_ptr(NetworkError(reply->errorString())));
        } else {
            onMetaData(reply);
            // Whatever is left is delivered regardless of the high-water mark: the reply ends here.
            const QByteArray rest = reply->readAll();
            if (!rest.isEmpty())
                feed->data(rest);
            feed->end();
        }
    }
    m_running.remove(reply);
    reply->disconnect(&m_context);
    reply->deleteLater();
}

namespace {

// Ends a reply this client no longer follows by deleting it, never by abort(). Qt's HTTP thread
// reports a reply's error (an error status once its body has come, a broken connection) through a
// queued signal; abort() fails the reply as cancelled at once, and a report already on its way then
// fails it a second time. Deleting the reply closes its connection as abort() would and drops what
// is still queued for it; until the deletion runs, a report that arrives is the reply's only
// failure. Disconnected first: nothing of it reaches this client again.
void drop(QNetworkReply *reply, QObject *receiver)
{
    reply->disconnect(receiver);
    reply->deleteLater();
}

} // namespace

void NetworkHttpClient::release(QNetworkReply *reply)
{
    if (!m_running.remove(reply))
        return;
    drop(reply, &m_context);
}

void NetworkHttpClient::close()
{
    m_closed = true;
    for (StreamConnection *stream : m_context.findChildren<StreamConnection *>(Qt::FindDirectChildrenOnly))
        stream->fail(QStringLiteral("the HTTP client was closed"));
    const auto running = m_running;
    m_running.clear();
    for (auto it = running.begin(); it != running.end(); ++it) {
        drop(it.key(), &m_context);
        if (auto feed = it.value().lock())
            feed->fail(std::make_exception_ptr(NetworkError(QStringLiteral("the HTTP client was closed"))));
    }
}

} // namespace ostrelin
