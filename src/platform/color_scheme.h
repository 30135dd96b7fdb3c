#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;
class QDBusVariant;
class QVariant;

namespace ostrelin {

/// The brightness the desktop asks applications to use.
enum class ColorScheme { NoPreference, Dark, Light };

/// The desktop's colour-scheme preference, as far as the desktop tells it.
class ColorSchemeSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// The preference the desktop last gave; none while it has given none (no desktop service
    /// answers, or its answer was not a colour scheme).
    [[nodiscard]] virtual std::optional<ColorScheme> scheme() const = 0;

Q_SIGNALS:
    /// scheme() has changed.
    void changed();
};

/// The `color-scheme` setting of the `org.freedesktop.appearance` namespace, read from the desktop
/// portal's Settings interface and followed through its SettingChanged signal: 1 is dark, 2 light,
/// 0 no preference. Portals that predate ReadOne are read with Read. A portal that leaves the bus
/// takes its preference with it; one that comes later is read then.
class PortalColorScheme final : public ColorSchemeSource
{
    Q_OBJECT
public:
    static inline const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");

    /// Reads the setting from `service` on `bus` (the desktop portal on the session bus unless a
    /// test gives another). The first answer arrives on the event loop.
    explicit PortalColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(), QString service = PortalService,
        QObject *parent = nullptr);

    [[nodiscard]] std::optional<ColorScheme> scheme() const override { return m_scheme; }

    /// The colour scheme a setting's value stands for; none for any other type or number. Values
    /// may come wrapped in D-Bus variants, Read's answer in two.
    [[nodiscard]] static std::optional<ColorScheme> decode(const QVariant &value);

private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void read();
    void readWith(const QString &method);
    void onAnswer(QDBusPendingCallWatcher *call, const QString &method);
    void set(std::optional<ColorScheme> scheme);

    QDBusConnection m_bus;
    QString m_service;
    QDBusServiceWatcher *m_watcher = nullptr;
    std::optional<ColorScheme> m_scheme;
    /// Counts reads, so that an answer to an older read never overwrites a newer state.
    quint64 m_generation = 0;
};

} // namespace ostrelin
