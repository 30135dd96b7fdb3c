#pragma once

#include "cloud/cloud_models.h"
#include "incidents/incidents.h"
#include "platform/scheduler.h"
#include "platform/ui_host.h"
#include "ui/cloud/brand_section.h"
#include "ui/cloud/code_section.h"
#include "ui/cloud/origin_card.h"
#include "ui/incidents/incidents_card.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace ostrelin {

class CloudApi;

/// The page of one Skerra app: quota and health, the last 30 days, the protection with the
/// origin and domain set-up, mode, e-mail alerts, the scan, and the CI and brand sections. It
/// borrows the cloud screen's client and never closes it. It reloads 30 s after each load, good or
/// failed (3 s while a scan runs), and on every refresh request. French only, except its two sections.
class CloudAppScreen : public QObject
{
    Q_OBJECT
    // The type of CloudAppScreen.qml's controller (the view file holds the plain name).
    QML_NAMED_ELEMENT(CloudAppScreenController)
    QML_UNCREATABLE("made by the cloud screen")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool activityLoaded READ activityLoaded NOTIFY changed)
    Q_PROPERTY(QString verdict READ verdict NOTIFY changed)
    Q_PROPERTY(QColor verdictColor READ verdictColor NOTIFY changed)
    Q_PROPERTY(QString quotaNotice READ quotaNotice NOTIFY changed)
    Q_PROPERTY(QColor quotaNoticeColor READ quotaNoticeColor NOTIFY changed)
    Q_PROPERTY(QVariantList month READ month NOTIFY changed)
    Q_PROPERTY(QString forecast READ forecast NOTIFY changed)
    Q_PROPERTY(bool forecastAmber READ forecastAmber NOTIFY changed)
    Q_PROPERTY(QVariantMap health READ health NOTIFY changed)
    Q_PROPERTY(QVariantMap chart READ chart NOTIFY changed)
    Q_PROPERTY(QVariantList traffic READ traffic NOTIFY changed)
    Q_PROPERTY(QVariantList families READ families NOTIFY changed)
    Q_PROPERTY(QVariantMap hours READ hours NOTIFY changed)
    Q_PROPERTY(QVariantList paths READ paths NOTIFY changed)
    Q_PROPERTY(QVariantList attackers READ attackers NOTIFY changed)
    Q_PROPERTY(QStringList countries READ countries NOTIFY changed)
    Q_PROPERTY(bool showNoIncidents READ showNoIncidents NOTIFY changed)
    Q_PROPERTY(QVariantList incidents READ incidents NOTIFY changed)
    Q_PROPERTY(bool showRegister READ showRegister NOTIFY changed)
    /// The register's card while the register is offered; null otherwise.
    Q_PROPERTY(QObject *incidentsCard READ incidentsCard NOTIFY changed)
    Q_PROPERTY(QString protectionText READ protectionText NOTIFY changed)
    Q_PROPERTY(bool protectionGreen READ protectionGreen NOTIFY changed)
    Q_PROPERTY(ostrelin::OriginCard *origin READ origin CONSTANT)
    Q_PROPERTY(QStringList modeOptions READ modeOptions CONSTANT)
    Q_PROPERTY(int modeIndex READ modeIndex NOTIFY changed)
    Q_PROPERTY(QString modeText READ modeText NOTIFY changed)
    Q_PROPERTY(bool alertsOn READ alertsOn NOTIFY changed)
    Q_PROPERTY(bool scanRunning READ scanRunning NOTIFY changed)
    Q_PROPERTY(QString scanError READ scanError NOTIFY changed)
    Q_PROPERTY(QVariantList findings READ findings NOTIFY changed)
    Q_PROPERTY(ostrelin::CodeSection *code READ code CONSTANT)
    Q_PROPERTY(ostrelin::BrandSection *brand READ brand CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
public:
    static constexpr Duration ReloadEvery = 30s;
    static constexpr Duration ReloadWhileScanning = 3s;

    /// Starts loading at once. `api` is the cloud screen's client.
    CloudAppScreen(
        std::shared_ptr<CloudApi> api, QString appId, QString title, UiHost &host, QObject *parent = nullptr);
    ~CloudAppScreen() override;

    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] const QString &appId() const { return m_id; }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] bool loading() const { return !m_project && m_error.isEmpty(); }
    [[nodiscard]] bool loaded() const { return m_project.has_value(); }
    [[nodiscard]] bool activityLoaded() const { return m_activity.has_value(); }
    [[nodiscard]] QString verdict() const;
    [[nodiscard]] QColor verdictColor() const;
    /// The quota card's text; "" when neither over nor near the quota.
    [[nodiscard]] QString quotaNotice() const;
    [[nodiscard]] QColor quotaNoticeColor() const;
    /// Two stats: label, value, colour (invalid: default).
    [[nodiscard]] QVariantList month() const;
    [[nodiscard]] QString forecast() const;
    [[nodiscard]] bool forecastAmber() const;
    /// Empty without health; else color, sentence, sentenceColored, figures (label, value, amber).
    [[nodiscard]] QVariantMap health() const;
    /// label, compare, compareColor, bars, accessible.
    [[nodiscard]] QVariantMap chart() const;
    /// Three series (label, total, bars, kind: "requests", "blocked", "errors"); empty without traffic.
    [[nodiscard]] QVariantList traffic() const;
    /// Rank entries: label, value, fraction.
    [[nodiscard]] QVariantList families() const;
    /// Empty without 24 values; else bars and peak ("" when the sum is 0).
    [[nodiscard]] QVariantMap hours() const;
    [[nodiscard]] QVariantList paths() const;
    /// title, subtitle, badge, badgeColor.
    [[nodiscard]] QVariantList attackers() const;
    [[nodiscard]] QStringList countries() const;
    [[nodiscard]] bool showNoIncidents() const;
    /// text, line, badge, badgeColor.
    [[nodiscard]] QVariantList incidents() const;
    /// The register is offered (`enabled` exactly true).
    [[nodiscard]] bool showRegister() const;
    [[nodiscard]] const std::optional<IncidentRegister> &incidentRegister() const { return m_register; }
    [[nodiscard]] IncidentsCard *incidentsCard() const { return m_incidentsCard.get(); }
    [[nodiscard]] QString protectionText() const;
    [[nodiscard]] bool protectionGreen() const;
    [[nodiscard]] OriginCard *origin() const { return m_origin; }
    [[nodiscard]] QStringList modeOptions() const;
    [[nodiscard]] int modeIndex() const;
    [[nodiscard]] QString modeText() const;
    [[nodiscard]] bool alertsOn() const;
    [[nodiscard]] bool scanRunning() const;
    [[nodiscard]] QString scanError() const;
    /// severity, color, title, detail, fix.
    [[nodiscard]] QVariantList findings() const;
    [[nodiscard]] CodeSection *code() const { return m_code; }
    [[nodiscard]] BrandSection *brand() const { return m_brand; }
    /// The fixed texts of the page, by name.
    [[nodiscard]] QVariantMap texts() const;

    [[nodiscard]] const std::optional<CloudProject> &project() const { return m_project; }
    [[nodiscard]] const std::optional<Activity> &activity() const { return m_activity; }
    [[nodiscard]] bool reloadPending() const { return m_reloadTimer.active(); }
    [[nodiscard]] UiHost &host() const { return *m_host; }

    /// The first hour (from 0) with the largest value.
    [[nodiscard]] static int peakHour(const QList<qint64> &hours);

    Q_INVOKABLE void refresh();
    /// 0 "Observer" (monitor), 1 "Bloquer" (enforce).
    Q_INVOKABLE void setMode(int index);
    Q_INVOKABLE void setAlerts(bool on);
    Q_INVOKABLE void rescan();

    [[nodiscard]] QCoro::Task<void> _load();
    /// Runs one change, says in a snack bar when it failed, then reloads.
    [[nodiscard]] QCoro::Task<void> _do(std::function<QCoro::Task<void>(CloudApi &)> action);
    void _snack(const QString &text);
    /// Runs `_do` without waiting for it (the view's actions, the origin card's).
    void act(std::function<QCoro::Task<void>(CloudApi &)> action);

Q_SIGNALS:
    void changed();

private:
    void run(QCoro::Task<void> task);
    /// The next automatic reload, after a good load or a failed one alike.
    void scheduleReload();
    /// Makes, feeds or drops the register's card after a load.
    void placeIncidentsCard();

    std::shared_ptr<CloudApi> m_api;
    QString m_id;
    QString m_title;
    UiHost *m_host;
    std::optional<CloudProject> m_project;
    std::optional<Activity> m_activity;
    std::optional<IncidentRegister> m_register;
    QString m_error;
    Timer m_reloadTimer;
    QMetaObject::Connection m_refresh;
    OriginCard *m_origin = nullptr;
    CodeSection *m_code = nullptr;
    BrandSection *m_brand = nullptr;
    std::unique_ptr<IncidentsCard> m_incidentsCard;
};

} // namespace ostrelin
