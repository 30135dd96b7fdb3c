#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDBusConnection>
#include <QString>

#include "platform/desktop_portal.h"

#include <chrono>
#include <functional>
#include <optional>

namespace ostrelin {

class UiHost;

namespace share {

/// A name that can only name a file inside the folder it is saved in: path separators and control
/// characters become "-", leading dots and spaces are dropped; "fichier" when nothing is left.
[[nodiscard]] QString safeFileName(const QString &name);

/// Writes `bytes` to `path` whole or not at all: the file appears, or is replaced, only once every
/// byte is on disk. Throws Error when it cannot, leaving whatever was there before.
void writeAtomically(const QString &path, const QByteArray &bytes);

/// The desktop portal's file chooser (org.freedesktop.portal.FileChooser.SaveFile), when a portal
/// runs on the session bus.
class PortalSaveDialog
{
public:
    explicit PortalSaveDialog(
        QDBusConnection bus = QDBusConnection::sessionBus(), QString service = desktop_portal::Service);

    /// How long the portal may take to say whether it has a file chooser (it may be starting).
    static constexpr std::chrono::milliseconds OfferLimit = std::chrono::seconds(5);

    /// True when a portal answers, or can be started, on the bus, and offers a file chooser.
    [[nodiscard]] QCoro::Task<bool> offered() const;
    /// The local path the user chose for `proposedName`; none when cancelled. Throws when the
    /// portal fails.
    [[nodiscard]] QCoro::Task<std::optional<QString>> choose(QString title, QString proposedName);

private:
    QDBusConnection m_bus;
    QString m_service;
};

/// Hands a file to the user: `bytes` under `name` with `mimeType`. True once shared, false when the
/// user cancelled; throws when sharing failed. Replaceable: see setShareFile().
using ShareFile = std::function<QCoro::Task<bool>(UiHost &host, QString name, QString mimeType, QByteArray bytes)>;

/// The default: a save dialog proposing the safe form of `name`, then an atomic write of the
/// bytes, exactly as given. The dialog is the portal's where it offers a file chooser; the host's
/// own otherwise, and whenever the portal fails (a cancel in the portal's dialog is a cancel).
[[nodiscard]] QCoro::Task<bool> saveWithDialog(UiHost &host, QString name, QString mimeType, QByteArray bytes);
/// The same through the file chooser of `portal`.
[[nodiscard]] QCoro::Task<bool> saveThrough(
    PortalSaveDialog portal, UiHost &host, QString name, QString mimeType, QByteArray bytes);

/// The sharing function in use.
[[nodiscard]] const ShareFile &shareFile();
/// Replaces it; an empty function puts the default back.
void setShareFile(ShareFile share);

} // namespace share

} // namespace ostrelin
