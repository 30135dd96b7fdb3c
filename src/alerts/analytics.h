#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace ostrelin {

/// The platform's usage-analytics service. The desktop has none; it is only ever reached once
/// `Analytics::start` has run, which the desktop never does.
class AnalyticsService
{
public:
    virtual ~AnalyticsService() = default;
    /// Turns collection on or off.
    [[nodiscard]] virtual QCoro::Task<void> setCollectionEnabled(bool enabled) = 0;
    /// Records one view of the screen `name`.
    [[nodiscard]] virtual QCoro::Task<void> logScreenView(QString name) = 0;
};

/// The user's analytics consent and the screen views recorded with it.
/// Nothing is recorded unless analytics was started and the user agreed.
class Analytics : public QObject
{
    Q_OBJECT
    /// null (not asked yet), true (agreed) or false (refused).
    Q_PROPERTY(QVariant consent READ consentValue NOTIFY consentChanged)
public:
    /// The secure-storage entry that holds the consent: "on" means agreed, any other text refused.
    static inline const QString Entry = QStringLiteral("analytics");

    /// Reads one secure-storage entry (none when nothing is stored).
    using ReadEntry = std::function<QCoro::Task<std::optional<QString>>(QString key)>;

    /// Reads the consent from the program's secure key-value storage (migrating it from the former
    /// location). `service` may be null where the platform has no analytics service; it must outlive this.
    explicit Analytics(AnalyticsService *service = nullptr, QObject *parent = nullptr);
    /// Reads the consent through `read` instead.
    Analytics(ReadEntry read, AnalyticsService *service, QObject *parent = nullptr);

    /// Reads the stored consent. A store that fails leaves the consent unasked and is logged.
    [[nodiscard]] QCoro::Task<void> load();
    /// Marks analytics started and applies the consent to the service.
    [[nodiscard]] QCoro::Task<void> start();
    /// When started, enables collection exactly when the consent is true; failures are logged.
    [[nodiscard]] QCoro::Task<void> _apply();
    /// Records one view of the screen `name` when started and agreed to; returns at once, and a failure
    /// of the service is ignored.
    void screen(const QString &name);

    [[nodiscard]] std::optional<bool> consent() const { return m_consent; }
    [[nodiscard]] QVariant consentValue() const;
    [[nodiscard]] bool started() const { return m_started; }

Q_SIGNALS:
    void consentChanged();

private:
    void setConsent(std::optional<bool> consent);

    ReadEntry m_read;
    AnalyticsService *m_service;
    std::optional<bool> m_consent;
    bool m_started = false;
};

} // namespace ostrelin
