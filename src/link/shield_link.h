#pragma once

#include "link/link_base.h"
#include "platform/scheduler.h"
#include "shield/api.h"
#include "shield/models.h"
#include "shield/shield.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>

namespace ostrelin {

/// What one subscriber of a ShieldLink hears; any may be empty. They run on the event loop, one subscriber after
/// another in the order they subscribed.
struct ShieldLinkHandlers
{
    /// The shield accepted the stream; also at once for a subscriber that comes while it is open.
    std::function<void()> opened;
    std::function<void(const ShieldEvent &)> event;
    /// The stream ended: null when the shield ended it, else the failure (a 401 included). The link
    /// reconnects by itself after it, unless the failure was a 401.
    std::function<void(const std::exception_ptr &)> ended;
    /// The key was refused (by the stream, or by a request of a subscriber that said so with
    /// revoke()); also at once for a subscriber that comes while it is.
    std::function<void()> revoked;
};

/// The live link of one paired shield: its one client, for every request of whoever shows or watches
/// it, and its one event stream, shared by its subscribers. The stream opens at the first subscriber,
/// closes after the last, and reconnects by itself after every end: 5 s later while a screen
/// subscribes, after the background watch's backoff otherwise (from the first attempt again once a
/// stream was accepted). A stream silent for Silence counts as ended. After a 401 it stays shut until
/// restored().
class ShieldLink final : public LinkOver<ShieldApi, ShieldLinkHandlers>
{
public:
    /// The screen's delay before it reconnects, after every end.
    static constexpr Duration ScreenReconnectAfter = std::chrono::seconds(5);

    using Handlers = ShieldLinkHandlers;

    /// The link of `pairing` over `api`, its client, which it closes with itself.
    [[nodiscard]] static std::shared_ptr<ShieldLink> create(Shield pairing, std::shared_ptr<ShieldApi> api);
    /// Cuts the stream and closes the client.
    ~ShieldLink() override;

    /// Whether a stream is accepted and running now.
    [[nodiscard]] bool open() const { return m_open; }
    /// Whether a stream request is under way (accepted or not yet answered).
    [[nodiscard]] bool streaming() const { return m_stream != nullptr; }

    [[nodiscard]] std::unique_ptr<Subscription> subscribe(Pace pace, Handlers handlers);

private:
    ShieldLink(Shield pairing, std::shared_ptr<ShieldApi> api);

    void follow(bool paceChanged) override;

    void connect();
    void shut();
    static QCoro::Task<void> read(
        std::weak_ptr<ShieldLink> weak, std::shared_ptr<ShieldApi> api, std::shared_ptr<ShieldEventStream> stream);
    void accepted();
    void ended(const std::exception_ptr &failure);
    void again();

    std::shared_ptr<ShieldEventStream> m_stream;
    Timer m_retry;
    int m_attempts = 0;
    bool m_open = false;
};

} // namespace ostrelin
