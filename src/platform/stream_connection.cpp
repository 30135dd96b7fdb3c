#include "platform/stream_connection.h"

#include "platform/epoll_dispatcher.h"
#include "platform/errors.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <vector>

namespace ostrelin {

namespace {

QByteArray hostHeader(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port();
    const bool https = url.scheme() == u"https";
    if (port > 0 && port != (https ? 443 : 80))
        host += ':' + QByteArray::number(port);
    return host;
}

QByteArray requestBytes(const HttpRequest &request)
{
    QByteArray target = request.url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (request.url.hasQuery())
        target += '?' + request.url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray out = request.method + ' ' + target + " HTTP/1.1\r\nHost: " + hostHeader(request.url) + "\r\n";
    for (const auto &[name, value] : request.headers) {
        if (name.compare("Host", Qt::CaseInsensitive) == 0 || name.compare("Connection", Qt::CaseInsensitive) == 0)
            continue;
        out += name + ": " + value + "\r\n";
    }
    // One request per connection: the stream holds it for as long as it runs.
    out += "Connection: close\r\n";
    if (request.body)
        out += "Content-Length: " + QByteArray::number(request.body->size()) + "\r\n";
    out += "\r\n";
    if (request.body)
        out += *request.body;
    return out;
}

} // namespace

struct StreamConnection::Report
{
    enum class Kind { Head, Data, End, Fail };
    explicit Report(Kind k)
        : kind(k)
    { }
    Kind kind;
    int status = 0;
    HttpHeaders headers;
    QByteArray bytes;
    QString why;
};

class StreamSocket;

struct StreamConnection::Shared
{
    /// Set on the interface thread while the reader is behind; the socket side stops reading then.
    std::atomic<bool> paused = false;
    /// Bytes read from the socket and not yet in the reader's feed.
    std::atomic<qint64> inFlight = 0;
    /// The socket side stopped reading for one of the two above and waits to be woken.
    std::atomic<bool> stalled = false;
    /// Only on the interface thread: where reports go, null once that object went.
    StreamConnection *owner = nullptr;
    /// Only on the streams' thread: the socket side, null once it went.
    StreamSocket *socket = nullptr;

    /// Hands `report` to the owner, on the interface thread.
    static void deliver(const std::shared_ptr<Shared> &shared, Report report);
};

namespace {

using Shared = StreamConnection::Shared;
using Report = StreamConnection::Report;

/// The thread every stream's socket runs on, made with the first stream and ended with the
/// application. What the streams report during one wake-up of its loop goes to the interface
/// thread as one posted call, however many streams it concerns.
class StreamThread
{
public:
    /// The thread, or null before the first stream and once the application ended.
    static StreamThread *existing() { return s_instance; }

    static StreamThread &get()
    {
        if (!s_instance) {
            s_instance = new StreamThread;
            // Before the application goes: its sockets close on their own thread.
            qAddPostRoutine(&StreamThread::stop);
        }
        return *s_instance;
    }

    /// Runs `work` on the streams' thread.
    template <typename Work> void post(Work work)
    {
        QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
    }

    /// The parent of the socket sides (only on the streams' thread).
    [[nodiscard]] QObject *context() const { return m_context; }

    /// Queues `report` for the interface thread (only on the streams' thread).
    void report(std::shared_ptr<Shared> shared, Report report)
    {
        m_outbox.emplace_back(std::move(shared), std::move(report));
    }

private:
    StreamThread()
    {
        auto *dispatcher = new EpollEventDispatcher;
        dispatcher->setAfterWake([this] { flush(); });
        m_thread.setObjectName(QStringLiteral("streams"));
        m_thread.setEventDispatcher(dispatcher);
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        m_thread.start();
    }

    void flush()
    {
        if (m_outbox.empty())
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [batch = std::exchange(m_outbox, {})]() mutable {
                for (auto &[shared, report] : batch)
                    StreamConnection::Shared::deliver(shared, std::move(report));
            },
            Qt::QueuedConnection);
    }

    static void stop()
    {
        StreamThread *self = std::exchange(s_instance, nullptr);
        QMetaObject::invokeMethod(
            self->m_context, [self] { qDeleteAll(self->m_context->children()); }, Qt::BlockingQueuedConnection);
        self->m_thread.quit();
        self->m_thread.wait();
        delete self->m_context;
        delete self;
    }

    static inline StreamThread *s_instance = nullptr;
    QThread m_thread;
    QObject *m_context = nullptr;
    std::vector<std::pair<std::shared_ptr<Shared>, Report>> m_outbox;
};

} // namespace

/// The socket side of one stream, on the streams' thread: it connects, writes the request once and
/// reads the answer, reporting to its StreamConnection.
class StreamSocket final : public QObject
{
public:
    StreamSocket(const HttpRequest &request, std::shared_ptr<Shared> shared)
        : QObject(StreamThread::get().context())
        , m_request(request)
        , m_shared(std::move(shared))
    {
        m_shared->socket = this;
        const bool https = m_request.url.scheme() == u"https";
        const QString host = m_request.url.host();
        const quint16 port = quint16(m_request.url.port(https ? 443 : 80));
        if (https) {
            auto *tls = new QSslSocket(this);
            m_socket = tls;
            connect(tls, &QSslSocket::encrypted, this, &StreamSocket::onReady);
        } else {
            m_socket = new QTcpSocket(this);
            connect(m_socket, &QTcpSocket::connected, this, &StreamSocket::onReady);
        }
        m_socket->setReadBufferSize(http::SocketBuffer);
        connect(m_socket, &QTcpSocket::readyRead, this, &StreamSocket::onReadyRead);
        connect(m_socket, &QTcpSocket::disconnected, this, &StreamSocket::onDisconnected);
        connect(m_socket, &QTcpSocket::errorOccurred, this, &StreamSocket::onError);
        if (https)
            static_cast<QSslSocket *>(m_socket)->connectToHostEncrypted(host, port);
        else
            m_socket->connectToHost(host, port);
    }

    ~StreamSocket() override
    {
        if (m_shared->socket == this)
            m_shared->socket = nullptr;
    }

    /// Closes the connection without a report: the reader let go.
    void close() { finish(); }

    /// Reading may go on: the reader caught up.
    void onReadyRead()
    {
        if (m_stage == Stage::Over)
            return;
        pump();
    }

private:
    enum class Stage { Head, Body, Over };
    enum class Framing { UntilClose, Length, Chunked };

    /// Whether what is read may go on to the reader now.
    [[nodiscard]] bool mayDeliver() const { return !m_shared->paused && m_shared->inFlight < HttpReplyFeed::HighWater; }

    void onReady()
    {
        // Written once, never again on this connection or another.
        m_socket->write(requestBytes(m_request));
    }

    bool pump()
    {
        for (;;) {
            if (m_stage == Stage::Head || mayDeliver()) {
                if (m_socket->bytesAvailable() > 0)
                    m_buffer += m_socket->read(std::min<qint64>(m_socket->bytesAvailable(), HttpReplyFeed::HighWater));
            }
            const qsizetype before = m_buffer.size();
            const Stage stage = m_stage;
            if (m_stage == Stage::Head)
                parseHead();
            if (m_stage == Stage::Body)
                parseBody();
            if (m_stage == Stage::Over)
                return false;
            const bool progressed = m_buffer.size() != before || m_stage != stage;
            const bool more = m_socket->bytesAvailable() > 0 && mayDeliver();
            if (!progressed && !more)
                break;
        }
        if (!mayDeliver() && stall())
            return pump();
        if (m_peerClosed)
            closedByPeer();
        return m_stage != Stage::Over;
    }

    /// Waits for the reader to catch up; true if it did meanwhile, so that reading goes on at once.
    /// The interface thread wakes a stalled side as it frees room, and only one of the two may
    /// clear the mark, so the stream is woken exactly once.
    bool stall()
    {
        m_shared->stalled = true;
        return mayDeliver() && m_shared->stalled.exchange(false);
    }

    /// Where `mark` begins in what was read, or -1; past HeadCap without it the request fails.
    qsizetype find(const char *mark, const char *what)
    {
        const qsizetype at = m_buffer.indexOf(mark);
        if (at < 0 && m_buffer.size() > StreamConnection::HeadCap)
            fail(QStringLiteral("the answer's %1 is too long").arg(QLatin1String(what)));
        return at;
    }

    void parseHead()
    {
        const qsizetype endOfHead = find("\r\n\r\n", "head");
        if (endOfHead < 0)
            return;
        const QList<QByteArray> lines = m_buffer.left(endOfHead).split('\n');
        m_buffer.remove(0, endOfHead + 4);
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        bool ok = false;
        const int status = statusLine.value(1).toInt(&ok);
        if (!statusLine.value(0).startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
            fail(QStringLiteral("the answer is not HTTP"));
            return;
        }
        HttpHeaders headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
        }
        const QByteArray length = headerValue(headers, "Content-Length");
        if (headerValue(headers, "Transfer-Encoding").toLower().contains("chunked")) {
            m_framing = Framing::Chunked;
        } else if (!length.isEmpty()) {
            m_framing = Framing::Length;
            m_left = length.toLongLong(&ok);
            if (!ok || m_left < 0) {
                fail(QStringLiteral("the answer's length is not a number"));
                return;
            }
        }
        Report head(Report::Kind::Head);
        head.status = status;
        head.headers = std::move(headers);
        send(std::move(head));
        m_stage = Stage::Body;
        if (status == 204 || status == 304 || (m_framing == Framing::Length && m_left == 0))
            end();
    }

    void parseBody()
    {
        while (!m_buffer.isEmpty() && mayDeliver()) {
            switch (m_framing) {
            case Framing::UntilClose:
                deliver(std::exchange(m_buffer, {}));
                break;
            case Framing::Length: {
                const qsizetype n = qsizetype(std::min<qint64>(m_left, m_buffer.size()));
                deliver(m_buffer.left(n));
                m_buffer.remove(0, n);
                m_left -= n;
                if (m_left == 0) {
                    end();
                    return;
                }
                break;
            }
            case Framing::Chunked:
                if (m_chunkLeft == -2) {
                    if (m_buffer.size() < 2)
                        return;
                    m_buffer.remove(0, 2);
                    m_chunkLeft = -1;
                } else if (m_chunkLeft == -1) {
                    const qsizetype eol = find("\r\n", "chunk size line");
                    if (eol < 0)
                        return;
                    bool ok = false;
                    const qint64 size = m_buffer.left(eol).split(';').value(0).trimmed().toLongLong(&ok, 16);
                    m_buffer.remove(0, eol + 2);
                    if (!ok || size < 0) {
                        fail(QStringLiteral("a chunk size is not a number"));
                        return;
                    }
                    if (size == 0) {
                        end();
                        return;
                    }
                    m_chunkLeft = size;
                } else {
                    const qsizetype n = qsizetype(std::min<qint64>(m_chunkLeft, m_buffer.size()));
                    deliver(m_buffer.left(n));
                    m_buffer.remove(0, n);
                    m_chunkLeft -= n;
                    if (m_chunkLeft == 0)
                        m_chunkLeft = -2;
                }
                break;
            }
            if (m_stage == Stage::Over)
                return;
        }
    }

    void deliver(QByteArray bytes)
    {
        if (bytes.isEmpty())
            return;
        m_shared->inFlight += bytes.size();
        Report data(Report::Kind::Data);
        data.bytes = std::move(bytes);
        send(std::move(data));
    }

    void send(Report report) { StreamThread::get().report(m_shared, std::move(report)); }

    void onDisconnected()
    {
        if (m_stage == Stage::Over)
            return;
        m_peerClosed = true;
        // What the socket still holds is bounded by its buffer; it is kept for the reader.
        m_buffer += m_socket->readAll();
        pump();
    }

    /// The server closed the connection: the body ends there, or the request failed.
    void closedByPeer()
    {
        if (m_stage == Stage::Over)
            return;
        // A reader that is behind gets the rest as it drains; the end is settled then.
        if (m_stage == Stage::Body && !mayDeliver() && !m_buffer.isEmpty())
            return;
        if (m_stage == Stage::Body && m_framing == Framing::UntilClose) {
            end();
            return;
        }
        fail(m_stage == Stage::Head ? QStringLiteral("the connection closed before the answer began")
                                    : QStringLiteral("the connection closed before the answer ended"));
    }

    void onError()
    {
        if (m_stage == Stage::Over)
            return;
        // A close by the server is read to its end first.
        if (m_socket->error() == QAbstractSocket::RemoteHostClosedError)
            return;
        fail(m_socket->errorString());
    }

    void end()
    {
        if (m_stage == Stage::Over)
            return;
        send(Report(Report::Kind::End));
        finish();
    }

    void fail(const QString &why)
    {
        if (m_stage == Stage::Over)
            return;
        Report failure(Report::Kind::Fail);
        failure.why = why;
        send(std::move(failure));
        finish();
    }

    void finish()
    {
        m_stage = Stage::Over;
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
        }
        m_shared->socket = nullptr;
        deleteLater();
    }

    HttpRequest m_request;
    std::shared_ptr<Shared> m_shared;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_buffer;
    Stage m_stage = Stage::Head;
    Framing m_framing = Framing::UntilClose;
    qint64 m_left = 0;
    /// In chunked framing: -1 while a size line is awaited, -2 while the line end after a chunk is.
    qint64 m_chunkLeft = -1;
    bool m_peerClosed = false;
};

namespace {

/// Tells the socket side of `shared` to read on or to close, on its own thread.
void toSocket(const std::shared_ptr<Shared> &shared, bool close)
{
    // Once the application ended, the thread closed every socket.
    StreamThread *thread = StreamThread::existing();
    if (!thread)
        return;
    thread->post([shared, close] {
        if (!shared->socket)
            return;
        if (close)
            shared->socket->close();
        else
            shared->socket->onReadyRead();
    });
}

/// Wakes the socket side of `shared` if it stopped for want of room: see StreamSocket::stall.
void wakeIfStalled(const std::shared_ptr<Shared> &shared)
{
    if (!shared->paused && shared->inFlight < HttpReplyFeed::HighWater && shared->stalled.exchange(false))
        toSocket(shared, false);
}

} // namespace

void StreamConnection::Shared::deliver(const std::shared_ptr<Shared> &shared, Report report)
{
    if (report.kind == Report::Kind::Data)
        shared->inFlight -= report.bytes.size();
    if (shared->owner)
        shared->owner->take(std::move(report));
    else if (report.kind == Report::Kind::Data)
        wakeIfStalled(shared);
}

StreamConnection::StreamConnection(HttpRequest request, std::shared_ptr<HttpReplyFeed> feed, QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
    , m_feed(feed)
{
    // Reports go to the application's thread in one batch per wake-up of the streams' thread.
    Q_ASSERT(thread() == QCoreApplication::instance()->thread());
    m_shared->owner = this;
    QPointer<StreamConnection> self(this);
    feed->setAbortHandler([self] {
        if (self)
            self->finish();
    });
    std::weak_ptr<Shared> shared = m_shared;
    feed->setDrainHandler([shared] {
        if (const auto s = shared.lock()) {
            s->paused = false;
            wakeIfStalled(s);
        }
    });
    StreamThread::get().post([request = std::move(request), shared = m_shared] {
        // Gone with the streams' context object, which owns it.
        new StreamSocket(request, shared);
    });
}

StreamConnection::~StreamConnection()
{
    m_shared->owner = nullptr;
    if (!m_over)
        toSocket(m_shared, true);
}

void StreamConnection::take(Report report)
{
    if (m_over)
        return;
    const auto feed = m_feed.lock();
    if (!feed || feed->closed()) {
        finish();
        return;
    }
    switch (report.kind) {
    case Report::Kind::Head:
        feed->head(report.status, std::move(report.headers));
        break;
    case Report::Kind::Data:
        feed->data(std::move(report.bytes));
        m_shared->paused = !feed->wantsData();
        wakeIfStalled(m_shared);
        break;
    case Report::Kind::End:
        // The socket side is gone already.
        m_over = true;
        feed->end();
        deleteLater();
        break;
    case Report::Kind::Fail:
        m_over = true;
        feed->fail(std::make_exception_ptr(NetworkError(report.why)));
        deleteLater();
        break;
    }
}

void StreamConnection::fail(const QString &why)
{
    if (m_over)
        return;
    if (const auto feed = m_feed.lock())
        feed->fail(std::make_exception_ptr(NetworkError(why)));
    finish();
}

void StreamConnection::finish()
{
    if (m_over)
        return;
    m_over = true;
    toSocket(m_shared, true);
    deleteLater();
}

} // namespace ostrelin
