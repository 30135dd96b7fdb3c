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

Duration MemorySecureStore::hang(std::function<void()> effect, QString line)
{
    ++m_jobs;
    m_waiting.push_back(Waiting { std::move(effect), std::move(line) });
    return *m_stallDeadline;
}

TimeoutError MemorySecureStore::hungUp()
{
    return TimeoutError(QStringLiteral("store job got no answer within its deadline"));
}

void MemorySecureStore::stall(Duration deadline)
{
    m_stallDeadline = deadline;
}

void MemorySecureStore::unstall()
{
    m_stallDeadline.reset();
    for (Waiting &job : std::exchange(m_waiting, {})) {
        if (job.effect)
            job.effect();
        m_log << job.line + QStringLiteral(" (late)");
    }
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString service, QString key)
{
    if (stalled()) {
        const Duration deadline = hang({}, QStringLiteral("read %1 %2").arg(service, key));
        co_await Scheduler::instance().sleep(deadline);
        throw hungUp();
    }
    co_await begin("read", service, key);
    const auto &location = m_data[service];
    auto it = location.find(key);
    if (it == location.end())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemorySecureStore::write(QString service, QString key, QString value)
{
    if (stalled()) {
        const Duration deadline = hang([this, service, key, value] { m_data[service].insert(key, value); },
            QStringLiteral("write %1 %2").arg(service, key));
        co_await Scheduler::instance().sleep(deadline);
        throw hungUp();
    }
    co_await begin("write", service, key);
    m_data[service].insert(key, value);
}

QCoro::Task<void> MemorySecureStore::remove(QString service, QString key)
{
    if (stalled()) {
        const Duration deadline = hang(
            [this, service, key] { m_data[service].remove(key); }, QStringLiteral("remove %1 %2").arg(service, key));
        co_await Scheduler::instance().sleep(deadline);
        throw hungUp();
    }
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
