#pragma once

#include <QString>

namespace ostrelin {

/// The XDG autostart entry that starts the program in the background when the user logs in.
/// One file, named after the application id, in the user's autostart folder; it names the
/// executable by its full path so that it starts the installed program, wherever it was run from.
class Autostart
{
public:
    /// `folder`: the autostart folder; `executable`: the program the entry starts.
    Autostart(QString folder, QString executable);

    /// `$XDG_CONFIG_HOME/autostart` (`~/.config/autostart` when unset).
    [[nodiscard]] static QString userFolder();
    /// The installed executable when it is there, else the running one.
    [[nodiscard]] static QString programPath();
    /// The entry of this user for this program.
    [[nodiscard]] static Autostart forThisUser();

    [[nodiscard]] QString entryPath() const;
    [[nodiscard]] const QString &executable() const { return m_executable; }
    /// True while an entry of this program is there and not switched off (Hidden or
    /// X-GNOME-Autostart-enabled=false, as session settings may leave it).
    [[nodiscard]] bool enabled() const;

    /// Writes the entry (whole or not at all); throws Error with a text for the user when the
    /// folder or the file cannot be written.
    void enable() const;
    /// Removes the entry; throws Error when it stays.
    void disable() const;

    /// The entry's text for `executable`.
    [[nodiscard]] static QByteArray entryText(const QString &executable);
    /// `path` as one argument of a desktop entry's Exec key, escaped for the key's value too.
    [[nodiscard]] static QString execArgument(const QString &path);

private:
    QString m_folder;
    QString m_executable;
};

} // namespace ostrelin
