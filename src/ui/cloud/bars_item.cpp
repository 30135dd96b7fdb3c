#include "ui/cloud/bars_item.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ostrelin {

BarsItem::BarsItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void BarsItem::setValues(const QVariantList &values)
{
    if (values == m_source)
        return;
    m_source = values;
    m_values.clear();
    m_values.reserve(values.size());
    for (const QVariant &v : values)
        m_values.append(v.toDouble());
    Q_EMIT valuesChanged();
    update();
}

void BarsItem::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void BarsItem::setEmptyColor(const QColor &color)
{
    if (color == m_emptyColor)
        return;
    m_emptyColor = color;
    Q_EMIT colorChanged();
    update();
}

QList<qreal> BarsItem::heights(const QList<double> &values, qreal height)
{
    double scale = 0;
    for (double v : values)
        scale = std::max(scale, v);
    if (scale <= 0)
        scale = 1;
    QList<qreal> out;
    out.reserve(values.size());
    for (double v : values)
        out.append(v > 0 ? v * (height - 4) / scale + 4 : 2);
    return out;
}

void BarsItem::paint(QPainter *painter)
{
    if (m_values.isEmpty() || width() <= 0 || height() <= 0)
        return;
    const QList<qreal> h = heights(m_values, height());
    const qreal slot = width() / qreal(m_values.size());
    const qreal barWidth = std::max<qreal>(slot - 2, 0.5);
    painter->setPen(Qt::NoPen);
    for (qsizetype i = 0; i < h.size(); ++i) {
        const QRectF bar(qreal(i) * slot + 1, height() - h[i], barWidth, h[i]);
        const qreal r = std::min<qreal>({ 2, barWidth / 2, h[i] / 2 });
        // Only the top corners are round: a rounded rectangle over a square bottom half.
        QPainterPath path;
        path.addRoundedRect(bar, r, r);
        path.addRect(QRectF(bar.left(), bar.center().y(), bar.width(), bar.height() / 2));
        path.setFillRule(Qt::WindingFill);
        painter->setBrush(m_values[i] > 0 ? m_color : m_emptyColor);
        painter->drawPath(path);
    }
}

} // namespace ostrelin
