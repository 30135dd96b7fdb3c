#include "shield/world_shapes.h"

#include "platform/errors.h"
#include "shield/path_data.h"

#include <QRegularExpression>

#include <optional>

namespace ostrelin {

namespace {

const QRegularExpression &viewBoxPattern()
{
    static const QRegularExpression re(QStringLiteral(R"re(viewBox="0 0 ([\d.]+) ([\d.]+)")re"));
    return re;
}

/// The next `<path` element from `from` on, self-closing or not (map tools write `<path …/>` as
/// well as `<path …><title>…</title></path>`): its attributes, and where the search goes on.
/// Plain searches rather than a pattern: the attributes hold the outline, tens of thousands of
/// characters that a pattern would walk once for each attribute it looks for.
bool nextPath(QStringView svg, qsizetype &from, QStringView &attributes)
{
    for (;;) {
        const qsizetype at = svg.indexOf(u"<path", from);
        if (at < 0)
            return false;
        const qsizetype after = at + 5;
        const QChar next = after < svg.size() ? svg[after] : QChar();
        // A name that only begins with "path" is another element.
        const bool element = next == u' ' || next == u'\t' || next == u'\n' || next == u'\r' || next == u'\f'
            || next == u'\v' || next == u'/' || next == u'>';
        if (!element) {
            from = at + 1;
            continue;
        }
        const qsizetype close = svg.indexOf(u'>', after);
        if (close < 0)
            return false;
        attributes = svg.mid(after, close - after);
        from = close + 1;
        return true;
    }
}

/// The value of the first ` d="…"` attribute that is not empty, or none.
std::optional<QStringView> pathData(QStringView attributes)
{
    for (qsizetype from = 0;;) {
        const qsizetype at = attributes.indexOf(u" d=\"", from);
        if (at < 0)
            return std::nullopt;
        const qsizetype begin = at + 4;
        const qsizetype end = attributes.indexOf(u'"', begin);
        if (end < 0)
            return std::nullopt;
        if (end > begin)
            return attributes.mid(begin, end - begin);
        from = at + 1;
    }
}

const QRegularExpression &countryPattern()
{
    static const QRegularExpression re(
        QStringLiteral(R"re(data-cc="(\w\w)" data-x="(\d+(?:\.\d+)?)" data-y="(\d+(?:\.\d+)?)")re"));
    return re;
}

/// The country attributes, matched only where they begin: the pattern never walks the outline.
QRegularExpressionMatch countryOf(QStringView attributes)
{
    for (qsizetype from = 0;;) {
        const qsizetype at = attributes.indexOf(u"data-cc=\"", from);
        if (at < 0)
            return {};
        auto match = countryPattern().match(
            attributes, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (match.hasMatch())
            return match;
        from = at + 1;
    }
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
    qsizetype from = 0;
    QStringView attributes;
    while (nextPath(svg, from, attributes)) {
        if (++elements > MaxPaths) {
            throw FormatError(QStringLiteral("world map refused: more than %1 path elements").arg(MaxPaths));
        }
        if (attributes.endsWith(u'/'))
            attributes.chop(1);
        const std::optional<QStringView> data = pathData(attributes);
        if (!data)
            continue;
        svg::PathData parsed = svg::parsePathData(*data);
        if (!parsed.ok())
            ++shapes.m_broken;
        // Nonzero, as an SVG renderer fills the same drawing.
        parsed.path.setFillRule(Qt::WindingFill);

        const auto cc = countryOf(attributes);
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
