#include "ui/pairing/scan_screen.h"

#include "qr_image.h"
#include "scripted_ui_host.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QVideoFrame>
#include <QVideoFrameFormat>

namespace ostrelin {
namespace {

using namespace ostrelin::testing;

TEST(ScanScreen, ReadsACodeFromAnImageFileAndClosesOnce)
{
    VirtualScheduler clock;
    clock.install();
    ScriptedUiHost host;
    ScanScreen page(host, false);

    page.readFile(QUrl::fromLocalFile(QStringLiteral("/nonexistent/qr.png")));
    EXPECT_EQ(page.status(), QStringLiteral("Aucune image à lire."));

    const QString path = QDir::temp().filePath(QStringLiteral("ostrelin_scan_test_qr.png"));
    ASSERT_TRUE(qrImage(QStringLiteral("du fichier")).save(path));
    page.readFile(QUrl::fromLocalFile(path));
    QFile::remove(path);
    EXPECT_EQ(page.result(), QStringLiteral("du fichier"));
    clock.runPending();
    EXPECT_EQ(host.closeRequests(), 1);
    page.readImage(qrImage(QStringLiteral("later")));
    clock.runPending();
    EXPECT_EQ(host.closeRequests(), 1);
    EXPECT_EQ(page.result(), QStringLiteral("du fichier"));
}

// A camera frame as most webcams deliver it: NV12, the picture in the luminance plane.
QVideoFrame nv12Frame(const QImage &picture)
{
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    const QSize size((gray.width() + 1) & ~1, (gray.height() + 1) & ~1);
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_NV12));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int y = 0; y < size.height(); ++y) {
        uchar *row = frame.bits(0) + y * frame.bytesPerLine(0);
        for (int x = 0; x < size.width(); ++x)
            row[x] = x < gray.width() && y < gray.height() ? gray.constScanLine(y)[x] : 255;
    }
    memset(frame.bits(1), 128, size_t(frame.mappedBytes(1)));
    frame.unmap();
    return frame;
}

TEST(ScanScreen, DecodesCameraFramesNoCloserThanItsInterval)
{
    VirtualScheduler clock;
    clock.install();
    ScriptedUiHost host;
    ScanScreen page(host, false);
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QVideoFrame empty = nv12Frame(blank);
    const QVideoFrame withCode = nv12Frame(qrImage(QStringLiteral("vu par la caméra")));
    ASSERT_TRUE(empty.isValid() && withCode.isValid());

    page.offerFrame(empty);
    clock.advance(100ms);
    page.offerFrame(withCode); // too soon after the last decoded frame: skipped
    clock.runPending();
    EXPECT_FALSE(page.result().has_value());
    clock.advance(50ms);
    page.offerFrame(withCode);
    clock.runPending();
    EXPECT_EQ(page.result(), QStringLiteral("vu par la caméra"));
    EXPECT_EQ(host.closeRequests(), 1);
    clock.advance(1s);
    page.offerFrame(nv12Frame(qrImage(QStringLiteral("plus tard"))));
    clock.runPending();
    EXPECT_EQ(page.result(), QStringLiteral("vu par la caméra"));
    EXPECT_EQ(host.closeRequests(), 1);
}

} // namespace
} // namespace ostrelin
