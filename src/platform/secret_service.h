#pragma once

#include "platform/scheduler.h"

#include <QCoroTask>
#include <QDBusVariant>
#include <QObject>

#include <functional>

namespace ostrelin::secretservice {

/// How the desktop's Secret Service stands before a keyring job.
enum class Readiness {
    /// The default collection exists and is unlocked: the job needs nobody.
    Ready,
    /// There is no default collection yet: the first write makes one, and the service asks the user
    /// for the new keyring's password while the write waits.
    Creating,
    /// No Secret Service on the session bus could be asked (another backend serves, or none does):
    /// the job finds out for itself.
    Unknown,
};

/// Readies the default collection for a keyring job. A locked collection is unlocked first through
/// the service's own Unlock call, so that the job itself never waits on a prompt: the service asks
/// the user, whose answer may take up to `promptDeadline`. StorageError (Locked) when the user
/// dismisses that prompt or leaves it unanswered; TimeoutError when the service does not answer a
/// call within `callDeadline`. Calls run one after another, so that the user sees one prompt.
[[nodiscard]] QCoro::Task<Readiness> prepare(Duration callDeadline, Duration promptDeadline);

/// Drops the connection libsecret keeps to the service, so that the next job connects again: after
/// the keyring daemon restarted, the session libsecret opened with the old one no longer exists.
void reconnect();

namespace detail {
/// Receives one prompt's Completed signal.
class PromptWatcher : public QObject
{
    Q_OBJECT
public:
    bool completed = false;
    bool dismissed = false;
    std::function<void()> onCompleted;

public Q_SLOTS:
    void complete(bool dismissed, const QDBusVariant &result);
};
} // namespace detail

} // namespace ostrelin::secretservice
