#include "platform/color_scheme.h"

#include "platform/dev_log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace ostrelin {

namespace {

const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString AppearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString ColorSchemeKey = QStringLiteral("color-scheme");
const QString ReadOne = QStringLiteral("ReadOne");
const QString Read = QStringLiteral("Read");

} // namespace

PortalColorScheme::PortalColorScheme(QDBusConnection bus, QString service, QObject *parent)
    : ColorSchemeSource(parent)
    , m_bus(std::move(bus))
    , m_service(std::move(service))
{
    if (!m_bus.isConnected())
        return;
    // The bus finds the slot's parameter types by name: a type nobody has used yet has no name
    // there, and the connection would fail without a word.
    qRegisterMetaType<QDBusVariant>();
    if (!m_bus.connect(m_service, PortalPath, SettingsInterface, QStringLiteral("SettingChanged"), this,
            SLOT(onSettingChanged(QString, QString, QDBusVariant))))
        devlog::write(QStringLiteral("colour scheme: changes of the desktop's setting cannot be followed"));
    m_watcher = new QDBusServiceWatcher(m_service, m_bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &PortalColorScheme::read);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        ++m_generation;
        set(std::nullopt);
    });
    read();
}

std::optional<ColorScheme> PortalColorScheme::decode(const QVariant &value)
{
    QVariant v = value;
    // ReadOne's answer is one variant; Read's is a variant holding a variant.
    for (int depth = 0; depth < 2 && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        v = v.value<QDBusVariant>().variant();
    if (v.metaType() != QMetaType::fromType<uint>())
        return std::nullopt;
    switch (v.toUInt()) {
    case 0:
        return ColorScheme::NoPreference;
    case 1:
        return ColorScheme::Dark;
    case 2:
        return ColorScheme::Light;
    default:
        return std::nullopt;
    }
}

void PortalColorScheme::read()
{
    ++m_generation;
    readWith(ReadOne);
}

void PortalColorScheme::readWith(const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, PortalPath, SettingsInterface, method);
    call << AppearanceGroup << ColorSchemeKey;
    // A portal being started by the bus may take a moment; the palette stands in meanwhile.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method, generation](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (generation == m_generation)
            onAnswer(w, method);
    });
}

void PortalColorScheme::onAnswer(QDBusPendingCallWatcher *call, const QString &method)
{
    const QDBusPendingReply<QDBusVariant> reply = *call;
    if (reply.isError()) {
        // Portals before version 2 of the interface only know Read.
        if (method == ReadOne && reply.error().type() == QDBusError::UnknownMethod) {
            readWith(Read);
            return;
        }
        set(std::nullopt);
        return;
    }
    set(decode(QVariant::fromValue(reply.value())));
}

void PortalColorScheme::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group != AppearanceGroup || key != ColorSchemeKey)
        return;
    const std::optional<ColorScheme> scheme = decode(QVariant::fromValue(value));
    // A value that is no colour scheme says nothing: keep what the desktop said before.
    if (!scheme)
        return;
    ++m_generation;
    set(scheme);
}

void PortalColorScheme::set(std::optional<ColorScheme> scheme)
{
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    Q_EMIT changed();
}

} // namespace ostrelin
