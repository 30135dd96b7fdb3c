#include "platform/share.h"

#include "platform/dev_log.h"
#include "platform/errors.h"
#include "platform/ui_host.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDir>
#include <QGuiApplication>
#include <QObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>

#include <cerrno>

namespace ostrelin::share {

namespace {

ShareFile &installed()
{
    static ShareFile share;
    return share;
}

/// One filter of the portal's file chooser, a(us) in its "filters": (0, glob) or (1, MIME type).
struct FilterRule
{
    uint kind = 0;
    QString pattern;
};
struct Filter
{
    QString name;
    QList<FilterRule> rules;
};

QDBusArgument &operator<<(QDBusArgument &arg, const FilterRule &rule)
{
    arg.beginStructure();
    arg << rule.kind << rule.pattern;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, FilterRule &rule)
{
    arg.beginStructure();
    arg >> rule.kind >> rule.pattern;
    arg.endStructure();
    return arg;
}
QDBusArgument &operator<<(QDBusArgument &arg, const Filter &filter)
{
    arg.beginStructure();
    arg << filter.name << filter.rules;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, Filter &filter)
{
    arg.beginStructure();
    arg >> filter.name >> filter.rules;
    arg.endStructure();
    return arg;
}

} // namespace
} // namespace ostrelin::share

Q_DECLARE_METATYPE(ostrelin::share::FilterRule)
Q_DECLARE_METATYPE(ostrelin::share::Filter)

namespace ostrelin::share {
namespace {

/// The filter of the files a save of `mimeType` makes; none for a type the program does not share.
std::optional<Filter> filterFor(const QString &mimeType)
{
    if (mimeType == QLatin1String("text/csv"))
        return Filter { QStringLiteral("Fichiers CSV"), { { 1, mimeType }, { 0, QStringLiteral("*.csv") } } };
    if (mimeType == QLatin1String("text/plain"))
        return Filter { QStringLiteral("Fichiers texte"), { { 1, mimeType }, { 0, QStringLiteral("*.txt") } } };
    return std::nullopt;
}

/// Set while a save dialog is open.
bool &dialogOpen()
{
    static bool open = false;
    return open;
}

[[noreturn]] void throwWriteFailure(const QString &path, const QString &why, int error)
{
    throw SaveError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + why, writeFailureReason(error));
}

} // namespace

QString writeFailureReason(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Le disque est plein.");
    case EROFS:
        return QStringLiteral("Le dossier est en lecture seule.");
    case EACCES:
    case EPERM:
        return QStringLiteral("Le dossier n'accepte pas de nouveau fichier.");
    default:
        return {};
    }
}

QString failureText(const std::exception_ptr &error)
{
    const QString text = QStringLiteral("Partage impossible.");
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const SaveError &e) {
        return e.reason.isEmpty() ? text : text + QLatin1Char(' ') + e.reason;
    } catch (...) { }
    return text;
}

QString portalWindowHandle(const QString &platformName, quintptr windowId)
{
    if (platformName == QLatin1String("xcb") && windowId != 0)
        return QStringLiteral("x11:") + QString::number(windowId, 16);
    return {};
}

QString portalParentWindow()
{
    QWindow *window = QGuiApplication::focusWindow();
    if (!window) {
        for (QWindow *w : QGuiApplication::topLevelWindows()) {
            if (w->isVisible()) {
                window = w;
                break;
            }
        }
    }
    return window ? portalWindowHandle(QGuiApplication::platformName(), quintptr(window->winId())) : QString();
}

QString safeFileName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const bool control = c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        out.append(c == QLatin1Char('/') || c == QLatin1Char('\\') || control ? QLatin1Char('-') : c);
    }
    qsizetype start = 0;
    while (start < out.size() && (out[start] == QLatin1Char('.') || out[start].isSpace()))
        ++start;
    out = out.mid(start).trimmed();
    return out.isEmpty() ? QStringLiteral("fichier") : out;
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    // errno is read right after the call that failed: it says why (a full disk, a read-only folder).
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        throwWriteFailure(path, file.errorString(), errno);
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        const int error = errno;
        const QString why = file.errorString();
        file.cancelWriting();
        throwWriteFailure(path, why, error);
    }
    errno = 0;
    if (!file.commit())
        throwWriteFailure(path, file.errorString(), errno);
}

PortalSaveDialog::PortalSaveDialog(QDBusConnection bus, QString service)
    : m_bus(std::move(bus))
    , m_service(std::move(service))
{ }

QCoro::Task<bool> PortalSaveDialog::offered() const
{
    return desktop_portal::offers(m_bus, m_service, QStringLiteral("org.freedesktop.portal.FileChooser"), OfferLimit);
}

QCoro::Task<std::optional<QString>> PortalSaveDialog::choose(
    QString parentWindow, QString proposedName, QString folder, QString mimeType)
{
    QVariantMap options {
        { QStringLiteral("current_name"), proposedName },
        { QStringLiteral("modal"), true },
    };
    // The folder as the portal takes it: its path's bytes, ended by a NUL.
    if (!folder.isEmpty())
        options.insert(QStringLiteral("current_folder"), QFile::encodeName(folder) + '\0');
    if (const std::optional<Filter> filter = filterFor(mimeType)) {
        qDBusRegisterMetaType<FilterRule>();
        qDBusRegisterMetaType<QList<FilterRule>>();
        qDBusRegisterMetaType<Filter>();
        qDBusRegisterMetaType<QList<Filter>>();
        options.insert(QStringLiteral("filters"), QVariant::fromValue(QList<Filter> { *filter }));
        options.insert(QStringLiteral("current_filter"), QVariant::fromValue(*filter));
    }
    // The user may keep the dialog open for as long as they like.
    auto asking = desktop_portal::request(m_bus, m_service, QStringLiteral("org.freedesktop.portal.FileChooser"),
        QStringLiteral("SaveFile"), { parentWindow, Title }, options, std::chrono::hours(12));
    const desktop_portal::Response response = co_await std::move(asking);
    if (response.code == 1)
        co_return std::nullopt;
    if (response.code != 0)
        throw Error(QStringLiteral("portal: the file chooser failed"));
    const QStringList uris = response.results.value(QStringLiteral("uris")).toStringList();
    const QUrl url = uris.isEmpty() ? QUrl() : QUrl(uris.constFirst());
    if (!url.isLocalFile())
        throw Error(QStringLiteral("portal: no local file chosen"));
    co_return url.toLocalFile();
}

QCoro::Task<bool> saveWithDialog(UiHost &host, QString name, QString mimeType, QByteArray bytes)
{
    return saveThrough(PortalSaveDialog(), host, std::move(name), std::move(mimeType), std::move(bytes));
}

QCoro::Task<bool> saveThrough(PortalSaveDialog portal, UiHost &host, QString name, QString mimeType, QByteArray bytes)
{
    UiHost *ui = &host;
    // A second click while the dialog is open would stack a second dialog over it.
    if (dialogOpen())
        co_return false;
    dialogOpen() = true;
    struct Closed
    {
        ~Closed() { dialogOpen() = false; }
    } closed;
    const QString proposed = safeFileName(name);
    const QByteArray content = std::move(bytes);
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    std::optional<QString> path;
    bool chosenInPortal = false;
    auto offered = portal.offered();
    if (co_await std::move(offered)) {
        try {
            auto choosing = portal.choose(portalParentWindow(), proposed, folder, mimeType);
            path = co_await std::move(choosing);
            chosenInPortal = true;
        } catch (const std::exception &e) {
            // The file is still the user's to save: the program's own dialog asks instead.
            devlog::write(QStringLiteral("share: the desktop portal's file chooser failed, the program's own "
                                         "dialog asks instead: ")
                + QString::fromUtf8(e.what()));
        }
    }
    if (!chosenInPortal)
        path = co_await ui->chooseSaveFile(proposed, mimeType);
    if (!path || path->isEmpty())
        co_return false;
    const QString target = *path;
    writeAtomically(target, content);
    co_return true;
}

const ShareFile &shareFile()
{
    static const ShareFile fallback = &saveWithDialog;
    return installed() ? installed() : fallback;
}

void setShareFile(ShareFile share)
{
    installed() = std::move(share);
}

} // namespace ostrelin::share

