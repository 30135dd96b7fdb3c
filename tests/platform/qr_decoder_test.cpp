#include "platform/qr_decoder.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTransform>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

namespace ostrelin::qr {
namespace {

const QString Code = QStringLiteral(
    R"({"v":1,"u":"https://shield.example.com","c":"0123456789abcdef0123456789abcdef","n":"Boutique é"})");

// A QR code drawn with the encoder, `module` pixels per module, with its quiet zone.
QImage qrImage(const QString &text, int module = 6)
{
    const ZXing::BitMatrix bits
        = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(text.toStdWString(), 0, 0);
    const int size = bits.width() * module;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            if (bits.get(x, y))
                p.fillRect(x * module, y * module, module, module, Qt::black);
    return image;
}

TEST(QrDecoder, ReadsTheTextOfACodeInAnImage)
{
    EXPECT_EQ(decode(qrImage(Code)), QStringList { Code });
    // Turned a quarter and on a photo-like grey background.
    QImage turned = qrImage(Code).transformed(QTransform().rotate(90));
    QImage framed(turned.width() + 200, turned.height() + 120, QImage::Format_ARGB32);
    framed.fill(QColor(90, 90, 90));
    QPainter(&framed).drawImage(100, 60, turned);
    EXPECT_EQ(decode(framed), QStringList { Code });
}

TEST(QrDecoder, FindsEveryCodeAndNothingWhereThereIsNone)
{
    const QImage a = qrImage(QStringLiteral("first"));
    const QImage b = qrImage(QStringLiteral("second"));
    QImage both(a.width() + b.width() + 40, std::max(a.height(), b.height()), QImage::Format_RGB32);
    both.fill(Qt::white);
    QPainter p(&both);
    p.drawImage(0, 0, a);
    p.drawImage(a.width() + 40, 0, b);
    p.end();
    QStringList found = decode(both);
    found.sort();
    EXPECT_EQ(found, (QStringList { QStringLiteral("first"), QStringLiteral("second") }));

    QImage blank(300, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(decode(blank).isEmpty());
    EXPECT_TRUE(decode(QImage()).isEmpty());
    EXPECT_TRUE(decodeLuminance(nullptr, 10, 10, 10).isEmpty());
}

// Camera frames: a semi-planar YUV frame is read from its luminance plane, an RGB one converted.
TEST(QrDecoder, ReadsCameraFrames)
{
    const QImage gray = qrImage(Code).convertToFormat(QImage::Format_Grayscale8);
    const QSize size(gray.width() + (gray.width() % 2), gray.height() + (gray.height() % 2));

    QVideoFrame nv12(QVideoFrameFormat(size, QVideoFrameFormat::Format_NV12));
    ASSERT_TRUE(nv12.map(QVideoFrame::WriteOnly));
    for (int y = 0; y < size.height(); ++y) {
        uchar *row = nv12.bits(0) + y * nv12.bytesPerLine(0);
        for (int x = 0; x < size.width(); ++x)
            row[x] = x < gray.width() && y < gray.height() ? gray.constScanLine(y)[x] : 255;
    }
    memset(nv12.bits(1), 128, size_t(nv12.mappedBytes(1)));
    nv12.unmap();
    EXPECT_EQ(decode(nv12), QStringList { Code });

    const QImage argb = qrImage(Code).convertToFormat(QImage::Format_ARGB32);
    QVideoFrame bgra(QVideoFrameFormat(argb.size(), QVideoFrameFormat::Format_BGRA8888));
    ASSERT_TRUE(bgra.map(QVideoFrame::WriteOnly));
    for (int y = 0; y < argb.height(); ++y)
        memcpy(bgra.bits(0) + y * bgra.bytesPerLine(0), argb.constScanLine(y), size_t(argb.width() * 4));
    bgra.unmap();
    EXPECT_EQ(decode(bgra), QStringList { Code });

    EXPECT_TRUE(decode(QVideoFrame()).isEmpty());
}

} // namespace
} // namespace ostrelin::qr
