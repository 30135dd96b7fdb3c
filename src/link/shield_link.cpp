#include "link/shield_link.h"

#include "platform/errors.h"

namespace ostrelin {

std::shared_ptr<ShieldLink> ShieldLink::create(Shield pairing, std::shared_ptr<ShieldApi> api)
{
    return std::shared_ptr<ShieldLink>(new ShieldLink(std::move(pairing), std::move(api)));
}

ShieldLink::ShieldLink(Shield pairing, std::shared_ptr<ShieldApi> api)
    : LinkOver(std::move(pairing), std::move(api))
{ }

ShieldLink::~ShieldLink()
{
    m_handlers.clear();
    shut();
}

std::unique_ptr<LinkBase::Subscription> ShieldLink::subscribe(Pace pace, Handlers handlers)
{
    const quint64 id = nextId();
    const std::shared_ptr<const Handlers> held = m_handlers.add(id, std::move(handlers));
    // Where the link stood before this subscriber came: what it hears of that now, it would not hear
    // otherwise. What its coming starts, it hears as the others do.
    const bool wasRevoked = revoked();
    const bool wasOpen = m_open;
    std::unique_ptr<Subscription> subscription = addSubscriber(id, pace);
    if (closed() || !m_handlers.contains(id))
        return subscription;
    if (wasRevoked && held->revoked)
        held->revoked();
    else if (wasOpen && m_open && held->opened)
        held->opened();
    return subscription;
}

void ShieldLink::follow(bool paceChanged)
{
    if (!wanted()) {
        shut();
        return;
    }
    if (m_stream)
        return;
    // A screen that comes while the watch waits out its backoff shows the user the shield now.
    if (m_retry.active() && !(paceChanged && screenPace()))
        return;
    connect();
}

void ShieldLink::connect()
{
    m_retry.cancel();
    if (!wanted() || m_stream)
        return;
    std::weak_ptr<ShieldLink> weak = std::static_pointer_cast<ShieldLink>(shared_from_this());
    m_stream = std::make_shared<ShieldEventStream>(m_api->stream(
        [weak] {
            if (auto self = weak.lock())
                self->accepted();
        },
        Silence));
    // Nothing awaits it; it ends with the stream.
    read(weak, m_api, m_stream);
}

void ShieldLink::shut()
{
    m_retry.cancel();
    m_attempts = 0;
    m_open = false;
    if (auto stream = std::exchange(m_stream, nullptr))
        stream->cancel();
}

QCoro::Task<void> ShieldLink::read(
    std::weak_ptr<ShieldLink> weak, std::shared_ptr<ShieldApi> api, std::shared_ptr<ShieldEventStream> stream)
{
    // `api` keeps the client alive for as long as this reader holds its stream.
    Q_UNUSED(api);
    std::exception_ptr failure;
    try {
        for (;;) {
            std::optional<ShieldEvent> event = co_await stream->next();
            const std::shared_ptr<ShieldLink> self = weak.lock();
            if (!self || self->m_stream != stream)
                co_return;
            if (!event)
                break;
            self->m_handlers.each(*self, [&](const Handlers &h) {
                if (h.event)
                    h.event(*event);
            });
        }
    } catch (...) {
        failure = std::current_exception();
    }
    const std::shared_ptr<ShieldLink> self = weak.lock();
    if (!self || self->m_stream != stream)
        co_return;
    self->ended(failure);
}

void ShieldLink::accepted()
{
    if (!m_stream || closed())
        return;
    m_open = true;
    m_attempts = 0;
    m_handlers.each(*this, [](const Handlers &h) {
        if (h.opened)
            h.opened();
    });
}

void ShieldLink::ended(const std::exception_ptr &failure)
{
    const std::shared_ptr<LinkBase> self = shared_from_this();
    m_stream.reset();
    m_open = false;
    m_handlers.each(*this, [&](const Handlers &h) {
        if (h.ended)
            h.ended(failure);
    });
    if (closed())
        return;
    if (unauthorized(failure)) {
        enterRevoked();
        return;
    }
    again();
}

void ShieldLink::again()
{
    if (!wanted() || m_stream)
        return;
    m_retry.cancel();
    const Duration delay = screenPace() ? ScreenReconnectAfter : backoff(++m_attempts);
    std::weak_ptr<ShieldLink> weak = std::static_pointer_cast<ShieldLink>(shared_from_this());
    m_retry = Scheduler::instance().singleShot(delay, [weak] {
        if (auto self = weak.lock()) {
            self->m_retry = Timer();
            self->connect();
        }
    });
}

} // namespace ostrelin
