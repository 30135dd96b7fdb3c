#pragma once

#include "shield/world_shapes.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace ostrelin {

/// Parsed world shapes handed from a panel to its map views; immutable, shared by every view
/// (the card and its enlarged view draw the same outlines).
class MapShapes : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the panels that load a shield's map")
    Q_PROPERTY(qreal aspectRatio READ aspectRatio CONSTANT)
public:
    MapShapes(std::shared_ptr<const WorldShapes> shapes, QObject *parent = nullptr)
        : QObject(parent)
        , m_shapes(std::move(shapes))
    { }

    [[nodiscard]] const WorldShapes &shapes() const { return *m_shapes; }
    [[nodiscard]] qreal aspectRatio() const { return m_shapes->aspectRatio(); }

private:
    std::shared_ptr<const WorldShapes> m_shapes;
};

} // namespace ostrelin
