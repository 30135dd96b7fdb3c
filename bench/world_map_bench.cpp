// The world map: parsing the demo drawing (budget 5 ms) beside Qt's own SVG reader on the same
// text, and one frame at 1280 px with about 240 countries (budget 2 ms): the frame the map draws
// (its cached country layer and the live pulses) beside a frame that paints every country again.
//
//   build/bench/world_map_bench
#include "shield/world_shapes.h"
#include "ui/map/world_map.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdlib>

using namespace ostrelin;

namespace {

QString demoSvg()
{
    QFile file(QStringLiteral(":/assets/demo/world.svg"));
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return QString::fromUtf8(file.readAll());
}

/// The demo map with copies of its countries under new codes, up to `countries` outlines.
QString largerSvg(int countries)
{
    const QString demo = demoSvg();
    const QStringList lines = demo.split(QLatin1Char('\n'));
    QStringList paths;
    for (const QString &line : lines) {
        if (line.startsWith(QStringLiteral("<path")))
            paths.append(line);
    }
    QString out = lines.first() + QLatin1Char('\n');
    out += paths.join(QLatin1Char('\n')) + QLatin1Char('\n');
    for (int i = 0; paths.size() + i < countries; ++i) {
        QString copy = paths[i % paths.size()];
        const qsizetype at = copy.indexOf(QStringLiteral("data-cc=\"")) + 9;
        copy.replace(at, 2, QStringLiteral("%1%2").arg(QChar(u'a' + i / 26)).arg(QChar(u'a' + i % 26)));
        out += copy + QLatin1Char('\n');
    }
    return out + QStringLiteral("</svg>\n");
}

QHash<QString, qint64> someCounts(const WorldShapes &shapes)
{
    QHash<QString, qint64> counts;
    int i = 0;
    for (const auto &c : shapes.countries()) {
        if (++i % 3 == 0)
            counts.insert(c.code, i * 7 % 90 + 1);
    }
    return counts;
}

const mapdraw::Colors Colors { QColor(0xDAD9D4), QColor(0xE9E7E1), QColor(0x0B0B0B) };

void BM_ParseDemoMap(benchmark::State &state)
{
    const QString svg = demoSvg();
    for (auto _ : state) {
        auto shapes = WorldShapes::parse(svg);
        benchmark::DoNotOptimize(shapes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * svg.size() * 2);
}
BENCHMARK(BM_ParseDemoMap)->Unit(benchmark::kMillisecond);

/// Reference: Qt's SVG module reading the same document (into its own render tree).
void BM_ParseDemoMapWithQtSvg(benchmark::State &state)
{
    const QByteArray svg = demoSvg().toUtf8();
    for (auto _ : state) {
        QSvgRenderer renderer(svg);
        benchmark::DoNotOptimize(renderer.isValid());
    }
}
BENCHMARK(BM_ParseDemoMapWithQtSvg)->Unit(benchmark::kMillisecond);

struct Frame
{
    WorldShapes shapes;
    qreal scale;
    QImage target;
    QImage layer;
    QHash<QString, qint64> counts;

    explicit Frame(int countries)
        : shapes(WorldShapes::parse(largerSvg(countries)))
        , scale(1280.0 / shapes.width())
        , target(1280, int(shapes.height() * scale), QImage::Format_ARGB32_Premultiplied)
        , layer(target.size(), QImage::Format_ARGB32_Premultiplied)
        , counts(someCounts(shapes))
    {
        layer.fill(Qt::transparent);
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        mapdraw::paintCountries(painter, shapes, counts, QStringLiteral("DE"), scale, Colors);
    }
};

/// The map's frame: the cached country layer, then eight pulses of various ages over it.
void BM_MapFrameCached(benchmark::State &state)
{
    Frame f(int(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        QPainter painter(&f.target);
        painter.drawImage(0, 0, f.layer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 8; ++i) {
            const auto &country = f.shapes.countries()[std::size_t((n + i * 17) % int(f.shapes.countries().size()))];
            const auto dot = mapdraw::pulse(i % 2 == 0, (n * 16 + i * 200) % 1600);
            QColor red = QColor::fromRgba(mapdraw::Red);
            red.setAlphaF(float(dot->opacity));
            painter.setBrush(red);
            painter.drawEllipse(country.centre * f.scale, dot->radius * f.scale, dot->radius * f.scale);
        }
        ++n;
    }
    state.counters["countries"] = double(f.shapes.countries().size());
}
BENCHMARK(BM_MapFrameCached)->Arg(240)->Unit(benchmark::kMillisecond);

/// Reference: the same frame painting every country again (fill and border), as a map without a
/// cached layer does at every frame; this is also the cost of one layer redraw.
void BM_MapFrameRepainted(benchmark::State &state)
{
    Frame f(int(state.range(0)));
    for (auto _ : state) {
        f.target.fill(Qt::transparent);
        QPainter painter(&f.target);
        painter.setRenderHint(QPainter::Antialiasing);
        mapdraw::paintCountries(painter, f.shapes, f.counts, QStringLiteral("DE"), f.scale, Colors);
    }
    state.counters["countries"] = double(f.shapes.countries().size());
}
BENCHMARK(BM_MapFrameRepainted)->Arg(240)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
