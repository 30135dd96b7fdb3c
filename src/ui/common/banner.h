#pragma once

#include "platform/ui_host.h"

#include <QRgb>
#include <QString>

#include <functional>

namespace ostrelin {

/// How long an in-app banner stays up when nobody touches it.
inline constexpr Duration InAppBannerLifetime = std::chrono::seconds(8);

/// Shows an alert in the window's banner area, replacing whatever banner is there at once.
/// `open`, when given, runs after the banner closed, from its "Voir" button or a tap on its text;
/// without it the banner offers only "Fermer" and a tap does nothing. The banner closes by itself
/// after InAppBannerLifetime unless a newer banner has replaced it or the window's root is gone.
/// `area` must outlive the banner's lifetime (the window's host lives as long as the program).
void showInAppBanner(UiHost &area, const QString &title, const QString &body, QRgb levelColour,
    std::function<void()> open, QRgb sourceColour);

/// The application-wide banner sequence number: how many banners were shown so far.
[[nodiscard]] int inAppBannerSequence();

} // namespace ostrelin
