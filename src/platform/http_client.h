#pragma once

#include "platform/scheduler.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QUrl>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace ostrelin {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

/// The limits every request shares, whoever sends it.
namespace http {
/// The whole answer (status, headers and body) of a request that is not a stream must have arrived
/// within this time.
inline constexpr Duration AnswerDeadline = std::chrono::seconds(60);
/// The largest body such an answer may have: answers are JSON documents or text exports.
inline constexpr qsizetype BodyCap = qsizetype(16) << 20;
/// What a connection, a stream's too, may buffer of an answer before it stops reading the socket,
/// so that a fast server waits for a slow reader instead of growing memory.
inline constexpr qint64 SocketBuffer = 256 * 1024;
/// How long a kept connection of the requests that are not streams must have rested before it
/// (and the TLS state it holds) is let go: longer than the pauses inside a round of polls, shorter
/// than the time between two rounds. Whole seconds, as Qt counts them.
inline constexpr std::chrono::milliseconds ConnectionRest = std::chrono::seconds(10);
} // namespace http

/// One identifier as one path segment, percent-encoded. FormatError for "." and "..": URL parsing
/// would take them as steps up or across the path (percent-encoding cannot protect a dot), so the
/// request would reach another resource; and for "", which would address the collection itself.
[[nodiscard]] QString pathSegment(const QString &id);

/// True when a request to `url` may carry an access key: https, or a loopback address, where the
/// key never leaves this computer.
[[nodiscard]] bool mayCarryKey(const QUrl &url);

/// Value of the first header called `name` (compared without regard to case), or an empty array.
[[nodiscard]] QByteArray headerValue(const HttpHeaders &headers, QByteArrayView name);

struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    std::optional<QByteArray> body;
    /// The response must begin (status and headers) within this time; zero means no limit.
    Duration beginTimeout { 0 };
    /// A long-lived stream: HTTP/1.1, no caching, no limit on the body's duration.
    bool stream = false;

    [[nodiscard]] QByteArray header(QByteArrayView name) const { return headerValue(headers, name); }
    /// Replaces every header called `name` with one of `value`.
    void setHeader(const QByteArray &name, const QByteArray &value);
};

class HttpReply;

/// The producer side of one running request, held by the client that carries it out.
/// Everything fed here reaches the consumer through HttpReply, in order; once the consumer
/// has aborted or dropped its reply, further input is ignored.
class HttpReplyFeed
{
public:
    /// Status and headers arrived.
    void head(int status, HttpHeaders headers);
    /// A piece of the body.
    void data(QByteArray chunk);
    /// The body is complete.
    void end();
    /// The request failed; a waiting consumer receives the error.
    void fail(std::exception_ptr error);

    /// True once the consumer has aborted, dropped the reply, or the request has ended.
    [[nodiscard]] bool closed() const;
    /// True while the consumer holds less than the high-water mark of unread body bytes.
    [[nodiscard]] bool wantsData() const;

    /// Called once when the consumer aborts or drops the reply: close the connection there.
    void setAbortHandler(std::function<void()> handler);
    /// Called when the consumer has read enough that wantsData() holds again.
    void setDrainHandler(std::function<void()> handler);

    /// Fails the request with TimeoutError unless head() comes within `limit`.
    void armBeginDeadline(Scheduler &scheduler, Duration limit);
    /// Fails the request with TimeoutError, and closes its connection, unless end() comes within `limit`.
    void armAnswerDeadline(Scheduler &scheduler, Duration limit);

    /// Unread body bytes above which a client should stop reading from the network.
    static constexpr qsizetype HighWater = 1 << 20;

private:
    friend class HttpReply;
    enum class Stage { Waiting, Head, Ended, Failed, Aborted };

    void wake();
    void abortFromConsumer();
    /// A timer that fails the request with `message` unless `done` holds when it fires.
    Timer deadline(Scheduler &scheduler, Duration limit, bool (*done)(const HttpReplyFeed &), QString message);
    /// Takes the next chunk (none at the end) and returns true, throws the request's error,
    /// or returns false when the consumer has to wait.
    bool take(std::optional<QByteArray> &chunk);

    Stage m_stage = Stage::Waiting;
    bool m_headSeen = false;
    int m_status = 0;
    HttpHeaders m_headers;
    std::deque<QByteArray> m_chunks;
    qsizetype m_buffered = 0;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiter;
    bool m_resumePosted = false;
    std::function<void()> m_abortHandler;
    std::function<void()> m_drainHandler;
    Timer m_deadline;
    Timer m_answerDeadline;
    std::weak_ptr<HttpReplyFeed> m_self;
};

/// The consumer side of one request: its status, headers and body as it arrives.
/// Destroying it, or abort(), closes the connection at once.
class HttpReply
{
public:
    /// A new reply and the feed its client fills.
    static std::pair<std::unique_ptr<HttpReply>, std::shared_ptr<HttpReplyFeed>> create();

    ~HttpReply();
    HttpReply(const HttpReply &) = delete;
    HttpReply &operator=(const HttpReply &) = delete;

    /// Completes when status and headers have arrived; throws the request's error.
    [[nodiscard]] QCoro::Task<void> started();
    [[nodiscard]] int status() const;
    [[nodiscard]] const HttpHeaders &headers() const;
    [[nodiscard]] QByteArray header(QByteArrayView name) const { return headerValue(headers(), name); }

    /// The next piece of the body, or none at its end; throws the request's error,
    /// or CancelledError after abort(). Only one coroutine may wait on a reply at a time.
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> read();
    /// The whole body; a body longer than `limit` fails with FormatError.
    [[nodiscard]] QCoro::Task<QByteArray> readAll(qsizetype limit = DefaultBodyLimit);

    /// Closes the connection; a waiting or later read throws CancelledError.
    void abort();
    /// True once the body ended, the request failed or it was aborted.
    [[nodiscard]] bool finished() const;

    static constexpr qsizetype DefaultBodyLimit = http::BodyCap;

private:
    explicit HttpReply(std::shared_ptr<HttpReplyFeed> feed);
    struct Wait;
    std::shared_ptr<HttpReplyFeed> m_feed;
};

/// An HTTP client: the network one, the in-process demo one, or a test double.
class HttpClient
{
public:
    virtual ~HttpClient() = default;
    /// Starts a request. It runs until its reply ends, fails, is aborted or dropped, or the client closes.
    /// Only a GET or HEAD may go out more than once; any other request reaches the server once at
    /// most, and a connection lost before its answer fails it with NetworkError.
    [[nodiscard]] virtual std::unique_ptr<HttpReply> send(HttpRequest request) = 0;
    /// Ends the client: running requests fail with NetworkError, later ones fail at once.
    virtual void close() = 0;
};

/// Makes the client for one base URL. Start-up chooses the real one (the in-process demo client for
/// the demo sentinel, the network otherwise) and hands it, with the list of pairings, to whoever
/// reaches a server; tests hand their own.
using HttpClientFactory = std::function<std::unique_ptr<HttpClient>(const QString &baseUrl)>;
/// A client from `factory`; without one, a client whose every request fails with NetworkError.
[[nodiscard]] std::unique_ptr<HttpClient> makeHttpClient(const HttpClientFactory &factory, const QString &baseUrl);

/// A whole response, for callers that do not stream.
struct HttpResponse
{
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    [[nodiscard]] QByteArray header(QByteArrayView name) const { return headerValue(headers, name); }
};

/// Sends `request` and reads the whole body (at most `limit` bytes).
[[nodiscard]] QCoro::Task<HttpResponse> fetch(
    HttpClient &client, HttpRequest request, qsizetype limit = HttpReply::DefaultBodyLimit);

} // namespace ostrelin
