#include "application.h"

#include "ui/app/app.h"

#include <QGuiApplication>

namespace ostrelin::runner {

void configureApplication()
{
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Ostrelin"));
    QGuiApplication::setDesktopFileName(App::applicationId());
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

} // namespace ostrelin::runner
