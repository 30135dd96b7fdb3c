// The window's root answering the host's requests as a keyboard user drives it.
#include "coro_helpers.h"
#include "ui/common/banner.h"
#include "ui/common/qml_ui_host.h"
#include "ui/common/theme.h"
#include "ui/qml_harness.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPointer>
#include <QQmlAbstractUrlInterceptor>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSet>

#include <optional>
#include <vector>
#include <QQuickItem>
#include <QTest>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

class Root : public ::testing::Test
{
public:
    void SetUp() override
    {
        QString error;
        root = harness.show(harness.rootUrl(), {}, &error);
        ASSERT_NE(root, nullptr) << error.toStdString();
        harness.window().requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.window()));
    }

    /// The dialog element named `name`, once the dialog is open.
    QQuickItem *waitFor(const char *name)
    {
        QQuickItem *found = nullptr;
        spinUntil(
            [&] {
                found = root->findChild<QQuickItem *>(QString::fromLatin1(name));
                return found && found->isVisible();
            },
            2000);
        harness.settle();
        return found;
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::keyClick(&harness.window(), k, m);
        harness.settle();
    }
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(&harness.window(), c.toLatin1());
        harness.settle();
    }
    [[nodiscard]] int depth() const
    {
        return root->findChild<QObject *>(QStringLiteral("stack"))->property("depth").toInt();
    }

    QmlUiHost &host = QmlUiHost::instance();
    QmlHarness harness;
    QObject *root = nullptr;
};

/// The names of the QML files the engine loads, and how many frames the window had swapped when
/// each was first asked for (the loader thread asks for the parts of what it compiles).
class LoadedFiles : public QQmlAbstractUrlInterceptor
{
public:
    QUrl intercept(const QUrl &url, DataType type) override
    {
        const QMutexLocker lock(&mutex);
        if (type == QmlFile && !names.contains(url.fileName())) {
            names.insert(url.fileName());
            askedAtFrame.insert(url.fileName(), frames.loadRelaxed());
        }
        return url;
    }
    [[nodiscard]] bool has(const QString &name)
    {
        const QMutexLocker lock(&mutex);
        return names.contains(name);
    }
    void countFrames(QQuickWindow &window)
    {
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] { frames.ref(); }, Qt::DirectConnection);
    }
    QSet<QString> names;
    QHash<QString, int> askedAtFrame;
    QAtomicInt frames;
    QMutex mutex;
};

// The first frame shows no dialog: the root loads a dialog's view when one first opens.
TEST(ViewLoading, TheRootLoadsADialogsViewWhenItFirstOpens)
{
    QmlHarness harness;
    LoadedFiles loaded;
    harness.engine().addUrlInterceptor(&loaded);
    QString error;
    QObject *root = harness.show(harness.rootUrl(), {}, &error);
    ASSERT_NE(root, nullptr) << error.toStdString();
    ASSERT_TRUE(loaded.names.contains(QStringLiteral("BannerArea.qml"))) << "the root's own parts are seen loading";
    for (const QString &name : std::as_const(loaded.names))
        EXPECT_FALSE(name.endsWith(QLatin1String("Dialog.qml"))) << name.toStdString();

    auto answer = watch(QmlUiHost::instance().confirm(ConfirmRequest { QStringLiteral("Retirer ?"),
        QStringLiteral("Le bouclier."), QStringLiteral("Retirer"), QStringLiteral("Annuler"), false }));
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto *title = root->findChild<QQuickItem *>(QStringLiteral("dialogTitle"));
            return title && title->isVisible();
        },
        2000));
    EXPECT_TRUE(loaded.names.contains(QStringLiteral("ConfirmDialog.qml")));
    EXPECT_FALSE(loaded.names.contains(QStringLiteral("TextDialog.qml"))) << "only the dialog that opened";
    QTest::keyClick(&harness.window(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return answer.done(); }, 2000));
    harness.engine().removeUrlInterceptor(&loaded);
}

// Start-up compiles the home screen's view while the keyring answers, before its controller exists.
TEST(ViewLoading, AViewCompiledAheadIsReadyBeforeItIsShown)
{
    QmlHarness harness;
    LoadedFiles loaded;
    harness.engine().addUrlInterceptor(&loaded);
    QPointer<QQmlComponent> home = QmlUiHost::compileAhead(harness.engine(), QStringLiteral("HomeScreen"));
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->url(), QmlUiHost::viewUrl(QStringLiteral("HomeScreen")));
    ASSERT_TRUE(spinUntil([&] { return !home->isLoading(); }, 5000));
    EXPECT_TRUE(home->isReady()) << home->errorString().toStdString();
    // Its parts were compiled with it.
    EXPECT_TRUE(loaded.names.contains(QStringLiteral("HomeCard.qml")));
    EXPECT_EQ(home->parent(), &harness.engine()) << "kept as long as the engine";
    harness.engine().removeUrlInterceptor(&loaded);
}

// The shield screen, the page the home screen opens most, and its panels compile on the loader
// thread once the home screen has drawn: its first opening then only creates it.
TEST(ViewLoading, TheRootCompilesTheShieldScreenOnceTheHomeScreenHasDrawn)
{
    QmlHarness harness;
    LoadedFiles loaded;
    harness.engine().addUrlInterceptor(&loaded);
    loaded.countFrames(harness.window());
    QString error;
    QObject *root = harness.show(harness.rootUrl(), {}, &error);
    ASSERT_NE(root, nullptr) << error.toStdString();
    spinUntil([] { return false; }, 600);
    EXPECT_FALSE(loaded.has(QStringLiteral("ShieldScreen.qml"))) << "nothing ahead of the home screen";

    const int framesBefore = loaded.frames.loadRelaxed();
    QmlUiHost::instance().setFirstPage(Page(QStringLiteral("HomePlaceholder"), std::make_unique<QObject>()));
    ASSERT_TRUE(spinUntil([&] { return loaded.has(QStringLiteral("ShieldScreen.qml")); }, 5000));
    EXPECT_GT(loaded.askedAtFrame.value(QStringLiteral("ShieldScreen.qml")), framesBefore)
        << "after the home screen's first frame";
    auto *shield = root->property("compiledAhead").value<QQmlComponent *>();
    ASSERT_NE(shield, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !shield->isLoading(); }, 5000));
    EXPECT_TRUE(shield->isReady()) << shield->errorString().toStdString();
    EXPECT_TRUE(loaded.has(QStringLiteral("SummaryPanelView.qml"))) << "its panels with it";
    // Asked for again, as a pushed page asks, it is there at once: nothing left to compile.
    QQmlComponent again(&harness.engine(), QmlUiHost::viewUrl(QStringLiteral("ShieldScreen")),
        QQmlComponent::Asynchronous);
    EXPECT_TRUE(again.isReady());
    harness.engine().removeUrlInterceptor(&loaded);
    harness.clear();
    QmlUiHost::instance().setFirstPage(Page(QString(), std::make_unique<QObject>()));
}

TEST_F(Root, IsMountedWhileItExists)
{
    EXPECT_TRUE(host.mounted());
    harness.clear();
    EXPECT_FALSE(host.mounted());
}

// Enter confirms a question whose answer removes nothing; in one that refuses or removes, Enter
// answers only once the user moved to the destructive button. Escape dismisses either.
TEST_F(Root, EnterConfirmsAndEscapeDismissesAConfirmation)
{
    struct Row
    {
        bool destructive;
        std::vector<Qt::Key> keys;
        std::optional<bool> answer;
    };
    for (const Row &row : { Row { false, { Qt::Key_Return }, true }, Row { false, { Qt::Key_Escape }, false },
             Row { true, { Qt::Key_Return }, std::nullopt }, Row { true, { Qt::Key_Enter }, std::nullopt },
             Row { true, { Qt::Key_Escape }, false }, Row { true, { Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return }, true },
             Row { true, { Qt::Key_Tab, Qt::Key_Return }, false } }) {
        SCOPED_TRACE(::testing::Message() << "destructive " << row.destructive << ", " << row.keys.size() << " keys");
        auto answer = watch(host.confirm(ConfirmRequest { QStringLiteral("Retirer ?"), QStringLiteral("Le bouclier."),
            QStringLiteral("Retirer"), QStringLiteral("Annuler"), row.destructive }));
        QQuickItem *title = waitFor("dialogTitle");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->property("text").toString(), u"Retirer ?");
        for (const Qt::Key k : row.keys)
            key(k);
        if (!row.answer) {
            spinUntil([&] { return answer.done(); }, 300);
            EXPECT_FALSE(answer.done()) << "Enter chose the destructive button";
            key(Qt::Key_Escape);
        }
        ASSERT_TRUE(spinUntil([&] { return answer.done(); }, 2000));
        EXPECT_EQ(answer.get(), row.answer.value_or(false));
        ASSERT_TRUE(spinUntil([&] { return !root->findChild<QQuickItem *>(QStringLiteral("dialogTitle")); }, 2000))
            << "a closed dialog is destroyed";
    }
}

TEST_F(Root, TabMovesTheFocusToTheButtonsAndEnterActivatesTheFocusedOne)
{
    auto answer = watch(host.confirm(ConfirmRequest {
        QStringLiteral("Retirer ?"), QString(), QStringLiteral("Retirer"), QStringLiteral("Annuler"), true }));
    QQuickItem *cancel = waitFor("cancelButton");
    ASSERT_NE(cancel, nullptr);
    key(Qt::Key_Tab);
    EXPECT_TRUE(cancel->hasActiveFocus());
    EXPECT_TRUE(cancel->property("visualFocus").toBool()) << "the focus ring shows";
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return answer.done(); }, 2000));
    EXPECT_FALSE(answer.get());
}

TEST_F(Root, TextDialogsOnOneLineAndOnSeveral)
{
    auto single = watch(host.askText(TextRequest { QStringLiteral("Nom"), QString(), QStringLiteral("abc"), QString(),
        QStringLiteral("OK"), QStringLiteral("Annuler"), false }));
    ASSERT_NE(waitFor("textField"), nullptr);
    key(Qt::Key_End);
    type(QStringLiteral("d"));
    key(Qt::Key_Enter);
    ASSERT_TRUE(spinUntil([&] { return single.done(); }, 2000));
    EXPECT_EQ(single.get(), std::optional<QString>(QStringLiteral("abcd")));

    auto multi = watch(host.askText(TextRequest { QStringLiteral("Note"), QString(), QStringLiteral("abc"), QString(),
        QStringLiteral("OK"), QStringLiteral("Annuler"), true }));
    ASSERT_NE(waitFor("textArea"), nullptr);
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Return); // a new line, not an answer
    type(QStringLiteral("x"));
    EXPECT_FALSE(multi.done());
    key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return multi.done(); }, 2000));
    EXPECT_EQ(multi.get(), std::optional<QString>(QStringLiteral("abc\nx")));

    auto cancelled = watch(host.askText(TextRequest {
        QStringLiteral("Nom"), QString(), QStringLiteral("abc"), QString(), QString(), QString(), false }));
    ASSERT_NE(waitFor("textField"), nullptr);
    key(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return cancelled.done(); }, 2000));
    EXPECT_EQ(cancelled.get(), std::nullopt);
}

// An actor's sheet: its actions with their icons, picked at once by the keyboard or the pointer;
// nothing to confirm, and Escape leaves it.
TEST_F(Root, AnActionSheetShowsItsIconsAndActsOnAPick)
{
    ChoiceRequest sheet { QStringLiteral("198.51.100.23"), { QStringLiteral("Bannir 1 heure"), QStringLiteral("Bannir 24 heures") } };
    sheet.icons = { QStringLiteral("block"), QStringLiteral("block") };
    sheet.red = { true, true };
    sheet.sheet = true;
    auto picked = watch(host.choose(sheet));
    QQuickItem *list = waitFor("choiceList");
    ASSERT_NE(list, nullptr);
    // Drawn once, so that the list has made a row for each action.
    static_cast<void>(harness.grab());
    QStringList icons;
    for (QQuickItem *icon : QmlHarness::itemsNamed(list, QStringLiteral("choiceIcon"))) {
        if (icon->isVisible())
            icons.append(icon->property("name").toString());
    }
    EXPECT_EQ(icons, QStringList({ "block", "block" }));
    for (const char *button : { "confirmButton", "cancelButton" }) {
        auto *item = root->findChild<QQuickItem *>(QString::fromLatin1(button));
        EXPECT_TRUE(!item || !item->isVisible()) << button << " shows in an action sheet";
    }
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return picked.done(); }, 2000));
    EXPECT_EQ(picked.get(), std::optional<int>(1));

    auto left = watch(host.choose(sheet));
    ASSERT_NE(waitFor("choiceList"), nullptr);
    key(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return left.done(); }, 2000));
    EXPECT_EQ(left.get(), std::nullopt);
}

TEST_F(Root, PickersAnswerWithTheKeyboard)
{
    auto choice = watch(host.choose(ChoiceRequest {
        QStringLiteral("Durée"), { QStringLiteral("1 h"), QStringLiteral("24 h"), QStringLiteral("7 j") }, 0 }));
    ASSERT_NE(waitFor("choiceList"), nullptr);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return choice.done(); }, 2000));
    EXPECT_EQ(choice.get(), std::optional<int>(2));

    auto time = watch(host.pickTime(QStringLiteral("Début"), QTime(23, 30)));
    ASSERT_NE(waitFor("hourSpin"), nullptr);
    key(Qt::Key_Up); // wraps round to 00
    key(Qt::Key_Tab);
    type(QStringLiteral("05"));
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return time.done(); }, 2000));
    EXPECT_EQ(time.get(), std::optional<QTime>(QTime(0, 5)));

    auto date = watch(host.pickDate(QStringLiteral("Date"), QDate(2026, 3, 31), QDate(2026, 1, 1), QDate(2026, 4, 2)));
    ASSERT_NE(waitFor("calendar"), nullptr);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    key(Qt::Key_Right); // past the last day allowed: stays on 2 April
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return date.done(); }, 2000));
    EXPECT_EQ(date.get(), std::optional<QDate>(QDate(2026, 4, 2)));
}

TEST_F(Root, PushedPagesGetTheirControllerAndCloseOnEscapeAltLeftOrRequest)
{
    struct Case
    {
        const char *how;
        std::function<void(Root &, QObject *)> close;
    };
    const Case cases[] = {
        { "Escape", [](Root &t, QObject *) { t.key(Qt::Key_Escape); } },
        { "Alt+Left", [](Root &t, QObject *) { t.key(Qt::Key_Left, Qt::AltModifier); } },
        { "back button",
            [](Root &t, QObject *) {
                QMetaObject::invokeMethod(t.root->findChild<QQuickItem *>(QStringLiteral("backButton")), "clicked");
            } },
        { "controller", [](Root &t, QObject *c) { t.host.closePage(c); } },
    };
    for (const Case &c : cases) {
        auto controller = std::make_unique<QObject>();
        QPointer<QObject> alive = controller.get();
        auto page = watch(host.push(Page(QStringLiteral("HomePlaceholder"), std::move(controller))));
        ASSERT_TRUE(spinUntil([&] { return depth() == 2; }, 2000)) << c.how;
        QObject *view = nullptr;
        for (QObject *o : root->findChildren<QObject *>()) {
            if (o->property("controller").value<QObject *>() == alive.data()
                && o->metaObject()->indexOfProperty("pageId") < 0)
                view = o;
        }
        EXPECT_NE(view, nullptr) << c.how << ": the view is bound to its controller";
        harness.settle(20);
        c.close(*this, alive.data());
        EXPECT_TRUE(spinUntil([&] { return page.done() && !alive; }, 3000)) << c.how;
        EXPECT_EQ(depth(), 1) << c.how;
    }
}

TEST_F(Root, ShowFirstPageClosesEveryPushedPage)
{
    host.showFirstPage();
    harness.settle(20);
    EXPECT_EQ(depth(), 1) << "nothing to close";
    auto first = std::make_unique<QObject>();
    auto second = std::make_unique<QObject>();
    QPointer<QObject> firstAlive = first.get();
    QPointer<QObject> secondAlive = second.get();
    auto lower = watch(host.push(Page(QStringLiteral("HomePlaceholder"), std::move(first))));
    auto upper = watch(host.push(Page(QStringLiteral("HomePlaceholder"), std::move(second))));
    ASSERT_TRUE(spinUntil([&] { return depth() == 3; }, 2000));
    harness.settle(20);
    host.showFirstPage();
    EXPECT_TRUE(spinUntil([&] { return lower.done() && upper.done() && !firstAlive && !secondAlive; }, 3000));
    EXPECT_EQ(depth(), 1);
}

TEST_F(Root, EscapeClosesTheBannerBeforeItGoesBack)
{
    auto controller = std::make_unique<QObject>();
    auto page = watch(host.push(Page(QStringLiteral("HomePlaceholder"), std::move(controller))));
    ASSERT_TRUE(spinUntil([&] { return depth() == 2; }, 2000));
    showInAppBanner(host, QStringLiteral("Attaque bloquée"), QStringLiteral("12 requêtes"), 0xFFFF5A24, {}, 0xFFE5484D);
    ASSERT_TRUE(host.banner().value(QStringLiteral("visible")).toBool());
    key(Qt::Key_Escape);
    EXPECT_FALSE(host.banner().value(QStringLiteral("visible")).toBool());
    EXPECT_EQ(depth(), 2);
    key(Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return page.done(); }, 3000));
    EXPECT_EQ(depth(), 1);
}

TEST_F(Root, AClosedDialogGivesTheFocusBackToTheControlThatOpenedIt)
{
    showInAppBanner(
        host, QStringLiteral("Attaque bloquée"), QStringLiteral("12 requêtes"), 0xFFFF5A24, [] {}, 0xFFE5484D);
    harness.settle(20);
    for (int i = 0; i < 6 && harness.window().activeFocusItem()->objectName() != u"bannerClose"; ++i)
        key(Qt::Key_Tab);
    QQuickItem *opener = harness.window().activeFocusItem();
    ASSERT_EQ(opener->objectName(), u"bannerClose");
    // A question Enter may answer (in one that removes, Enter waits for the user to move to the button).
    for (const Qt::Key k : { Qt::Key_Escape, Qt::Key_Return }) {
        auto answer = watch(host.confirm(ConfirmRequest { QStringLiteral("Retirer ?"), QStringLiteral("Le bouclier."),
            QStringLiteral("Retirer"), QStringLiteral("Annuler"), false }));
        ASSERT_NE(waitFor("dialogTitle"), nullptr);
        EXPECT_NE(harness.window().activeFocusItem(), opener);
        key(k);
        ASSERT_TRUE(spinUntil([&] { return answer.done(); }, 2000));
        harness.settle(20);
        EXPECT_EQ(harness.window().activeFocusItem(), opener) << k;
        EXPECT_TRUE(opener->property("visualFocus").toBool()) << "the ring shows again";
    }
    host.hideBanner();
}

TEST_F(Root, SnackBarsAndTheProgressIndicatorShowWhatTheHostSays)
{
    host.snack(QStringLiteral("Le bouclier ne répond pas."));
    QQuickItem *snack = waitFor("snackBar");
    ASSERT_NE(snack, nullptr);
    EXPECT_EQ(root->findChild<QQuickItem *>(QStringLiteral("snackText"))->property("text").toString(),
        u"Le bouclier ne répond pas.");

    auto *busy = root->findChild<QQuickItem *>(QStringLiteral("busyIndicator"));
    ASSERT_NE(busy, nullptr);
    EXPECT_FALSE(busy->isVisible());
    {
        auto progress = host.showProgress(QStringLiteral("Envoi…"));
        harness.settle();
        EXPECT_TRUE(busy->isVisible());
    }
    harness.settle();
    EXPECT_FALSE(busy->isVisible());
}

// A key copied from its dialog says so in a snack bar drawn over the dialog's veil, in its own colour,
// while the dialog stays open with the focus; opening and closing dialogs leaves no note in the log.
TEST_F(Root, ASnackBarSaidFromADialogStandsAboveItsVeil)
{
    WarningRecorder warnings;
    for (const bool dark : { false, true }) {
        Theme::instance().setDark(dark);
        InfoRequest info;
        info.title = QStringLiteral("Clé CI créée");
        info.blocks = { InfoBlock(QStringLiteral("qk_live_8f2c"), InfoBlock::Style::Code, true) };
        info.copyLabel = QStringLiteral("Copier la clé");
        info.copyText = QStringLiteral("qk_live_8f2c");
        info.copiedText = QStringLiteral("Clé copiée");
        auto closed = watch(host.showInfo(info));
        QQuickItem *copy = waitFor("copyButton");
        ASSERT_NE(copy, nullptr);
        QMetaObject::invokeMethod(copy, "clicked");
        QQuickItem *snack = waitFor("snackBar");
        ASSERT_NE(snack, nullptr);
        ASSERT_TRUE(spinUntil([&] { return snack->opacity() == 1.0; }, 2000));
        harness.settle(10);
        const QPointF inside = snack->mapToScene(QPointF(8, snack->height() / 2));
        const QImage frame = harness.window().grabWindow();
        EXPECT_EQ(QColor(frame.pixel(inside.toPoint())), Theme::instance().ink()) << (dark ? "dark" : "light");
        // A click on the message puts it away, and the dialog stays open.
        QTest::mouseClick(&harness.window(), Qt::LeftButton, {}, inside.toPoint());
        EXPECT_TRUE(spinUntil([&] { return !snack->isVisible(); }, 2000));
        EXPECT_FALSE(closed.done());
        key(Qt::Key_Escape);
        ASSERT_TRUE(spinUntil([&] { return closed.done(); }, 2000));
    }
    Theme::instance().followSystem();
    const QStringList seen = warnings.take();
    EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char(0x0a)).toStdString();
}

} // namespace
