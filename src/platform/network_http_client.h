#pragma once

#include "platform/http_client.h"

#include <QHash>
#include <QNetworkAccessManager>

#include <memory>

class QNetworkReply;

namespace ostrelin {

/// The real HTTP client. Every client of the process shares one QNetworkAccessManager, and with it
/// one HTTP thread and one connection pool, however many shields and accounts are paired; each
/// client keeps its own requests, keys and deadlines, and closing it ends only those.
///
/// TLS certificates are always verified. Redirects are not followed: a 3xx reaches the caller as
/// its status, so the bearer key never travels to another address. Stream requests run over
/// HTTP/1.1 on a connection of their own (StreamConnection), sent exactly once. Reading follows the
/// consumer: past HttpReplyFeed::HighWater unread bytes the socket is no longer drained, so a fast
/// server cannot grow memory without bound.
///
/// A request that carries an Authorization header to an address that may not carry a key
/// (mayCarryKey) fails with InsecureAddressError before anything is sent. Every request that is not
/// a stream must have its whole answer within http::AnswerDeadline.
///
/// Only a GET or HEAD may go out twice (Qt's HTTP layer sends one again when its connection closes
/// before any answer). Any other request goes out at most once: over HTTP/1.1 on a connection of
/// its own, which it closes, from a second manager whose pool the polls never warm, and with a
/// body that Qt cannot rewind; a connection lost before its answer fails it with NetworkError.
/// Without a body it says Content-Length: 0.
class NetworkHttpClient final : public HttpClient
{
public:
    explicit NetworkHttpClient(Scheduler &scheduler = Scheduler::instance());
    ~NetworkHttpClient() override;

    [[nodiscard]] std::unique_ptr<HttpReply> send(HttpRequest request) override;
    void close() override;

    /// Requests currently running (for tests and diagnostics).
    [[nodiscard]] int running() const;

    /// The manager the clients share, made by the first client and kept while any client lives.
    [[nodiscard]] static std::shared_ptr<QNetworkAccessManager> sharedManager();
    /// The manager of the requests that change something, made by the first of them.
    [[nodiscard]] static std::shared_ptr<QNetworkAccessManager> changesManager();

    /// Loads the TLS backend, OpenSSL and the system's trusted certificates (or the lookup of them
    /// on demand, where the system's folders allow it) on a worker thread, once per process, so
    /// that the first HTTPS request finds them ready instead of loading them on the interface
    /// thread. A request that comes sooner waits inside Qt for the same load.
    static void prepareTls();

private:
    void onMetaData(QNetworkReply *reply);
    void onReadyRead(QNetworkReply *reply);
    void onFinished(QNetworkReply *reply);
    void release(QNetworkReply *reply);
    std::shared_ptr<HttpReplyFeed> feedOf(QNetworkReply *reply) const;
    QNetworkAccessManager &changes();

    Scheduler &m_scheduler;
    std::shared_ptr<QNetworkAccessManager> m_nam;
    std::shared_ptr<QNetworkAccessManager> m_changes;
    /// The context of this client's connections to its replies, so that it disconnects only its own.
    QObject m_context;
    QHash<QNetworkReply *, std::weak_ptr<HttpReplyFeed>> m_running;
    bool m_closed = false;
};

} // namespace ostrelin
