#pragma once

#include "platform/errors.h"
#include "platform/secure_store.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace ostrelin::testing {

/// An in-memory secure store. Locations can be made to fail, to stand in for a locked
/// keyring or a denied access, and jobs can be made to take time on the scheduler, as a real
/// keyring's do, so that overlapping operations interleave.
class MemorySecureStore final : public SecureStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString service, QString key) override;
    QCoro::Task<void> write(QString service, QString key, QString value) override;
    QCoro::Task<void> remove(QString service, QString key) override;

    /// Every job at `service` fails with StorageError while set.
    void setFailing(const QString &service, bool failing);
    /// Every job completes only after `delay` on Scheduler::instance(); its effect and its failure
    /// happen then, not when it starts. Zero (the default) completes at once.
    void setDelay(Duration delay) { m_delay = delay; }
    /// From now on jobs hang, as a frozen keyring's do: each caller gets TimeoutError after
    /// `deadline` (the deadline the real store keeps), while the job's effect waits, in call order,
    /// until unstall() lets them all land, late.
    void stall(Duration deadline);
    /// Runs the jobs that waited, in the order they came; later jobs behave normally.
    void unstall();

    /// Direct access for arranging and checking.
    QHash<QString, QHash<QString, QString>> &all() { return m_data; }
    QHash<QString, QString> &entries(const QString &service) { return m_data[service]; }

    int jobs() const { return m_jobs; }
    /// One line per finished job: "read|write|remove <service> <key>".
    const QStringList &log() const { return m_log; }
    void clearLog() { m_log.clear(); }

private:
    QCoro::Task<void> begin(const char *what, const QString &service, const QString &key);
    [[nodiscard]] bool stalled() const { return m_stallDeadline.has_value(); }
    /// Queues the effect of a job while stalled; gives how long its caller waits for nothing.
    Duration hang(std::function<void()> effect, QString line);
    static TimeoutError hungUp();
    struct Waiting
    {
        std::function<void()> effect;
        QString line;
    };
    std::optional<Duration> m_stallDeadline;
    std::vector<Waiting> m_waiting;
    QHash<QString, QHash<QString, QString>> m_data;
    QSet<QString> m_failing;
    QStringList m_log;
    Duration m_delay { 0 };
    int m_jobs = 0;
};

} // namespace ostrelin::testing
