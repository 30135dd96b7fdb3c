#pragma once

// A shield in memory for the controls and register screens: answers by method and path from a
// table, records every request with its body, and can hold answers back until the test lets them go.

#include "platform/errors.h"
#include "platform/http_client.h"
#include "shield/api.h"

#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace ostrelin::testing {

struct RouteShield
{
    struct Sent
    {
        QByteArray method;
        QString path;
        QString query;
        QByteArray body;
    };
    /// "GET /api/approvals" → (status, body). Unlisted routes answer 404.
    std::map<QString, std::pair<int, QByteArray>> answers;
    /// Routes whose answers wait for release().
    QStringList held;
    /// Routes that fail as a network error.
    QStringList broken;
    QList<Sent> sent;
    std::vector<std::pair<std::shared_ptr<HttpReplyFeed>, QString>> waiting;

    void set(const QString &route, int status, const QByteArray &body) { answers[route] = { status, body }; }
    [[nodiscard]] int count(const QString &route) const
    {
        int n = 0;
        for (const Sent &s : sent)
            n += QString::fromLatin1(s.method) + QLatin1Char(' ') + s.path == route ? 1 : 0;
        return n;
    }
    /// The routes asked, in order ("POST /api/approvals/a%2Fb/approve").
    [[nodiscard]] QStringList routes() const
    {
        QStringList out;
        for (const Sent &s : sent)
            out.append(QString::fromLatin1(s.method) + QLatin1Char(' ') + s.path);
        return out;
    }
    void answer(const std::shared_ptr<HttpReplyFeed> &feed, const QString &route) const
    {
        if (broken.contains(route)) {
            feed->fail(std::make_exception_ptr(NetworkError(QStringLiteral("connection refused"))));
            return;
        }
        const auto it = answers.find(route);
        const auto [status, body] = it != answers.end() ? it->second : std::pair { 404, QByteArray("{}") };
        feed->head(status, { { "Content-Type", "application/json" } });
        feed->data(body);
        feed->end();
    }
    /// Lets the held answers of `route` go.
    void release(const QString &route)
    {
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (it->second == route) {
                answer(it->first, route);
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
    }
};

class RouteClient final : public HttpClient
{
public:
    explicit RouteClient(std::shared_ptr<RouteShield> shield)
        : m_shield(std::move(shield))
    { }
    std::unique_ptr<HttpReply> send(HttpRequest request) override
    {
        auto [reply, feed] = HttpReply::create();
        const QString path = request.url.path(QUrl::FullyEncoded);
        const QString route = QString::fromLatin1(request.method) + QLatin1Char(' ') + path;
        m_shield->sent.append(
            { request.method, path, request.url.query(QUrl::FullyEncoded), request.body.value_or("") });
        if (m_closed)
            feed->fail(std::make_exception_ptr(NetworkError(QStringLiteral("client closed"))));
        else if (m_shield->held.contains(route))
            m_shield->waiting.emplace_back(feed, route);
        else
            m_shield->answer(feed, route);
        return std::move(reply);
    }
    void close() override { m_closed = true; }

private:
    std::shared_ptr<RouteShield> m_shield;
    bool m_closed = false;
};

[[nodiscard]] inline std::shared_ptr<ShieldApi> routeApi(const std::shared_ptr<RouteShield> &shield)
{
    return std::make_shared<ShieldApi>(
        QStringLiteral("https://shop.example"), QStringLiteral("k"), std::make_unique<RouteClient>(shield));
}

} // namespace ostrelin::testing
