#include "ui/shield/shield_panels.h"

#include "common/lang.h"
#include "shield/api.h"
#include "ui/shield/geo_panels.h"
#include "ui/shield/shield_screen.h"

#include <QColor>
#include <QVariantMap>

namespace ostrelin {

namespace {

QVariantMap tile(const QString &label, qint64 count, std::optional<QRgb> accent = std::nullopt)
{
    return { { QStringLiteral("label"), label }, { QStringLiteral("value"), lang::fmt(count) },
        { QStringLiteral("accent"), accent.has_value() },
        { QStringLiteral("color"), accent ? QColor::fromRgba(*accent) : QColor() } };
}

} // namespace

SummaryPanel::SummaryPanel(QObject *parent)
    : PollPanel(parent)
{ }

SummaryPanel::SummaryPanel(std::shared_ptr<ShieldApi> api, FailHandler onFail, UiHost &host, QObject *parent)
    : PollPanel(parent)
{
    begin(std::move(api), std::move(onFail), host);
}

SummaryPanel::~SummaryPanel() = default;

void SummaryPanel::setShieldScreen(QObject *screen)
{
    auto *shield = qobject_cast<ShieldScreen *>(screen);
    if (!shield || m_screen)
        return;
    m_screen = screen;
    begin(shield->sharedApi(), shield->failureHandler(), shield->host());
}

void SummaryPanel::begin(std::shared_ptr<ShieldApi> api, FailHandler onFail, UiHost &host)
{
    m_api = std::move(api);
    m_section = std::make_unique<ControlsSection>(m_api, host, refresher(), true);
    Q_EMIT shieldScreenChanged();
    startPolling(std::move(onFail));
}

QCoro::Task<void> SummaryPanel::cycle()
{
    QPointer<SummaryPanel> self(this);
    const std::shared_ptr<ShieldApi> api = m_api;
    // One after the other: the overview, the countries, then the optional features.
    Overview overview = co_await api->overview();
    GeoData geo = co_await api->geo(QStringLiteral("24h"));
    ShieldControls controls = co_await ShieldControls::load(api);
    if (!self)
        co_return;
    self->show(overview, geo, controls);
    if (auto *shield = qobject_cast<ShieldScreen *>(self->m_screen.data()))
        shield->takeControls(controls);
}

void SummaryPanel::show(const Overview &o, const GeoData &geo, const ShieldControls &controls)
{
    // Read everything first: a member of the wrong kind fails the cycle before anything changes.
    const bool update = o.updateAvailable();
    const QString latest = o.latest();
    QList<CountryCount> attacking;
    for (const CountryCount &c : geo.countries()) {
        if (attacking.size() >= CountriesShown)
            break;
        if (c.total() > 0)
            attacking.append(c);
    }
    QVariantList countries = geo::rows(attacking, QString(), CountriesShown);
    m_updateShown = update;
    m_updateTitle = QStringLiteral("Ostrelin ") + latest + QStringLiteral(" est disponible");
    m_updateSubtitle = QStringLiteral("Ce bouclier tourne en ") + o.version() + QLatin1Char('.');
    m_headline = o.mode() == QLatin1String("enforce") ? QStringLiteral("Protection active.")
                                                      : QStringLiteral("Mode observation : rien n’est bloqué.");
    m_since = (QStringLiteral("Depuis ") + o.uptime() + QStringLiteral(" · ") + o.version()).toUpper();
    m_tiles = {
        tile(QStringLiteral("Requêtes"), o.requests()),
        tile(QStringLiteral("Bloquées"), o.blocked(), Qel::Red),
        tile(QStringLiteral("Défis"), o.challenged(), Qel::Amber),
        tile(QStringLiteral("Ralenties"), json::addCounts(o.throttled(), o.rateLimited()), Qel::Violet),
        tile(QStringLiteral("Bannissements actifs"), o.bansActive(), Qel::Red),
        tile(QStringLiteral("Fraude paiement"), o.money(), Qel::Red),
    };
    m_countries = std::move(countries);
    m_any = controls.any();
    m_section->setControls(controls);
    Q_EMIT summaryChanged();
}

AdminMoneyPanel::AdminMoneyPanel(QObject *parent)
    : PollPanel(parent)
{ }

AdminMoneyPanel::AdminMoneyPanel(std::shared_ptr<ShieldApi> api, FailHandler onFail, UiHost &host, QObject *parent)
    : PollPanel(parent)
{
    begin(std::move(api), std::move(onFail), host);
}

AdminMoneyPanel::~AdminMoneyPanel() = default;

void AdminMoneyPanel::setShieldScreen(QObject *screen)
{
    auto *shield = qobject_cast<ShieldScreen *>(screen);
    if (!shield || m_screen)
        return;
    m_screen = screen;
    begin(shield->sharedApi(), shield->failureHandler(), shield->host());
    // The sidebar's own loads reach the cards too: both always say the same.
    connect(shield, &ShieldScreen::sideControlsLoaded, this, [this, shield] {
        if (auto controls = shield->sideControls(); controls && m_section)
            m_section->setControls(*controls);
    });
}

void AdminMoneyPanel::begin(std::shared_ptr<ShieldApi> api, FailHandler onFail, UiHost &host)
{
    m_api = std::move(api);
    // The wide layout gives the register an entry of its own.
    m_section = std::make_unique<ControlsSection>(m_api, host, refresher(), false);
    Q_EMIT shieldScreenChanged();
    startPolling(std::move(onFail));
}

QCoro::Task<void> AdminMoneyPanel::cycle()
{
    QPointer<AdminMoneyPanel> self(this);
    const std::shared_ptr<ShieldApi> api = m_api;
    ShieldControls controls = co_await ShieldControls::load(api);
    if (!self)
        co_return;
    self->m_section->setControls(controls);
    if (auto *shield = qobject_cast<ShieldScreen *>(self->m_screen.data()))
        shield->takeControls(controls);
}

IncidentsPanel::IncidentsPanel(QObject *parent)
    : QObject(parent)
{ }

IncidentsPanel::~IncidentsPanel() = default;

void IncidentsPanel::setShieldScreen(QObject *screen)
{
    auto *shield = qobject_cast<ShieldScreen *>(screen);
    if (!shield || m_shield)
        return;
    m_shield = screen;
    m_screen = std::make_unique<IncidentsScreen>(IncidentBinding::forShield(shield->sharedApi()), shield->host(), true);
    Q_EMIT shieldScreenChanged();
}

} // namespace ostrelin
