#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>

namespace ostrelin::screen_capture {

/// How a capture of the screens ended.
enum class Outcome {
    Taken, ///< `images` hold what the screens showed
    Refused, ///< the desktop asked the user, who said no
    Unavailable, ///< no portal that takes screenshots and no direct way on this desktop
};

struct Shot
{
    Outcome outcome = Outcome::Unavailable;
    /// One image a screen (or one for the whole desktop, as the portal gives it).
    QList<QImage> images;
    /// For the developer log: why nothing was taken.
    QString why;
};

/// The portal's interface and how long the user may take to answer its question.
inline const QString PortalInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
inline constexpr std::chrono::minutes AnswerLimit { 5 };

/// One screenshot through the desktop portal under `service`: the desktop may ask the user first.
/// `parentWindow` is the window's handle in the portal's form ("x11:<hex>", or "" when unknown).
/// The portal hands back a file: it is read and removed at once, so that no picture of the screen
/// stays on disk. An error of the portal, an answer that is not a readable image, or no answer
/// within `limit` is Unavailable; the user's refusal is Refused.
[[nodiscard]] QCoro::Task<Shot> throughPortal(
    QDBusConnection bus, QString service, QString parentWindow, std::chrono::milliseconds limit);

/// Every screen read directly, where the window system allows it (X11); Unavailable elsewhere.
[[nodiscard]] Shot ofScreens();

/// The portal when it offers screenshots, otherwise the screens directly. The program's own windows
/// are hidden while the picture is taken (they would cover the code), and shown again after.
[[nodiscard]] QCoro::Task<Shot> take();

/// Every QR code's text in `images`, read on a worker thread so that a 4K picture does not hold
/// the interface; the images are dropped as soon as they are read.
[[nodiscard]] QCoro::Task<QStringList> codesIn(QList<QImage> images);

} // namespace ostrelin::screen_capture
