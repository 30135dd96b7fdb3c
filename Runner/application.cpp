#include "application.h"

#include "ui/app/app.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QTimer>

#include <algorithm>

namespace ostrelin::runner {

void configureApplication()
{
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Ostrelin"));
    QGuiApplication::setDesktopFileName(App::applicationId());
    // The installed theme's icon, or the built-in one when the program runs uninstalled.
    QGuiApplication::setWindowIcon(QIcon::fromTheme(
        App::applicationId(), QIcon(QStringLiteral(":/data/icons/eu.quellmarch.ostrelin.svg"))));
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

void holdBackWindowIfAsked()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue(HoldWindowVariable, &ok);
    if (!ok || ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(std::min(ms, 30000), &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace ostrelin::runner
