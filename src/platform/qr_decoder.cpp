#include "platform/qr_decoder.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

// Results give their text as UTF-8 (the coming default of the library).
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace ostrelin::qr {

namespace {

QStringList read(const ZXing::ImageView &view)
{
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    QStringList texts;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (result.isValid())
            texts.append(QString::fromStdString(result.text()));
    }
    return texts;
}

bool lumaFirst(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YUV422P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_IMC1:
    case QVideoFrameFormat::Format_IMC2:
    case QVideoFrameFormat::Format_IMC3:
    case QVideoFrameFormat::Format_IMC4:
    case QVideoFrameFormat::Format_Y8:
        return true;
    default:
        return false;
    }
}

} // namespace

QStringList decodeLuminance(const uchar *data, int width, int height, int stride)
{
    if (!data || width <= 0 || height <= 0 || stride < width)
        return {};
    return read(ZXing::ImageView(data, width, height, ZXing::ImageFormat::Lum, stride));
}

QStringList decode(const QImage &image)
{
    if (image.isNull())
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    return decodeLuminance(gray.constBits(), gray.width(), gray.height(), int(gray.bytesPerLine()));
}

QStringList decode(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return {};
    if (lumaFirst(frame.pixelFormat())) {
        QVideoFrame mapped(frame);
        if (mapped.map(QVideoFrame::ReadOnly)) {
            const QStringList texts
                = decodeLuminance(mapped.bits(0), mapped.width(), mapped.height(), mapped.bytesPerLine(0));
            mapped.unmap();
            return texts;
        }
    }
    return decode(frame.toImage());
}

} // namespace ostrelin::qr
