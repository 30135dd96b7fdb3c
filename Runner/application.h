#pragma once

namespace ostrelin::runner {

/// Settings of the running GUI application: names shown by the desktop, and the program ends
/// when its last window closes. Call once the QGuiApplication exists.
void configureApplication();

} // namespace ostrelin::runner
