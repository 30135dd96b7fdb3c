#include "desktop_portal.h"

#include "platform/errors.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QObject>
#include <QRandomGenerator>

#include <algorithm>

namespace ostrelin::desktop_portal {

namespace {

const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");

/// Receives the Response signal of one request.
class Answer : public QObject
{
    Q_OBJECT
public:
    Response response;
    bool arrived = false;

public Q_SLOTS:
    void onResponse(uint code, const QVariantMap &results)
    {
        response = { code, results };
        arrived = true;
        Q_EMIT answered();
    }

Q_SIGNALS:
    void answered();
};

/// Listens for the Response of the request at `path` for as long as it lives.
class Listening
{
public:
    Listening(QDBusConnection bus, QString service, Answer *answer)
        : m_bus(std::move(bus))
        , m_service(std::move(service))
        , m_answer(answer)
    { }
    ~Listening() { stop(); }
    Listening(const Listening &) = delete;
    Listening &operator=(const Listening &) = delete;

    bool listen(const QString &path)
    {
        stop();
        m_path = path;
        return m_bus.connect(m_service, m_path, RequestInterface, QStringLiteral("Response"), m_answer,
            SLOT(onResponse(uint, QVariantMap)));
    }

private:
    void stop()
    {
        if (!m_path.isEmpty())
            m_bus.disconnect(m_service, m_path, RequestInterface, QStringLiteral("Response"), m_answer,
                SLOT(onResponse(uint, QVariantMap)));
        m_path.clear();
    }

    QDBusConnection m_bus;
    QString m_service;
    Answer *m_answer;
    QString m_path;
};

} // namespace

Registration registerApplication(
    QDBusConnection bus, const QString &service, const QString &appId, std::chrono::milliseconds limit, QString *error)
{
    if (!bus.isConnected())
        return Registration::NotOffered;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, Path, QStringLiteral("org.freedesktop.host.portal.Registry"), QStringLiteral("Register"));
    call << appId << QVariantMap();
    const QDBusMessage reply = bus.call(call, QDBus::Block, int(limit.count()));
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Registration::Registered;
    // Portals before the registry answer that they do not know the interface or the method.
    static const QStringList absent { QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject") };
    if (absent.contains(reply.errorName()))
        return Registration::NotOffered;
    if (error)
        *error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
    return Registration::Refused;
}

QCoro::Task<bool> offers(QDBusConnection bus, QString service, QString interface, std::chrono::milliseconds limit)
{
    if (!bus.isConnected())
        co_return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, Path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    QDBusPendingCall pending = bus.asyncCall(get, int(limit.count()));
    const QDBusMessage reply = co_await std::move(pending);
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

QCoro::Task<Response> request(QDBusConnection bus, QString service, QString interface, QString method,
    QVariantList args, QVariantMap options, std::chrono::milliseconds limit)
{
    if (!bus.isConnected())
        throw Error(QStringLiteral("portal: no session bus"));
    const QString token = QStringLiteral("ostrelin%1").arg(QRandomGenerator::global()->generate());
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    Answer answer;
    Listening listening(bus, service, &answer);
    if (!listening.listen(QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') + token))
        throw Error(QStringLiteral("portal: cannot listen for the answer"));

    QDBusMessage call = QDBusMessage::createMethodCall(service, Path, interface, method);
    options.insert(QStringLiteral("handle_token"), token);
    args.append(options);
    call.setArguments(args);
    // The call itself only opens the request; the user's answer comes later, as a signal.
    const auto callLimit = std::min<std::chrono::milliseconds>(limit, std::chrono::seconds(10));
    QDBusPendingCall pending = bus.asyncCall(call, int(callLimit.count()));
    const QDBusMessage reply = co_await std::move(pending);
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw Error(QStringLiteral("portal: ") + reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
    const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!answer.arrived && !handle.isEmpty() && !handle.endsWith(QLatin1Char('/') + token)) {
        // An older portal that ignores handle_token: follow the path it gave instead.
        listening.listen(handle);
    }
    if (!answer.arrived) {
        auto arrived = qCoro(&answer, &Answer::answered, limit);
        co_await std::move(arrived);
    }
    if (!answer.arrived)
        throw Error(QStringLiteral("portal: no answer to ") + method);
    co_return answer.response;
}

} // namespace ostrelin::desktop_portal

#include "desktop_portal.moc"
