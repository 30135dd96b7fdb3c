#include "ui/map/world_map.h"

#include "ui/common/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGNode>
#include <QSGOpacityNode>
#include <QSGTexture>

#include <algorithm>
#include <cmath>

namespace ostrelin {

namespace mapdraw {

std::optional<qreal> opacity(qint64 n, qint64 max)
{
    if (n < 1)
        return std::nullopt;
    max = std::max<qint64>(max, 1);
    return 0.22 + 0.73 * std::log(double(n) + 1) / std::log(double(max) + 1);
}

std::optional<Dot> pulse(bool big, qint64 ageMs)
{
    if (ageMs < 0 || ageMs > PulseMs)
        return std::nullopt;
    const qreal t = qreal(ageMs) / qreal(PulseMs);
    return Dot { (big ? 6.0 : 4.0) * (0.4 + 3.6 * t), 0.9 * (1 - t) };
}

void paintCountries(QPainter &painter, const WorldShapes &shapes, const QHash<QString, qint64> &counts,
    const QString &selected, qreal scale, const Colors &colors)
{
    painter.save();
    painter.scale(scale, scale);
    qint64 max = 1;
    for (const qint64 n : counts)
        max = std::max(max, n);
    const QPen border(colors.border, 0.7 / scale);
    for (const QPainterPath &path : shapes.others()) {
        painter.fillPath(path, colors.land);
        painter.strokePath(path, border);
    }
    QColor red = QColor::fromRgba(Red);
    for (const WorldShapes::Country &country : shapes.countries()) {
        const auto tint = opacity(counts.value(country.code, 0), max);
        if (tint) {
            red.setAlphaF(float(*tint));
            painter.fillPath(country.path, red);
        } else {
            painter.fillPath(country.path, colors.land);
        }
        painter.strokePath(country.path, border);
    }
    if (const auto *picked = selected.isEmpty() ? nullptr : shapes.country(selected))
        painter.strokePath(picked->path, QPen(colors.highlight, 1.6 / scale));
    painter.restore();
}

} // namespace mapdraw

namespace {

/// The scene of one map: the country layer's texture and, over it, one node per live pulse.
class MapNode final : public QSGNode
{
public:
    ~MapNode() override { delete disc; }
    QSGImageNode *layer = nullptr;
    QSGNode *pulses = nullptr;
    QSGTexture *disc = nullptr;
    QSize layerPixels;
};

QImage discImage()
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(mapdraw::Red));
    painter.drawEllipse(QRectF(0.5, 0.5, 63, 63));
    return image;
}

} // namespace

WorldMap::WorldMap(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    setAcceptedMouseButtons(Qt::LeftButton);
    m_theme = connect(&Theme::instance(), &Theme::changed, this, &WorldMap::layerChanged);
}

WorldMap::~WorldMap()
{
    disconnect(m_theme);
}

void WorldMap::setShapes(MapShapes *shapes)
{
    if (shapes == m_shapes)
        return;
    m_shapes = shapes;
    Q_EMIT shapesChanged();
    ensureClock();
    layerChanged();
}

void WorldMap::setCounts(const QVariantMap &counts)
{
    QHash<QString, qint64> values;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        values.insert(it.key(), it.value().toLongLong());
    m_countsView = counts;
    Q_EMIT countsChanged();
    if (values == m_counts)
        return;
    m_counts = std::move(values);
    layerChanged();
}

void WorldMap::setPulses(const QVariantList &pulses)
{
    m_pulsesView = pulses;
    m_pulses.clear();
    m_pulses.reserve(std::size_t(pulses.size()));
    for (const QVariant &v : pulses) {
        const QVariantMap p = v.toMap();
        m_pulses.push_back({ p.value(QStringLiteral("country")).toString(), p.value(QStringLiteral("hot")).toBool(),
            p.value(QStringLiteral("at")).toLongLong() });
    }
    Q_EMIT pulsesChanged();
    ensureClock();
    if (pulsing(Scheduler::instance().now())) {
        requestFrame();
        ensureStepping();
    }
}

void WorldMap::setSelected(const QString &code)
{
    if (code == m_selected)
        return;
    m_selected = code;
    Q_EMIT selectedChanged();
    layerChanged();
}

void WorldMap::setPickable(bool pickable)
{
    if (pickable == m_pickable)
        return;
    m_pickable = pickable;
    Q_EMIT pickableChanged();
}

qreal WorldMap::aspectRatio() const
{
    return m_shapes ? m_shapes->aspectRatio() : 2.0;
}

QString WorldMap::countryAt(QPointF position) const
{
    if (!m_shapes || width() <= 0)
        return {};
    const qreal scale = width() / m_shapes->shapes().width();
    return m_shapes->shapes().pick(position / scale);
}

bool WorldMap::pulsing(const QDateTime &now) const
{
    if (!m_shapes)
        return false;
    const qint64 ms = now.toMSecsSinceEpoch();
    return std::any_of(m_pulses.begin(), m_pulses.end(), [&](const PulseRecord &p) {
        return mapdraw::pulse(p.hot, ms - p.at) && m_shapes->shapes().country(p.country);
    });
}

void WorldMap::layerChanged()
{
    m_layerDirty = true;
    requestFrame();
}

void WorldMap::requestFrame()
{
    ++m_frameRequests;
    update();
}

void WorldMap::ensureClock()
{
    if (m_clock.active())
        return;
    m_clock = Scheduler::instance().periodic(1s, [this] {
        if (pulsing(Scheduler::instance().now())) {
            if (animating())
                requestFrame();
            ensureStepping();
        }
    });
}

bool WorldMap::animating() const
{
    const QQuickWindow *shown = window();
    return shown && shown->isActive() && shown->visibility() != QWindow::Hidden
        && shown->visibility() != QWindow::Minimized;
}

void WorldMap::ensureStepping()
{
    if (m_step.active())
        return;
    m_step = Scheduler::instance().periodic(PulseStep, [this] {
        if (!pulsing(Scheduler::instance().now())) {
            // One last frame takes the ended pulses off the map.
            m_step.cancel();
            requestFrame();
            return;
        }
        if (animating())
            requestFrame();
    });
}

void WorldMap::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        layerChanged();
}

void WorldMap::itemChange(ItemChange change, const ItemChangeData &value)
{
    // Textures belong to one window: a new window needs a new layer.
    if (change == ItemSceneChange)
        m_layerDirty = true;
    QQuickItem::itemChange(change, value);
}

void WorldMap::mousePressEvent(QMouseEvent *event)
{
    if (!m_pickable) {
        event->ignore();
        return;
    }
    event->accept();
}

void WorldMap::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pickable || !contains(event->position())) {
        event->ignore();
        return;
    }
    event->accept();
    const QString code = countryAt(event->position());
    if (!code.isEmpty())
        Q_EMIT picked(code);
}

QImage WorldMap::renderLayer(QSize pixels, qreal scale) const
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal dpr = qreal(pixels.width()) / width();
    painter.scale(dpr, dpr);
    const Theme &theme = Theme::instance();
    mapdraw::paintCountries(
        painter, m_shapes->shapes(), m_counts, m_selected, scale, { theme.hairline(), theme.raised(), theme.ink() });
    return image;
}

QSGNode *WorldMap::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    if (!m_shapes || width() < 1 || height() < 1 || !window()) {
        delete old;
        return nullptr;
    }
    auto *node = static_cast<MapNode *>(old);
    if (!node) {
        node = new MapNode;
        node->layer = window()->createImageNode();
        node->layer->setOwnsTexture(true);
        node->layer->setFiltering(QSGTexture::Linear);
        node->appendChildNode(node->layer);
        node->pulses = new QSGNode;
        node->appendChildNode(node->pulses);
        m_layerDirty = true;
    }
    const qreal scale = width() / m_shapes->shapes().width();
    const qreal dpr = window()->effectiveDevicePixelRatio();
    const QSize pixels = (size() * dpr).toSize();
    if (m_layerDirty || node->layerPixels != pixels || !node->layer->texture()) {
        node->layer->setTexture(window()->createTextureFromImage(renderLayer(pixels, scale)));
        node->layerPixels = pixels;
        m_layerDirty = false;
        ++m_layerRenders;
    }
    node->layer->setRect(boundingRect());

    while (QSGNode *child = node->pulses->firstChild()) {
        node->pulses->removeChildNode(child);
        delete child;
    }
    const qint64 now = Scheduler::instance().now().toMSecsSinceEpoch();
    for (const PulseRecord &p : m_pulses) {
        const auto *country = m_shapes->shapes().country(p.country);
        const auto dot = country ? mapdraw::pulse(p.hot, now - p.at) : std::nullopt;
        if (!dot)
            continue;
        if (!node->disc)
            node->disc = window()->createTextureFromImage(discImage());
        auto *fade = new QSGOpacityNode;
        fade->setOpacity(dot->opacity);
        auto *image = window()->createImageNode();
        image->setTexture(node->disc);
        image->setFiltering(QSGTexture::Linear);
        const qreal r = dot->radius * scale;
        image->setRect(QRectF(country->centre * scale - QPointF(r, r), QSizeF(2 * r, 2 * r)));
        fade->appendChildNode(image);
        node->pulses->appendChildNode(fade);
    }
    return node;
}

} // namespace ostrelin
