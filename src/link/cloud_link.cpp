/*
 * Shares one live stream of an account among its subscribers. Every change reaches follow(), which
 * opens the stream through connect() or cuts it through shut(). A detached read() passes events to
 * m_handlers until the stream ends, and gaveUp() then settles whether the key was refused. A
 * reader goes on only while its own stream is still m_live, so replacing or clearing that pointer
 * retires it.
 */
#include "link/cloud_link.h"

#include "platform/dev_log.h"

namespace ostrelin {

std::shared_ptr<CloudLink> CloudLink::create(Shield account, std::shared_ptr<CloudApi> api)
{
    return std::shared_ptr<CloudLink>(new CloudLink(std::move(account), std::move(api)));
}

CloudLink::CloudLink(Shield account, std::shared_ptr<CloudApi> api)
    : LinkOver(std::move(account), std::move(api))
{ }

CloudLink::~CloudLink()
{
    m_handlers.clear();
    shut();
}

std::unique_ptr<LinkBase::Subscription> CloudLink::subscribe(Pace pace, Handlers handlers)
{
    const quint64 id = nextId();
    // Added before addSubscriber(), which may start the stream; `held` keeps the callbacks alive
    // even if the link closes during one.
    const std::shared_ptr<const Handlers> held = m_handlers.add(id, std::move(handlers));
    // Where the stream stood before this subscriber came: a late subscriber hears it now, as the others
    // heard it. What its coming starts, it hears as the others do.
    const bool running = m_live != nullptr;
    const bool wasRevoked = revoked();
    const bool stopped = wasRevoked || m_unsupported;
    const std::optional<LiveStatus> status = m_status;
    std::unique_ptr<Subscription> subscription = addSubscriber(id, pace);
    if (closed() || !m_handlers.contains(id))
        return subscription;
    if ((running || stopped) && status && held->event)
        held->event(LiveEvent(*status));
    // Looked up again before each call, because the previous callback may have closed the link and
    // cleared the handlers.
    if (stopped && m_handlers.contains(id) && held->ended)
        held->ended();
    if (wasRevoked && m_handlers.contains(id) && held->revoked)
        held->revoked();
    return subscription;
}

Duration CloudLink::silence() const
{
    return screenPace() ? ScreenSilence : Silence;
}

void CloudLink::follow(bool paceChanged)
{
    // Cleared before shut(), which keeps the last status while this flag is set.
    if (subscribers() == 0)
        m_unsupported = false;
    if (!wanted() || m_unsupported) {
        shut();
        return;
    }
    if (m_live) {
        if (paceChanged)
            m_live->setIdle(silence());
        return;
    }
    connect();
}

void CloudLink::connect()
{
    if (!wanted() || m_live)
        return;
    // gaveUp() judges by this status, so one left from an earlier stream must not remain.
    m_status.reset();
    m_live = std::shared_ptr<LiveStream>(m_api->live(silence()));
    // Nothing awaits it; it ends with the stream.
    read(std::static_pointer_cast<CloudLink>(shared_from_this()), m_api, m_live);
}

void CloudLink::shut()
{
    // m_live is null before cancel() can wake the reader, which then leaves without calling
    // gaveUp().
    if (auto live = std::exchange(m_live, nullptr))
        live->cancel();
    // After a final end the status stays, for subscribe() to tell latecomers.
    if (!m_unsupported && !revoked())
        m_status.reset();
}

QCoro::Task<void> CloudLink::read(
    std::weak_ptr<CloudLink> weak, std::shared_ptr<CloudApi> api, std::shared_ptr<LiveStream> live)
{
    // `api` keeps the client alive for as long as its stream is read.
    Q_UNUSED(api);
    try {
        for (;;) {
            std::optional<LiveEvent> event = co_await live->next();
            // Locked anew for each event: waiting does not keep the link alive, handling an event
            // does.
            const std::shared_ptr<CloudLink> self = weak.lock();
            if (!self || self->m_live != live)
                co_return;
            if (!event)
                break;
            // Stored before the telling, so a subscriber added by a handler gets this state from
            // subscribe().
            if (const LiveStatus *status = event->as<LiveStatus>())
                self->m_status = *status;
            self->m_handlers.each(*self, [&](const Handlers &h) {
                if (h.event)
                    h.event(*event);
            });
        }
    } catch (...) {
        // The stream tells its own failures as states; anything else ends it here.
        devlog::failure(QStringLiteral("cloud live stream: "), std::current_exception());
    }
    const std::shared_ptr<CloudLink> self = weak.lock();
    if (!self || self->m_live != live)
        co_return;
    self->gaveUp();
}

void CloudLink::gaveUp()
{
    const std::shared_ptr<LinkBase> self = shared_from_this();
    m_live.reset();
    const bool refused = m_status && m_status->state == QLatin1String("unauthorized");
    // Any end without "unauthorized" counts as unsupported, an exception included.
    m_unsupported = !refused;
    m_handlers.each(*this, [](const Handlers &h) {
        if (h.ended)
            h.ended();
    });
    // A handler of `ended` may have closed the link, and enterRevoked() does not check that.
    if (refused && !closed())
        enterRevoked();
}

} // namespace ostrelin
