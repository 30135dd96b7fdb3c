#include "platform/screen_capture.h"

#include "platform/desktop_portal.h"
#include "platform/dev_log.h"
#include "platform/errors.h"
#include "platform/qr_decoder.h"
#include "platform/scheduler.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>
#include <QUrl>
#include <QWindow>

#include <memory>

namespace ostrelin::screen_capture {

namespace {

using namespace std::chrono_literals;

/// How long the portal may take to say whether it offers screenshots.
constexpr std::chrono::milliseconds OfferLimit = 2s;
/// Time for the window system to take the hidden windows off the screen before the picture.
constexpr Duration HideDelay = 300ms;

/// The image at `url` that the portal wrote, read and then removed.
QImage readAndRemove(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    const QString path = url.toLocalFile();
    QImageReader reader(path);
    // A screenshot is at most a few desktops wide; anything larger is not one.
    reader.setAllocationLimit(512);
    const QImage image = reader.read();
    if (!QFile::remove(path))
        devlog::write(QStringLiteral("screen capture: could not remove the portal's picture"));
    return image;
}

/// The handle of `window` as the portal takes it: its X11 window id, or "" elsewhere.
QString portalHandle(const QWindow *window)
{
    if (!window || QGuiApplication::platformName() != u"xcb")
        return {};
    return QStringLiteral("x11:") + QString::number(quint64(window->winId()), 16);
}

/// Carries a worker's answer back to the interface thread.
class Delivery : public QObject
{
    Q_OBJECT
public:
    QStringList codes;

Q_SIGNALS:
    void done();
};

/// Dark dashboards draw their code light on dark; the decoder reads dark on light only.
QImage inverted(const QImage &image)
{
    QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    gray.invertPixels();
    return gray;
}

} // namespace

QCoro::Task<Shot> throughPortal(
    QDBusConnection bus, QString service, QString parentWindow, std::chrono::milliseconds limit)
{
    desktop_portal::Response response;
    try {
        auto answer = desktop_portal::request(bus, service, PortalInterface, QStringLiteral("Screenshot"),
            { parentWindow }, { { QStringLiteral("modal"), true }, { QStringLiteral("interactive"), false } }, limit);
        response = co_await std::move(answer);
    } catch (const std::exception &e) {
        co_return Shot { Outcome::Unavailable, {}, QString::fromStdString(e.what()) };
    }
    if (response.code == 1)
        co_return Shot { Outcome::Refused, {}, QStringLiteral("the user refused") };
    const QUrl url(response.results.value(QStringLiteral("uri")).toString());
    // Even a failed request may have left its file: it never stays.
    const QImage image = readAndRemove(url);
    if (response.code != 0)
        co_return Shot { Outcome::Unavailable, {}, QStringLiteral("the portal ended the request (%1)").arg(response.code) };
    if (image.isNull())
        co_return Shot { Outcome::Unavailable, {}, QStringLiteral("the portal gave no readable picture") };
    co_return Shot { Outcome::Taken, { image }, {} };
}

Shot ofScreens()
{
    if (QGuiApplication::platformName() != u"xcb")
        return { Outcome::Unavailable, {}, QStringLiteral("no direct screen capture on ") + QGuiApplication::platformName() };
    Shot shot { Outcome::Taken, {}, {} };
    for (QScreen *screen : QGuiApplication::screens()) {
        const QPixmap pixels = screen->grabWindow(0);
        if (!pixels.isNull())
            shot.images.append(pixels.toImage());
    }
    if (shot.images.isEmpty())
        return { Outcome::Unavailable, {}, QStringLiteral("the screens could not be read") };
    return shot;
}

QCoro::Task<Shot> take()
{
    QList<QPointer<QWindow>> hidden;
    const QWindow *front = QGuiApplication::focusWindow();
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->type() != Qt::ToolTip && window->type() != Qt::Popup) {
            if (!front)
                front = window;
            hidden.append(window);
        }
    }
    const QString handle = portalHandle(front);
    for (QWindow *window : std::as_const(hidden))
        window->hide();

    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = desktop_portal::Service;
    auto offered = desktop_portal::offers(bus, service, PortalInterface, OfferLimit);
    Shot shot;
    if (co_await std::move(offered)) {
        // The portal's own dialog belongs to the window, which must still exist for it: the
        // handle was taken before hiding, and a hidden X11 window keeps its id.
        auto portal = throughPortal(bus, service, handle, AnswerLimit);
        shot = co_await std::move(portal);
    } else {
        auto settle = Scheduler::instance().sleep(HideDelay);
        co_await std::move(settle);
        shot = ofScreens();
    }

    for (const QPointer<QWindow> &window : std::as_const(hidden)) {
        if (window) {
            window->show();
            window->requestActivate();
        }
    }
    co_return shot;
}

QCoro::Task<QStringList> codesIn(QList<QImage> images)
{
    auto delivery = std::make_shared<Delivery>();
    QPointer<Delivery> receiver = delivery.get();
    QThreadPool::globalInstance()->start([images = std::move(images), receiver]() mutable {
        QStringList codes;
        for (QImage &image : images) {
            QStringList found = qr::decode(image);
            if (found.isEmpty())
                found = qr::decode(inverted(image));
            codes += found;
            image = QImage();
        }
        // Delivered through the application object: the receiver may be gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [receiver, codes = std::move(codes)]() mutable {
                if (!receiver)
                    return;
                receiver->codes = std::move(codes);
                Q_EMIT receiver->done();
            },
            Qt::QueuedConnection);
    });
    auto finished = qCoro(delivery.get(), &Delivery::done);
    co_await std::move(finished);
    co_return delivery->codes;
}

} // namespace ostrelin::screen_capture

#include "screen_capture.moc"
