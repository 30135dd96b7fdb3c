#pragma once

#include "ui/common/poll_panel.h"
#include "ui/shield_features/controls_section.h"
#include "ui/incidents/incidents_screen.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace ostrelin {

class GeoData;
class Overview;
class ShieldApi;
class UiHost;

/// The shield screen's "Résumé" tab: the overview, then the 24-hour countries, then the optional
/// features, loaded one after the other every 5 seconds. Made by its view with the shield screen as
/// `shieldScreen`, or by code with a client. French only.
// The base is named in full: QML's type registration finds a base class only by its full name.
class SummaryPanel : public ostrelin::PollPanel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *shieldScreen READ shieldScreen WRITE setShieldScreen NOTIFY shieldScreenChanged)
    Q_PROPERTY(bool updateShown READ updateShown NOTIFY summaryChanged)
    Q_PROPERTY(QString updateTitle READ updateTitle NOTIFY summaryChanged)
    Q_PROPERTY(QString updateSubtitle READ updateSubtitle NOTIFY summaryChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY summaryChanged)
    Q_PROPERTY(QString sinceLine READ sinceLine NOTIFY summaryChanged)
    Q_PROPERTY(bool sectionShown READ sectionShown NOTIFY summaryChanged)
    Q_PROPERTY(QObject *section READ sectionObject NOTIFY shieldScreenChanged)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY summaryChanged)
    Q_PROPERTY(QString countriesTitle READ countriesTitle CONSTANT)
    Q_PROPERTY(QVariantList countries READ countries NOTIFY summaryChanged)
    Q_PROPERTY(QString noCountriesText READ noCountriesText CONSTANT)
public:
    static constexpr int CountriesShown = 5;

    explicit SummaryPanel(QObject *parent = nullptr);
    /// Starts polling at once on `api`.
    SummaryPanel(std::shared_ptr<ShieldApi> api, FailHandler onFail, UiHost &host, QObject *parent = nullptr);
    ~SummaryPanel() override;

    [[nodiscard]] QObject *shieldScreen() const { return m_screen; }
    /// The shield screen whose client and failure handler the panel uses; set once.
    void setShieldScreen(QObject *screen);

    [[nodiscard]] bool updateShown() const { return m_updateShown; }
    [[nodiscard]] QString updateTitle() const { return m_updateTitle; }
    [[nodiscard]] QString updateSubtitle() const { return m_updateSubtitle; }
    [[nodiscard]] QString headline() const { return m_headline; }
    [[nodiscard]] QString sinceLine() const { return m_since; }
    [[nodiscard]] bool sectionShown() const { return m_any; }
    [[nodiscard]] ControlsSection *section() const { return m_section.get(); }
    [[nodiscard]] QObject *sectionObject() const { return m_section.get(); }
    /// Six figures: label, value, accent (false for the default colour), color.
    [[nodiscard]] QVariantList tiles() const { return m_tiles; }
    [[nodiscard]] QString countriesTitle() const { return QStringLiteral("Pays les plus actifs · 24 h"); }
    /// The first five countries with attacks, as rows of the ranked country list.
    [[nodiscard]] QVariantList countries() const { return m_countries; }
    [[nodiscard]] QString noCountriesText() const { return QStringLiteral("Aucune attaque localisée."); }

Q_SIGNALS:
    void shieldScreenChanged();
    void summaryChanged();

protected:
    QCoro::Task<void> cycle() override;

private:
    void begin(std::shared_ptr<ShieldApi> api, FailHandler onFail, UiHost &host);
    void show(const Overview &overview, const GeoData &geo, const ShieldControls &controls);

    QPointer<QObject> m_screen;
    std::shared_ptr<ShieldApi> m_api;
    std::unique_ptr<ControlsSection> m_section;
    bool m_updateShown = false;
    QString m_updateTitle;
    QString m_updateSubtitle;
    QString m_headline;
    QString m_since;
    bool m_any = false;
    QVariantList m_tiles;
    QVariantList m_countries;
};

/// The wide layout's "Admin et argent" entry: approvals, issuer check and internal networks,
/// reloaded every 5 seconds.
class AdminMoneyPanel : public ostrelin::PollPanel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *shieldScreen READ shieldScreen WRITE setShieldScreen NOTIFY shieldScreenChanged)
    Q_PROPERTY(QObject *section READ sectionObject NOTIFY shieldScreenChanged)
public:
    explicit AdminMoneyPanel(QObject *parent = nullptr);
    AdminMoneyPanel(std::shared_ptr<ShieldApi> api, FailHandler onFail, UiHost &host, QObject *parent = nullptr);
    ~AdminMoneyPanel() override;

    [[nodiscard]] QObject *shieldScreen() const { return m_screen; }
    void setShieldScreen(QObject *screen);
    [[nodiscard]] ControlsSection *section() const { return m_section.get(); }
    [[nodiscard]] QObject *sectionObject() const { return m_section.get(); }

Q_SIGNALS:
    void shieldScreenChanged();

protected:
    QCoro::Task<void> cycle() override;

private:
    void begin(std::shared_ptr<ShieldApi> api, FailHandler onFail, UiHost &host);

    QPointer<QObject> m_screen;
    std::shared_ptr<ShieldApi> m_api;
    std::unique_ptr<ControlsSection> m_section;
};

/// The wide layout's "Incidents" entry: the incidents list, embedded, over the shield's register.
class IncidentsPanel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *shieldScreen READ shieldScreen WRITE setShieldScreen NOTIFY shieldScreenChanged)
    /// The embedded register's controller; null until the panel has its shield screen.
    Q_PROPERTY(ostrelin::IncidentsScreen *screen READ screen NOTIFY shieldScreenChanged)
public:
    explicit IncidentsPanel(QObject *parent = nullptr);
    ~IncidentsPanel() override;

    [[nodiscard]] QObject *shieldScreen() const { return m_shield; }
    void setShieldScreen(QObject *screen);
    [[nodiscard]] IncidentsScreen *screen() const { return m_screen.get(); }

Q_SIGNALS:
    void shieldScreenChanged();

private:
    QPointer<QObject> m_shield;
    std::unique_ptr<IncidentsScreen> m_screen;
};

} // namespace ostrelin
