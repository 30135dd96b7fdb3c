#pragma once

#include "common/notifications.h"
#include "link/link_base.h"
#include "platform/scheduler.h"

#include <QString>

#include <exception>
#include <functional>

namespace ostrelin {

/// Whether one pairing still answers this computer, as its desktop watcher sees it through its stream and
/// its polls, and the three changes the user is told of: down once nothing has answered for `DownAfter`,
/// up at the first answer after that, and revoked at the first 401 (once for the life of the watcher).
/// A revoked pairing is neither down nor up: it answers, only not to this computer's key.
class PairingHealth
{
public:
    enum class Change { Down, Up, Revoked };
    using Notify = std::function<void(Change)>;

    /// How long every stream and every poll of a pairing must fail before it is said to be down.
    static constexpr Duration DownAfter = std::chrono::minutes(5);
    /// How often a shield that refused the key is asked again whether it takes it (its stream stays shut).
    static constexpr Duration RevokedProbeEvery = LinkBase::RecheckEvery;

    /// What one request or stream outcome tells of the pairing.
    enum class Outcome {
        /// The pairing answered (a 2xx, or any answer below 500 but 401, even a malformed one).
        Answered,
        /// No answer: refused or cut connection, time limit, or a 5xx.
        Failed,
        /// 401: this computer was removed from the pairing.
        Unauthorized,
        /// Tells nothing (cancelled, or nothing was sent).
        Ignored,
    };
    /// The outcome of a request that ended with `error` (null: it succeeded).
    [[nodiscard]] static Outcome outcomeOf(const std::exception_ptr &error);

    explicit PairingHealth(Notify notify);
    PairingHealth(const PairingHealth &) = delete;
    PairingHealth &operator=(const PairingHealth &) = delete;

    void report(Outcome outcome);
    /// While the stream is open the pairing counts as answering, however its polls fare.
    void setStreamOpen(bool open);
    /// The key was taken again after a 401: the pairing is watched as before (no second revoked alert).
    void restored();
    /// Nothing is told after this.
    void stop();

    [[nodiscard]] bool down() const { return m_down; }
    [[nodiscard]] bool revoked() const { return m_revoked; }
    /// Where the pairing stands, as the change that led there: removed, down, or answering (Up).
    [[nodiscard]] Change standing() const
    {
        if (m_revoked)
            return Change::Revoked;
        return m_down ? Change::Down : Change::Up;
    }

    /// The alert payload of a change: "t" "health", "install", "level" "down", "up" or "revoked"; a down
    /// alert carries the minutes of `DownAfter` in "count".
    [[nodiscard]] static notifications::Payload message(Change change, const QString &install);

private:
    void answered();
    void failed();
    void silentTooLong();

    Notify m_notify;
    Timer m_downTimer;
    bool m_down = false;
    bool m_revoked = false;
    bool m_revokedTold = false;
    bool m_streamOpen = false;
    bool m_stopped = false;
};

/// The one rule health alerts add to a gate: a recovery answers its outage. Once an outage reached the
/// user its recovery is owed to them, and no repeat rule may hold it back, or they would be left believing
/// the pairing still down.
class OutageDebt
{
public:
    /// Whether `change` is a recovery owed to a told outage. Any change but a removal settles what was owed.
    [[nodiscard]] bool take(PairingHealth::Change change)
    {
        const bool owed = change == PairingHealth::Change::Up && m_outageTold;
        if (change != PairingHealth::Change::Revoked)
            m_outageTold = false;
        return owed;
    }
    /// Whether the user was told of an outage and not yet of its end.
    [[nodiscard]] bool owed() const { return m_outageTold; }
    /// `change` reached the user.
    void told(PairingHealth::Change change)
    {
        if (change == PairingHealth::Change::Down)
            m_outageTold = true;
    }

private:
    bool m_outageTold = false;
};

} // namespace ostrelin
