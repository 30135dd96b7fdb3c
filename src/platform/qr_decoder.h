#pragma once

#include <QImage>
#include <QStringList>

class QVideoFrame;

namespace ostrelin::qr {

/// The text of every QR code found in `image`, in the decoder's order; empty when there is none or the
/// image is null. Codes that do not decode cleanly are left out.
[[nodiscard]] QStringList decode(const QImage &image);

/// The same for one camera frame. Planar and semi-planar YUV frames are read from their luminance
/// plane as they are; other pixel formats are converted first.
[[nodiscard]] QStringList decode(const QVideoFrame &frame);

/// The same for 8-bit luminance rows (`stride` bytes apart).
[[nodiscard]] QStringList decodeLuminance(const uchar *data, int width, int height, int stride);

} // namespace ostrelin::qr
