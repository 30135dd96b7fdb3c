#include "dbus_application.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace ostrelin {

/// The interface as the bus sees it; every call goes to its DBusApplication.
class DBusApplicationAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit DBusApplicationAdaptor(DBusApplication *application)
        : QDBusAbstractAdaptor(application)
        , m_application(application)
    { }

public Q_SLOTS:
    void Activate(const QVariantMap &platform_data)
    {
        if (m_application->m_handlers.activate)
            m_application->m_handlers.activate(platform_data);
    }
    void Open(const QStringList &uris, const QVariantMap &platform_data)
    {
        if (m_application->m_handlers.open)
            m_application->m_handlers.open(uris, platform_data);
    }
    void ActivateAction(const QString &action_name, const QVariantList &parameter, const QVariantMap &platform_data,
        const QDBusMessage &message)
    {
        m_application->handleActivateAction(action_name, parameter, platform_data, message);
    }

private:
    DBusApplication *m_application;
};

namespace {

// The answer goes once the action has run, so a caller learns whether it was done.
QCoro::Task<void> answerAction(QDBusConnection bus, QDBusMessage call, QCoro::Task<std::optional<QString>> running)
{
    std::optional<QString> failure;
    try {
        failure = co_await std::move(running);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown failure");
    }
    if (failure)
        bus.send(call.createErrorReply(QDBusError::Failed, *failure));
    else
        bus.send(call.createReply());
}

} // namespace

DBusApplication::DBusApplication(QString serviceName, QDBusConnection bus, Handlers handlers, QObject *parent)
    : QObject(parent)
    , m_service(std::move(serviceName))
    , m_bus(std::move(bus))
    , m_handlers(std::move(handlers))
{
    new DBusApplicationAdaptor(this);
}

DBusApplication::~DBusApplication()
{
    if (m_owned)
        m_bus.unregisterService(m_service);
    if (m_registeredObject)
        m_bus.unregisterObject(objectPath(m_service));
}

QString DBusApplication::objectPath(const QString &serviceName)
{
    QString path = QLatin1Char('/') + serviceName;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

DBusApplication::Claim DBusApplication::claim(QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return Claim::Failed;
    };
    if (m_owned)
        return Claim::Owned;
    if (!m_bus.isConnected())
        return fail(QStringLiteral("no session bus: ") + m_bus.lastError().message());
    // The interface is there before the name: a call queued by bus activation finds it at once.
    if (!m_registeredObject) {
        if (!m_bus.registerObject(objectPath(m_service), this, QDBusConnection::ExportAdaptors))
            return fail(QStringLiteral("the object path ") + objectPath(m_service) + QStringLiteral(" is taken"));
        m_registeredObject = true;
    }
    QDBusConnectionInterface *busInterface = m_bus.interface();
    if (!busInterface)
        return fail(QStringLiteral("the bus does not answer"));
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = busInterface->registerService(
        m_service, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid())
        return fail(
            QStringLiteral("the name ") + m_service + QStringLiteral(" was refused: ") + reply.error().message());
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_owned = true;
        return Claim::Owned;
    }
    return Claim::Running;
}

void DBusApplication::handleActivateAction(
    const QString &action, const QVariantList &parameters, const QVariantMap &platformData, const QDBusMessage &message)
{
    if (!m_handlers.activateAction) {
        m_bus.send(message.createErrorReply(QDBusError::NotSupported, QStringLiteral("no actions")));
        return;
    }
    message.setDelayedReply(true);
    answerAction(m_bus, message, m_handlers.activateAction(action, parameters, platformData));
}

QVariantMap DBusApplication::startupPlatformData()
{
    QVariantMap data;
    const QString activation = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (!activation.isEmpty())
        data.insert(QStringLiteral("activation-token"), activation);
    const QString startup = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    if (!startup.isEmpty())
        data.insert(QStringLiteral("desktop-startup-id"), startup);
    return data;
}

std::optional<QString> DBusApplication::activationToken(const QVariantMap &platformData)
{
    const QVariant value = platformData.value(QStringLiteral("activation-token"));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString token = value.toString();
    if (token.isEmpty() || token.size() > LongestActivationToken)
        return std::nullopt;
    for (const QChar c : token) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return std::nullopt;
    }
    return token;
}

DBusApplication::Answer DBusApplication::callRunning(QDBusConnection bus, const QString &serviceName,
    const QString &method, const QVariantList &arguments, std::chrono::milliseconds limit)
{
    Answer answer;
    if (!bus.isConnected()) {
        answer.errorMessage = QStringLiteral("no session bus: ") + bus.lastError().message();
        return answer;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath(serviceName), Interface, method);
    call.setArguments(arguments);
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, int(limit.count()));
    if (reply.type() == QDBusMessage::ReplyMessage) {
        answer.delivered = true;
        return answer;
    }
    answer.errorName = reply.errorName();
    answer.errorMessage = reply.errorMessage();
    return answer;
}

} // namespace ostrelin

#include "dbus_application.moc"
