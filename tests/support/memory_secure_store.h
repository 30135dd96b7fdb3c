#pragma once

#include "platform/secure_store.h"

#include <QHash>
#include <QSet>
#include <QStringList>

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

    /// Direct access for arranging and checking.
    QHash<QString, QHash<QString, QString>> &all() { return m_data; }
    QHash<QString, QString> &entries(const QString &service) { return m_data[service]; }

    int jobs() const { return m_jobs; }
    /// One line per finished job: "read|write|remove <service> <key>".
    const QStringList &log() const { return m_log; }
    void clearLog() { m_log.clear(); }

private:
    QCoro::Task<void> begin(const char *what, const QString &service, const QString &key);
    QHash<QString, QHash<QString, QString>> m_data;
    QSet<QString> m_failing;
    QStringList m_log;
    Duration m_delay { 0 };
    int m_jobs = 0;
};

} // namespace ostrelin::testing
