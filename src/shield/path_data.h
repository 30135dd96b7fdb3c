#pragma once

#include <QPainterPath>
#include <QStringView>

namespace ostrelin::svg {

/// What one path-data text gave: the drawable path and, when the text holds an error, where.
struct PathData
{
    /// Every complete segment before the first error, as a renderer draws them.
    QPainterPath path;
    /// Offset (in UTF-16 units) of the segment that holds the first error; -1 when there is none.
    qsizetype errorAt = -1;

    [[nodiscard]] bool ok() const { return errorAt < 0; }
};

/// Reads SVG 1.1 path data ("M10 10h5l.5-3zm1.5.5a2 2 0 1010 0") into a painter path: every command,
/// absolute and relative; implicit repetitions of the last command (a moveto's extra pairs are linetos);
/// numbers such as "1.5.5" (1.5 then .5) and "-.5e-3"; arc flags written without separators. Arcs
/// become cubic curves. Like an SVG renderer, it keeps the segments before the first error and drops
/// the one that holds it and everything after; data that does not begin with a moveto draws nothing.
[[nodiscard]] PathData parsePathData(QStringView data);

} // namespace ostrelin::svg
