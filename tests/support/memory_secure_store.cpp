#include "memory_secure_store.h"

#include "platform/errors.h"

namespace ostrelin::testing {

QCoro::Task<void> MemorySecureStore::begin(const char *what, const QString &service, const QString &key)
{
    ++m_jobs;
    if (m_delay > Duration::zero())
        co_await Scheduler::instance().sleep(m_delay);
    m_log << QStringLiteral("%1 %2 %3").arg(QLatin1String(what), service, key);
    if (m_failing.contains(service))
        throw StorageError(QStringLiteral("store at %1 is locked").arg(service));
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString service, QString key)
{
    co_await begin("read", service, key);
    const auto &location = m_data[service];
    auto it = location.find(key);
    if (it == location.end())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemorySecureStore::write(QString service, QString key, QString value)
{
    co_await begin("write", service, key);
    m_data[service].insert(key, value);
}

QCoro::Task<void> MemorySecureStore::remove(QString service, QString key)
{
    co_await begin("remove", service, key);
    m_data[service].remove(key);
}

void MemorySecureStore::setFailing(const QString &service, bool failing)
{
    if (failing)
        m_failing.insert(service);
    else
        m_failing.remove(service);
}

} // namespace ostrelin::testing
