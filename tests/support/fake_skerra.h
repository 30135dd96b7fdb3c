#pragma once

#include "platform/http_client.h"
#include "shield/shield.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace ostrelin::testing {

/// An in-memory Skerra account shared by every client its factory makes: answers by
/// "METHOD /path", live streams the test feeds, requests it can hold back, and a count of the
/// clients closed.
struct FakeSkerra
{
    /// "GET /api/projects" → (status, JSON body); routes not listed answer 404.
    std::map<QString, std::pair<int, QByteArray>> answers;
    /// Status of GET /api/live; 200 keeps the stream open for the test to feed.
    int liveStatus = 200;
    /// Routes whose answers wait until release().
    std::set<QString> held;

    QList<HttpRequest> requests;
    std::vector<std::shared_ptr<HttpReplyFeed>> streams;
    int clientsClosed = 0;

    /// Requests sent to a route so far.
    [[nodiscard]] int count(const QString &route) const;
    /// The newest live stream (null before the first).
    [[nodiscard]] std::shared_ptr<HttpReplyFeed> stream() const { return streams.empty() ? nullptr : streams.back(); }
    /// One server event on the newest stream.
    void send(const QByteArray &event, const QByteArray &json) const;
    /// Answers the held requests of `route` with what `answers` says now.
    void release(const QString &route);
    /// The body of the last request to a route.
    [[nodiscard]] QByteArray lastBody(const QString &route) const;

    /// A factory whose clients all talk to `skerra`.
    [[nodiscard]] static HttpClientFactory clients(const std::shared_ptr<FakeSkerra> &skerra);
    /// The stored record of an account at https://skerra.example, named `name`.
    [[nodiscard]] static Shield account(const QString &name);

    struct Held
    {
        QString route;
        std::shared_ptr<HttpReplyFeed> feed;
    };
    std::vector<Held> waiting;
    void answer(const QString &route, const std::shared_ptr<HttpReplyFeed> &feed);
};

/// A client of one FakeSkerra.
class FakeSkerraClient final : public HttpClient
{
public:
    explicit FakeSkerraClient(std::shared_ptr<FakeSkerra> skerra)
        : m_skerra(std::move(skerra))
    { }
    std::unique_ptr<HttpReply> send(HttpRequest request) override;
    void close() override;

private:
    std::shared_ptr<FakeSkerra> m_skerra;
    bool m_closed = false;
};

} // namespace ostrelin::testing
