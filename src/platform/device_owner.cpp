#include "platform/device_owner.h"

#include "platform/errors.h"

#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QMap>
#include <QVariantMap>

namespace ostrelin {

namespace {

DeviceOwner *installed = nullptr;

/// polkit's subject: who asks. A bus name lets polkit read the caller's identity from the bus itself.
struct Subject
{
    QString kind;
    QVariantMap details;
};

QDBusArgument &operator<<(QDBusArgument &arg, const Subject &s)
{
    arg.beginStructure();
    arg << s.kind << s.details;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, Subject &s)
{
    arg.beginStructure();
    arg >> s.kind >> s.details;
    arg.endStructure();
    return arg;
}

using Details = QMap<QString, QString>;

struct AuthResult
{
    bool authorised = false;
    bool challenge = false;
    Details details;
};

QDBusArgument &operator<<(QDBusArgument &arg, const AuthResult &r)
{
    arg.beginStructure();
    arg << r.authorised << r.challenge << r.details;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, AuthResult &r)
{
    arg.beginStructure();
    arg >> r.authorised >> r.challenge >> r.details;
    arg.endStructure();
    return arg;
}

} // namespace

} // namespace ostrelin

Q_DECLARE_METATYPE(ostrelin::Subject)
Q_DECLARE_METATYPE(ostrelin::AuthResult)

namespace ostrelin {

namespace {

constexpr quint32 AllowUserInteraction = 1;

const QString PolkitService = QStringLiteral("org.freedesktop.PolicyKit1");

/// A question to the bus daemon itself.
QDBusMessage busCall(const char *method, const QString &argument = QString())
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
    if (!argument.isEmpty())
        call << argument;
    return call;
}

bool truthOf(const QDBusMessage &answer)
{
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 1)
        throw Error(QStringLiteral("polkit: the bus did not answer: ") + answer.errorMessage());
    return answer.arguments().constFirst().toBool();
}

void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<Subject>();
        qDBusRegisterMetaType<Details>();
        qDBusRegisterMetaType<AuthResult>();
        return true;
    }();
    Q_UNUSED(done);
}

QDBusMessage checkAuthorization(const QDBusConnection &bus, const QString &reason)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(PolkitService, QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
            QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("CheckAuthorization"));
    const Subject subject { QStringLiteral("system-bus-name"), { { QStringLiteral("name"), bus.baseService() } } };
    // The action's message shows $(reason); polkit.message also carries it for the agents that read it.
    Details details;
    if (!reason.isEmpty()) {
        details.insert(QStringLiteral("reason"), reason);
        details.insert(QStringLiteral("polkit.message"), reason);
    }
    call << QVariant::fromValue(subject) << QString::fromLatin1(PolkitDeviceOwner::ActionId)
         << QVariant::fromValue(details) << AllowUserInteraction << QString();
    return call;
}

AuthResult resultOf(const QDBusMessage &answer)
{
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 1)
        throw Error(QStringLiteral("polkit: unexpected answer ") + answer.signature());
    const QVariant v = answer.arguments().constFirst();
    if (!v.canConvert<QDBusArgument>() || v.value<QDBusArgument>().currentSignature() != QLatin1String("(bba{ss})"))
        throw Error(QStringLiteral("polkit: unexpected answer ") + answer.signature());
    AuthResult r;
    v.value<QDBusArgument>() >> r;
    return r;
}

} // namespace

DeviceOwner &DeviceOwner::instance()
{
    static PolkitDeviceOwner system;
    return installed ? *installed : system;
}

void DeviceOwner::setInstance(DeviceOwner *owner)
{
    installed = owner;
}

PolkitDeviceOwner::PolkitDeviceOwner(QDBusConnection bus, int promptLimitMs)
    : m_bus(std::move(bus))
    , m_promptLimitMs(promptLimitMs)
{
    registerTypes();
}

QCoro::Task<bool> PolkitDeviceOwner::supported()
{
    if (!m_bus.isConnected())
        throw Error(QStringLiteral("polkit: no system bus"));
    // Only the bus is asked, never polkit itself: a polkit that is there but errs or hangs must
    // not pass for one that is absent.
    const QDBusMessage owned = co_await m_bus.asyncCall(busCall("NameHasOwner", PolkitService), BusLimitMs);
    if (truthOf(owned))
        co_return true;
    const QDBusMessage names = co_await m_bus.asyncCall(busCall("ListActivatableNames"), BusLimitMs);
    if (names.type() != QDBusMessage::ReplyMessage || names.arguments().size() != 1)
        throw Error(QStringLiteral("polkit: the bus did not list its services: ") + names.errorMessage());
    co_return names.arguments().constFirst().toStringList().contains(PolkitService);
}

QCoro::Task<DeviceAuth> PolkitDeviceOwner::authenticate(QString reason)
{
    if (!m_bus.isConnected())
        throw Error(QStringLiteral("polkit: no system bus"));
    const QDBusMessage call = checkAuthorization(m_bus, reason);
    const QDBusMessage answer = co_await m_bus.asyncCall(call, m_promptLimitMs);
    if (answer.type() == QDBusMessage::ErrorMessage)
        throw Error(QStringLiteral("polkit: ") + answer.errorName() + QStringLiteral(": ") + answer.errorMessage());
    const AuthResult r = resultOf(answer);
    if (r.authorised)
        co_return DeviceAuth::Authorised;
    if (r.details.value(QStringLiteral("polkit.dismissed")) == QLatin1String("true"))
        co_return DeviceAuth::Cancelled;
    // Still a challenge after an interactive question: there was no agent to put it to anyone.
    if (r.challenge)
        co_return DeviceAuth::NoAgent;
    co_return DeviceAuth::Refused;
}

} // namespace ostrelin
