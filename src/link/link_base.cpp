/*
 * Keeps the subscribers and the key state of a link, and steers the subclass's stream through
 * follow(). Each change is written to the fields first and follow() called after, because wanted()
 * is computed from them. A refused key passes from enterRevoked() through recheckDue() to
 * restored(), while close() is final.
 */
#include "link/link_base.h"

#include "cloud/live.h"
#include "platform/errors.h"

#include <algorithm>

namespace ostrelin {

Duration LinkBase::backoff(int attempt)
{
    // The account's live stream keeps the same pace by itself.
    return liveBackoff(attempt);
}

bool LinkBase::unauthorized(const std::exception_ptr &error)
{
    // Rethrowing a null exception_ptr is undefined.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.status == 401;
    } catch (...) {
        return false;
    }
}

LinkBase::Subscription::Subscription(std::weak_ptr<LinkBase> link, quint64 id)
    : m_link(std::move(link))
    , m_id(id)
{ }

LinkBase::Subscription::~Subscription()
{
    if (auto link = m_link.lock())
        link->unsubscribe(m_id);
}

bool LinkBase::screenPace() const
{
    return std::any_of(m_paces.begin(), m_paces.end(), [](const auto &p) { return p.second == Pace::Screen; });
}

std::unique_ptr<LinkBase::Subscription> LinkBase::addSubscriber(quint64 id, Pace pace)
{
    // Compared with the pace afterwards: the first screen gives a change, a second one does not.
    const bool screenBefore = screenPace();
    m_paces.emplace(id, pace);
    auto subscription = std::make_unique<Subscription>(weak_from_this(), id);
    if (!m_closed)
        follow(screenBefore != screenPace());
    return subscription;
}

void LinkBase::unsubscribe(quint64 id)
{
    const auto it = m_paces.find(id);
    if (it == m_paces.end())
        return;
    const bool screenBefore = screenPace();
    m_paces.erase(it);
    // The handlers go first: a subscriber that is leaving hears nothing more, even from the shutting.
    dropHandlers(id);
    if (!m_closed)
        follow(screenBefore != screenPace());
}

void LinkBase::revoke()
{
    if (m_revoked || m_closed)
        return;
    enterRevoked();
}

void LinkBase::enterRevoked()
{
    if (m_revoked)
        return;
    m_revoked = true;
    m_revokedAt = Scheduler::instance().now();
    // Held across the telling: a subscriber may drop the last other hold on this link.
    const std::shared_ptr<LinkBase> self = shared_from_this();
    // The stream is shut before anyone is told; coming from a stream that ended by itself, there
    // is none left to cut.
    follow(false);
    tellRevoked();
}

bool LinkBase::recheckDue()
{
    if (!m_revoked || m_closed)
        return false;
    const QDateTime now = Scheduler::instance().now();
    if (m_revokedAt.msecsTo(now) < RecheckEvery.count())
        return false;
    // A true answer uses up the turn: refused at 10:00, a call at 10:14 gets false, one at 10:15
    // true, and the next true comes from 10:30.
    m_revokedAt = now;
    return true;
}

void LinkBase::restored()
{
    if (!m_revoked || m_closed)
        return;
    m_revoked = false;
    follow(false);
}

void LinkBase::close()
{
    if (m_closed)
        return;
    m_closed = true;
    // With m_closed set, wanted() is false, so this cuts the stream before its client closes.
    follow(false);
    closeClient();
}

} // namespace ostrelin
