#include "main_window.h"

#include <QScreen>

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
    resize(InitialSize);
    if (QScreen *s = screen()) {
        QRect frame(QPoint(0, 0), InitialSize);
        frame.moveCenter(s->availableGeometry().center());
        setPosition(frame.topLeft());
    }
}

} // namespace ostrelin::runner
