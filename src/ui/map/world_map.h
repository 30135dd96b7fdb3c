#pragma once

#include "platform/scheduler.h"
#include "shield/world_shapes.h"
#include "ui/map/map_shapes.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

class QPainter;

namespace ostrelin {

/// How the world map is drawn: the tint of a country, the pulses, and the country layer.
namespace mapdraw {

constexpr QRgb Red = 0xFFE5484D;
/// A pulse lives this long, growing and fading.
constexpr qint64 PulseMs = 1600;

/// The red fill's opacity for a count, on a log scale up to the busiest country's `max`:
/// 0.22 + 0.73 × ln(n + 1) / ln(max + 1). None below 1 (the country keeps the land colour).
[[nodiscard]] std::optional<qreal> opacity(qint64 n, qint64 max);

struct Dot
{
    qreal radius = 0;
    qreal opacity = 0;
};
/// A pulse `ageMs` old: radius (6 when big, 4 otherwise) × (0.4 + 3.6 t) in view-box units and
/// opacity 0.9 × (1 − t), with t = age / 1600; none once it is over (or not yet begun).
[[nodiscard]] std::optional<Dot> pulse(bool big, qint64 ageMs);

struct Colors
{
    QColor land;
    QColor border;
    QColor highlight;
};

/// Plain land, the tinted countries with their borders, and the selected outline, at `scale`
/// logical pixels per view-box unit (the painter's own transform comes on top).
void paintCountries(QPainter &painter, const WorldShapes &shapes, const QHash<QString, qint64> &counts,
    const QString &selected, qreal scale, const Colors &colors);

} // namespace mapdraw

/// The tinted world map with the selected outline and the live pulses; a click picks a country.
/// The countries are drawn once into a texture and drawn again only when the counts, the selection,
/// the size or the theme change; pulses are drawn over it, and frames are asked for only while a
/// pulse lives (a one-second clock checks for pulses that arrived without a change of the list).
/// A living pulse moves in steps of PulseStep rather than on every vsync, and only while the window
/// is the active one: a background window shows it still and draws nothing more until it ends.
class WorldMap : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ostrelin::MapShapes *shapes READ shapes WRITE setShapes NOTIFY shapesChanged)
    Q_PROPERTY(QVariantMap counts READ counts WRITE setCounts NOTIFY countsChanged)
    Q_PROPERTY(QVariantList pulses READ pulses WRITE setPulses NOTIFY pulsesChanged)
    Q_PROPERTY(QString selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool pickable READ pickable WRITE setPickable NOTIFY pickableChanged)
    Q_PROPERTY(qreal aspectRatio READ aspectRatio NOTIFY shapesChanged)
public:
    /// How often a living pulse moves: a dozen steps a second, as the live dot breathes.
    static constexpr Duration PulseStep = 80ms;

    explicit WorldMap(QQuickItem *parent = nullptr);
    ~WorldMap() override;

    [[nodiscard]] MapShapes *shapes() const { return m_shapes; }
    void setShapes(MapShapes *shapes);
    [[nodiscard]] QVariantMap counts() const { return m_countsView; }
    void setCounts(const QVariantMap &counts);
    [[nodiscard]] QVariantList pulses() const { return m_pulsesView; }
    /// Maps with country, hot and at (milliseconds since the epoch, scheduler time).
    void setPulses(const QVariantList &pulses);
    [[nodiscard]] QString selected() const { return m_selected; }
    void setSelected(const QString &code);
    [[nodiscard]] bool pickable() const { return m_pickable; }
    void setPickable(bool pickable);
    /// Width over height of the map's view box (2 while no shapes are set).
    [[nodiscard]] qreal aspectRatio() const;

    /// The country under a point of the item, in map order; "" on the sea or plain land.
    [[nodiscard]] Q_INVOKABLE QString countryAt(QPointF position) const;
    /// True while some pulse is still growing at `now`.
    [[nodiscard]] bool pulsing(const QDateTime &now) const;
    /// Frames the map drew its country layer for (a test and benchmark figure).
    [[nodiscard]] int layerRenders() const { return m_layerRenders; }
    /// Frames the map asked the window for (a figure for tests: an idle map asks for none).
    [[nodiscard]] int frameRequests() const { return m_frameRequests; }

Q_SIGNALS:
    void shapesChanged();
    void countsChanged();
    void pulsesChanged();
    void selectedChanged();
    void pickableChanged();
    /// A click on a country while pickable.
    void picked(const QString &code);

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    struct PulseRecord
    {
        QString country;
        bool hot = false;
        qint64 at = 0;
    };
    void layerChanged();
    void requestFrame();
    void ensureClock();
    void ensureStepping();
    /// Whether pulses move: only in the active, shown window, as the live dot breathes.
    [[nodiscard]] bool animating() const;
    [[nodiscard]] QImage renderLayer(QSize pixels, qreal scale) const;

    QPointer<MapShapes> m_shapes;
    QVariantMap m_countsView;
    QHash<QString, qint64> m_counts;
    QVariantList m_pulsesView;
    std::vector<PulseRecord> m_pulses;
    QString m_selected;
    bool m_pickable = false;
    bool m_layerDirty = true;
    int m_layerRenders = 0;
    int m_frameRequests = 0;
    Timer m_clock;
    Timer m_step;
    QMetaObject::Connection m_theme;
};

} // namespace ostrelin
