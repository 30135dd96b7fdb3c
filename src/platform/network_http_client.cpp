#include "network_http_client.h"

#include "platform/errors.h"
#include "platform/stream_connection.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThreadPool>

#include <mutex>

namespace ostrelin {

namespace {

// What Qt can buffer per reply before it stops reading the socket.
constexpr qint64 SocketBuffer = 256 * 1024;

bool isTransportError(QNetworkReply::NetworkError e)
{
    // Errors 1..199 are connection and proxy failures; a timed-out or cancelled operation too.
    // Errors from 200 on describe an HTTP status the server sent, which the caller reads itself,
    // except a broken protocol.
    if (e == QNetworkReply::NoError)
        return false;
    if (e == QNetworkReply::ProtocolFailure || e == QNetworkReply::UnknownNetworkError
        || e == QNetworkReply::UnknownProxyError)
        return true;
    return int(e) < 200;
}

HttpHeaders headersOf(const QNetworkReply *reply)
{
    HttpHeaders headers;
    for (const auto &pair : reply->rawHeaderPairs())
        headers.append({ pair.first, pair.second });
    return headers;
}

} // namespace

std::shared_ptr<QNetworkAccessManager> NetworkHttpClient::sharedManager()
{
    // Each manager brings an HTTP thread of its own, whose malloc arena the polls of every pairing
    // would fragment: one for the whole process keeps memory flat as pairings are added.
    static std::weak_ptr<QNetworkAccessManager> shared;
    if (auto manager = shared.lock())
        return manager;
    auto manager = std::make_shared<QNetworkAccessManager>();
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setTransferTimeout(0); // our own deadlines apply; an inactivity timer would cut long streams
    shared = manager;
    return manager;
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
    if (request.stream)
        r.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    // Front ends answer 411 to a POST or PUT without a length: a bodiless one says it is empty.
    if (!request.body && (request.method == "POST" || request.method == "PUT" || request.method == "PATCH"))
        request.body = QByteArray();
    QNetworkReply *net = request.body ? m_nam->sendCustomRequest(r, request.method, *request.body)
                                      : m_nam->sendCustomRequest(r, request.method);
    net->setReadBufferSize(SocketBuffer);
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
    if (!request.stream)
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
        if (isTransportError(error)) {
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
