#pragma once

#include <QQuickWindow>

#include <chrono>

namespace ostrelin::runner {

/// --self-test: once the window has shown its first frame, say so on the standard output and end
/// with status 0; end with status 1 when no frame came within `limit`. Checks that an installed
/// tree starts: its library, QML module, imports and platform plugin are all found.
void quitAfterFirstFrame(QQuickWindow &window, std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace ostrelin::runner
