#include "shield/world_shapes.h"

#include "platform/errors.h"
#include "shield/path_data.h"

#include <QRegularExpression>

namespace ostrelin {

namespace {

const QRegularExpression &viewBoxPattern()
{
    static const QRegularExpression re(QStringLiteral(R"re(viewBox="0 0 ([\d.]+) ([\d.]+)")re"));
    return re;
}

const QRegularExpression &pathPattern()
{
    // Self-closing or not: map tools write `<path …/>` as well as `<path …><title>…</title></path>`.
    static const QRegularExpression re(QStringLiteral(R"re(<path(?=[\s/>])([^>]*)>)re"));
    return re;
}

const QRegularExpression &dataPattern()
{
    static const QRegularExpression re(QStringLiteral(R"re( d="([^"]+)")re"));
    return re;
}

const QRegularExpression &countryPattern()
{
    static const QRegularExpression re(
        QStringLiteral(R"re(data-cc="(\w\w)" data-x="(\d+(?:\.\d+)?)" data-y="(\d+(?:\.\d+)?)")re"));
    return re;
}

qreal viewBoxNumber(QStringView text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // A zero side would give the map no size and its scale no meaning.
    if (!ok || !(value > 0))
        throw FormatError(QStringLiteral("world map: view box size \"%1\" is not a number").arg(text));
    return value;
}

} // namespace

WorldShapes WorldShapes::parse(QStringView svg)
{
    if (svg.size() > MaxDocument) {
        throw FormatError(QStringLiteral("world map refused: %1 characters, more than the %2 it may have")
                              .arg(svg.size())
                              .arg(MaxDocument));
    }
    WorldShapes shapes;
    const auto box = viewBoxPattern().match(svg);
    if (box.hasMatch()) {
        shapes.m_width = viewBoxNumber(box.capturedView(1));
        shapes.m_height = viewBoxNumber(box.capturedView(2));
    }

    int elements = 0;
    auto it = pathPattern().globalMatch(svg);
    while (it.hasNext()) {
        const auto element = it.next();
        if (++elements > MaxPaths) {
            throw FormatError(QStringLiteral("world map refused: more than %1 path elements").arg(MaxPaths));
        }
        QStringView attributes = element.capturedView(1);
        if (attributes.endsWith(u'/'))
            attributes.chop(1);
        const auto data = dataPattern().match(attributes);
        if (!data.hasMatch())
            continue;
        svg::PathData parsed = svg::parsePathData(data.capturedView(1));
        if (!parsed.ok())
            ++shapes.m_broken;
        // Nonzero, as an SVG renderer fills the same drawing.
        parsed.path.setFillRule(Qt::WindingFill);

        const auto cc = countryPattern().match(attributes);
        if (!cc.hasMatch()) {
            shapes.m_others.append(std::move(parsed.path));
            continue;
        }
        Country country { cc.captured(1), std::move(parsed.path),
            QPointF(cc.capturedView(2).toDouble(), cc.capturedView(3).toDouble()) };
        const auto known = shapes.m_index.constFind(country.code);
        if (known != shapes.m_index.cend()) {
            shapes.m_countries[std::size_t(*known)] = std::move(country);
        } else {
            shapes.m_index.insert(country.code, int(shapes.m_countries.size()));
            shapes.m_countries.push_back(std::move(country));
        }
    }
    return shapes;
}

const WorldShapes::Country *WorldShapes::country(const QString &code) const
{
    const auto it = m_index.constFind(code);
    return it == m_index.cend() ? nullptr : &m_countries[std::size_t(*it)];
}

QString WorldShapes::pick(QPointF point) const
{
    for (const Country &c : m_countries) {
        if (c.path.contains(point))
            return c.code;
    }
    return {};
}

} // namespace ostrelin
