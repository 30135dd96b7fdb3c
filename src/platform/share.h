#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDBusConnection>
#include <QString>

#include "platform/desktop_portal.h"
#include "platform/errors.h"

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace ostrelin {

class UiHost;

namespace share {

/// A name that can only name a file inside the folder it is saved in: path separators and control
/// characters become "-", leading dots and spaces are dropped; "fichier" when nothing is left.
[[nodiscard]] QString safeFileName(const QString &name);

/// A file that could not be written; `reason` says why in the user's words ("Le disque est plein.").
class SaveError : public Error
{
public:
    SaveError(const QString &text, QString reason)
        : Error(text)
        , reason(std::move(reason))
    { }
    QString reason;
};

/// The user's words for a system error number of a failed write: a full disk, a folder that cannot
/// be written to; empty for others.
[[nodiscard]] QString writeFailureReason(int error);

/// What the screens say when a file could not be shared: "Partage impossible.", then the reason
/// when the failure was a write that has one.
[[nodiscard]] QString failureText(const std::exception_ptr &error);

/// Writes `bytes` to `path` whole or not at all: the file appears, or is replaced, only once every
/// byte is on disk. Throws SaveError when it cannot, leaving whatever was there before.
void writeAtomically(const QString &path, const QByteArray &bytes);

/// The portal's identifier of the program's window for a dialog that belongs to it: "x11:" and the
/// window's XID in hexadecimal on X11; empty where the platform has no identifier the portal reads.
[[nodiscard]] QString portalWindowHandle(const QString &platformName, quintptr windowId);
/// The same for the program's window in front (the focused one, else the first one shown).
[[nodiscard]] QString portalParentWindow();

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
    /// The title of the portal's dialog.
    static inline const QString Title = QStringLiteral("Enregistrer le fichier");

    /// The local path the user chose for `proposedName`; none when cancelled. The dialog belongs to
    /// `parentWindow` (see portalWindowHandle), opens in `folder` and offers the files of
    /// `mimeType`. Throws when the portal fails.
    [[nodiscard]] QCoro::Task<std::optional<QString>> choose(
        QString parentWindow, QString proposedName, QString folder, QString mimeType);

private:
    QDBusConnection m_bus;
    QString m_service;
};

/// Hands a file to the user: `bytes` under `name` with `mimeType`. True once shared, false when the
/// user cancelled; throws when sharing failed. Replaceable: see setShareFile().
using ShareFile = std::function<QCoro::Task<bool>(UiHost &host, QString name, QString mimeType, QByteArray bytes)>;

/// The default: a save dialog proposing the safe form of `name` in the documents folder, then an
/// atomic write of the bytes, exactly as given. The dialog is the portal's where it offers a file
/// chooser, belonging to the program's window; the host's own otherwise, and whenever the portal
/// fails (a cancel in the portal's dialog is a cancel). One dialog at a time: a save asked while
/// one is open saves nothing (false) and opens no second dialog.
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
