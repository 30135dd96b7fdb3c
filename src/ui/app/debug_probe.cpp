#include "ui/app/debug_probe.h"

#include "platform/dev_log.h"
#include "ui/common/qml_ui_host.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusError>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMetaEnum>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <functional>

QT_BEGIN_NAMESPACE
// QtGui's entry for input that a platform plugin delivers (QTest uses it too): shortcut handling,
// focus and key routing behave as for a real key press.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow *window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
    const QString &text, bool autorepeat, ushort count);
QT_END_NAMESPACE

namespace ostrelin {

namespace {

QString roleName(QAccessible::Role role)
{
    const char *name = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
    return name ? QString::fromLatin1(name) : QString::number(int(role));
}

bool isControlRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::PageTab:
    case QAccessible::ListItem:
    case QAccessible::MenuItem:
    case QAccessible::Link:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return true;
    default:
        return false;
    }
}

QString keyText(int key, Qt::KeyboardModifiers modifiers)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("\r");
    case Qt::Key_Tab:
        return QStringLiteral("\t");
    case Qt::Key_Escape:
        return QStringLiteral("\x1b");
    case Qt::Key_Space:
        return QStringLiteral(" ");
    default:
        break;
    }
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return {};
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return QString(QChar(key)).toLower();
    return {};
}

void forEachItem(QQuickItem *item, const std::function<void(QQuickItem *)> &visit)
{
    if (!item || !item->isVisible())
        return;
    visit(item);
    for (QQuickItem *child : item->childItems())
        forEachItem(child, visit);
}

// The window keys go to: the focus window, or the program's first shown window while none has focus.
QQuickWindow *targetWindow()
{
    if (auto *focus = qobject_cast<QQuickWindow *>(QGuiApplication::focusWindow()))
        return focus;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (auto *quick = qobject_cast<QQuickWindow *>(window); quick && quick->isVisible())
            return quick;
    }
    return nullptr;
}

/// What `take` picks of the visible items of the window keys go to, in stacking order.
QStringList fromItems(const std::function<void(QQuickItem *, QStringList &)> &take)
{
    QStringList out;
    if (QQuickWindow *window = targetWindow())
        forEachItem(window->contentItem(), [&](QQuickItem *item) { take(item, out); });
    return out;
}

} // namespace

DebugProbe::DebugProbe(QObject *parent)
    : QObject(parent)
{
    // Controls publish their roles and names only while assistive technology is active.
    QAccessible::setActive(true);
    for (QWindow *window : QGuiApplication::topLevelWindows())
        watch(window);
}

namespace {
/// The probe installed: a window made after it is watched too.
QPointer<DebugProbe> g_probe;
} // namespace

void DebugProbe::installIfAsked()
{
    const QString name = qEnvironmentVariable(Variable);
    if (name.isEmpty())
        return;
    auto *probe = new DebugProbe(qApp);
    g_probe = probe;
    connect(&QmlUiHost::instance(), &QmlUiHost::snackRequested, probe,
        [probe](const QString &text) { probe->m_snacks.append(text); });
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(Path, probe, QDBusConnection::ExportAllSlots) || !bus.registerService(name))
        devlog::write(
            QStringLiteral("debug probe not registered as ") + name + QStringLiteral(": ") + bus.lastError().message());
}

void DebugProbe::watchWindow(QQuickWindow &window)
{
    if (g_probe)
        g_probe->watch(&window);
}

void DebugProbe::watch(QObject *window)
{
    if (auto *quick = qobject_cast<QQuickWindow *>(window))
        connect(
            quick, &QQuickWindow::frameSwapped, this, [this] { ++m_frames; }, Qt::DirectConnection);
}

uint DebugProbe::FramesSwapped() const
{
    return m_frames;
}

QStringList DebugProbe::Snacks() const
{
    return m_snacks;
}

bool DebugProbe::WindowShown() const
{
    const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [](const QWindow *w) {
        return qobject_cast<const QQuickWindow *>(w) && w->isVisible() && w->visibility() != QWindow::Minimized;
    });
}

uint DebugProbe::QuickWindows() const
{
    const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
    return uint(std::count_if(
        windows.begin(), windows.end(), [](const QWindow *w) { return qobject_cast<const QQuickWindow *>(w); }));
}

QVariantMap DebugProbe::describe(QObject *item)
{
    QVariantMap out;
    if (!item)
        return out;
    QString type = QString::fromLatin1(item->metaObject()->className());
    type = type.left(type.indexOf(QLatin1String("_QML")));
    out.insert(QStringLiteral("type"), type);
    out.insert(QStringLiteral("objectName"), item->objectName());
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item)) {
        out.insert(QStringLiteral("name"), iface->text(QAccessible::Name));
        out.insert(QStringLiteral("role"), roleName(iface->role()));
        out.insert(QStringLiteral("checked"), bool(iface->state().checked));
        out.insert(QStringLiteral("selected"), bool(iface->state().selected));
    }
    return out;
}

QVariantMap DebugProbe::Focus() const
{
    QQuickWindow *window = targetWindow();
    return describe(window ? window->activeFocusItem() : nullptr);
}

QStringList DebugProbe::Controls() const
{
    return fromItems([](QQuickItem *item, QStringList &names) {
        if (!item->isEnabled())
            return;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
        if (!iface || !isControlRole(iface->role()) || iface->state().invisible)
            return;
        const QString name = iface->text(QAccessible::Name);
        names.append(
            name.isEmpty() ? QStringLiteral("? ") + describe(item).value(QStringLiteral("type")).toString() : name);
    });
}

QStringList DebugProbe::Texts() const
{
    return fromItems([](QQuickItem *item, QStringList &texts) {
        if (item->inherits("QQuickText"))
            texts.append(item->property("text").toString());
    });
}

bool DebugProbe::Key(const QString &keys)
{
    const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::PortableText);
    QWindow *window = targetWindow();
    if (sequence.isEmpty() || !window)
        return false;
    // As a user clicks into a window before typing: on an X server without a window manager
    // nothing else makes it the one that takes the keys.
    if (!window->isActive())
        window->requestActivate();
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination combination = sequence[i];
        const int key = combination.key();
        const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
        const QString text = keyText(key, modifiers);
        qt_handleKeyEvent(window, QEvent::KeyPress, key, modifiers, text, false, 1);
        qt_handleKeyEvent(window, QEvent::KeyRelease, key, modifiers, text, false, 1);
    }
    return true;
}

bool DebugProbe::Resize(int width, int height)
{
    QQuickWindow *window = targetWindow();
    if (!window || width <= 0 || height <= 0)
        return false;
    window->resize(width, height);
    return true;
}

bool DebugProbe::Close()
{
    QQuickWindow *window = targetWindow();
    if (!window)
        return false;
    // Queued: the program may end as its window closes, and this call's answer must leave first.
    QMetaObject::invokeMethod(
        window, [window] { window->close(); }, Qt::QueuedConnection);
    return true;
}

} // namespace ostrelin
