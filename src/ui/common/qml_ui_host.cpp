#include "ui/common/qml_ui_host.h"

#include "platform/clipboard.h"

#include "common/lang.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStandardPaths>

#include <coroutine>

namespace ostrelin {

/// One awaited answer from the root (a dialog's value, or a page's closing).
struct QmlUiHost::Pending
{
    QVariant value;
    bool settled = false;
    std::coroutine_handle<> waiter;

    void settle(QVariant v)
    {
        if (settled)
            return;
        settled = true;
        value = std::move(v);
        if (auto h = std::exchange(waiter, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
};

namespace {

// Constructed, never brace-initialised in co_await (GCC 12).
class PendingAwaiter
{
public:
    explicit PendingAwaiter(std::shared_ptr<QmlUiHost::Pending> p)
        : m_pending(std::move(p))
    { }
    bool await_ready() const noexcept { return m_pending->settled; }
    void await_suspend(std::coroutine_handle<> h) { m_pending->waiter = h; }
    QVariant await_resume() const { return m_pending->value; }

private:
    std::shared_ptr<QmlUiHost::Pending> m_pending;
};

QmlUiHost *g_host = nullptr;

} // namespace

class QmlUiHost::Progress final : public ProgressHandle
{
public:
    Progress(QmlUiHost *host, QString text)
        : m_host(host)
        , m_text(std::move(text))
    {
        m_host->m_progress.append(this);
        Q_EMIT m_host->progressChanged();
    }
    ~Progress() override
    {
        if (m_host) {
            m_host->m_progress.removeOne(this);
            Q_EMIT m_host->progressChanged();
        }
    }
    void setText(const QString &text) override
    {
        m_text = text;
        if (m_host)
            Q_EMIT m_host->progressChanged();
    }
    QString text() const { return m_text; }

private:
    QPointer<QmlUiHost> m_host;
    QString m_text;
};

QmlUiHost::QmlUiHost(QObject *parent)
    : QObject(parent)
{
    if (!g_host)
        g_host = this;
    connect(&AppLang::instance(), &AppLang::changed, this, &QmlUiHost::textsChanged);
}

QmlUiHost::~QmlUiHost()
{
    // Whoever still waits gets "dismissed"; pages still open are closed.
    const auto pending = std::exchange(m_pending, {});
    for (const auto &p : pending)
        p->settle(QVariant());
    if (g_host == this)
        g_host = nullptr;
}

QmlUiHost &QmlUiHost::instance()
{
    if (!g_host)
        g_host = new QmlUiHost(qApp);
    return *g_host;
}

QmlUiHost *QmlUiHost::create(QQmlEngine *, QJSEngine *)
{
    QmlUiHost *host = &instance();
    QJSEngine::setObjectOwnership(host, QJSEngine::CppOwnership);
    return host;
}

QString QmlUiHost::okLabel() const
{
    return QStringLiteral("OK");
}

QString QmlUiHost::cancelLabel() const
{
    return lang::tr(QStringLiteral("Annuler"), QStringLiteral("Cancel"));
}

QString QmlUiHost::backLabel() const
{
    return lang::tr(QStringLiteral("Retour"), QStringLiteral("Back"));
}

QString QmlUiHost::expandLabel() const
{
    return QStringLiteral("Agrandir");
}

QString QmlUiHost::collapseLabel() const
{
    return QStringLiteral("Fermer");
}

QString QmlUiHost::menuLabel() const
{
    return QStringLiteral("Menu");
}

QString QmlUiHost::scrollVerticalLabel() const
{
    return lang::tr(QStringLiteral("Défilement vertical"), QStringLiteral("Vertical scroll"));
}

QString QmlUiHost::scrollHorizontalLabel() const
{
    return lang::tr(QStringLiteral("Défilement horizontal"), QStringLiteral("Horizontal scroll"));
}

QString QmlUiHost::previousMonthLabel() const
{
    return lang::tr(QStringLiteral("Mois précédent"), QStringLiteral("Previous month"));
}

QString QmlUiHost::nextMonthLabel() const
{
    return lang::tr(QStringLiteral("Mois suivant"), QStringLiteral("Next month"));
}

QString QmlUiHost::localeName() const
{
    return lang::isEn() ? QStringLiteral("en_GB") : QStringLiteral("fr_FR");
}

void QmlUiHost::closePage(const QObject *controller)
{
    for (const auto &[id, page] : m_pages) {
        if (page.get() == controller) {
            Q_EMIT pagePopRequested(id);
            return;
        }
    }
}

void QmlUiHost::showFirstPage()
{
    // Pages are numbered as they are pushed: the lowest is the one right above the first page.
    if (!m_pages.empty())
        Q_EMIT pagePopRequested(m_pages.begin()->first);
}

QUrl QmlUiHost::viewUrl(const QString &view)
{
    // Views sit beside their controllers, one folder per screen family; a page names its view by
    // type name alone, so the packaged folders are read once into a name → file map.
    static const QHash<QString, QString> files = [] {
        QHash<QString, QString> found;
        QDirIterator it(QStringLiteral(":/qt/qml/Ostrelin/ui"), { QStringLiteral("*.qml") }, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            found.insert(QFileInfo(path).completeBaseName(), path.mid(1));
        }
        return found;
    }();
    const QString file = files.value(view);
    return file.isEmpty() ? QUrl() : QUrl(QStringLiteral("qrc:") + file);
}

void QmlUiHost::setMounted(bool mounted)
{
    if (mounted == m_mounted)
        return;
    m_mounted = mounted;
    if (!mounted)
        hideBanner();
    Q_EMIT mountedChanged();
}

QCoro::Task<QVariant> QmlUiHost::ask(std::function<void(int id)> emitRequest)
{
    const int id = m_nextId++;
    auto pending = std::make_shared<Pending>();
    if (!m_mounted)
        co_return QVariant(); // no window to ask in: dismissed
    m_pending.insert(id, pending);
    emitRequest(id);
    co_return co_await PendingAwaiter(pending);
}

void QmlUiHost::answer(int id, const QVariant &value)
{
    if (auto p = m_pending.take(id))
        p->settle(value);
}

QCoro::Task<bool> QmlUiHost::confirm(ConfirmRequest r)
{
    const QVariant v = co_await ask(
        [&](int id) { Q_EMIT confirmRequested(id, r.title, r.text, r.confirmLabel, r.cancelLabel, r.destructive); });
    co_return v.isValid() && v.toBool();
}

QCoro::Task<void> QmlUiHost::showInfo(InfoRequest r)
{
    QVariantList blocks;
    for (const InfoBlock &b : r.blocks) {
        static const char *const styles[] = { "body", "strong", "code", "small" };
        blocks.append(QVariantMap { { QStringLiteral("text"), b.text },
            { QStringLiteral("style"), QString::fromLatin1(styles[int(b.style)]) },
            { QStringLiteral("selectable"), b.selectable } });
    }
    int asked = 0;
    co_await ask([&](int id) {
        asked = id;
        if (!r.copyLabel.isEmpty())
            m_infoCopies.insert(id, { r.copyText, r.copiedText });
        Q_EMIT infoRequested(id, r.title, blocks, r.okLabel, r.copyLabel);
    });
    m_infoCopies.remove(asked);
}

void QmlUiHost::copyInfo(int id)
{
    const auto it = m_infoCopies.constFind(id);
    if (it == m_infoCopies.constEnd())
        return;
    Clipboard::instance().setText(it->first);
    if (!it->second.isEmpty())
        snack(it->second);
}

QCoro::Task<std::optional<QString>> QmlUiHost::askText(TextRequest r)
{
    const QVariant v = co_await ask([&](int id) {
        Q_EMIT textRequested(
            id, r.title, r.label, r.initial, r.placeholder, r.confirmLabel, r.cancelLabel, r.multiline);
    });
    if (!v.isValid() || v.isNull())
        co_return std::nullopt;
    co_return v.toString();
}

QCoro::Task<std::optional<QString>> QmlUiHost::chooseSaveFile(QString proposedName, QString mimeType)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    const QUrl proposed = QUrl::fromLocalFile(QDir(folder).filePath(proposedName));
    const QVariant v = co_await ask([&](int id) { Q_EMIT saveFileRequested(id, proposed, mimeType); });
    if (!v.isValid() || v.isNull())
        co_return std::nullopt;
    const QUrl url = v.toUrl();
    if (!url.isLocalFile())
        co_return std::nullopt;
    co_return url.toLocalFile();
}

QCoro::Task<std::optional<ChoiceText>> QmlUiHost::askChoiceText(ChoiceTextRequest r)
{
    const QVariant v = co_await ask([&](int id) {
        Q_EMIT choiceTextRequested(id, r.title, r.choices, r.placeholders, r.current, r.confirmLabel, r.cancelLabel);
    });
    if (!v.isValid() || v.isNull())
        co_return std::nullopt;
    const QVariantMap answer = v.toMap();
    bool ok = false;
    const int choice = answer.value(QStringLiteral("choice")).toInt(&ok);
    if (!ok || choice < 0 || choice >= r.choices.size())
        co_return std::nullopt;
    co_return ChoiceText { choice, answer.value(QStringLiteral("text")).toString() };
}

QCoro::Task<std::optional<int>> QmlUiHost::choose(ChoiceRequest r)
{
    QVariantList red;
    for (const bool b : std::as_const(r.red))
        red.append(b);
    const QVariant v = co_await ask(
        [&](int id) { Q_EMIT choiceRequested(id, r.title, r.options, r.current, r.icons, red, r.sheet); });
    if (!v.isValid() || v.isNull() || v.toInt() < 0 || v.toInt() >= r.options.size())
        co_return std::nullopt;
    co_return v.toInt();
}

QCoro::Task<std::optional<QTime>> QmlUiHost::pickTime(QString title, QTime initial)
{
    const QVariant v = co_await ask([&](int id) { Q_EMIT timeRequested(id, title, initial.hour(), initial.minute()); });
    if (!v.isValid() || v.isNull())
        co_return std::nullopt;
    bool ok = false;
    const int minutes = v.toInt(&ok);
    if (!ok || minutes < 0 || minutes >= 24 * 60)
        co_return std::nullopt;
    co_return QTime(minutes / 60 % 24, minutes % 60);
}

QCoro::Task<std::optional<QDate>> QmlUiHost::pickDate(QString title, QDate initial, QDate first, QDate last)
{
    const QVariant v = co_await ask([&](int id) {
        Q_EMIT dateRequested(
            id, title, initial.toString(Qt::ISODate), first.toString(Qt::ISODate), last.toString(Qt::ISODate));
    });
    if (!v.isValid() || v.isNull())
        co_return std::nullopt;
    const QDate d = QDate::fromString(v.toString(), Qt::ISODate);
    // The picker keeps to the range; an answer outside it counts as no answer.
    if (!d.isValid() || (first.isValid() && d < first) || (last.isValid() && d > last))
        co_return std::nullopt;
    co_return d;
}

void QmlUiHost::snack(const QString &text)
{
    if (m_mounted)
        Q_EMIT snackRequested(text);
}

void QmlUiHost::showBanner(BannerContent content)
{
    m_banner = std::move(content);
    QVariantMap view;
    view.insert(QStringLiteral("visible"), true);
    view.insert(QStringLiteral("title"), m_banner.title);
    view.insert(QStringLiteral("body"), m_banner.body);
    view.insert(QStringLiteral("hasBody"), !m_banner.body.isEmpty());
    view.insert(QStringLiteral("levelColor"), QColor::fromRgba(m_banner.levelColor));
    view.insert(QStringLiteral("sourceColor"), QColor::fromRgba(m_banner.sourceColor));
    view.insert(QStringLiteral("canOpen"), bool(m_banner.onOpen));
    view.insert(QStringLiteral("openLabel"), m_banner.openLabel);
    view.insert(QStringLiteral("closeLabel"), lang::tr(QStringLiteral("Fermer"), QStringLiteral("Close")));
    m_bannerView = view;
    Q_EMIT bannerChanged();
}

void QmlUiHost::hideBanner()
{
    if (m_bannerView.isEmpty())
        return;
    m_banner = {};
    m_bannerView.clear();
    Q_EMIT bannerChanged();
}

void QmlUiHost::bannerOpened()
{
    auto open = m_banner.onOpen;
    if (open)
        open();
}

void QmlUiHost::bannerClosed()
{
    hideBanner();
}

std::unique_ptr<ProgressHandle> QmlUiHost::showProgress(const QString &text)
{
    return std::make_unique<Progress>(this, text);
}

QString QmlUiHost::progressText() const
{
    return m_progress.isEmpty() ? QString() : m_progress.last()->text();
}

QCoro::Task<void> QmlUiHost::push(Page page)
{
    if (!m_mounted)
        co_return;
    const int id = m_nextId++;
    auto pending = std::make_shared<Pending>();
    m_pending.insert(id, pending);
    QObject *controller = page.controller.get();
    m_pages.emplace(id, std::move(page.controller));
    Q_EMIT pagePushed(id, viewUrl(page.view), controller);
    co_await PendingAwaiter(pending);
}

QQmlComponent *QmlUiHost::compileAhead(QQmlEngine &engine, const QString &view)
{
    return new QQmlComponent(&engine, viewUrl(view), QQmlComponent::Asynchronous, &engine);
}

QUrl QmlUiHost::aheadView()
{
    return viewUrl(QStringLiteral("ShieldScreen"));
}

void QmlUiHost::setFirstPage(Page page)
{
    std::unique_ptr<QObject> previous = std::move(m_firstController);
    m_firstView = viewUrl(page.view);
    m_firstController = std::move(page.controller);
    Q_EMIT firstPageChanged();
    if (previous)
        previous.release()->deleteLater(); // its view goes first
}

void QmlUiHost::pageClosed(int id)
{
    if (auto it = m_pages.find(id); it != m_pages.end()) {
        // The view is being destroyed by the stack; the controller goes after it.
        it->second.release()->deleteLater();
        m_pages.erase(it);
    }
    answer(id, QVariant());
}

} // namespace ostrelin
