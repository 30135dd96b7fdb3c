#pragma once

#include "cloud/cloud_api.h"
#include "cloud/live.h"
#include "cloud/live_event.h"
#include "link/link_base.h"
#include "shield/shield.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace ostrelin {

/// What one subscriber of a CloudLink hears; any may be empty.
struct CloudLinkHandlers
{
    /// Every live event, the connection states included. A subscriber that comes while a stream
    /// runs, or after it gave up, hears its latest state first.
    std::function<void(const LiveEvent &)> event;
    /// The stream gave up ("unauthorized" or "unsupported"); nothing more comes until it reopens.
    std::function<void()> ended;
    /// The key was refused; also at once for a subscriber that comes while it is.
    std::function<void()> revoked;
};

/// The live link of one Skerra account: its one client, for every request of whoever shows or watches
/// it, and its one live stream, shared by its subscribers. The stream opens at the first subscriber and
/// closes after the last; it reconnects by itself (LiveStream) and tells its connection states as
/// LiveStatus events. A stream silent for ScreenSilence counts as broken while a screen subscribes, for
/// Silence otherwise (from its next connection). After "unauthorized" it stays shut until restored();
/// after "unsupported" until everyone has left.
class CloudLink final : public LinkOver<CloudApi, CloudLinkHandlers>
{
public:
    /// The silence after which a stream counts as broken while a screen subscribes.
    static constexpr Duration ScreenSilence = std::chrono::seconds(45);

    using Handlers = CloudLinkHandlers;

    /// The link of `account` over `api`, its client, which it closes with itself.
    [[nodiscard]] static std::shared_ptr<CloudLink> create(Shield account, std::shared_ptr<CloudApi> api);
    ~CloudLink() override;

    /// Whether a live stream runs now (connecting, open or waiting to reconnect).
    [[nodiscard]] bool streaming() const { return m_live != nullptr; }
    /// The latest connection state, none before the first.
    [[nodiscard]] const std::optional<LiveStatus> &status() const { return m_status; }

    [[nodiscard]] std::unique_ptr<Subscription> subscribe(Pace pace, Handlers handlers);

private:
    CloudLink(Shield account, std::shared_ptr<CloudApi> api);

    void follow(bool paceChanged) override;

    void connect();
    void shut();
    [[nodiscard]] Duration silence() const;
    static QCoro::Task<void> read(
        std::weak_ptr<CloudLink> weak, std::shared_ptr<CloudApi> api, std::shared_ptr<LiveStream> live);
    void gaveUp();

    std::shared_ptr<LiveStream> m_live;
    std::optional<LiveStatus> m_status;
    /// The stream ended "unsupported": it is not opened again while anyone subscribes.
    bool m_unsupported = false;
};

} // namespace ostrelin
