#pragma once

#include "platform/secure_store.h"

#include <QHash>
#include <QSet>

namespace ostrelin::testing {

/// An in-memory secure store. Locations can be made to fail, to stand in for a locked
/// keyring or a denied access.
class MemorySecureStore final : public SecureStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString service, QString key) override;
    QCoro::Task<void> write(QString service, QString key, QString value) override;
    QCoro::Task<void> remove(QString service, QString key) override;

    /// Every job at `service` fails with StorageError while set.
    void setFailing(const QString &service, bool failing);

    /// Direct access for arranging and checking.
    QHash<QString, QString> &entries(const QString &service) { return m_data[service]; }

    int jobs() const { return m_jobs; }

private:
    void check(const QString &service);
    QHash<QString, QHash<QString, QString>> m_data;
    QSet<QString> m_failing;
    int m_jobs = 0;
};

} // namespace ostrelin::testing
