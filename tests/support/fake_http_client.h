#pragma once

#include "platform/http_client.h"

#include <QList>

#include <functional>
#include <memory>

namespace ostrelin::testing {

/// An in-memory HttpClient: records every request and answers from a queue of canned answers.
class FakeHttpClient final : public HttpClient
{
public:
    /// One canned answer. With `stream` set, the body stays open and the test feeds it through
    /// the returned feed (see lastFeed()).
    struct Answer
    {
        int status = 200;
        HttpHeaders headers;
        QByteArray body;
        bool stream = false;
        /// Fails the request instead of answering (a connection error, a time-out).
        std::exception_ptr error;
        /// Never answers: the request stays waiting for its head (begin deadlines apply).
        bool stall = false;
    };

    static Answer json(int status, const QByteArray &body)
    {
        return Answer{status, {{"Content-Type", "application/json"}}, body, false, nullptr, false};
    }

    /// Queues an answer for the next request.
    void enqueue(Answer answer) { m_queue.append(std::move(answer)); }
    /// Answers every request for which the queue is empty (a route table, for instance).
    void setHandler(std::function<Answer(const HttpRequest &)> handler) { m_handler = std::move(handler); }

    /// Replies that outlive the client fail like those of a closed one.
    ~FakeHttpClient() override { close(); }

    std::unique_ptr<HttpReply> send(HttpRequest request) override;
    void close() override;

    /// Every request sent, in order.
    const QList<HttpRequest> &requests() const { return m_requests; }
    /// The feed of the most recent request (to stream a body, or to see that it was aborted).
    std::shared_ptr<HttpReplyFeed> lastFeed() const { return m_feeds.isEmpty() ? nullptr : m_feeds.last().lock(); }
    /// Number of requests whose consumer aborted or dropped them before they ended.
    int aborted() const { return m_aborted; }
    bool isClosed() const { return m_closed; }

    /// Scheduler used for begin deadlines.
    void setScheduler(Scheduler *s) { m_scheduler = s; }

private:
    QList<Answer> m_queue;
    std::function<Answer(const HttpRequest &)> m_handler;
    QList<HttpRequest> m_requests;
    QList<std::weak_ptr<HttpReplyFeed>> m_feeds;
    int m_aborted = 0;
    bool m_closed = false;
    Scheduler *m_scheduler = nullptr;
};

} // namespace ostrelin::testing
