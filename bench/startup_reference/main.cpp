// The start-up benchmark's reference: the toolkit's floor for a window that shows a list. A plain
// Qt Quick window with a 40-row list, timed to its first frame by the same code as the program.
#include "platform/frame_log.h"

#include <QGuiApplication>
#include <QQuickView>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickView view;
    ostrelin::framelog::watchIfAsked(view);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 800);
    view.setSource(QUrl(QStringLiteral("qrc:/startup_reference/Main.qml")));
    if (view.status() == QQuickView::Error)
        return 1;
    view.show();
    return app.exec();
}
