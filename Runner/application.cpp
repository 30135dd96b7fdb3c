#include "application.h"

#include "ui/app/app.h"

#include <QGuiApplication>
#include <QIcon>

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

} // namespace ostrelin::runner
