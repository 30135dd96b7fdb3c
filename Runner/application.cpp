#include "application.h"

#include "ui/app/app.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <cstring>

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

std::optional<bool> waylandDisplayHasSeat()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return std::nullopt;
    bool seat = false;
    static const wl_registry_listener listener = {
        [](void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
            if (std::strcmp(interface, wl_seat_interface.name) == 0)
                *static_cast<bool *>(data) = true;
        },
        [](void *, wl_registry *, uint32_t) {},
    };
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &seat);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answered ? std::optional<bool>(seat) : std::nullopt;
}

void avoidTextInputWithoutSeat()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool wayland = platform.startsWith("wayland")
        || (platform.isEmpty() && (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland"));
    if (!wayland || !qEnvironmentVariableIsEmpty("QT_IM_MODULE"))
        return;
    if (waylandDisplayHasSeat() == false)
        qputenv("QT_IM_MODULE", "none");
}

void matchDesktopEntry(QWindow &window)
{
    // Only Qt's X11 platform: the offscreen one may answer for X11 as well, without a connection.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11 || !x11->connection())
        return;
    window.create();
    // WM_CLASS is the instance name then the class name, each ended by a NUL (ICCCM 4.1.2.5).
    const QByteArray id = App::applicationId().toUtf8();
    const QByteArray value = id + '\0' + id + '\0';
    xcb_connection_t *connection = x11->connection();
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), XCB_ATOM_WM_CLASS,
        XCB_ATOM_STRING, 8, uint32_t(value.size()), value.constData());
    xcb_flush(connection);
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
