#pragma once

#include "platform/scheduler.h"
#include "shield/shield.h"

#include <QDateTime>

#include <exception>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace ostrelin {

/// What the live link of a shield and the live link of a Skerra account share: their subscribers and the
/// pace their connection keeps, and the state of the key (refused, asked again, taken again). The stream
/// is opened at the first subscriber and closed after the last.
class LinkBase : public std::enable_shared_from_this<LinkBase>
{
public:
    /// Who subscribes. While any screen subscribes, the connection keeps the screen's pace (it shows the
    /// user what happens now); otherwise the background watch's, which spares a shield that is away.
    enum class Pace { Watch, Screen };

    /// How long a stream may go without a line before it counts as broken, for the background watch.
    static constexpr Duration Silence = std::chrono::seconds(70);
    /// How often a pairing that refused the key is asked again whether it takes it.
    static constexpr Duration RecheckEvery = std::chrono::minutes(15);
    /// The background watch's delay before reconnect attempt `attempt` (1, 2, ...): 3, 6, 12, 24, then 30 s.
    [[nodiscard]] static Duration backoff(int attempt);
    /// Whether `error` is a 401: the pairing no longer takes this computer's key.
    [[nodiscard]] static bool unauthorized(const std::exception_ptr &error);

    /// One subscriber's place. Its destruction is the unsubscribe; it may outlive its link.
    class Subscription
    {
    public:
        Subscription(std::weak_ptr<LinkBase> link, quint64 id);
        ~Subscription();
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;

    private:
        std::weak_ptr<LinkBase> m_link;
        quint64 m_id;
    };

    virtual ~LinkBase() = default;
    LinkBase(const LinkBase &) = delete;
    LinkBase &operator=(const LinkBase &) = delete;

    [[nodiscard]] int subscribers() const { return int(m_paces.size()); }
    /// Whether a screen subscribes now.
    [[nodiscard]] bool screenPace() const;

    /// The pairing refused this computer's key: its stream stays shut until the key is taken again.
    [[nodiscard]] bool revoked() const { return m_revoked; }
    /// Marks the key refused (a request other than the stream's found it) and shuts the stream.
    /// Every subscriber is told once.
    void revoke();
    /// Whether a pairing that refused the key is due to be asked again: once every RecheckEvery.
    [[nodiscard]] bool recheckDue();
    /// The key was taken again: the stream reopens if anyone subscribes.
    void restored();

    /// The pairing is gone from this computer: the stream is cut and never reopened, the client closed,
    /// and nothing more is told to anyone.
    void close();
    [[nodiscard]] bool closed() const { return m_closed; }

protected:
    LinkBase() = default;

    /// A place for a subscriber of `pace`; its handlers are the subclass's, under the same id.
    [[nodiscard]] std::unique_ptr<Subscription> addSubscriber(quint64 id, Pace pace);
    [[nodiscard]] quint64 nextId() { return ++m_lastId; }

    /// Marks the key refused and tells subscribers, once; the stream is already shut.
    void enterRevoked();

    /// Brings the stream in line with wanted(): opens it, or shuts it and drops its reconnect.
    /// `paceChanged`: a screen came or went.
    virtual void follow(bool paceChanged) = 0;
    /// Forgets the handlers of subscriber `id`.
    virtual void dropHandlers(quint64 id) = 0;
    /// Tells every subscriber that the key was refused.
    virtual void tellRevoked() = 0;
    /// Closes the client.
    virtual void closeClient() = 0;

    /// Whether the stream should run: someone subscribes, the key is not refused, the link is not closed.
    [[nodiscard]] bool wanted() const { return !m_closed && !m_revoked && !m_paces.empty(); }

private:
    void unsubscribe(quint64 id);

    std::map<quint64, Pace> m_paces;
    quint64 m_lastId = 0;
    QDateTime m_revokedAt;
    bool m_revoked = false;
    bool m_closed = false;
};

/// The handlers of a link's subscribers, by subscription, in the order they subscribed.
template <typename Handlers> class SubscriberHandlers
{
public:
    std::shared_ptr<const Handlers> add(quint64 id, Handlers handlers)
    {
        auto held = std::make_shared<const Handlers>(std::move(handlers));
        m_map.emplace(id, held);
        return held;
    }
    void erase(quint64 id) { m_map.erase(id); }
    void clear() { m_map.clear(); }
    [[nodiscard]] bool contains(quint64 id) const { return m_map.contains(id); }

    /// Calls `call` with the handlers of each subscriber, skipping those that left meanwhile, until
    /// `link` is closed. The link is held across the calls: a subscriber may drop the last other hold.
    template <typename F> void each(const LinkBase &link, F &&call) const
    {
        const std::shared_ptr<const LinkBase> self = link.shared_from_this();
        const std::vector<std::pair<quint64, std::shared_ptr<const Handlers>>> now(m_map.begin(), m_map.end());
        for (const auto &[id, handlers] : now) {
            if (link.closed())
                return;
            if (m_map.contains(id))
                call(*handlers);
        }
    }

private:
    std::map<quint64, std::shared_ptr<const Handlers>> m_map;
};

/// A link over the client `Api` of one pairing, whose subscribers hear `Handlers` (which has a
/// `revoked` member): what the two kinds of link hold alike.
template <typename Api, typename Handlers> class LinkOver : public LinkBase
{
public:
    [[nodiscard]] const Shield &pairing() const { return m_pairing; }
    /// The one client of the pairing.
    [[nodiscard]] const std::shared_ptr<Api> &api() const { return m_api; }

protected:
    LinkOver(Shield pairing, std::shared_ptr<Api> api)
        : m_pairing(std::move(pairing))
        , m_api(std::move(api))
    { }
    /// The subclass has shut its stream already.
    ~LinkOver() override { m_api->close(); }

    void dropHandlers(quint64 id) override { m_handlers.erase(id); }
    void tellRevoked() override
    {
        m_handlers.each(*this, [](const Handlers &h) {
            if (h.revoked)
                h.revoked();
        });
    }
    void closeClient() override
    {
        m_handlers.clear();
        m_api->close();
    }

    Shield m_pairing;
    std::shared_ptr<Api> m_api;
    SubscriberHandlers<Handlers> m_handlers;
};

} // namespace ostrelin
