#include "shield/path_data.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <utility>

namespace ostrelin::svg {

namespace {

/// QPainterPath ignores points beyond this magnitude (with a warning); such data counts as an error.
constexpr double CoordinateLimit = 1e128;

bool valid(double c)
{
    return std::isfinite(c) && std::fabs(c) < CoordinateLimit;
}

bool valid(QPointF p)
{
    return valid(p.x()) && valid(p.y());
}

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

/// How many numbers one segment of each command takes; -1 for what is not a command.
int arity(char16_t command)
{
    switch (command | 0x20) {
    case u'm':
    case u'l':
    case u't':
        return 2;
    case u'h':
    case u'v':
        return 1;
    case u'c':
        return 6;
    case u's':
    case u'q':
        return 4;
    case u'a':
        return 7;
    case u'z':
        return 0;
    default:
        return -1;
    }
}

class Reader
{
public:
    explicit Reader(QStringView text)
        : m_begin(text.utf16())
        , m_at(m_begin)
        , m_end(m_begin + text.size())
    { }

    [[nodiscard]] bool atEnd() const { return m_at == m_end; }
    [[nodiscard]] char16_t peek() const { return *m_at; }
    [[nodiscard]] qsizetype offset() const { return m_at - m_begin; }
    void skip() { ++m_at; }

    void skipSpaces()
    {
        while (m_at != m_end && isSpace(*m_at))
            ++m_at;
    }

    /// Spaces, at most one comma, spaces.
    void skipSeparator()
    {
        skipSpaces();
        if (m_at != m_end && *m_at == u',') {
            ++m_at;
            skipSpaces();
        }
    }

    /// True when a number (or, inside an arc, a flag) may start here.
    [[nodiscard]] bool atNumber() const
    {
        if (m_at == m_end)
            return false;
        const char16_t c = *m_at;
        return isDigit(c) || c == u'.' || c == u'-' || c == u'+';
    }

    /// sign? (digits ("." digits?)? | "." digits) (("e" | "E") sign? digits)?
    std::optional<double> number()
    {
        const char16_t *start = m_at;
        const char16_t *p = m_at;
        if (p != m_end && (*p == u'-' || *p == u'+'))
            ++p;
        const char16_t *digits = p;
        while (p != m_end && isDigit(*p))
            ++p;
        bool any = p != digits;
        if (p != m_end && *p == u'.') {
            const char16_t *fraction = ++p;
            while (p != m_end && isDigit(*p))
                ++p;
            any = any || p != fraction;
        }
        if (!any)
            return std::nullopt;
        if (p != m_end && (*p == u'e' || *p == u'E')) {
            // An exponent mark belongs to the number: without digits after it the number is malformed,
            // not a shorter number followed by stray text.
            const char16_t *e = p + 1;
            if (e != m_end && (*e == u'-' || *e == u'+'))
                ++e;
            const char16_t *exponent = e;
            while (e != m_end && isDigit(*e))
                ++e;
            if (e == exponent)
                return std::nullopt;
            p = e;
        }
        m_at = p;
        return convert(start, p);
    }

    /// A flag of an arc: one "0" or "1", which needs no separator after it.
    std::optional<bool> flag()
    {
        if (m_at == m_end || (*m_at != u'0' && *m_at != u'1'))
            return std::nullopt;
        return *m_at++ == u'1';
    }

private:
    static std::optional<double> convert(const char16_t *from, const char16_t *to)
    {
        // The text is ASCII by construction; from_chars wants chars and rejects a leading "+".
        if (*from == u'+')
            ++from;
        const auto length = std::size_t(to - from);
        std::array<char, 64> small {};
        std::string large;
        char *buffer = small.data();
        if (length > small.size()) {
            large.resize(length);
            buffer = large.data();
        }
        for (std::size_t i = 0; i < length; ++i)
            buffer[i] = char(from[i]);
        double value = 0;
        const auto [end, error] = std::from_chars(buffer, buffer + length, value);
        if (end != buffer + length)
            return std::nullopt;
        // A number too small for a double is as good as zero, as a renderer reads it; too large
        // ones stay errors.
        if (error == std::errc::result_out_of_range && underflows(buffer, length))
            return 0.0;
        if (error != std::errc() || !valid(value))
            return std::nullopt;
        return value;
    }

    /// Whether a well-formed number lies below 1 in magnitude (so that out of range means too small):
    /// the power of ten of its first significant digit plus its exponent is negative.
    static bool underflows(const char *text, std::size_t length)
    {
        const char *p = text;
        const char *const end = text + length;
        if (p != end && *p == '-')
            ++p;
        qint64 lead = 0; // power of ten of the first significant digit, before the exponent
        bool found = false;
        qint64 integerDigits = 0;
        for (; p != end && *p >= '0' && *p <= '9'; ++p, ++integerDigits) {
            if (!found && *p != '0') {
                found = true;
                lead = integerDigits;
            }
        }
        if (found)
            lead = integerDigits - 1 - lead;
        if (p != end && *p == '.') {
            ++p;
            for (qint64 i = 1; p != end && *p >= '0' && *p <= '9'; ++p, ++i) {
                if (!found && *p != '0') {
                    found = true;
                    lead = -i;
                }
            }
        }
        if (!found)
            return true;
        qint64 exponent = 0;
        if (p != end && (*p == 'e' || *p == 'E')) {
            ++p;
            const bool negative = p != end && *p == '-';
            if (p != end && (*p == '-' || *p == '+'))
                ++p;
            // Saturates: any exponent beyond a few thousand decides on its sign alone.
            for (; p != end && *p >= '0' && *p <= '9'; ++p)
                exponent = std::min<qint64>(exponent * 10 + (*p - '0'), 1'000'000'000);
            if (negative)
                exponent = -exponent;
        }
        return lead + exponent < 0;
    }

    const char16_t *m_begin;
    const char16_t *m_at;
    const char16_t *m_end;
};

double angleBetween(double ux, double uy, double vx, double vy)
{
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}

/// An arc as at most four cubic curves (control, control, end for each).
struct ArcCurves
{
    std::array<QPointF, 12> points {};
    int count = 0;
    /// Zero radii: a straight line to the end.
    bool straight = false;
};

/// The elliptical arc from `from` to `to` as cubic curves (the endpoint-to-centre conversion of the
/// SVG rendering rules, radii scaled up when they cannot reach). None when a point is not drawable.
std::optional<ArcCurves> arcCurves(
    QPointF from, double rx, double ry, double rotation, bool large, bool sweep, QPointF to)
{
    ArcCurves curves;
    if (from == to)
        return curves;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0 || ry == 0) {
        curves.straight = true;
        return curves;
    }
    const double phi = rotation * std::numbers::pi / 180.0;
    const double cosPhi = std::cos(phi);
    const double sinPhi = std::sin(phi);
    const double dx2 = (from.x() - to.x()) / 2;
    const double dy2 = (from.y() - to.y()) / 2;
    const double x1 = cosPhi * dx2 + sinPhi * dy2;
    const double y1 = -sinPhi * dx2 + cosPhi * dy2;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double rx2 = rx * rx;
    const double ry2 = ry * ry;
    const double denominator = rx2 * y1 * y1 + ry2 * x1 * x1;
    double coefficient = 0;
    if (denominator > 0)
        coefficient = std::sqrt(std::max(0.0, (rx2 * ry2 - denominator) / denominator));
    if (large == sweep)
        coefficient = -coefficient;
    const double cxp = coefficient * rx * y1 / ry;
    const double cyp = -coefficient * ry * x1 / rx;
    const double cx = cosPhi * cxp - sinPhi * cyp + (from.x() + to.x()) / 2;
    const double cy = sinPhi * cxp + cosPhi * cyp + (from.y() + to.y()) / 2;
    const double theta = angleBetween(1, 0, (x1 - cxp) / rx, (y1 - cyp) / ry);
    double delta = angleBetween((x1 - cxp) / rx, (y1 - cyp) / ry, (-x1 - cxp) / rx, (-y1 - cyp) / ry);
    if (!sweep && delta > 0)
        delta -= 2 * std::numbers::pi;
    else if (sweep && delta < 0)
        delta += 2 * std::numbers::pi;
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(delta))
        return std::nullopt;

    const auto onEllipse = [&](double x, double y) {
        return QPointF(cx + rx * cosPhi * x - ry * sinPhi * y, cy + rx * sinPhi * x + ry * cosPhi * y);
    };
    const int segments = std::clamp(int(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9)), 1, 4);
    const double step = delta / segments;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    double angle = theta;
    for (int i = 0; i < segments; ++i) {
        const double c0 = std::cos(angle);
        const double s0 = std::sin(angle);
        const double c1 = std::cos(angle + step);
        const double s1 = std::sin(angle + step);
        const QPointF p1 = onEllipse(c0 - k * s0, s0 + k * c0);
        const QPointF p2 = onEllipse(c1 + k * s1, s1 - k * c1);
        const QPointF end = i + 1 == segments ? to : onEllipse(c1, s1);
        if (!valid(p1) || !valid(p2) || !valid(end))
            return std::nullopt;
        curves.points[std::size_t(3 * i)] = p1;
        curves.points[std::size_t(3 * i + 1)] = p2;
        curves.points[std::size_t(3 * i + 2)] = end;
        angle += step;
    }
    curves.count = segments;
    return curves;
}

} // namespace

PathData parsePathData(QStringView data)
{
    PathData result;
    QPainterPath &path = result.path;
    Reader in(data);
    QPointF current;
    QPointF start;
    // The reflected control point of a smooth curve: the last cubic's second or quadratic's control.
    QPointF lastCubic;
    QPointF lastQuad;
    char16_t previous = 0;
    char16_t command = 0;
    bool closed = false;

    in.skipSpaces();
    while (!in.atEnd()) {
        const qsizetype segmentAt = in.offset();
        const char16_t c = in.peek();
        if (arity(c) >= 0) {
            command = c;
            in.skip();
            in.skipSpaces();
        } else if (command == 0 || !in.atNumber() || (command | 0x20) == u'z') {
            // Numbers with no command to repeat, a repeat of closepath, or a character of no use.
            result.errorAt = segmentAt;
            return result;
        } else if ((command | 0x20) == u'm') {
            // Extra pairs after a moveto are linetos of the same kind.
            command = command == u'm' ? u'l' : u'L';
        }
        if (previous == 0 && (command | 0x20) != u'm') {
            result.errorAt = segmentAt;
            return result;
        }

        const int count = arity(command);
        std::array<double, 7> v {};
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) {
            if (i > 0)
                in.skipSeparator();
            if ((command | 0x20) == u'a' && (i == 3 || i == 4)) {
                const auto f = in.flag();
                ok = f.has_value();
                v[std::size_t(i)] = f.value_or(false) ? 1 : 0;
            } else {
                const auto n = in.number();
                ok = n.has_value();
                v[std::size_t(i)] = n.value_or(0);
            }
        }
        if (!ok) {
            result.errorAt = segmentAt;
            return result;
        }

        const bool relative = command >= u'a';
        const QPointF origin = relative ? current : QPointF();
        const auto point = [&](int i) { return origin + QPointF(v[std::size_t(i)], v[std::size_t(i + 1)]); };
        const char16_t kind = command | 0x20;
        const bool smoothCubic = (previous | 0x20) == u'c' || (previous | 0x20) == u's';
        const bool smoothQuad = (previous | 0x20) == u'q' || (previous | 0x20) == u't';

        // Drawing after a closepath starts a new subpath at the closed one's start.
        const auto resume = [&] {
            if (std::exchange(closed, false))
                path.moveTo(current);
        };

        bool drawable = true;
        switch (kind) {
        case u'm': {
            const QPointF p = previous == 0 ? QPointF(v[0], v[1]) : point(0);
            if (!(drawable = valid(p)))
                break;
            path.moveTo(p);
            current = start = p;
            closed = false;
            break;
        }
        case u'l': {
            const QPointF p = point(0);
            if (!(drawable = valid(p)))
                break;
            resume();
            path.lineTo(p);
            current = p;
            break;
        }
        case u'h': {
            const QPointF p((relative ? current.x() : 0) + v[0], current.y());
            if (!(drawable = valid(p)))
                break;
            resume();
            path.lineTo(p);
            current = p;
            break;
        }
        case u'v': {
            const QPointF p(current.x(), (relative ? current.y() : 0) + v[0]);
            if (!(drawable = valid(p)))
                break;
            resume();
            path.lineTo(p);
            current = p;
            break;
        }
        case u'c': {
            const QPointF c1 = point(0), c2 = point(2), p = point(4);
            if (!(drawable = valid(c1) && valid(c2) && valid(p)))
                break;
            resume();
            path.cubicTo(c1, c2, p);
            lastCubic = c2;
            current = p;
            break;
        }
        case u's': {
            const QPointF c1 = smoothCubic ? 2 * current - lastCubic : current;
            const QPointF c2 = point(0), p = point(2);
            if (!(drawable = valid(c1) && valid(c2) && valid(p)))
                break;
            resume();
            path.cubicTo(c1, c2, p);
            lastCubic = c2;
            current = p;
            break;
        }
        case u'q': {
            const QPointF c1 = point(0), p = point(2);
            if (!(drawable = valid(c1) && valid(p)))
                break;
            resume();
            path.quadTo(c1, p);
            lastQuad = c1;
            current = p;
            break;
        }
        case u't': {
            const QPointF c1 = smoothQuad ? 2 * current - lastQuad : current;
            const QPointF p = point(0);
            if (!(drawable = valid(c1) && valid(p)))
                break;
            resume();
            path.quadTo(c1, p);
            lastQuad = c1;
            current = p;
            break;
        }
        case u'a': {
            const QPointF p = point(5);
            if (!(drawable = valid(p)))
                break;
            const auto arc = arcCurves(current, v[0], v[1], v[2], v[3] != 0, v[4] != 0, p);
            if (!(drawable = arc.has_value()))
                break;
            resume();
            if (arc->straight)
                path.lineTo(p);
            for (int i = 0; i < arc->count; ++i) {
                const auto at = std::size_t(3 * i);
                path.cubicTo(arc->points[at], arc->points[at + 1], arc->points[at + 2]);
            }
            current = p;
            break;
        }
        case u'z':
            path.closeSubpath();
            current = start;
            closed = true;
            break;
        }
        if (!drawable) {
            result.errorAt = segmentAt;
            return result;
        }
        previous = command;
        // A comma only stands between two numbers: one before the next command or at the end is an error.
        in.skipSpaces();
        if (!in.atEnd() && in.peek() == u',') {
            const qsizetype commaAt = in.offset();
            in.skip();
            in.skipSpaces();
            if (!in.atNumber()) {
                result.errorAt = commaAt;
                return result;
            }
        }
    }
    return result;
}

} // namespace ostrelin::svg
