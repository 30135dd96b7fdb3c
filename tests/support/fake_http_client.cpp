#include "fake_http_client.h"

#include "platform/errors.h"

namespace ostrelin::testing {

std::unique_ptr<HttpReply> FakeHttpClient::send(HttpRequest request)
{
    auto [reply, feed] = HttpReply::create();
    m_requests.append(request);
    m_feeds.append(feed);
    if (m_closed) {
        feed->fail(std::make_exception_ptr(NetworkError(QStringLiteral("client closed"))));
        return std::move(reply);
    }
    feed->setAbortHandler([this] { ++m_aborted; });
    Answer answer;
    if (!m_queue.isEmpty()) {
        answer = m_queue.takeFirst();
    } else if (m_handler) {
        answer = m_handler(request);
    } else {
        answer = Answer{599, {}, "no answer queued", false, nullptr, false};
    }
    Scheduler &scheduler = m_scheduler ? *m_scheduler : Scheduler::instance();
    feed->armBeginDeadline(scheduler, request.beginTimeout);
    if (answer.error) {
        feed->fail(answer.error);
    } else if (!answer.stall) {
        feed->head(answer.status, answer.headers);
        if (!answer.body.isEmpty())
            feed->data(answer.body);
        if (!answer.stream)
            feed->end();
    }
    return std::move(reply);
}

void FakeHttpClient::close()
{
    m_closed = true;
    for (const auto &weak : m_feeds) {
        if (auto feed = weak.lock())
            feed->fail(std::make_exception_ptr(NetworkError(QStringLiteral("client closed"))));
    }
}

} // namespace ostrelin::testing
