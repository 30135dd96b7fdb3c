#include "tray.h"

#include "main_window.h"
#include "single_instance.h"

#include "common/notifications.h"
#include "platform/app_identity.h"
#include "platform/dev_log.h"
#include "platform/local_notifications.h"
#include "platform/scheduler.h"
#include "shield/storage.h"
#include "ui/app/app.h"
#include "ui/common/start_at_login.h"

#include <QGuiApplication>

#include <QPainter>
#include <QPointer>

namespace ostrelin::runner {

namespace {

// The application icon from the theme when it is installed, else the one built in.
QIcon applicationIcon()
{
    return QIcon::fromTheme(applicationId(), QIcon(QStringLiteral(":/data/icons/eu.quellmarch.ostrelin.svg")));
}

// The program's notices go the way its alerts go: the same service, with the program's icon and
// desktop entry, so that the desktop shows them as the program's and keeps them with its others.
QCoro::Task<void> notify(QString text)
{
    try {
        const qint64 id = notifications::NotificationIds::instance().next(Scheduler::instance().now());
        auto showing = LocalNotifications::instance().show(id, QStringLiteral("Ostrelin"), text, QString());
        co_await std::move(showing);
    } catch (...) {
        devlog::failure(QStringLiteral("tray notice not shown: "), std::current_exception());
    }
}

} // namespace

Tray::Tray(TrayController &controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
{
    m_icon.setContextMenu(&m_menu);
    connect(&m_controller, &TrayController::changed, this, &Tray::rebuild);
    // The pairings are read again each time the menu opens.
    connect(&m_menu, &QMenu::aboutToShow, this, [this] { auto reading = m_controller.reload(); });
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            m_controller.trigger(QStringLiteral("open"));
    });
    rebuild();
    auto reading = m_controller.reload();
    m_icon.show();
}

bool Tray::hostPresent()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void Tray::tell(const QString &text)
{
    auto telling = notify(text);
}

QIcon Tray::iconFor(bool paused, int count)
{
    const QIcon base = applicationIcon();
    if (!paused && count == 0)
        return base;
    QIcon icon;
    for (const int size : { 16, 22, 24, 32, 48, 64 }) {
        QPixmap pixmap = base.pixmap(size, size, paused ? QIcon::Disabled : QIcon::Normal);
        if (count > 0) {
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            const qreal d = size * 0.62;
            const QRectF badge(size - d, 0, d, d);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xE5, 0x48, 0x4D));
            p.drawEllipse(badge);
            QFont f = p.font();
            f.setBold(true);
            f.setPixelSize(int(d * 0.62));
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, count > 9 ? QStringLiteral("9+") : QString::number(count));
        }
        icon.addPixmap(pixmap);
    }
    return icon;
}

void Tray::rebuild()
{
    m_icon.setIcon(iconFor(!m_controller.alertsOn(), m_controller.unseen()));
    m_icon.setToolTip(m_controller.tooltip());
    m_menu.clear();
    for (const TrayEntry &entry : m_controller.entries()) {
        switch (entry.kind) {
        case TrayEntry::Kind::Separator:
            m_menu.addSeparator();
            break;
        case TrayEntry::Kind::Info:
            m_menu.addAction(entry.text)->setEnabled(false);
            break;
        case TrayEntry::Kind::Action:
        case TrayEntry::Kind::Toggle: {
            QAction *action = m_menu.addAction(entry.text);
            if (entry.kind == TrayEntry::Kind::Toggle) {
                action->setCheckable(true);
                action->setChecked(entry.checked);
            }
            const QString id = entry.id;
            // Queued: the entry may rebuild the menu that is still delivering this click.
            connect(
                action, &QAction::triggered, this, [this, id] { m_controller.trigger(id); }, Qt::QueuedConnection);
            break;
        }
        }
    }
}

std::unique_ptr<TrayShell> TrayShell::start(Activation &activation, Pairings &pairings, StartAtLogin &startAtLogin)
{
    if (!Tray::hostPresent())
        return nullptr;
    return std::make_unique<TrayShell>(activation, pairings, startAtLogin);
}

TrayShell::TrayShell(Activation &activation, Pairings &pairings, StartAtLogin &startAtLogin)
{
    TrayController::Deps deps;
    QPointer<Activation> target(&activation);
    deps.showWindow = [target] {
        if (target)
            target->present({});
    };
    deps.openShield = [target](const QString &id) {
        if (target)
            auto opening = target->activateAction(OpenShieldAction, { id }, {});
    };
    deps.quit = [] { QCoreApplication::quit(); };
    deps.startAtLogin = &startAtLogin;
    m_controller = std::make_unique<TrayController>(pairings, deps, &m_settings);
    m_tray = std::make_unique<Tray>(*m_controller);
    startAtLogin.setTell([tray = m_tray.get()](const QString &text) { tray->tell(text); });

    // The program lives on in the tray: only "Quitter" (or the session's end) ends it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void TrayShell::attachWindow(MainWindow &window)
{
    window.setKeepRunningOnClose([this] {
        if (!m_controller->closeToTray()) {
            QCoreApplication::quit();
            return false;
        }
        const QString notice = m_controller->takeCloseNotice();
        if (!notice.isEmpty())
            m_tray->tell(notice);
        return true;
    });
    QObject::connect(&window, &QWindow::visibleChanged, m_controller.get(), [this](bool visible) {
        if (visible)
            m_controller->windowShown();
    });
    QObject::connect(&window, &QWindow::activeChanged, m_controller.get(), [this, &window] {
        if (window.isActive())
            m_controller->windowShown();
    });
}

TrayShell::~TrayShell() = default;

} // namespace ostrelin::runner
