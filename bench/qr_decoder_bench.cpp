// Time to look for a QR code in one camera frame on the event loop's thread: the scan page
// decodes at most one frame per ScanScreen::FrameIntervalMs.
#include "platform/qr_decoder.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

namespace {

// A grey frame of `width` × `height` luminance bytes, with a code of about a third of its height
// in the middle when `withCode`.
QImage frame(int width, int height, bool withCode)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(QColor(120, 120, 120));
    if (withCode) {
        const ZXing::BitMatrix bits = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                          .setMargin(4)
                                          .encode(std::string(R"({"v":1,"u":"https://shield.example.com","c":)"
                                                              R"("0123456789abcdef0123456789abcdef","n":"Boutique"})"),
                                              0, 0);
        const int module = std::max(1, height / 3 / bits.width());
        const int x0 = (width - bits.width() * module) / 2;
        const int y0 = (height - bits.height() * module) / 2;
        QPainter p(&image);
        for (int y = 0; y < bits.height(); ++y)
            for (int x = 0; x < bits.width(); ++x)
                p.fillRect(x0 + x * module, y0 + y * module, module, module, bits.get(x, y) ? Qt::black : Qt::white);
    }
    return image;
}

void decodeFrame(benchmark::State &state)
{
    const QImage image = frame(int(state.range(0)), int(state.range(1)), state.range(2) != 0);
    for (auto _ : state) {
        const QStringList texts = ostrelin::qr::decodeLuminance(
            image.constBits(), image.width(), image.height(), int(image.bytesPerLine()));
        if ((state.range(2) != 0) != !texts.isEmpty())
            state.SkipWithError("unexpected decoding result");
        benchmark::DoNotOptimize(texts);
    }
}

} // namespace

BENCHMARK(decodeFrame)
    ->ArgNames({ "width", "height", "code" })
    ->Args({ 1280, 720, 1 })
    ->Args({ 1280, 720, 0 })
    ->Args({ 1920, 1080, 1 })
    ->Args({ 1920, 1080, 0 })
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
