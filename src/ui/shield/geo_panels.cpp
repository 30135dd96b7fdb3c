#include "ui/shield/geo_panels.h"

#include "common/countries.h"
#include "common/lang.h"
#include "platform/dev_log.h"
#include "platform/errors.h"
#include "ui/shield/shield_screen.h"

#include <QColor>

#include <algorithm>
#include <array>

namespace ostrelin {

namespace {

struct RangeInfo
{
    const char *key;
    const char16_t *shortLabel;
    const char16_t *longLabel;
};

constexpr std::array<RangeInfo, 4> Ranges { {
    { "15m", u"15 min", u"15 dernières minutes" },
    { "1h", u"1 h", u"dernière heure" },
    { "6h", u"6 h", u"6 dernières heures" },
    { "24h", u"24 h", u"24 dernières heures" },
} };

constexpr QRgb Red = 0xFFE5484D;
constexpr QRgb Amber = 0xFFE6A23C;
constexpr QRgb Violet = 0xFF8E85F0;

/// Shapes for the panel: the map drawing, parsed once; refused or broken drawings are logged. None
/// when the drawing is refused or holds no country to tint or pick.
QCoro::Task<std::shared_ptr<const WorldShapes>> fetchShapes(std::shared_ptr<ShieldApi> api)
{
    const QString svg = co_await api->worldMap();
    std::shared_ptr<const WorldShapes> shapes;
    try {
        shapes = std::make_shared<const WorldShapes>(WorldShapes::parse(svg));
    } catch (const FormatError &e) {
        devlog::write(QStringLiteral("world map not shown: ") + e.message);
        co_return std::shared_ptr<const WorldShapes>();
    }
    if (shapes->countries().empty()) {
        devlog::write(QStringLiteral("world map not shown: the drawing has no country outline"));
        co_return std::shared_ptr<const WorldShapes>();
    }
    if (shapes->brokenPaths() > 0) {
        devlog::write(QStringLiteral("world map: %1 outlines have broken path data and are drawn up to the error")
                          .arg(shapes->brokenPaths()));
    }
    co_return shapes;
}

} // namespace

namespace geo {

QVariantMap counts(const GeoData &data)
{
    QVariantMap map;
    for (const CountryCount &c : data.countries())
        map.insert(c.country(), c.total());
    return map;
}

QList<CountryCount> active(const GeoData &data)
{
    QList<CountryCount> list;
    for (const CountryCount &c : data.countries()) {
        if (json::addCounts(c.total(), c.actors()) > 0)
            list.append(c);
    }
    return list;
}

QVariantList rows(const QList<CountryCount> &countries, const QString &selected, int limit)
{
    const auto shown = countries.mid(0, limit);
    qint64 top = 1;
    for (const CountryCount &c : shown)
        top = std::max(top, c.total());
    QVariantList list;
    for (const CountryCount &c : shown) {
        const QString code = c.country();
        QString detail = lang::fmt(c.total());
        const qint64 actors = c.actors();
        if (actors >= 1) {
            detail += QStringLiteral(" · ") + QString::number(actors)
                + (actors >= 2 ? QStringLiteral(" actifs") : QStringLiteral(" actif"));
        }
        list.append(QVariantMap {
            { QStringLiteral("code"), code },
            { QStringLiteral("flag"), flag(code) },
            { QStringLiteral("name"), countryName(code) },
            { QStringLiteral("detail"), detail },
            { QStringLiteral("fraction"), std::clamp(double(c.total()) / double(top), 0.0, 1.0) },
            { QStringLiteral("selected"), !selected.isEmpty() && code == selected },
        });
    }
    return list;
}

QString attribution(const QString &release, bool finalStop)
{
    QString text
        = QStringLiteral("Pays de la machine qui attaque, pas de la personne derrière. IP Geolocation by DB-IP");
    if (!release.isEmpty())
        text += QStringLiteral(" · ") + release;
    if (finalStop)
        text += QLatin1Char('.');
    return text;
}

QVariantList ranges(const QString &current)
{
    QVariantList list;
    for (const RangeInfo &r : Ranges) {
        const QString key = QString::fromLatin1(r.key);
        list.append(QVariantMap {
            { QStringLiteral("key"), key },
            { QStringLiteral("label"), QString::fromUtf16(r.shortLabel) },
            { QStringLiteral("longLabel"), QString::fromUtf16(r.longLabel) },
            { QStringLiteral("selected"), key == current },
        });
    }
    return list;
}

QString rangeLabel(const QString &key)
{
    for (const RangeInfo &r : Ranges) {
        if (key == QLatin1String(r.key))
            return QString::fromUtf16(r.longLabel);
    }
    return {};
}

void check(const GeoData &data)
{
    const QList<CountryCount> countries = data.countries();
    for (qsizetype i = 0; i < countries.size(); ++i) {
        const auto *code = countries[i].json().if_contains("country");
        if (!code || !code->is_string()) {
            const QString text = QStringLiteral("geo entry %1 has no country code").arg(i);
            devlog::write(QStringLiteral("countries not shown: ") + text);
            throw FormatError(text);
        }
    }
}

} // namespace geo

GeoPanel::GeoPanel(QObject *parent)
    : QObject(parent)
{ }

GeoPanel::~GeoPanel() = default;

void GeoPanel::setScreen(QObject *screen)
{
    auto *page = qobject_cast<ShieldScreen *>(screen);
    if (!page || m_screen)
        return;
    m_screen = page;
    Q_EMIT screenChanged();
    attach(page->sharedApi(), page->failureHandler());
}

void GeoPanel::attach(std::shared_ptr<ShieldApi> api, Poll::OnFail onFail)
{
    if (m_api)
        return;
    m_api = std::move(api);
    m_onFail = std::move(onFail);
    loadShapes();
    if (!pollsWithTheMap())
        restartPoll();
}

QCoro::Task<void> GeoPanel::loadShapes()
{
    QPointer<GeoPanel> self(this);
    const auto api = m_api;
    const auto fail = m_onFail;
    try {
        auto shapes = co_await fetchShapes(api);
        if (!self)
            co_return;
        if (shapes)
            self->m_shapes = new MapShapes(std::move(shapes), self);
        else
            self->m_mapUnavailable = true;
        Q_EMIT self->shapesChanged();
    } catch (...) {
        devlog::failure(QStringLiteral("world map not shown: "), std::current_exception());
        if (fail)
            fail(std::current_exception());
    }
    if (!self)
        co_return;
    self->m_mapSettled = true;
    // Without its drawing the countries still show in the list.
    if (self->pollsWithTheMap() && !self->m_poll)
        self->restartPoll();
}

void GeoPanel::restartPoll()
{
    m_poll.reset();
    m_poll = makePoll(m_api, m_onFail);
    connect(m_poll.get(), &Poll::changed, this, &GeoPanel::dataChanged);
    Q_EMIT pollChanged();
    Q_EMIT dataChanged();
}

bool GeoPanel::geoEnabled() const
{
    const GeoData *data = geoData();
    return data && data->enabled();
}

QVariantMap GeoPanel::counts() const
{
    const GeoData *data = geoData();
    return data ? geo::counts(*data) : QVariantMap();
}

QString GeoPanel::disabledText() const
{
    return QStringLiteral("Les pays sont désactivés sur ce bouclier (QUELLMARCH_GEO=false).");
}

QString GeoPanel::rangesText() const
{
    return lang::tr(QStringLiteral("Période"), QStringLiteral("Period"));
}

QString GeoPanel::mapUnavailableText() const
{
    return m_mapUnavailable ? QStringLiteral("Carte indisponible") : QString();
}

QString GeoPanel::emptyText() const
{
    return QStringLiteral("Aucune attaque localisée sur cette période.");
}

void GeoPanel::setRange(const QString &range)
{
    if (range == m_range || geo::rangeLabel(range).isEmpty())
        return;
    m_range = range;
    // While the map still loads, the poll that starts after it asks for this range.
    if (m_api && (m_mapSettled || !pollsWithTheMap()))
        restartPoll();
    else
        Q_EMIT pollChanged();
}

void GeoPanel::pick(const QString &code)
{
    m_selected = code == m_selected ? QString() : code;
    Q_EMIT selectedChanged();
    Q_EMIT dataChanged();
}

MapTab::MapTab(QObject *parent)
    : GeoPanel(parent)
{ }

std::unique_ptr<Poll> MapTab::makePoll(std::shared_ptr<ShieldApi> api, Poll::OnFail onFail)
{
    auto load = [api, range = range()]() -> QCoro::Task<GeoData> {
        GeoData data = co_await api->geo(range);
        geo::check(data);
        co_return data;
    };
    return std::make_unique<PollOf<GeoData>>(std::move(load), std::move(onFail));
}

PollOf<GeoData> *MapTab::geoPoll() const
{
    return static_cast<PollOf<GeoData> *>(poll());
}

const GeoData *MapTab::geoData() const
{
    const auto *p = geoPoll();
    return p && p->result() ? &*p->result() : nullptr;
}

QVariantList MapTab::countries() const
{
    const GeoData *data = geoData();
    return data ? geo::rows(geo::active(*data), selected()) : QVariantList();
}

QString MapTab::caption() const
{
    const GeoData *data = geoData();
    return geo::attribution(data ? data->release() : QString(), true);
}

bool MapTab::isTwoColumns(qreal width)
{
    return width >= TwoColumnsFrom && width <= TwoColumnsUpTo;
}

SideOverview::SideOverview(QObject *parent)
    : GeoPanel(parent)
{
    connect(this, &GeoPanel::dataChanged, this, &SideOverview::panelChanged);
}

std::unique_ptr<Poll> SideOverview::makePoll(std::shared_ptr<ShieldApi> api, Poll::OnFail onFail)
{
    auto load = [api, range = range()]() -> QCoro::Task<Data> {
        Overview overview = co_await api->overview();
        GeoData data = co_await api->geo(range);
        geo::check(data);
        co_return Data { std::move(overview), std::move(data) };
    };
    return std::make_unique<PollOf<Data>>(std::move(load), std::move(onFail));
}

PollOf<SideOverview::Data> *SideOverview::dataPoll() const
{
    return static_cast<PollOf<Data> *>(poll());
}

const GeoData *SideOverview::geoData() const
{
    const auto *p = dataPoll();
    return p && p->result() ? &p->result()->second : nullptr;
}

const Overview *SideOverview::overview() const
{
    const auto *p = dataPoll();
    return p && p->result() ? &p->result()->first : nullptr;
}

QString SideOverview::modeLine() const
{
    const Overview *o = overview();
    if (!o)
        return {};
    const QString mode = o->mode() == QLatin1String("enforce")
        ? QStringLiteral("Protection active · depuis ")
        : QStringLiteral("Mode observation : rien n’est bloqué · depuis ");
    return mode + o->uptime();
}

bool SideOverview::updateAvailable() const
{
    const Overview *o = overview();
    return o && o->updateAvailable();
}

QString SideOverview::updateTitle() const
{
    const Overview *o = overview();
    return o ? QStringLiteral("Ostrelin ") + o->latest() + QStringLiteral(" est disponible") : QString();
}

QString SideOverview::updateText() const
{
    const Overview *o = overview();
    return o ? QStringLiteral("Ce bouclier tourne en ") + o->version() + QLatin1Char('.') : QString();
}

QVariantList SideOverview::tiles() const
{
    const Overview *o = overview();
    if (!o)
        return {};
    const auto tile = [](const QString &label, qint64 count, std::optional<QRgb> colour) {
        return QVariantMap {
            { QStringLiteral("label"), label },
            { QStringLiteral("value"), lang::fmt(count) },
            { QStringLiteral("color"), QColor::fromRgba(colour.value_or(0)) },
            { QStringLiteral("tinted"), colour.has_value() },
        };
    };
    return {
        tile(QStringLiteral("Requêtes"), o->requests(), std::nullopt),
        tile(QStringLiteral("Bloquées"), o->blocked(), Red),
        tile(QStringLiteral("Défis"), o->challenged(), Amber),
        tile(QStringLiteral("Ralenties"), json::addCounts(o->throttled(), o->rateLimited()), Violet),
        tile(QStringLiteral("Bannis"), o->bansActive(), Red),
        tile(QStringLiteral("Fraude paiement"), o->money(), Red),
    };
}

QVariantMap SideOverview::panel() const
{
    const GeoData *data = geoData();
    if (!data)
        return {};
    const QList<CountryCount> active = geo::active(*data);
    QString title = QStringLiteral("Carte des attaques");
    if (!active.isEmpty())
        title += QStringLiteral("  ·  ") + QString::number(active.size()) + QStringLiteral(" pays");
    return {
        { QStringLiteral("title"), title },
        { QStringLiteral("rangesText"), rangesText() },
        { QStringLiteral("rows"), geo::rows(active, selected()) },
        { QStringLiteral("empty"), active.isEmpty() },
        { QStringLiteral("emptyText"), emptyText() },
        { QStringLiteral("footer"), QStringLiteral("Signaux et bannissements, ") + geo::rangeLabel(range()) },
        { QStringLiteral("footerSource"), geo::attribution(data->release(), false) },
        { QStringLiteral("counts"), geo::counts(*data) },
        { QStringLiteral("selected"), selected() },
    };
}

} // namespace ostrelin
