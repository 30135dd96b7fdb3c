// The floor under the program in the background (bench/background_probe): a process with the
// program's libraries mapped (it links the application library and calls into it) that makes its
// application object as the program does, takes the session bus and idles.
//
//   background_reference          the application object, nothing else
//   background_reference quick    and a hidden Qt Quick window with a QML engine and a root that
//                                 imports Qt Quick Controls, as the program's window does
#include "ui/app/app.h"

#include <QApplication>
#include <QDBusConnection>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // A call into the library keeps it, and all it links, mapped.
    std::fprintf(stderr, "reference over Ostrelin %s\n", qPrintable(ostrelin::App::version()));
    QDBusConnection::sessionBus();
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    if (argc > 1 && std::strcmp(argv[1], "quick") == 0) {
        engine = std::make_unique<QQmlEngine>();
        window = std::make_unique<QQuickWindow>();
        QQmlComponent root(engine.get());
        root.setData("import QtQuick\nimport QtQuick.Controls.Basic\nimport QtQuick.Layouts\n"
                     "ColumnLayout { Label { text: \"Ostrelin\" } Button { text: \"OK\" } }",
            QUrl(QStringLiteral("reference.qml")));
        auto *item = qobject_cast<QQuickItem *>(root.create());
        if (!item) {
            std::fprintf(stderr, "%s\n", qPrintable(root.errorString()));
            return 1;
        }
        item->setParentItem(window->contentItem());
    }
    return app.exec();
}
