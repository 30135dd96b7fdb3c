#pragma once

#include "platform/http_client.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <memory>

class QTcpSocket;

namespace ostrelin {

/// One long-lived request (an event stream) over a socket of its own, HTTP/1.1, its body passed on as
/// it arrives. Qt's HTTP layer sends a request again, up to three times, when its connection closes
/// after the request went out and before the answer began; the readers of a stream reopen it on their
/// own schedule, so a stream goes out exactly once per call and such a close is the failure it is.
///
/// The request is written once the connection is up (TLS verified as for every request); the body is
/// read by its length, in chunks, or until the connection closes, and reading pauses while the reader
/// holds HttpReplyFeed::HighWater unread bytes. The connection closes, and the object goes, once the
/// body ended, the request failed, or the reader let go.
class StreamConnection final : public QObject
{
    Q_OBJECT
    enum class Stage { Head, Body, Over };

public:
    /// Starts at once; `parent` owns it until it goes by itself.
    StreamConnection(HttpRequest request, std::shared_ptr<HttpReplyFeed> feed, QObject *parent);
    ~StreamConnection() override;

    /// Fails the request with NetworkError(`why`) and closes the connection.
    void fail(const QString &why);

    /// True once the request is over (its connection closed, the object about to go).
    [[nodiscard]] bool over() const { return m_stage == Stage::Over; }

    /// The largest status line and headers taken.
    static constexpr qsizetype HeadCap = 64 * 1024;

private:
    void onReady();
    void onReadyRead();
    void onDisconnected();
    void onError();
    /// The server closed the connection: the body ends there, or the request failed.
    void closedByPeer();
    /// Reads what the socket holds as far as the reader takes it; false once the request is over.
    bool pump();
    /// Where `mark` begins in what was read, or -1; past HeadCap without it the request fails.
    qsizetype find(const char *mark, const char *what);
    void parseHead();
    void parseBody();
    void deliver(QByteArray bytes);
    void end();
    void finish();
    [[nodiscard]] std::shared_ptr<HttpReplyFeed> feed() const;

    enum class Framing { UntilClose, Length, Chunked };

    HttpRequest m_request;
    std::weak_ptr<HttpReplyFeed> m_feed;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_buffer;
    Stage m_stage = Stage::Head;
    Framing m_framing = Framing::UntilClose;
    qint64 m_left = 0;
    /// In chunked framing: -1 while a size line is awaited, -2 while the line end after a chunk is.
    qint64 m_chunkLeft = -1;
    bool m_peerClosed = false;
};

} // namespace ostrelin
