#include "qr_image.h"

#include <QPainter>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

namespace ostrelin::testing {

QImage qrImage(const QString &text)
{
    const ZXing::BitMatrix bits
        = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(text.toStdWString(), 0, 0);
    QImage image(bits.width() * 5, bits.height() * 5, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            if (bits.get(x, y))
                p.fillRect(x * 5, y * 5, 5, 5, Qt::black);
    return image;
}

} // namespace ostrelin::testing
