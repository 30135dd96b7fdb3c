#include "platform/share.h"

#include "platform/dev_log.h"
#include "platform/errors.h"
#include "platform/ui_host.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUrl>
#include <QVariantMap>

namespace ostrelin::share {

namespace {

ShareFile &installed()
{
    static ShareFile share;
    return share;
}

/// Receives the portal's Response signal for one request.
class PortalRequest : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    uint response = 2;
    QVariantMap results;
    bool answeredAlready = false;

public Q_SLOTS:
    void onResponse(uint code, const QVariantMap &values)
    {
        response = code;
        results = values;
        answeredAlready = true;
        Q_EMIT answered();
    }

Q_SIGNALS:
    void answered();
};

} // namespace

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        throw Error(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + why);
    }
    if (!file.commit())
        throw Error(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString());
}

PortalSaveDialog::PortalSaveDialog(QDBusConnection bus, QString service)
    : m_bus(std::move(bus))
    , m_service(std::move(service))
{ }

QCoro::Task<bool> PortalSaveDialog::offered() const
{
    return desktop_portal::offers(m_bus, m_service, QStringLiteral("org.freedesktop.portal.FileChooser"), OfferLimit);
}

QCoro::Task<std::optional<QString>> PortalSaveDialog::choose(QString title, QString proposedName)
{
    QDBusConnection bus = m_bus;
    const QString service = m_service;
    // Listen on the request's path before asking, so that a quick answer is not missed.
    const QString token = QStringLiteral("ostrelin%1").arg(QRandomGenerator::global()->generate());
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') + token;
    PortalRequest request;
    const QString iface = QStringLiteral("org.freedesktop.portal.Request");
    if (!bus.connect(service, path, iface, QStringLiteral("Response"), &request, SLOT(onResponse(uint, QVariantMap))))
        throw Error(QStringLiteral("portal: cannot listen for the answer"));

    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.FileChooser"), QStringLiteral("SaveFile"));
    const QVariantMap options {
        { QStringLiteral("handle_token"), token },
        { QStringLiteral("current_name"), proposedName },
        { QStringLiteral("modal"), true },
    };
    call << QString() << title << options;
    const QDBusMessage answer = co_await bus.asyncCall(call, 10000);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        bus.disconnect(service, path, iface, QStringLiteral("Response"), &request, SLOT(onResponse(uint, QVariantMap)));
        throw Error(QStringLiteral("portal: ") + answer.errorName() + QStringLiteral(": ") + answer.errorMessage());
    }
    const QString handle = answer.arguments().value(0).value<QDBusObjectPath>().path();
    if (!handle.isEmpty() && handle != path) {
        // An older portal that ignores handle_token: follow the path it gave instead.
        bus.disconnect(service, path, iface, QStringLiteral("Response"), &request, SLOT(onResponse(uint, QVariantMap)));
        bus.connect(service, handle, iface, QStringLiteral("Response"), &request, SLOT(onResponse(uint, QVariantMap)));
    }
    if (!request.answeredAlready)
        co_await qCoro(&request, &PortalRequest::answered);
    bus.disconnect(service, handle.isEmpty() ? path : handle, iface, QStringLiteral("Response"), &request,
        SLOT(onResponse(uint, QVariantMap)));
    if (request.response == 1)
        co_return std::nullopt;
    if (request.response != 0)
        throw Error(QStringLiteral("portal: the file chooser failed"));
    const QStringList uris = request.results.value(QStringLiteral("uris")).toStringList();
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
    const QString proposed = safeFileName(name);
    const QByteArray content = std::move(bytes);
    std::optional<QString> path;
    bool chosenInPortal = false;
    auto offered = portal.offered();
    if (co_await std::move(offered)) {
        try {
            auto choosing = portal.choose(QString(), proposed);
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
    writeAtomically(*path, content);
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

#include "share.moc"
