#pragma once

#include "platform/http_client.h"

#include <QByteArray>
#include <QObject>

#include <memory>

namespace ostrelin {

/// One long-lived request (an event stream) over a socket of its own, HTTP/1.1, its body passed on as
/// it arrives. Qt's HTTP layer sends a request again, up to three times, when its connection closes
/// after the request went out and before the answer began; the readers of a stream reopen it on their
/// own schedule, so a stream goes out exactly once per call and such a close is the failure it is.
///
/// The request is written once the connection is up (TLS verified as for every request, through
/// the proxy the application's settings choose); the body is read by its length, in chunks, or
/// until the connection closes, and reading pauses while the reader holds HttpReplyFeed::HighWater
/// unread bytes (and as much again on its way to the reader). The connection closes, and the object
/// goes, once the body ended, the request failed, or the reader let go.
///
/// The sockets of every stream of the process run on one thread of their own, which waits on all
/// of them at once with epoll and hands what one wake-up read to the interface thread in one go:
/// hundreds of streams that each send now and then cost what they send, not a scan of every socket
/// per event. This object is the stream's side on the thread that started it (the interface
/// thread), where the reader's feed is filled.
class StreamConnection final : public QObject
{
    Q_OBJECT

public:
    /// Starts at once; `parent` owns it until it goes by itself.
    StreamConnection(HttpRequest request, std::shared_ptr<HttpReplyFeed> feed, QObject *parent);
    ~StreamConnection() override;

    /// Fails the request with NetworkError(`why`) and closes the connection.
    void fail(const QString &why);

    /// True once the request is over (its connection closed, the object about to go).
    [[nodiscard]] bool over() const { return m_over; }

    /// The largest status line and headers taken.
    static constexpr qsizetype HeadCap = 64 * 1024;

    /// What the socket side reports; delivered on this object's thread.
    struct Report;
    /// The state this object and its socket side share.
    struct Shared;

private:
    friend struct Shared;
    void take(Report report);
    /// Over: the socket side is told to close, and this object goes.
    void finish();

    std::shared_ptr<Shared> m_shared;
    std::weak_ptr<HttpReplyFeed> m_feed;
    bool m_over = false;
};

} // namespace ostrelin
