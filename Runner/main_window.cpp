#include "main_window.h"

#include "ui/common/theme.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <algorithm>

namespace ostrelin::runner {

MainWindow::MainWindow()
{
    setTitle(QStringLiteral("Ostrelin"));
    setMinimumSize(MinimumSize);
    setResizeMode(QQuickView::SizeRootObjectToView);
    // The theme's page colour shows before the root has painted, in either brightness.
    setColor(Theme::instance().background());
    connect(&Theme::instance(), &Theme::changed, this, [this] { setColor(Theme::instance().background()); });
}

void MainWindow::placeInitially()
{
    QScreen *s = screen();
    if (!s) {
        resize(InitialSize);
        return;
    }
    const QRect free = s->availableGeometry();
    const QSize size = InitialSize.boundedTo(free.size()).expandedTo(MinimumSize);
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(free.center());
    frame.moveTopLeft(QPoint(std::max(frame.left(), free.left()), std::max(frame.top(), free.top())));
    resize(size);
    setPosition(frame.topLeft());
}

void MainWindow::restoreFrame()
{
    const QRect saved = QSettings().value(FrameKey).toRect();
    if (saved.isValid() && saved.width() >= MinimumSize.width() && saved.height() >= MinimumSize.height()) {
        for (QScreen *s : QGuiApplication::screens()) {
            // Only where the title bar lands on a screen that exists now.
            const QRect free = s->availableGeometry();
            if (free.contains(saved.topLeft() + QPoint(saved.width() / 2, 10))) {
                // Kept at another scale or text size, the frame may be larger than the screen is
                // now: it shrinks to the screen's free area and moves into it whole.
                const QSize size = saved.size().boundedTo(free.size()).expandedTo(MinimumSize);
                const QPoint at(std::max(free.left(), std::min(saved.left(), free.right() + 1 - size.width())),
                    std::max(free.top(), std::min(saved.top(), free.bottom() + 1 - size.height())));
                setScreen(s);
                resize(size);
                setPosition(at);
                return;
            }
        }
    }
    placeInitially();
}

void MainWindow::saveFrame() const
{
    QSettings().setValue(FrameKey, QRect(position(), size()));
}

bool MainWindow::event(QEvent *event)
{
    if (event->type() == QEvent::Close) {
        saveFrame();
        if (m_keepRunningOnClose && m_keepRunningOnClose()) {
            event->ignore();
            hide();
            return true;
        }
    }
    return QQuickView::event(event);
}

} // namespace ostrelin::runner
