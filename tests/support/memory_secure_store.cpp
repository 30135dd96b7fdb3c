#include "memory_secure_store.h"

#include "platform/errors.h"

namespace ostrelin::testing {

void MemorySecureStore::check(const QString &service)
{
    ++m_jobs;
    if (m_failing.contains(service))
        throw StorageError(QStringLiteral("store at %1 is locked").arg(service));
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString service, QString key)
{
    check(service);
    const auto &location = m_data[service];
    auto it = location.find(key);
    if (it == location.end())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemorySecureStore::write(QString service, QString key, QString value)
{
    check(service);
    m_data[service].insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySecureStore::remove(QString service, QString key)
{
    check(service);
    m_data[service].remove(key);
    co_return;
}

void MemorySecureStore::setFailing(const QString &service, bool failing)
{
    if (failing)
        m_failing.insert(service);
    else
        m_failing.remove(service);
}

} // namespace ostrelin::testing
