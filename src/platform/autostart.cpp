#include "autostart.h"

#include "platform/app_identity.h"
#include "platform/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace ostrelin {

Autostart::Autostart(QString folder, QString executable)
    : m_folder(std::move(folder))
    , m_executable(std::move(executable))
{ }

QString Autostart::userFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString Autostart::programPath()
{
    const QFileInfo installed(QStringLiteral(OSTRELIN_INSTALLED_EXECUTABLE));
    if (installed.isFile() && installed.isExecutable())
        return installed.absoluteFilePath();
    return QCoreApplication::applicationFilePath();
}

Autostart Autostart::forThisUser()
{
    return Autostart(userFolder(), programPath());
}

QString Autostart::entryPath() const
{
    return m_folder + QLatin1Char('/') + applicationId() + QStringLiteral(".desktop");
}

bool Autostart::enabled() const
{
    if (!QFileInfo(entryPath()).isFile())
        return false;
    const QSettings entry(entryPath(), QSettings::IniFormat);
    const QString hidden = entry.value(QStringLiteral("Desktop Entry/Hidden")).toString();
    const QString gnome = entry.value(QStringLiteral("Desktop Entry/X-GNOME-Autostart-enabled")).toString();
    return hidden != u"true" && gnome != u"false";
}

QString Autostart::execArgument(const QString &path)
{
    // Inside double quotes the Exec key wants ", `, $ and \ escaped by a backslash; the value
    // itself then escapes every backslash once more, and a field code's % is doubled.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = false;
    QString inner;
    for (const QChar c : path) {
        if (reserved.contains(c))
            quote = true;
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            inner += QLatin1Char('\\');
        inner += c;
    }
    if (quote)
        inner = QLatin1Char('"') + inner + QLatin1Char('"');
    inner.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    inner.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // A line break would end the key: keep it as the value's escape.
    inner.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return inner;
}

QByteArray Autostart::entryText(const QString &executable)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Ostrelin\n");
    text += QStringLiteral("Comment=Surveille les boucliers et comptes appairés dès l’ouverture de session\n");
    text += QStringLiteral("Exec=") + execArgument(executable) + QStringLiteral(" --background\n");
    text += QStringLiteral("Icon=") + applicationId() + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("NoDisplay=true\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

void Autostart::enable() const
{
    auto fail = [this](const QString &why) {
        return Error(
            QStringLiteral("Impossible d’écrire l’entrée de démarrage dans ") + m_folder + QStringLiteral(" : ") + why);
    };
    if (!QDir().mkpath(m_folder))
        throw fail(QStringLiteral("le dossier ne peut pas être créé."));
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly))
        throw fail(file.errorString());
    file.write(entryText(m_executable));
    if (!file.commit())
        throw fail(file.errorString());
}

void Autostart::disable() const
{
    QFile file(entryPath());
    if (!file.exists())
        return;
    if (!file.remove())
        throw Error(QStringLiteral("Impossible de retirer l’entrée de démarrage ") + entryPath() + QStringLiteral(" : ")
            + file.errorString());
}

} // namespace ostrelin
