#pragma once

#include "platform/http_client.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <memory>

namespace ostrelin::testing {

/// One request as the loopback server received it.
struct ReceivedRequest
{
    QByteArray method;
    QByteArray target; ///< path and query, as sent
    HttpHeaders headers;
    QByteArray body;
    [[nodiscard]] QByteArray header(QByteArrayView name) const { return headerValue(headers, name); }
};

/// The server side of one exchange. Handlers answer at once or keep it and answer later (in real
/// time, on the event loop). Everything it writes goes out as given, so a test can send malformed
/// bodies, cut a body short or never answer at all.
class Exchange : public QObject
{
    Q_OBJECT
public:
    explicit Exchange(QTcpSocket *socket, ReceivedRequest request);

    const ReceivedRequest &request() const { return m_request; }

    /// Status line and headers. With `contentLength` >= 0 a Content-Length header is added;
    /// otherwise the body runs until the connection closes.
    void head(int status, const HttpHeaders &headers = {}, qint64 contentLength = -1);
    /// Raw bytes of the body.
    void write(const QByteArray &bytes);
    /// Writes `bytes` after `ms` milliseconds of real time (steps queue up in order).
    void writeLater(int ms, const QByteArray &bytes);
    /// Closes the connection after the queued steps (ends an unbounded body, or cuts one short).
    void close();
    /// Closes the connection after `ms` milliseconds of real time.
    void closeLater(int ms);
    /// Streams a generated body: `next()` gives the next piece, an empty piece ends the body and
    /// closes. Pieces are produced only as the socket drains, so the server never buffers much.
    void stream(std::function<QByteArray()> next);

    /// A whole answer in one go, with Content-Length.
    void respond(int status, const QByteArray &body, const HttpHeaders &headers = {});
    /// A whole answer that keeps the connection alive: the server then reads the next request on it,
    /// as a new exchange.
    void respondKeepingAlive(int status, const QByteArray &body, const HttpHeaders &headers = {});

    /// True once the peer closed the connection or it was closed here.
    bool disconnected() const { return !m_socket || m_socket->state() != QAbstractSocket::ConnectedState; }
    /// Bytes written so far.
    qint64 written() const { return m_written; }

Q_SIGNALS:
    void peerClosed();
    /// The connection is handed back to the server for its next request.
    void keptAlive(QTcpSocket *socket);

private:
    void runSteps();
    void pump();

    QPointer<QTcpSocket> m_socket;
    ReceivedRequest m_request;
    struct Step
    {
        int delayMs;
        QByteArray bytes;
        bool close;
    };
    QList<Step> m_steps;
    bool m_stepRunning = false;
    std::function<QByteArray()> m_generator;
    qint64 m_written = 0;
    bool m_closedHere = false;
};

/// An HTTP/1.1 server on 127.0.0.1 for transport tests. One request per connection (responses
/// carry "Connection: close" unless a test writes its own headers), unless an exchange answers
/// with respondKeepingAlive().
class LoopbackServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(Exchange &exchange)>;

    LoopbackServer();
    /// The same over TLS, presenting the certificate of `tls`: its base URL is https.
    explicit LoopbackServer(const QSslConfiguration &tls);
    ~LoopbackServer() override;

    /// The base URL (http://127.0.0.1:PORT, or https) followed by `path`.
    [[nodiscard]] QUrl url(const QString &path = QString()) const;
    [[nodiscard]] QString base() const;

    /// Stops listening, so that new connections are refused (open ones go on), until listenAgain().
    void refuseConnections();
    /// Listens again on the same port.
    void listenAgain();

    /// Answers every request; the exchange stays alive until its connection closes.
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    /// Every request received, in order.
    [[nodiscard]] const QList<ReceivedRequest> &requests() const { return m_requests; }
    /// Exchanges whose connection is still open.
    [[nodiscard]] int openConnections() const;
    /// Connections that the client closed after sending its request.
    [[nodiscard]] int peerClosures() const { return m_peerClosures; }
    /// Connections accepted so far.
    [[nodiscard]] int connections() const { return m_connections; }
    /// The most recent exchange (null before the first request).
    [[nodiscard]] Exchange *last() const { return m_exchanges.isEmpty() ? nullptr : m_exchanges.last().data(); }

Q_SIGNALS:
    void requestReceived();

private:
    void onConnection();
    void onData(QTcpSocket *socket);

    void listen();

    std::unique_ptr<QTcpServer> m_server;
    quint16 m_port = 0;
    Handler m_handler;
    QList<ReceivedRequest> m_requests;
    QList<QPointer<Exchange>> m_exchanges;
    QHash<QTcpSocket *, QByteArray> m_pending;
    int m_peerClosures = 0;
    int m_connections = 0;
};

} // namespace ostrelin::testing
