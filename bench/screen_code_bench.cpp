// From the press on "read the code on screen" to the pairing code read, on one 3840×2160 picture
// of a desktop with the dashboard's code on it (the desktop's own capture is left out: it is the
// portal's or the X server's time). The reference, in the same run, is the decoder alone on the
// same picture on the calling thread: what is left between the two is the hand-off to the worker
// and back, the dark-theme retry and the choice of the code.
#include "platform/qr_decoder.h"
#include "platform/screen_capture.h"
#include "ui/pairing/pairing_flow.h"

#include <benchmark/benchmark.h>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <optional>

namespace {

const QString Code = QStringLiteral("{\"v\":1,\"u\":\"https://shield.example.com\",\"c\":"
                                    "\"0123456789abcdef0123456789abcdef\",\"n\":\"Boutique\"}");

// A light desktop with a browser-sized code (4 pixels a module) towards its right; `dark` draws it as
// a dark dashboard does, light on dark, which the first reading misses.
QImage desktop(bool dark)
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    image.fill(dark ? QColor(0x16, 0x18, 0x1D) : QColor(0xF4, 0xF5, 0xF7));
    const ZXing::BitMatrix bits
        = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(Code.toStdWString(), 0, 0);
    const QColor ink = dark ? QColor(0xF4, 0xF5, 0xF7) : Qt::black;
    const QColor paper = dark ? QColor(0x16, 0x18, 0x1D) : Qt::white;
    QPainter p(&image);
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            p.fillRect(2800 + x * 4, 900 + y * 4, 4, 4, bits.get(x, y) ? ink : paper);
    return image;
}

QCoro::Task<void> readOnce(QImage image, bool *found)
{
    auto reading = ostrelin::screen_capture::codesIn({ std::move(image) });
    const QStringList codes = co_await std::move(reading);
    *found = ostrelin::PairingFlow::pairingCodeAmong(codes).has_value();
}

void readScreen(benchmark::State &state)
{
    const QImage image = desktop(state.range(0) != 0);
    for (auto _ : state) {
        bool found = false;
        bool done = false;
        auto task = readOnce(image, &found).then([&done] { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (!found)
            state.SkipWithError("no pairing code read");
    }
}

void decoderAlone(benchmark::State &state)
{
    const QImage image = desktop(false);
    for (auto _ : state) {
        const QStringList texts = ostrelin::qr::decode(image);
        if (texts.isEmpty())
            state.SkipWithError("no code read");
        benchmark::DoNotOptimize(texts);
    }
}

} // namespace

BENCHMARK(decoderAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(readScreen)->ArgNames({ "dark" })->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
