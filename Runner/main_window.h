#pragma once

#include <QQuickView>

#include <functional>

namespace ostrelin::runner {

/// The program's one window: it hosts the QML engine that shows the library's root.
class MainWindow : public QQuickView
{
    Q_OBJECT
public:
    /// Small enough for the narrow layout with its bottom bar, for the rail, and for half of a
    /// 1280- or 1366-wide laptop screen.
    static constexpr QSize MinimumSize { 360, 480 };
    static constexpr QSize InitialSize { 1280, 800 };

    /// Where the window's last frame is kept between runs.
    static inline const QString FrameKey = QStringLiteral("QuellmarchMain/frame");

    MainWindow();

    /// Restores the frame saved by the previous run when it still fits a screen; otherwise
    /// places the window as placeInitially() does.
    void restoreFrame();

    /// Gives the window its first size and centres it on its screen's free area. On a screen
    /// smaller than that size the window fits the free area instead (never below the minimum),
    /// keeping its title bar on screen.
    void placeInitially();

    /// Asked when the user closes the window: true keeps the program running with the window
    /// hidden (the tray watches on), false lets the close go ahead. None: the close goes ahead.
    void setKeepRunningOnClose(std::function<bool()> keep) { m_keepRunningOnClose = std::move(keep); }

protected:
    bool event(QEvent *event) override;

private:
    void saveFrame() const;

    std::function<bool()> m_keepRunningOnClose;
};

} // namespace ostrelin::runner
