#pragma once

// Loads the packaged QML views offscreen, records every warning the QML engine or Qt prints while
// they live, and renders them.

#include "ui/app/app.h"
#include "ui/common/qml_ui_host.h"
#include "warning_recorder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace ostrelin::testing {

/// Every view file of the QML module, by file name ("Main.qml"), read from the source tree so a
/// new file is checked without being listed anywhere.
[[nodiscard]] inline QStringList viewFiles()
{
    QStringList files;
    QDirIterator it(QStringLiteral(OSTRELIN_SOURCE_DIR "/src/ui"), { QStringLiteral("*.qml") }, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QFileInfo(it.next()).fileName());
    files.sort();
    return files;
}

[[nodiscard]] inline QUrl viewUrl(const QString &file)
{
    return ostrelin::QmlUiHost::viewUrl(QFileInfo(file).completeBaseName());
}

/// Whether `item` stands in view: inside the window and inside the viewport of every scrolling
/// view that holds it (its top at least, when it is taller than the viewport).
[[nodiscard]] inline bool standsInView(QQuickItem *item)
{
    const QRectF own = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        const bool scrolls = p->inherits("QQuickFlickable");
        if (!scrolls && p != item->window()->contentItem())
            continue;
        const QRectF view = p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
        const qreal bottom = own.height() > view.height() ? own.top() + 1 : own.bottom();
        if (own.top() < view.top() - 0.5 || bottom > view.bottom() + 0.5 || own.left() < view.left() - 0.5
            || own.right() > view.right() + 0.5)
            return false;
    }
    return true;
}

/// The controls of `root` that Tab can reach now: shown, enabled and taking the focus by Tab. A
/// focus scope that Tab enters (a row of choices that arrows move through) counts as one.
[[nodiscard]] inline std::set<QQuickItem *> tabStops(QQuickItem *root)
{
    std::set<QQuickItem *> stops;
    if (root->isVisible() && root->isEnabled() && root->activeFocusOnTab()) {
        stops.insert(root);
        if (root->flags() & QQuickItem::ItemIsFocusScope)
            return stops;
    }
    for (QQuickItem *child : root->childItems()) {
        if (child->isVisible())
            stops.merge(tabStops(child));
    }
    return stops;
}

/// One Tab of a keyboard walk: the control it reached and whether that stood in view.
struct TabStep
{
    QQuickItem *item = nullptr;
    bool inView = false;
};

/// Presses Tab in `window` until the focus comes back to where the walk first went (or `most`
/// times), letting each press settle, and says where each one went.
[[nodiscard]] inline std::vector<TabStep> tabWalk(QQuickWindow &window, int most = 400)
{
    std::vector<TabStep> steps;
    for (int i = 0; i < most; ++i) {
        QTest::keyClick(&window, Qt::Key_Tab);
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QQuickItem *item = window.activeFocusItem();
        if (!steps.empty() && item == steps.front().item)
            break;
        steps.push_back({ item, item && standsInView(item) });
    }
    return steps;
}

/// Whether a walk reached `stop`: it or a control inside it had the focus.
[[nodiscard]] inline bool reachedBy(QQuickItem *stop, const std::vector<TabStep> &walk)
{
    return std::any_of(walk.begin(), walk.end(),
        [stop](const TabStep &step) { return step.item == stop || (step.item && stop->isAncestorOf(step.item)); });
}

/// A readable name of a control for messages: its object name, else its type and text.
[[nodiscard]] inline std::string describeItem(QQuickItem *item)
{
    if (!item)
        return "nothing";
    const QString name = item->objectName();
    const QString text = item->property("text").toString();
    const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QStringLiteral("%1 %2 \"%3\" at %4,%5 %6×%7")
        .arg(QString::fromLatin1(item->metaObject()->className()), name, text)
        .arg(at.x())
        .arg(at.y())
        .arg(at.width())
        .arg(at.height())
        .toStdString();
}

/// An engine prepared as the program prepares it, and one offscreen window to show views in.
class QmlHarness
{
public:
    explicit QmlHarness(QSize size = QSize(1000, 700))
    {
        // The offscreen platform has no GPU; the software renderer draws the same scene.
        static const bool software = [] {
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
            return true;
        }();
        Q_UNUSED(software);
        m_engine = std::make_unique<QQmlEngine>();
        m_root = ostrelin::App::prepare(*m_engine);
        m_window = std::make_unique<QQuickWindow>();
        // As the program's view does: the window builds what a view loads asynchronously in the
        // time its frames leave free.
        m_engine->setIncubationController(m_window->incubationController());
        m_window->resize(size);
        m_window->setColor(Qt::black);
        m_window->show();
        settle();
    }
    ~QmlHarness()
    {
        clear();
        m_window.reset();
        settle();
    }

    [[nodiscard]] QQmlEngine &engine() { return *m_engine; }
    [[nodiscard]] QQuickWindow &window() { return *m_window; }
    [[nodiscard]] QUrl rootUrl() const { return m_root; }

    /// Creates `url` with `properties` set before completion (required ones included) and shows
    /// it in the window: an item fills the window unless it has a size of its own; a popup opens.
    /// A view with a `controller` property not given in `properties` gets `controller`.
    /// Null with `error` set when the file does not load.
    QObject *show(const QUrl &url, QVariantMap properties, QString *error, QObject *controller = nullptr)
    {
        QQmlComponent component(m_engine.get(), url, QQmlComponent::PreferSynchronous);
        return show(component, std::move(properties), error, controller);
    }

    /// Shows a view written in the test itself (a control inside a small scene).
    QObject *showSource(const QByteArray &qml, QString *error)
    {
        QQmlComponent component(m_engine.get());
        component.setData(qml, QUrl(QStringLiteral("qrc:/qt/qml/Ostrelin/test/Inline.qml")));
        return show(component, {}, error);
    }

    QObject *show(QQmlComponent &component, QVariantMap properties, QString *error, QObject *controller = nullptr)
    {
        if (!component.isReady()) {
            *error = component.errorString();
            return nullptr;
        }
        QObject *object = component.beginCreate(m_engine->rootContext());
        if (!object || component.isError()) {
            *error = component.errorString();
            return nullptr;
        }
        object->setParent(m_window->contentItem());
        if (object->metaObject()->indexOfProperty("controller") >= 0
            && !properties.contains(QStringLiteral("controller")))
            properties.insert(QStringLiteral("controller"), QVariant::fromValue(controller));
        if (!properties.isEmpty())
            component.setInitialProperties(object, properties);
        component.completeCreate();
        if (component.isError()) {
            *error = component.errorString();
            delete object;
            return nullptr;
        }
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            item->setParentItem(m_window->contentItem());
            if (item->width() <= 0 || item->height() <= 0)
                item->setSize(m_window->size());
        } else if (object->inherits("QQuickPopup")) {
            QMetaObject::invokeMethod(object, "open");
        }
        m_objects.emplace_back(object);
        settle();
        return object;
    }

    /// Lets bindings, layouts and transitions of a few frames run, and what the views load
    /// asynchronously be made (in the frames the window draws meanwhile, as the program's does).
    void settle(int rounds = 5)
    {
        for (int i = 0; i < rounds; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QQmlIncubationController *incubation = m_engine ? m_engine->incubationController() : nullptr;
        QDeadlineTimer deadline(5000);
        while (incubation && incubation->incubatingObjectCount() > 0 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    [[nodiscard]] QImage grab()
    {
        settle();
        return m_window->grabWindow();
    }

    /// The items named `name` under `root`, by the item tree: a list's rows are items of its
    /// content, not children of it as objects.
    [[nodiscard]] static QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
    {
        QList<QQuickItem *> found;
        for (QQuickItem *child : root->childItems()) {
            if (child->objectName() == name)
                found.append(child);
            found.append(itemsNamed(child, name));
        }
        return found;
    }

    /// Destroys every view shown so far.
    void clear()
    {
        m_objects.clear();
        settle();
    }

private:
    std::unique_ptr<QQmlEngine> m_engine;
    QUrl m_root;
    std::unique_ptr<QQuickWindow> m_window;
    std::vector<std::unique_ptr<QObject>> m_objects;
};

} // namespace ostrelin::testing
