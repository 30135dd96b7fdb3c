// The controls and register views over the demo shield, with their real controllers: each renders
// without a warning; DISABLED_Render also saves them as images (scripts/screenshots).
#include "coro_helpers.h"
#include "platform/scheduler.h"
#include "shield/demo.h"
#include "ui/app/app.h"
#include "ui/common/qml_ui_host.h"
#include "ui/common/theme.h"
#include "ui/incidents/draft_screen.h"
#include "ui/incidents/incident_screen.h"
#include "ui/incidents/incidents_screen.h"
#include "ui/qml_harness.h"
#include "ui/shield/shield_screen.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>

#include <functional>
#include <iostream>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

// Shows the shield and incident screens in offscreen windows, driven by their real controllers
// over the demo shield. renderAll builds one controller per scope and passes it to render, which
// shows the view, polls until its content is there, grabs a frame and fails on recorded warnings.
// With save set, the frame also becomes a PNG named after the screen and the theme. The header
// test skips that path: it opens the shield screen at four widths and compares the rectangles of
// the header parts. In both paths the controller is created before the harness, so the window goes
// first.
class ControlsViews : public ::testing::Test
{
protected:
    void SetUp() override { m_dir = qEnvironmentVariable("OSTRELIN_SCREENSHOT_DIR", QStringLiteral("screenshots")); }

    /// Shows `view` with `controller` in a window of `size`, waits until `ready` holds, and saves it
    /// when asked.
    void render(const QString &name, QSize size, const QString &view, QObject *controller, bool save,
        const std::function<bool(QObject *)> &ready)
    {
        // Recording starts before the harness exists, so warnings from loading the view count as
        // well as those from drawing it.
        WarningRecorder warnings;
        QmlHarness harness(size);
        QString error;
        QObject *shown = harness.show(viewUrl(view), {}, &error, controller);
        // A fatal failure here returns from render alone; renderAll still goes on to its next
        // screen.
        ASSERT_NE(shown, nullptr) << error.toStdString();
        // A timeout is recorded but not fatal, so the frame is still grabbed, and saved if asked,
        // showing how far the view got.
        EXPECT_TRUE(spinUntil([&] { return ready(shown); }, 5000)) << name.toStdString();
        harness.settle(20);
        const QImage image = harness.grab();
        EXPECT_TRUE(warnings.take().isEmpty()) << name.toStdString();
        if (!save)
            return;
        ASSERT_TRUE(QDir().mkpath(m_dir));
        // For example "screenshots/controls-summary-dark.png"; the theme in the name keeps the
        // second pass of DISABLED_Render from overwriting the first.
        const QString path
            = QStringLiteral("%1/%2-%3.png")
                  .arg(m_dir, name, Theme::instance().dark() ? QStringLiteral("dark") : QStringLiteral("light"));
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        std::cout << path.toStdString() << "\n";
    }

    void renderAll(bool save)
    {
        QmlUiHost &host = QmlUiHost::instance();
        // One api serves the three incident screens through the binding, so it is closed only
        // after the last of them has left its scope.
        auto api = std::make_shared<ShieldApi>(QString(DemoUrl), QStringLiteral("demo"), pairings.clients());
        const IncidentBinding binding = IncidentBinding::forShield(api);
        // The lookup is repeated on each poll, since the item may be created or become visible
        // only once data has arrived. It searches the whole object tree by object name.
        auto hasChild = [](const char *name) {
            return [name](QObject *root) {
                auto *item = root->findChild<QQuickItem *>(QString::fromLatin1(name));
                return item && item->isVisible();
            };
        };

        {
            ShieldScreen shield(demoShield(), pairings, 0, host);
            render(QStringLiteral("controls-summary"), QSize(820, 2300), QStringLiteral("ShieldScreen.qml"), &shield,
                save, hasChild("summaryScroll"));
        }
        {
            ShieldScreen shield(demoShield(), pairings, 0, host);
            // The side is chosen before the view exists, so the first display is already the one
            // that must bring up adminMoneyPanel.
            shield.selectSide(4);
            render(QStringLiteral("controls-admin"), QSize(1200, 1500), QStringLiteral("ShieldScreen.qml"), &shield,
                save, hasChild("adminMoneyPanel"));
        }
        {
            IncidentsScreen list(binding, host, false);
            // Readiness is asked of the controller here, not of the QML tree, so the root passed
            // in is ignored.
            render(QStringLiteral("incidents-list"), QSize(800, 900), QStringLiteral("IncidentsScreen.qml"), &list,
                save, [&](QObject *) { return list.registerShown(); });
        }
        {
            IncidentScreen editor(binding, host, QStringLiteral("INC-2026-003"));
            render(QStringLiteral("incident-editor"), QSize(800, 2200), QStringLiteral("IncidentScreen.qml"), &editor,
                save, [&](QObject *) { return editor.hasIncident(); });
        }
        {
            DraftScreen draft(binding, host, QStringLiteral("INC-2026-003"), QStringLiteral("declaration"));
            render(QStringLiteral("incident-draft"), QSize(800, 600), QStringLiteral("DraftScreen.qml"), &draft, save,
                [&](QObject *) { return draft.hasText(); });
        }
        api->close();
    }

    QString m_dir;
    /// The window's clients: the demo shield answers in process.
    Pairings pairings { ShieldStore(), App::httpClients() };
};

TEST_F(ControlsViews, RenderOverTheDemoShieldWithoutWarnings)
{
    renderAll(false);
}

// Each card's header in the summary, as first drawn at any width: the count at its end never covers the glyph or
// the title, and stays inside the card.
TEST_F(ControlsViews, CardHeadersNeverOverlapOnFirstDisplay)
{
    QmlUiHost &host = QmlUiHost::instance();
    for (const int width : { 360, 420, 600, 820 }) {
        // Puts the width into failure messages, which otherwise name only the card's title.
        SCOPED_TRACE(width);
        WarningRecorder warnings;
        ShieldScreen shield(demoShield(), pairings, 0, host);
        // A new controller and window per width: resizing one window would test a later layout
        // instead of the first.
        QmlHarness harness(QSize(width, 1600));
        QString error;
        QObject *shown = harness.show(viewUrl(QStringLiteral("ShieldScreen.qml")), {}, &error, &shield);
        ASSERT_NE(shown, nullptr) << error.toStdString();
        QList<QQuickItem *> headers;
        // Polled repeatedly, so the list is emptied each time to avoid duplicates. Headers without
        // a trailing text have no count to check and are left out.
        const auto withCounts = [&] {
            headers.clear();
            for (auto *header : QmlHarness::itemsNamed(harness.window().contentItem(), QStringLiteral("cardTitle"))) {
                if (header->isVisible() && !header->property("trailing").toString().isEmpty())
                    headers.append(header);
            }
            return headers.size() >= 2;
        };
        ASSERT_TRUE(spinUntil(withCounts, 5000));
        // No resize, no waiting beyond what the loads need: the first layout is the one looked at.
        harness.settle(2);
        // Scene coordinates make items with different parents comparable. A missing or hidden item
        // gives an empty rectangle; value(0) yields null on an empty list.
        const auto rect = [&](QQuickItem *header, const char *name) {
            const auto named = QmlHarness::itemsNamed(header, QString::fromLatin1(name));
            QQuickItem *item = named.value(0);
            return item && item->isVisible() ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
                                             : QRectF();
        };
        for (QQuickItem *header : std::as_const(headers)) {
            const QString title = header->property("title").toString();
            const QRectF trailing = rect(header, "cardTitleTrailing");
            const QRectF whole = header->mapRectToScene(QRectF(0, 0, header->width(), header->height()));
            // Without this check an absent count would pass below, because an empty rectangle
            // intersects nothing.
            ASSERT_FALSE(trailing.isEmpty()) << title.toStdString();
            for (const char *other : { "cardTitleGlyph", "cardTitleText" }) {
                const QRectF r = rect(header, other);
                // A card may have no visible glyph; its empty rectangle is then skipped.
                EXPECT_FALSE(!r.isEmpty() && r.intersects(trailing))
                    << title.toStdString() << ": the count covers " << other;
            }
            // Half a unit of slack absorbs fractional positions: in a header ending at 340, a
            // count ending at 340.4 passes and one ending at 341 fails.
            EXPECT_TRUE(whole.adjusted(-0.5, -0.5, 0.5, 0.5).contains(trailing)) << title.toStdString();
        }
        EXPECT_TRUE(warnings.take().isEmpty());
    }
}

TEST_F(ControlsViews, DISABLED_Render)
{
    for (const bool dark : { false, true }) {
        Theme::instance().setDark(dark);
        renderAll(true);
    }
    // The theme is shared by the whole process, so the forced choice is undone for whatever runs
    // next.
    Theme::instance().followSystem();
}

} // namespace
