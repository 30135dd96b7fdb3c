// The path-data reader and the world map reader over arbitrary text: nothing may crash, a reported
// error lies inside the text, and what was drawn before an error is drawn the same without the rest.
#include "platform/errors.h"
#include "shield/path_data.h"
#include "shield/world_shapes.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace ostrelin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const svg::PathData parsed = svg::parsePathData(text);
    if (parsed.errorAt > text.size())
        std::abort();
    if (!parsed.ok()) {
        const svg::PathData prefix = svg::parsePathData(QStringView(text).left(parsed.errorAt));
        if (prefix.path.elementCount() != parsed.path.elementCount())
            std::abort();
    }
    if (!parsed.path.isEmpty()) {
        static_cast<void>(parsed.path.boundingRect());
        static_cast<void>(parsed.path.contains(QPointF(0.5, 0.5)));
    }
    try {
        const auto shapes = WorldShapes::parse(text);
        if (!(shapes.width() > 0) || !(shapes.height() > 0))
            std::abort();
        static_cast<void>(shapes.pick(QPointF(1, 1)));
    } catch (const FormatError &) { }
    return 0;
}
