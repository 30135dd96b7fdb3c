#include "fake_skerra.h"

#include "platform/errors.h"

#include <algorithm>

namespace ostrelin::testing {

namespace {

QString routeOf(const HttpRequest &r)
{
    return QString::fromLatin1(r.method) + QLatin1Char(' ') + r.url.path(QUrl::FullyEncoded);
}

} // namespace

int FakeSkerra::count(const QString &route) const
{
    return int(
        std::count_if(requests.begin(), requests.end(), [&](const HttpRequest &r) { return routeOf(r) == route; }));
}

void FakeSkerra::send(const QByteArray &event, const QByteArray &json) const
{
    stream()->data("event: " + event + "\ndata: " + json + "\n\n");
}

QByteArray FakeSkerra::lastBody(const QString &route) const
{
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
        if (routeOf(*it) == route)
            return it->body.value_or(QByteArray());
    }
    return {};
}

void FakeSkerra::answer(const QString &route, const std::shared_ptr<HttpReplyFeed> &feed)
{
    if (route == QLatin1String("GET /api/live")) {
        feed->head(liveStatus, { { "Content-Type", "text/event-stream" } });
        if (liveStatus == 200)
            streams.push_back(feed);
        else
            feed->end();
        return;
    }
    const auto it = answers.find(route);
    const auto [status, body]
        = it != answers.end() ? it->second : std::pair { 404, QByteArray("{\"error\":\"not here\"}") };
    feed->head(status, { { "Content-Type", "application/json" } });
    feed->data(body);
    feed->end();
}

void FakeSkerra::release(const QString &route)
{
    std::vector<Held> still;
    for (Held &h : std::exchange(waiting, {})) {
        if (h.route == route)
            answer(route, h.feed);
        else
            still.push_back(std::move(h));
    }
    waiting = std::move(still);
}

Shield FakeSkerra::account(const QString &name)
{
    Shield s;
    s.id = QStringLiteral("https://skerra.example#acct");
    s.url = QStringLiteral("https://skerra.example");
    s.name = name;
    s.key = QStringLiteral("k");
    s.kind = QStringLiteral("cloud");
    return s;
}

HttpClientFactory FakeSkerra::clients(const std::shared_ptr<FakeSkerra> &skerra)
{
    return [skerra](const QString &) { return std::make_unique<FakeSkerraClient>(skerra); };
}

std::unique_ptr<HttpReply> FakeSkerraClient::send(HttpRequest request)
{
    auto [reply, feed] = HttpReply::create();
    m_skerra->requests.append(request);
    const QString route = routeOf(request);
    if (m_closed) {
        feed->fail(std::make_exception_ptr(NetworkError(QStringLiteral("client closed"))));
    } else if (m_skerra->held.count(route) != 0) {
        m_skerra->waiting.push_back({ route, feed });
    } else {
        m_skerra->answer(route, feed);
    }
    return std::move(reply);
}

void FakeSkerraClient::close()
{
    if (m_closed)
        return;
    m_closed = true;
    ++m_skerra->clientsClosed;
}

} // namespace ostrelin::testing
