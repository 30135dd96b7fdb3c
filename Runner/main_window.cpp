#include "main_window.h"

#include <QScreen>

#include <algorithm>

namespace ostrelin::runner {

MainWindow::MainWindow()
{
    setTitle(QStringLiteral("Ostrelin"));
    setMinimumSize(MinimumSize);
    setResizeMode(QQuickView::SizeRootObjectToView);
    setColor(Qt::black);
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

} // namespace ostrelin::runner
