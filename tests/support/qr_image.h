#pragma once

#include <QImage>
#include <QString>

namespace ostrelin::testing {

/// A QR code of `text`, five pixels a module, black on white with a quiet zone.
[[nodiscard]] QImage qrImage(const QString &text);

} // namespace ostrelin::testing
