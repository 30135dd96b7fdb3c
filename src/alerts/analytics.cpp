#include "alerts/analytics.h"

#include "platform/dev_log.h"
#include "platform/errors.h"
#include "shield/storage.h"

#include <QPointer>

namespace ostrelin {

namespace {

const QString LogPrefix = QStringLiteral("analytics unavailable: ");

QCoro::Task<void> sendScreenView(AnalyticsService *service, QString name)
{
    try {
        co_await service->logScreenView(std::move(name));
    } catch (...) { // a lost screen view is of no consequence
    }
}

} // namespace

Analytics::Analytics(ReadEntry read, AnalyticsService *service, QObject *parent)
    : QObject(parent)
    , m_read(std::move(read))
    , m_service(service)
{ }

Analytics::Analytics(AnalyticsService *service, QObject *parent)
    : Analytics([](QString key) { return SecureKeyValue().read(std::move(key)); }, service, parent)
{ }

QCoro::Task<void> Analytics::load()
{
    QPointer<Analytics> self(this);
    std::optional<QString> stored;
    try {
        stored = co_await m_read(Entry);
    } catch (...) {
        devlog::failure(LogPrefix, std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    if (!stored)
        setConsent(std::nullopt);
    else
        setConsent(*stored == u"on");
}

QCoro::Task<void> Analytics::start()
{
    m_started = true;
    co_await _apply();
}

QCoro::Task<void> Analytics::_apply()
{
    if (!m_started)
        co_return;
    try {
        if (!m_service)
            throw Error(QStringLiteral("this platform has no analytics service"));
        co_await m_service->setCollectionEnabled(m_consent == true);
    } catch (...) {
        devlog::failure(LogPrefix, std::current_exception());
    }
}

void Analytics::screen(const QString &name)
{
    if (!m_started || m_consent != true || !m_service)
        return;
    sendScreenView(m_service, name);
}

QVariant Analytics::consentValue() const
{
    return m_consent ? QVariant(*m_consent) : QVariant();
}

void Analytics::setConsent(std::optional<bool> consent)
{
    if (consent == m_consent)
        return;
    m_consent = consent;
    Q_EMIT consentChanged();
}

} // namespace ostrelin
