#include "platform/stream_connection.h"

#include "platform/errors.h"

#include <QSslSocket>
#include <QTcpSocket>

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

StreamConnection::StreamConnection(HttpRequest request, std::shared_ptr<HttpReplyFeed> feed, QObject *parent)
    : QObject(parent)
    , m_request(std::move(request))
    , m_feed(feed)
{
    const bool https = m_request.url.scheme() == u"https";
    QPointer<StreamConnection> self(this);
    feed->setAbortHandler([self] {
        if (self)
            self->finish();
    });
    feed->setDrainHandler([self] {
        if (self)
            self->onReadyRead();
    });
    const QString host = m_request.url.host();
    const quint16 port = quint16(m_request.url.port(https ? 443 : 80));
    if (https) {
        auto *tls = new QSslSocket(this);
        m_socket = tls;
        connect(tls, &QSslSocket::encrypted, this, &StreamConnection::onReady);
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &StreamConnection::onReady);
    }
    m_socket->setReadBufferSize(http::SocketBuffer);
    connect(m_socket, &QTcpSocket::readyRead, this, &StreamConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &StreamConnection::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &StreamConnection::onError);
    if (https)
        static_cast<QSslSocket *>(m_socket)->connectToHostEncrypted(host, port);
    else
        m_socket->connectToHost(host, port);
}

StreamConnection::~StreamConnection() = default;

std::shared_ptr<HttpReplyFeed> StreamConnection::feed() const
{
    return m_feed.lock();
}

void StreamConnection::onReady()
{
    if (!feed() || feed()->closed()) {
        finish();
        return;
    }
    // Written once, never again on this connection or another.
    m_socket->write(requestBytes(m_request));
}

void StreamConnection::onReadyRead()
{
    if (m_stage == Stage::Over)
        return;
    pump();
}

bool StreamConnection::pump()
{
    const auto f = feed();
    if (!f || f->closed()) {
        finish();
        return false;
    }
    for (;;) {
        if (m_stage == Stage::Head || f->wantsData()) {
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
        const bool more = m_socket->bytesAvailable() > 0 && f->wantsData();
        if (!progressed && !more)
            break;
    }
    if (m_peerClosed)
        closedByPeer();
    return m_stage != Stage::Over;
}

qsizetype StreamConnection::find(const char *mark, const char *what)
{
    const qsizetype at = m_buffer.indexOf(mark);
    if (at < 0 && m_buffer.size() > HeadCap)
        fail(QStringLiteral("the answer's %1 is too long").arg(QLatin1String(what)));
    return at;
}

void StreamConnection::parseHead()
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
    const auto f = feed();
    if (!f)
        return;
    f->head(status, std::move(headers));
    m_stage = Stage::Body;
    if (status == 204 || status == 304 || (m_framing == Framing::Length && m_left == 0))
        end();
}

void StreamConnection::parseBody()
{
    const auto f = feed();
    while (!m_buffer.isEmpty() && f && f->wantsData()) {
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

void StreamConnection::deliver(QByteArray bytes)
{
    if (bytes.isEmpty())
        return;
    if (const auto f = feed())
        f->data(std::move(bytes));
}

void StreamConnection::onDisconnected()
{
    if (m_stage == Stage::Over)
        return;
    m_peerClosed = true;
    // What the socket still holds is bounded by its buffer; it is kept for the reader.
    m_buffer += m_socket->readAll();
    pump();
}

void StreamConnection::closedByPeer()
{
    if (m_stage == Stage::Over)
        return;
    const auto f = feed();
    // A reader that is behind gets the rest as it drains; the end is settled then.
    if (m_stage == Stage::Body && f && !f->wantsData() && !m_buffer.isEmpty())
        return;
    if (m_stage == Stage::Body && m_framing == Framing::UntilClose) {
        end();
        return;
    }
    fail(m_stage == Stage::Head ? QStringLiteral("the connection closed before the answer began")
                                : QStringLiteral("the connection closed before the answer ended"));
}

void StreamConnection::onError()
{
    if (m_stage == Stage::Over)
        return;
    // A close by the server is read to its end first.
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    fail(m_socket->errorString());
}

void StreamConnection::end()
{
    if (m_stage == Stage::Over)
        return;
    m_stage = Stage::Over;
    if (const auto f = feed())
        f->end();
    finish();
}

void StreamConnection::fail(const QString &why)
{
    if (m_stage == Stage::Over)
        return;
    m_stage = Stage::Over;
    if (const auto f = feed())
        f->fail(std::make_exception_ptr(NetworkError(why)));
    finish();
}

void StreamConnection::finish()
{
    m_stage = Stage::Over;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    deleteLater();
}

} // namespace ostrelin
