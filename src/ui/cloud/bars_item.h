#pragma once

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace ostrelin {

/// A bar chart: one bar per value side by side, 1 logical pixel free on each side, bottom-aligned,
/// top corners rounded 2. The scale is the largest value (1 when none is above 0); a value above 0
/// is drawn value × (height − 4) / scale + 4 high in `color`, others 2 high in `emptyColor`.
/// Painted in one pass, and only when its values change.
class BarsItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Bars)
    Q_PROPERTY(QVariantList values READ values WRITE setValues NOTIFY valuesChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor emptyColor READ emptyColor WRITE setEmptyColor NOTIFY colorChanged)
public:
    explicit BarsItem(QQuickItem *parent = nullptr);

    [[nodiscard]] QVariantList values() const { return m_source; }
    void setValues(const QVariantList &values);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] QColor emptyColor() const { return m_emptyColor; }
    void setEmptyColor(const QColor &color);

    /// Heights of the bars for `values` in a chart `height` high.
    [[nodiscard]] static QList<qreal> heights(const QList<double> &values, qreal height);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void valuesChanged();
    void colorChanged();

private:
    QVariantList m_source;
    QList<double> m_values;
    QColor m_color = Qt::gray;
    QColor m_emptyColor = QColor(158, 158, 158, 77);
};

} // namespace ostrelin
