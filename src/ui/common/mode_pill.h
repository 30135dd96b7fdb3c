#pragma once

#include <QString>
#include <QStringView>

namespace ostrelin::modePill {

/// Whether the shield blocks ("enforce") rather than only watches: the pill is then filled.
[[nodiscard]] bool filled(QStringView mode);
/// "PROTECTION" in enforce mode, otherwise "OBSERVATION".
[[nodiscard]] QString text(QStringView mode);

} // namespace ostrelin::modePill
