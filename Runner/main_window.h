#pragma once

#include <QQuickView>

namespace ostrelin::runner {

/// The program's one window: it hosts the QML engine that shows the library's root.
class MainWindow : public QQuickView
{
    Q_OBJECT
public:
    static constexpr QSize MinimumSize { 900, 600 };
    static constexpr QSize InitialSize { 1280, 800 };

    MainWindow();

    /// Gives the window its first size and centres it on its screen's free area. On a screen
    /// smaller than that size the window fits the free area instead (never below the minimum),
    /// keeping its title bar on screen.
    void placeInitially();
};

} // namespace ostrelin::runner
