#pragma once

#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace ostrelin {

/// The country outlines of a shield's world map drawing, read once and never changed afterwards.
class WorldShapes
{
public:
    /// The view box of a drawing that names none.
    static constexpr qreal DefaultWidth = 1000;
    static constexpr qreal DefaultHeight = 488;
    /// Larger drawings are refused rather than parsed and painted on the interface thread.
    static constexpr qsizetype MaxDocument = 4 * 1024 * 1024;
    static constexpr int MaxPaths = 5000;

    struct Country
    {
        QString code;
        QPainterPath path;
        /// Where the country's pulses are drawn, in view-box units.
        QPointF centre;
    };

    /// Reads the drawing with four patterns, not as XML: the view box `viewBox="0 0 W H"` (first one),
    /// then each `<path …>` element in order, self-closing or with its own closing tag. An element's
    /// ` d="…"` is its path data (no data: skipped); `data-cc="FR" data-x="500" data-y="120.5"`, in
    /// that order, makes it a country, otherwise it is plain land. A code seen twice keeps the later
    /// outline at its first place.
    /// FormatError for a view-box number that is not a number (or is zero), and for a drawing over
    /// MaxDocument characters or MaxPaths path elements.
    [[nodiscard]] static WorldShapes parse(QStringView svg);

    [[nodiscard]] qreal width() const { return m_width; }
    [[nodiscard]] qreal height() const { return m_height; }
    [[nodiscard]] qreal aspectRatio() const { return m_width / m_height; }
    /// The countries in map order.
    [[nodiscard]] const std::vector<Country> &countries() const { return m_countries; }
    /// Shapes without a country code, in document order.
    [[nodiscard]] const QList<QPainterPath> &others() const { return m_others; }
    [[nodiscard]] const Country *country(const QString &code) const;
    /// The first country, in map order, whose outline holds the point (view-box units); "" for none.
    [[nodiscard]] QString pick(QPointF point) const;
    /// Path elements whose data held an error; they are drawn up to it.
    [[nodiscard]] int brokenPaths() const { return m_broken; }

private:
    qreal m_width = DefaultWidth;
    qreal m_height = DefaultHeight;
    std::vector<Country> m_countries;
    QHash<QString, int> m_index;
    QList<QPainterPath> m_others;
    int m_broken = 0;
};

} // namespace ostrelin
