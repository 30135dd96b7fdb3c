#include "loopback_server.h"

#include <QHostAddress>
#include <QSslServer>
#include <QTimer>

namespace ostrelin::testing {

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

constexpr qint64 MaxRequest = 16 * 1024 * 1024;

} // namespace

Exchange::Exchange(QTcpSocket *socket, ReceivedRequest request)
    : m_socket(socket)
    , m_request(std::move(request))
{
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (!m_closedHere)
            Q_EMIT peerClosed();
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) {
        m_written += n;
        if (m_generator)
            pump();
    });
}

void Exchange::head(int status, const HttpHeaders &headers, qint64 contentLength)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    bool connectionHeader = false;
    for (const auto &[name, value] : headers) {
        out += name + ": " + value + "\r\n";
        if (name.compare("Connection", Qt::CaseInsensitive) == 0)
            connectionHeader = true;
    }
    if (contentLength >= 0)
        out += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    if (!connectionHeader)
        out += "Connection: close\r\n";
    out += "\r\n";
    write(out);
}

void Exchange::write(const QByteArray &bytes)
{
    m_steps.append({ 0, bytes, false });
    runSteps();
}

void Exchange::writeLater(int ms, const QByteArray &bytes)
{
    m_steps.append({ ms, bytes, false });
    runSteps();
}

void Exchange::close()
{
    m_steps.append({ 0, {}, true });
    runSteps();
}

void Exchange::closeLater(int ms)
{
    m_steps.append({ ms, {}, true });
    runSteps();
}

void Exchange::respond(int status, const QByteArray &body, const HttpHeaders &headers)
{
    head(status, headers, body.size());
    write(body);
    close();
}

void Exchange::respondKeepingAlive(int status, const QByteArray &body, const HttpHeaders &headers)
{
    HttpHeaders all = headers;
    all.append({ QByteArrayLiteral("Connection"), QByteArrayLiteral("keep-alive") });
    head(status, all, body.size());
    write(body);
    if (!m_socket)
        return;
    // The socket is no longer this exchange's: its closing belongs to whatever comes next on it.
    QTcpSocket *socket = m_socket;
    socket->disconnect(this);
    m_socket = nullptr;
    Q_EMIT keptAlive(socket);
}

void Exchange::runSteps()
{
    while (!m_stepRunning && !m_steps.isEmpty()) {
        Step step = m_steps.first();
        if (step.delayMs > 0) {
            m_stepRunning = true;
            m_steps.first().delayMs = 0;
            QTimer::singleShot(step.delayMs, this, [this] {
                m_stepRunning = false;
                runSteps();
            });
            return;
        }
        m_steps.removeFirst();
        if (!m_socket)
            continue;
        if (step.close) {
            m_closedHere = true;
            m_socket->disconnectFromHost();
        } else if (!step.bytes.isEmpty()) {
            m_socket->write(step.bytes);
        }
    }
}

void Exchange::stream(std::function<QByteArray()> next)
{
    m_generator = std::move(next);
    pump();
}

void Exchange::pump()
{
    // Keep a little in flight; the next pieces follow as the kernel takes these.
    while (m_socket && m_generator && m_socket->bytesToWrite() < 256 * 1024) {
        const QByteArray piece = m_generator();
        if (piece.isEmpty()) {
            m_generator = {};
            m_closedHere = true;
            m_socket->disconnectFromHost();
            return;
        }
        m_socket->write(piece);
    }
}

LoopbackServer::LoopbackServer()
    : m_server(std::make_unique<QTcpServer>())
{
    listen();
}

LoopbackServer::LoopbackServer(const QSslConfiguration &tls)
{
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(tls);
    m_server = std::move(server);
    listen();
}

void LoopbackServer::listen()
{
    // A TLS server hands a connection over once its handshake is done, which only this signal says.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &LoopbackServer::onConnection);
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("loopback server cannot listen: %s", qPrintable(m_server->errorString()));
    m_port = m_server->serverPort();
}

void LoopbackServer::refuseConnections()
{
    m_server->close();
}

void LoopbackServer::listenAgain()
{
    if (!m_server->isListening() && !m_server->listen(QHostAddress::LocalHost, m_port))
        qFatal("loopback server cannot listen again: %s", qPrintable(m_server->errorString()));
}

LoopbackServer::~LoopbackServer()
{
    for (const auto &e : std::as_const(m_exchanges))
        delete e.data();
}

QUrl LoopbackServer::url(const QString &path) const
{
    return QUrl(base() + path);
}

QString LoopbackServer::base() const
{
    const bool tls = qobject_cast<QSslServer *>(m_server.get()) != nullptr;
    return QStringLiteral("%1://127.0.0.1:%2").arg(tls ? QStringLiteral("https") : QStringLiteral("http")).arg(m_port);
}

int LoopbackServer::openConnections() const
{
    int n = 0;
    for (const auto &e : m_exchanges)
        if (e && !e->disconnected())
            ++n;
    return n;
}

void LoopbackServer::onConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        ++m_connections;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
        m_pending.insert(socket, {});
    }
}

void LoopbackServer::onData(QTcpSocket *socket)
{
    if (!m_pending.contains(socket)) {
        socket->readAll(); // one request per connection: anything after it is ignored
        return;
    }
    QByteArray &buffer = m_pending[socket];
    buffer += socket->readAll();
    if (buffer.size() > MaxRequest) {
        socket->abort();
        return;
    }
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    ReceivedRequest request;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    qint64 length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({ name, value });
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    if (buffer.size() < end + 4 + length)
        return;
    request.body = buffer.mid(end + 4, length);
    m_pending.remove(socket);

    auto *exchange = new Exchange(socket, request);
    connect(exchange, &Exchange::peerClosed, this, [this] { ++m_peerClosures; });
    connect(exchange, &Exchange::keptAlive, this, [this](QTcpSocket *kept) {
        m_pending.insert(kept, {});
        if (kept->bytesAvailable() > 0)
            onData(kept);
    });
    m_exchanges.append(exchange);
    m_requests.append(request);
    Q_EMIT requestReceived();
    if (m_handler)
        m_handler(*exchange);
    else
        exchange->respond(404, "no handler");
}

} // namespace ostrelin::testing
