#include "coro_helpers.h"
#include "scripted_ui_host.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

class EditorController : public QObject
{
public:
    explicit EditorController(bool *destroyed)
        : m_destroyed(destroyed)
    { }
    ~EditorController() override { *m_destroyed = true; }
    QString saved;

private:
    bool *m_destroyed;
};

// A flow that pushes an editor and reads its result once it closes.
QCoro::Task<QString> editThenRead(UiHost &host, bool *destroyed)
{
    Page page;
    page.view = QStringLiteral("IncidentEditor.qml");
    page.controller = std::make_unique<EditorController>(destroyed);
    auto *editor = static_cast<EditorController *>(page.controller.get());
    co_await host.push(std::move(page));
    co_return editor->saved;
}

} // namespace

TEST(ScriptedUiHost, PushedPageStaysOpenUntilClosedAndItsControllerOutlivesTheAwait)
{
    ScriptedUiHost host;
    bool destroyed = false;
    auto flow = watch(editThenRead(host, &destroyed));
    QCoreApplication::processEvents();
    EXPECT_FALSE(flow.done());
    ASSERT_EQ(host.openPages().size(), 1u);
    EXPECT_EQ(host.pushedViews(), QStringList { QStringLiteral("IncidentEditor.qml") });

    static_cast<EditorController *>(host.topController<QObject>())->saved = QStringLiteral("INC-7");
    host.closeTop();
    EXPECT_TRUE(flow.done()) << "closing the page completes the push at once";
    EXPECT_EQ(flow.get(), u"INC-7");
    EXPECT_TRUE(destroyed) << "the page's controller goes with the page";
    EXPECT_TRUE(host.openPages().empty());
}

TEST(ScriptedUiHost, DialogsAnswerOnALaterTurnAndUnscriptedOnesFailLoudly)
{
    ScriptedUiHost host;
    host.answerConfirm(true);
    auto yes = watch(host.confirm(ConfirmRequest { QStringLiteral("Bannir ?"), {}, {}, {}, true }));
    EXPECT_FALSE(yes.done()) << "a user answers later, never inside confirm()";
    ASSERT_TRUE(spinUntil([&] { return yes.done(); }, 2000));
    EXPECT_TRUE(yes.get());
    ASSERT_EQ(host.confirms().size(), 1);
    EXPECT_TRUE(host.confirms()[0].destructive);

    std::optional<Watched<std::optional<QString>>> text;
    EXPECT_NONFATAL_FAILURE(
        text = watch(host.askText(TextRequest { QStringLiteral("Note"), {}, {}, {}, {}, {}, false })),
        "no answer queued");
    ASSERT_TRUE(spinUntil([&] { return text->done(); }, 2000));
    EXPECT_EQ(text->get(), std::nullopt) << "unscripted dialogs read as dismissed";
}

TEST(ScriptedUiHost, ClosingAPageClosesThoseAboveItOnALaterTurn)
{
    ScriptedUiHost host;
    auto pushOne = [&host](const char *view) {
        auto controller = std::make_unique<QObject>();
        QObject *raw = controller.get();
        return std::make_pair(raw, watch(host.push(Page(QString::fromLatin1(view), std::move(controller)))));
    };
    auto [home, homeClosed] = pushOne("Home");
    auto [shield, shieldClosed] = pushOne("Shield");
    auto [panel, panelClosed] = pushOne("Panel");
    Q_UNUSED(home);
    Q_UNUSED(panel);

    QObject stranger;
    host.closePage(&stranger);
    host.closePage(shield);
    EXPECT_EQ(host.openPages().size(), 3u) << "a controller may ask from inside its own call: nothing closes yet";
    ASSERT_TRUE(spinUntil([&] { return shieldClosed.done(); }, 2000));
    EXPECT_TRUE(panelClosed.done());
    EXPECT_FALSE(homeClosed.done());
    ASSERT_EQ(host.openPages().size(), 1u);
    EXPECT_EQ(host.openPages().front().view, QStringLiteral("Home"));
    EXPECT_EQ(host.closeRequests(), 2);
    host.closeTop();
}
