#include "coro_helpers.h"
#include "loopback_server.h"
#include "self_signed_tls.h"
#include "virtual_scheduler.h"
#include "warning_recorder.h"

#include "platform/errors.h"
#include "platform/line_reader.h"
#include "platform/network_http_client.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.value(1).toLongLong() * 4096;
}

/// The system's numbers of this process's threads that Qt's HTTP layer runs ("QNetworkAccessManager
/// thread", cut to the 15 characters a thread's name keeps).
QStringList httpThreads()
{
    QStringList threads;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "QNetworkAccessM")
            threads << task;
    }
    return threads;
}

HttpRequest get(const QUrl &url)
{
    HttpRequest r;
    r.url = url;
    return r;
}

} // namespace

TEST(NetworkHttpClient, SendsMethodHeadersAndBodyAndReadsTheAnswer)
{
    LoopbackServer server;
    server.setHandler([](Exchange &e) {
        e.respond(201, R"({"ok":true})", { { "Content-Type", "application/json" } });
    });
    NetworkHttpClient client;
    HttpRequest r = get(server.url("/api/pair?x=1"));
    r.method = "POST";
    r.headers = { { "Authorization", "Bearer k" }, { "Content-Type", "application/json" } };
    r.body = R"({"code":"c"})";
    const HttpResponse response = run(fetch(client, r));
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.header("content-type"), "application/json");
    EXPECT_EQ(response.body, R"({"ok":true})");
    ASSERT_EQ(server.requests().size(), 1);
    const ReceivedRequest &got = server.requests().first();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target, "/api/pair?x=1");
    EXPECT_EQ(got.header("Authorization"), "Bearer k");
    EXPECT_EQ(got.body, R"({"code":"c"})");
}

TEST(NetworkHttpClient, ErrorStatusesArriveWithTheirBodies)
{
    struct Case
    {
        QByteArray method;
        int status;
        QByteArray body;
    };
    const Case cases[] = {
        { "GET", 404, "missing" },
        { "DELETE", 401, R"({"error":"revoked"})" },
        { "PUT", 500, "<html>oops</html>" },
        { "GET", 302, "" },
        { "PATCH", 405, "" },
        // Qt would rewind a body for these, which a request sent at most once does not allow.
        { "POST", 307, "moved" },
        { "PUT", 308, "" },
    };
    LoopbackServer server;
    int next = 0;
    server.setHandler([&](Exchange &e) {
        const Case &c = cases[next++];
        e.respond(c.status, c.body,
            c.status / 100 == 3 ? HttpHeaders { { "Location", "http://127.0.0.2/" } } : HttpHeaders {});
    });
    NetworkHttpClient client;
    for (const Case &c : cases) {
        HttpRequest r = get(server.url("/x"));
        r.method = c.method;
        const HttpResponse response = run(fetch(client, r));
        EXPECT_EQ(response.status, c.status) << c.method.constData();
        EXPECT_EQ(response.body, c.body);
    }
    EXPECT_EQ(server.requests().size(), std::size(cases)); // no redirect was followed
}

TEST(NetworkHttpClient, BeginDeadlineFailsOnlyAResponseThatNeverBegan)
{
    VirtualScheduler clock;
    LoopbackServer server;
    QPointer<Exchange> stream;
    server.setHandler([&stream](Exchange &e) {
        if (e.request().target == "/slow-stream") {
            stream = &e;
            e.head(200, { { "Content-Type", "text/event-stream" } });
            e.write("data: 1\n");
        }
        // "/silent" never answers
    });
    NetworkHttpClient client(clock);
    HttpRequest silent = get(server.url("/silent"));
    silent.beginTimeout = 15s;
    HttpRequest streaming = get(server.url("/slow-stream"));
    streaming.beginTimeout = 15s;
    streaming.stream = true;

    auto silentReply = client.send(silent);
    auto streamReply = client.send(streaming);
    auto started = watch(streamReply->started());
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 2 && started.done(); }));
    auto silentStarted = watch(silentReply->started());

    clock.advance(14s);
    EXPECT_FALSE(silentStarted.done());
    clock.advance(1s);
    ASSERT_TRUE(silentStarted.done());
    EXPECT_THROW(silentStarted.get(), TimeoutError);
    ASSERT_TRUE(spinUntil([&] { return server.peerClosures() == 1; })) << "the stalled connection stays open";

    // The stream that began is not cut by the limit, however long it runs.
    clock.advance(10min);
    EXPECT_EQ(*run(streamReply->read()), "data: 1\n");
    ASSERT_TRUE(stream);
    stream->write("data: 2\n");
    stream->close();
    QByteArray rest;
    while (auto chunk = run(streamReply->read()))
        rest += *chunk;
    EXPECT_EQ(rest, "data: 2\n");
}

// A stream goes over a connection of its own: it reads each framing of a body, and a connection that
// closes before the answer is one failure, never a request sent again.
TEST(NetworkHttpClient, AStreamReadsEachFramingAndIsSentOnce)
{
    const struct
    {
        const char *name;
        std::function<void(Exchange &)> answer;
        std::optional<QByteArray> body; ///< none: the stream fails with NetworkError
    } cases[] = {
        { "until the connection closes",
            [](Exchange &e) {
                e.head(200, { { "Content-Type", "text/event-stream" } });
                e.write("data: 1\n\n");
                e.writeLater(20, "data: 2\n\n");
                e.close();
            },
            QByteArray("data: 1\n\ndata: 2\n\n") },
        { "by its length",
            [](Exchange &e) {
                e.head(200, { { "Connection", "keep-alive" } }, 7);
                e.write("data: 1");
            },
            QByteArray("data: 1") },
        { "in chunks",
            [](Exchange &e) {
                e.head(200, { { "Transfer-Encoding", "chunked" }, { "Connection", "keep-alive" } });
                e.write("8\r\ndata: 1\n\r\n");
                e.writeLater(20, "a;x=y\r\ndata: 22\n\n\r\n0\r\n\r\n");
            },
            QByteArray("data: 1\ndata: 22\n\n") },
        { "closed before the answer", [](Exchange &e) { e.close(); }, std::nullopt },
        { "closed in the middle of its length",
            [](Exchange &e) {
                e.head(200, {}, 100);
                e.write("data: 1");
                e.close();
            },
            std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.setHandler(c.answer);
        NetworkHttpClient client;
        HttpRequest request = get(server.url(QStringLiteral("/api/stream?since=1")));
        request.headers = { { "Authorization", "Bearer k" } };
        request.stream = true;
        if (c.body) {
            const HttpResponse response = run(fetch(client, request));
            EXPECT_EQ(response.status, 200);
            EXPECT_EQ(response.body, *c.body);
        } else {
            EXPECT_THROW(run(fetch(client, request)), NetworkError);
        }
        spinUntil([] { return false; }, 50);
        ASSERT_EQ(server.requests().size(), 1) << "sent once";
        EXPECT_EQ(server.requests().first().target, "/api/stream?since=1");
        EXPECT_EQ(server.requests().first().header("Authorization"), "Bearer k");
        EXPECT_EQ(server.requests().first().header("Host"), server.url().authority().toLatin1());
    }
}

TEST(NetworkHttpClient, CancellingClosesTheConnection)
{
    LoopbackServer server;
    server.setHandler([](Exchange &e) {
        e.head(200);
        e.write("data: {}\n");
    });
    NetworkHttpClient client;
    HttpRequest r = get(server.url("/api/stream"));
    r.stream = true;
    auto reply = client.send(r);
    run(reply->started());
    auto reading = watch(reply->read());
    ASSERT_TRUE(spinUntil([&] { return reading.done(); }));
    auto waiting = watch(reply->read()); // waits for more
    reply->abort();
    ASSERT_TRUE(spinUntil([&] { return waiting.done(); }));
    EXPECT_THROW(waiting.get(), CancelledError);
    ASSERT_TRUE(spinUntil([&] { return server.peerClosures() == 1; }));
    EXPECT_EQ(client.running(), 0);

    // Dropping a reply closes its connection as well.
    auto dropped = client.send(r);
    run(dropped->started());
    dropped.reset();
    EXPECT_TRUE(spinUntil([&] { return server.peerClosures() == 2; }));
}

// Qt's HTTP thread reports an error status once the body has come, on its own schedule. A consumer
// that gives up on the status alone (a stream answered 503) can drop the reply while that report is
// still on its way; the reply must then fail once, not as cancelled and again as refused.
TEST(NetworkHttpClient, DroppingARefusalWhoseReportIsOnItsWayFailsItOnce)
{
    WarningRecorder warnings;
    const QByteArray body = R"({"error":"busy"})";
    LoopbackServer server;
    server.setHandler([&](Exchange &e) { e.head(503, { { "Content-Type", "application/json" } }, body.size()); });
    NetworkHttpClient client;
    HttpRequest r = get(server.url("/api/stream"));
    r.stream = true;
    for (const bool byAbort : { true, false }) {
        auto reply = client.send(r);
        run(reply->started());
        ASSERT_EQ(reply->status(), 503);
        Exchange *exchange = server.last();
        const qint64 sent = exchange->written();
        exchange->write(body);
        ASSERT_TRUE(spinUntil([&] { return exchange->written() > sent; }));
        // This thread stays busy while the HTTP thread reads the body and queues its report.
        QThread::msleep(100);
        if (byAbort)
            reply->abort();
        else
            reply.reset();
        EXPECT_EQ(client.running(), 0);
        spinUntil([] { return false; }, 200);
    }
    const QStringList seen = warnings.take();
    EXPECT_TRUE(seen.isEmpty()) << seen.join(u'\n').toStdString();
}

TEST(NetworkHttpClient, CloseFailsRunningAndLaterRequests)
{
    LoopbackServer server;
    server.setHandler([](Exchange &e) { e.head(200); });
    NetworkHttpClient client;
    auto reply = client.send(get(server.url("/open")));
    run(reply->started());
    auto reading = watch(reply->read());
    client.close();
    ASSERT_TRUE(spinUntil([&] { return reading.done(); }));
    EXPECT_THROW(reading.get(), NetworkError);
    EXPECT_TRUE(spinUntil([&] { return server.peerClosures() == 1; }));
    auto later = client.send(get(server.url("/open")));
    EXPECT_THROW(run(later->started()), NetworkError);
}

TEST(NetworkHttpClient, TransportFailuresAreNetworkErrors)
{
    LoopbackServer server;
    server.setHandler([](Exchange &e) {
        e.head(200, {}, 100); // promises 100 bytes, sends 10
        e.write("0123456789");
        e.close();
    });
    NetworkHttpClient client;
    EXPECT_THROW(run(fetch(client, get(server.url("/short")))), NetworkError);

    // Nothing listens on this port any more.
    QUrl refused;
    {
        LoopbackServer gone;
        refused = gone.url("/x");
    }
    EXPECT_THROW(run(fetch(client, get(refused))), NetworkError);
    EXPECT_THROW(run(fetch(client, get(QUrl("not a url")))), NetworkError);
}

TEST(NetworkHttpClient, AnEndlessLineIsRefusedAtTheCapWithoutGrowingMemory)
{
    constexpr qint64 GiB = qint64(1) << 30;
    const QByteArray piece(64 * 1024, 'x');
    LoopbackServer server;
    qint64 sent = 0;
    server.setHandler([&](Exchange &e) {
        e.head(200, { { "Content-Type", "text/event-stream" } }, GiB);
        e.stream([&]() -> QByteArray {
            if (sent >= GiB)
                return {};
            sent += piece.size();
            return piece;
        });
    });
    NetworkHttpClient client;
    HttpRequest r = get(server.url("/api/stream"));
    r.stream = true;

    // A line reader over the body gives up at its cap and drops the connection.
    {
        auto reply = client.send(r);
        run(reply->started());
        LineSplitter lines(1 << 20);
        bool refused = false;
        while (!refused) {
            auto chunk = run(reply->read());
            ASSERT_TRUE(chunk.has_value());
            try {
                lines.feed(*chunk, [](QByteArrayView) {});
            } catch (const FormatError &) {
                refused = true;
            }
        }
        EXPECT_LT(sent, 64 << 20);
    }
    ASSERT_TRUE(spinUntil([&] { return server.peerClosures() == 1; }));

    // Reading the whole gigabyte through a consumer that keeps nothing costs constant memory,
    // also when the consumer falls behind.
    sent = 0;
    const qint64 before = residentBytes();
    qint64 peak = before;
    auto reply = client.send(r);
    run(reply->started());
    qint64 received = 0;
    int chunks = 0;
    while (auto chunk = run(reply->read(), 30000)) {
        received += chunk->size();
        if (++chunks % 64 == 0) {
            peak = std::max(peak, residentBytes());
            if (chunks == 640)
                spinUntil([] { return false; }, 200); // the consumer stalls; the server keeps pushing
        }
    }
    EXPECT_EQ(received, GiB);
    EXPECT_LT(peak - before, qint64(64) << 20) << "memory grew by " << (peak - before) / (1 << 20) << " MiB";
}

namespace {

/// An HTTPS server on 127.0.0.1 with a self-signed certificate that no system trusts.
class SelfSignedServer
{
public:
    SelfSignedServer()
    {
        certificate = selfSignedCertificate();
        server.setSslConfiguration(selfSignedServerConfiguration());
        QObject::connect(&server, &QSslServer::pendingConnectionAvailable, &server, [this] {
            while (auto *socket = static_cast<QSslSocket *>(server.nextPendingConnection())) {
                QObject::connect(socket, &QSslSocket::readyRead, socket, [socket] {
                    if (socket->readAll().contains("\r\n\r\n")) {
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                        socket->disconnectFromHost();
                    }
                });
            }
        });
        if (!server.listen(QHostAddress::LocalHost, 0))
            qFatal("cannot listen");
    }
    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort())); }

    QSslServer server;
    QSslCertificate certificate;
};

} // namespace

TEST(NetworkHttpClient, RefusesAServerWhoseCertificateIsNotTrusted)
{
    SelfSignedServer server;
    // Streams go over connections of their own: they check the certificate the same way.
    for (const bool stream : { false, true }) {
        SCOPED_TRACE(stream ? "stream" : "request");
        HttpRequest request = get(server.url());
        request.stream = stream;
        {
            NetworkHttpClient client;
            EXPECT_THROW(run(fetch(client, request)), NetworkError);
        }

        // The same server is reached once its certificate is trusted: the refusal above was the check.
        const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = saved;
        trusting.addCaCertificate(server.certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
        {
            NetworkHttpClient client;
            const HttpResponse response = run(fetch(client, request));
            EXPECT_EQ(response.status, 200);
            EXPECT_EQ(response.body, "ok");
        }
        QSslConfiguration::setDefaultConfiguration(saved);
    }
}

TEST(NetworkHttpClient, BodilessPostPutAndPatchSayTheirLengthIsZero)
{
    LoopbackServer server;
    server.setHandler([](Exchange &e) { e.respond(204, {}); });
    NetworkHttpClient client;
    for (const QByteArray method : { "POST", "PUT", "PATCH" }) {
        HttpRequest r = get(server.url("/x"));
        r.method = method;
        EXPECT_EQ(run(fetch(client, r)).status, 204);
        const ReceivedRequest &got = server.requests().last();
        EXPECT_EQ(got.method, method);
        EXPECT_EQ(got.header("Content-Length"), "0") << method.constData();
    }
    // A GET carries no body and says nothing of one.
    EXPECT_EQ(run(fetch(client, get(server.url("/y")))).status, 204);
    EXPECT_TRUE(server.requests().last().header("Content-Length").isEmpty());
}

TEST(NetworkHttpClient, AnAnswerMustBeCompleteWithinItsDeadlineUnlessItIsAStream)
{
    VirtualScheduler clock;
    LoopbackServer server;
    server.setHandler([](Exchange &e) {
        e.head(200, { { "Content-Type", "application/json" } }, 1000);
        e.write("{\"a\":"); // and then nothing more, the connection kept open
    });
    NetworkHttpClient client(clock);
    HttpRequest r = get(server.url("/api/overview"));
    r.beginTimeout = 15s;
    auto answer = watch(fetch(client, r));
    ASSERT_TRUE(spinUntil([&] { return server.last() && server.last()->written() > 0; }));
    spinUntil([] { return false; }, 50);
    clock.advance(http::AnswerDeadline - 1s);
    spinUntil([] { return false; }, 50);
    EXPECT_FALSE(answer.done());
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return answer.done(); }));
    try {
        answer.get();
        ADD_FAILURE() << "no error";
    } catch (const TimeoutError &e) {
        EXPECT_EQ(e.text(), "no complete answer within 60 s");
    }
    EXPECT_TRUE(spinUntil([&] { return server.peerClosures() == 1; })) << "the trickling connection stays open";
    EXPECT_EQ(client.running(), 0);

    // A stream runs for as long as it lasts.
    HttpRequest stream = get(server.url("/api/stream"));
    stream.stream = true;
    auto reply = client.send(stream);
    run(reply->started());
    clock.advance(10min);
    spinUntil([] { return false; }, 50);
    EXPECT_FALSE(reply->finished());
}

TEST(NetworkHttpClient, ABodyLargerThanTheCapIsRefused)
{
    for (const qsizetype size : { http::BodyCap, http::BodyCap + 1, 4 * http::BodyCap }) {
        SCOPED_TRACE(size);
        LoopbackServer server;
        server.setHandler([size](Exchange &e) {
            e.head(200, { { "Content-Type", "application/json" } }, size);
            auto left = std::make_shared<qsizetype>(size);
            e.stream([left] {
                const qsizetype n = std::min<qsizetype>(*left, 256 * 1024);
                *left -= n;
                return QByteArray(n, ' ');
            });
        });
        NetworkHttpClient client;
        if (size <= http::BodyCap) {
            EXPECT_EQ(run(fetch(client, get(server.url("/big")))).body.size(), size);
        } else {
            EXPECT_THROW(run(fetch(client, get(server.url("/big")))), FormatError);
            // Reading stops there: the rest of a much larger body is never fetched.
            if (size > 2 * http::BodyCap) {
                EXPECT_TRUE(spinUntil([&] { return server.peerClosures() == 1; }));
            }
        }
    }
}

TEST(NetworkHttpClient, AKeyIsNeverSentToAnAddressWithoutTls)
{
    struct Case
    {
        const char *url;
        bool mayCarry;
    };
    for (const Case c : {
             Case { "https://shop.example/api", true },
             Case { "HTTPS://shop.example/api", true },
             Case { "http://shop.example/api", false },
             Case { "http://203.0.113.7/api", false },
             Case { "http://localhost/api", false },
             Case { "http://127.0.0.1.example/api", false },
             Case { "ftp://shop.example/api", false },
             Case { "http://127.0.0.1:8080/api", true },
             Case { "http://127.8.9.10/api", true },
             Case { "http://[::1]:8080/api", true },
         })
        EXPECT_EQ(mayCarryKey(QUrl(QString::fromLatin1(c.url))), c.mayCarry) << c.url;

    LoopbackServer server;
    server.setHandler([](Exchange &e) { e.respond(200, "{}"); });
    NetworkHttpClient client;
    // The same server by name: plain HTTP to a host name, so the key must not go out.
    QUrl byName = server.url("/api/me");
    byName.setHost(QStringLiteral("localhost"));
    HttpRequest keyed = get(byName);
    keyed.setHeader("Authorization", "Bearer s3cret");
    try {
        run(fetch(client, keyed));
        ADD_FAILURE() << "the key was sent";
    } catch (const InsecureAddressError &e) {
        EXPECT_EQ(e.status, 0);
        EXPECT_FALSE(e.message.isEmpty());
    }
    spinUntil([] { return false; }, 50);
    EXPECT_TRUE(server.requests().isEmpty());
    // Without a key the request goes (the world map is fetched that way), and so does a keyed one to loopback.
    EXPECT_EQ(run(fetch(client, get(byName))).status, 200);
    keyed.url = server.url("/api/me");
    EXPECT_EQ(run(fetch(client, keyed)).status, 200);
    EXPECT_EQ(server.requests().size(), 2);
}

// A shield may drop a kept-alive connection just as a request arrives on it, having read the
// request. Qt's HTTP layer sends a request again when its connection closes before any answer, on
// a kept-alive connection and on a fresh one alike; a request that changes something must reach
// the shield once at most, and its caller learns that the connection failed. A GET may be sent
// again, and then succeeds.
TEST(NetworkHttpClient, ARequestThatChangesSomethingIsNeverSentTwice)
{
    struct Case
    {
        QByteArray method;
        bool mayRepeat;
    };
    const Case cases[] = {
        { "POST", false },
        { "PUT", false },
        { "PATCH", false },
        { "DELETE", false },
        { "GET", true },
    };
    for (const Case &c : cases)
        for (const bool warmFirst : { true, false }) {
            SCOPED_TRACE(
                c.method.constData() + std::string(warmFirst ? " on a kept-alive connection" : " on a fresh one"));
            LoopbackServer server;
            int acts = 0;
            server.setHandler([&](Exchange &e) {
                if (e.request().target == "/warm") {
                    e.respondKeepingAlive(200, "warm");
                } else if (++acts == 1) {
                    e.close(); // read, then dropped without a word
                } else {
                    e.respond(200, "again");
                }
            });
            NetworkHttpClient client;
            // The same method first warms a connection that the server keeps alive, as a shield does.
            HttpRequest warm = get(server.url("/warm"));
            warm.method = c.method;
            if (warmFirst)
                EXPECT_EQ(run(fetch(client, warm)).body, "warm");
            HttpRequest act = get(server.url("/act"));
            act.method = c.method;
            if (c.method != "GET" && c.method != "DELETE")
                act.body = R"({"note":"x"})";
            if (c.mayRepeat) {
                EXPECT_EQ(run(fetch(client, act)).body, "again");
            } else {
                EXPECT_THROW(run(fetch(client, act)), NetworkError);
                // Anything Qt would still send has had the time to arrive.
                spinUntil([] { return false; }, 200);
                EXPECT_EQ(acts, 1) << "sent again";
            }
        }
}

TEST(NetworkHttpClient, KeptConnectionsAreLetGoOnceRequestsRest)
{
    // What a kept connection holds (over TLS, every session the server handed out) goes with it.
    LoopbackServer server;
    server.setHandler([](Exchange &e) { e.respondKeepingAlive(200, "ok"); });
    NetworkHttpClient client;
    for (const char *path : { "/me", "/approvals", "/incidents" })
        EXPECT_EQ(run(fetch(client, get(server.url(QString::fromLatin1(path))))).status, 200);
    EXPECT_EQ(server.connections(), 1) << "requests close together share their connection";
    const QStringList threads = httpThreads();
    ASSERT_FALSE(threads.isEmpty());

    // The server's side of the kept connection, open until the client lets it go.
    const auto keptOpen = [&] {
        const auto sockets = server.findChildren<QTcpSocket *>();
        return std::any_of(sockets.begin(), sockets.end(),
            [](const QTcpSocket *s) { return s->state() == QAbstractSocket::ConnectedState; });
    };
    ASSERT_TRUE(keptOpen());
    const int rest = int(std::chrono::milliseconds(http::ConnectionRest).count());
    EXPECT_FALSE(spinUntil([&] { return !keptOpen(); }, rest / 2));
    EXPECT_TRUE(spinUntil([&] { return !keptOpen(); }, rest));
    // Let go on the HTTP thread, which goes on: ending it would keep the interface thread waiting
    // for it, and for everything it held to be freed.
    spinUntil([] { return false; }, 3000);
    EXPECT_EQ(httpThreads().join(u' '), threads.join(u' '));
}

TEST(NetworkHttpClient, AStreamWaitsForItsReaderAndResumesWhereItStopped)
{
    // Numbered pieces, produced only as the server's socket drains.
    constexpr int Pieces = 1024;
    constexpr qsizetype PieceSize = 64 * 1024;
    LoopbackServer server;
    QPointer<Exchange> exchange;
    server.setHandler([&](Exchange &e) {
        exchange = &e;
        e.head(200, { { "Content-Type", "application/octet-stream" } });
        auto next = std::make_shared<int>(0);
        e.stream([next]() -> QByteArray {
            if (*next == Pieces)
                return {};
            QByteArray piece(PieceSize, char('a' + *next % 26));
            std::memcpy(piece.data(), &*next, sizeof(int));
            ++*next;
            return piece;
        });
    });
    NetworkHttpClient client;
    HttpRequest request = get(server.url("/bulk"));
    request.stream = true;
    auto reply = client.send(request);
    run(reply->started());

    // The reader holds back: the stream stops reading long before the server has sent it all.
    spinUntil([] { return false; }, 500);
    ASSERT_TRUE(exchange);
    const qint64 sentWhileHeld = exchange->written();
    spinUntil([] { return false; }, 200);
    EXPECT_EQ(exchange->written(), sentWhileHeld) << "the server still sends to a reader that holds back";
    EXPECT_LT(sentWhileHeld, Pieces * PieceSize / 4);

    // Read on: every piece, in order, and the end.
    QByteArray body;
    while (auto chunk = run(reply->read()))
        body += *chunk;
    ASSERT_EQ(body.size(), Pieces * PieceSize);
    for (int i = 0; i < Pieces; ++i) {
        int number = -1;
        std::memcpy(&number, body.constData() + i * PieceSize, sizeof(int));
        ASSERT_EQ(number, i);
    }
}
