// The themed controls as a keyboard and screen-reader user meets them: Tab reaches each one and
// shows its focus ring, Space and Enter activate it, and it tells its role and name.
#include "ui/common/theme.h"
#include "ui/qml_harness.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QQuickItem>
#include <QTest>

#include <iostream>
#include <string_view>

using namespace ostrelin::testing;

namespace {

struct ControlCase
{
    const char *type;
    /// Extra property lines of the control.
    const char *properties;
    const char *accessibleName;
    QAccessible::Role role;
    bool checkable = false;
};

void PrintTo(const ControlCase &c, std::ostream *os)
{
    *os << c.type;
}

const ControlCase cases[] = {
    { "PillButton", R"(text: "Retirer")", "Retirer", QAccessible::Button },
    { "IconButton", R"(glyph: "+"; accessibleName: "Ajouter")", "Ajouter", QAccessible::Button },
    { "FlatButton", R"(text: "Annuler")", "Annuler", QAccessible::Button },
    { "ChipButton", R"(text: "Bloquées")", "Bloquées", QAccessible::CheckBox, true },
    // One choice of a single-choice group (a range) is a radio button.
    { "ChoiceChip", R"(text: "1h"; accessibleName: "dernière heure")", "dernière heure", QAccessible::RadioButton },
    // A tab and an entry say their badge as a sighted user reads it.
    { "TabItem", R"(text: "Attaquants"; badge: "3")", "Attaquants, 3", QAccessible::PageTab },
    { "NavItem", R"(text: "Approbations"; glyph: "\u2713"; compact: true)", "Approbations", QAccessible::ListItem },
    { "NavItem", R"(text: "En direct"; badge: "62")", "En direct, 62", QAccessible::ListItem },
    // A row is a push button (a list view holding rows is the list).
    { "RowItem", R"(text: "Injection SQL"; detail: "/api/login")", "Injection SQL, /api/login", QAccessible::Button },
    { "ToggleSwitch", R"(text: "Alertes")", "Alertes", QAccessible::CheckBox, true },
    { "SwitchRow", R"(text: "Heures calmes"; description: "Pas d’alerte la nuit")", "Heures calmes",
        QAccessible::CheckBox, true },
};

class Controls : public ::testing::TestWithParam<ControlCase>
{
public:
    void key(Qt::Key k)
    {
        QTest::keyClick(&harness.window(), k);
        harness.settle();
    }

    QmlHarness harness { QSize(400, 300) };
};

TEST_P(Controls, TabReachesItSpaceAndEnterActivateItAndItSaysWhatItIs)
{
    const ControlCase &c = GetParam();
    const QByteArray qml = QByteArray(R"(
import QtQuick
import Ostrelin
Item {
    property int clicks: 0
    PillButton { objectName: "before"; text: "Avant"; focus: true }
    )") + c.type
        + R"( {
        objectName: "control"
        y: 60
        width: 300
        )"
        + c.properties + R"(
        onClicked: parent.clicks++
    }
})";
    WarningRecorder warnings;
    QString error;
    QObject *scene = harness.showSource(qml, &error);
    ASSERT_NE(scene, nullptr) << error.toStdString();
    harness.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.window()));
    auto *control = scene->findChild<QQuickItem *>(QStringLiteral("control"));
    ASSERT_NE(control, nullptr);

    key(Qt::Key_Tab);
    ASSERT_TRUE(control->hasActiveFocus()) << "Tab does not reach the control";
    EXPECT_TRUE(control->property("visualFocus").toBool());
    auto *ring = control->findChild<QQuickItem *>(QStringLiteral("focusRing"));
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible()) << "no visible focus ring";

    key(Qt::Key_Space);
    EXPECT_EQ(scene->property("clicks").toInt(), 1) << "Space";
    if (c.checkable) {
        EXPECT_TRUE(control->property("checked").toBool());
    }
    key(Qt::Key_Return);
    EXPECT_EQ(scene->property("clicks").toInt(), 2) << "Return";
    if (c.checkable) {
        EXPECT_FALSE(control->property("checked").toBool());
    }
    key(Qt::Key_Enter);
    EXPECT_EQ(scene->property("clicks").toInt(), 3) << "Enter";

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(c.accessibleName));
    EXPECT_EQ(accessible->role(), c.role);

    // Voice control and switch access press through the accessibility interface, as a click does.
    QAccessibleActionInterface *actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
        << actions->actionNames().join(u',').toStdString();
    const bool checked = control->property("checked").toBool();
    actions->doAction(QAccessibleActionInterface::pressAction());
    harness.settle();
    EXPECT_EQ(scene->property("clicks").toInt(), 4) << "the accessible press";
    if (c.checkable) {
        EXPECT_NE(control->property("checked").toBool(), checked) << "the accessible press";
    }
    EXPECT_TRUE(warnings.take().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Set, Controls, ::testing::ValuesIn(cases),
    [](const ::testing::TestParamInfo<ControlCase> &info) {
        return std::string(info.param.type) + std::to_string(info.index);
    });

// A tool tip shows while the pointer rests on its control, hides as soon as the control is pressed
// (a menu it opens is not covered), and stays away until the pointer leaves and comes back.
TEST(Tip, HidesWhenItsControlIsPressedUntilThePointerComesBack)
{
    QmlHarness harness(QSize(400, 300));
    QString error;
    QObject *scene = harness.showSource(R"(
import QtQuick
import Ostrelin
Item {
    property int clicks: 0
    IconButton { objectName: "control"; x: 150; y: 150; glyph: "⋮"; accessibleName: "Menu"; onClicked: parent.clicks++ }
})",
        &error);
    ASSERT_NE(scene, nullptr) << error.toStdString();
    harness.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.window()));
    WarningRecorder warnings;
    auto *control = scene->findChild<QQuickItem *>(QStringLiteral("control"));
    ASSERT_NE(control, nullptr);
    QObject *tip = control->findChild<QObject *>(QStringLiteral("tip"));
    ASSERT_NE(tip, nullptr);
    const QPoint centre = control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint();
    const auto shown = [&] {
        QTest::qWait(600);
        harness.settle();
        return tip->property("opened").toBool();
    };
    QTest::mouseMove(&harness.window(), centre);
    EXPECT_TRUE(shown()) << "the pointer rests on the control";
    QTest::mousePress(&harness.window(), Qt::LeftButton, {}, centre);
    harness.settle();
    EXPECT_FALSE(tip->property("visible").toBool()) << "pressed";
    QTest::mouseRelease(&harness.window(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(scene->property("clicks").toInt(), 1);
    EXPECT_FALSE(shown()) << "the pointer still rests on the control after the click";
    QTest::mouseMove(&harness.window(), QPoint(10, 10));
    harness.settle();
    QTest::mouseMove(&harness.window(), centre);
    EXPECT_TRUE(shown()) << "the pointer came back";
    // By keyboard: the tip shows with the focus ring and hides once Enter opened what the button opens.
    QTest::mouseMove(&harness.window(), QPoint(10, 10));
    // The click left the focus on the control, from the mouse: it leaves and comes back by Tab.
    qobject_cast<QQuickItem *>(scene)->forceActiveFocus();
    control->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(shown()) << "the focus is on the control";
    QTest::keyClick(&harness.window(), Qt::Key_Return);
    EXPECT_EQ(scene->property("clicks").toInt(), 2);
    EXPECT_FALSE(shown()) << "Enter opened what the button opens";
    EXPECT_TRUE(warnings.take().isEmpty());
}

// A figure's label cut short in a narrow card is said whole to screen readers and on hover.
TEST(Stat, ALabelCutShortIsGivenWhole)
{
    QmlHarness harness(QSize(300, 200));
    QString error;
    QObject *scene = harness.showSource(R"(
import QtQuick
import Ostrelin
Item {
    Stat { objectName: "stat"; x: 20; y: 20; width: 120; label: "Réponses les plus lentes"; value: "812 ms" }
})",
        &error);
    ASSERT_NE(scene, nullptr) << error.toStdString();
    WarningRecorder warnings;
    auto *label = scene->findChild<QQuickItem *>(QStringLiteral("statLabel"));
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(label->property("truncated").toBool());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Réponses les plus lentes");
    QObject *tip = label->findChild<QObject *>(QStringLiteral("tip"));
    ASSERT_NE(tip, nullptr);
    QTest::mouseMove(&harness.window(), label->mapToScene(QPointF(10, label->height() / 2)).toPoint());
    QTest::qWait(600);
    harness.settle();
    EXPECT_TRUE(tip->property("opened").toBool());
    EXPECT_EQ(tip->property("text").toString(), "Réponses les plus lentes");
    EXPECT_TRUE(warnings.take().isEmpty());
}

// A snack bar stands clear of the field in focus: over a field at the bottom of the window it goes
// above the field; with the focus elsewhere it keeps its place at the bottom.
TEST(SnackBar, StandsClearOfTheFieldInFocus)
{
    QmlHarness harness(QSize(500, 400));
    QString error;
    QObject *scene = harness.showSource(R"(
import QtQuick
import Ostrelin
Item {
    Field { objectName: "top"; x: 20; y: 20; width: 460; placeholderText: "Titre" }
    Field { objectName: "bottom"; x: 20; y: parent.height - height - 10; width: 460; placeholderText: "Note" }
    SnackBar {
        id: snack
        objectName: "snack"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: snack.clearance
        anchors.horizontalCenter: parent.horizontalCenter
        width: 440
    }
})",
        &error);
    ASSERT_NE(scene, nullptr) << error.toStdString();
    WarningRecorder warnings;
    harness.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.window()));
    auto *snack = scene->findChild<QQuickItem *>(QStringLiteral("snack"));
    ASSERT_NE(snack, nullptr);
    const auto rect = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    for (const char *name : { "bottom", "top" }) {
        SCOPED_TRACE(name);
        auto *field = scene->findChild<QQuickItem *>(QString::fromLatin1(name));
        ASSERT_NE(field, nullptr);
        field->forceActiveFocus(Qt::MouseFocusReason);
        QMetaObject::invokeMethod(snack, "show", Q_ARG(QVariant, QStringLiteral("Note ajoutée.")));
        harness.settle();
        auto *card = snack->findChild<QQuickItem *>(QStringLiteral("snackBar"));
        ASSERT_TRUE(card && card->isVisible());
        EXPECT_FALSE(rect(card).intersects(rect(field))) << "the message covers the field";
        EXPECT_EQ(snack->property("clearance").toReal() > 24, std::string_view(name) == "bottom");
        QMetaObject::invokeMethod(snack, "next");
        harness.settle();
    }
    EXPECT_TRUE(warnings.take().isEmpty());
}

TEST(SearchField, TabShowsItsRingEscapeEmptiesItAndItSaysWhatItSearches)
{
    QmlHarness harness(QSize(400, 200));
    QString error;
    WarningRecorder warnings;
    QObject *scene = harness.showSource(R"(
import QtQuick
import Ostrelin
Item {
    id: scene
    property int escapes: 0
    // Stands for the page's own Escape (going back), which an emptied field lets through.
    Shortcut { sequences: ["Escape"]; onActivated: scene.escapes++ }
    PillButton { objectName: "before"; text: "Avant"; focus: true }
    SearchField { objectName: "search"; y: 60; width: 300; placeholderText: "Adresse, chemin, règle ou pays" }
})",
        &error);
    ASSERT_NE(scene, nullptr) << error.toStdString();
    harness.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.window()));
    auto *field = scene->findChild<QQuickItem *>(QStringLiteral("search"));
    ASSERT_NE(field, nullptr);
    const auto key = [&](Qt::Key k) {
        QTest::keyClick(&harness.window(), k);
        harness.settle();
    };

    key(Qt::Key_Tab);
    ASSERT_TRUE(field->hasActiveFocus());
    auto *ring = field->findChild<QQuickItem *>(QStringLiteral("focusRing"));
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    for (const char c : { '/', 'a', 'p', 'i' })
        QTest::keyClick(&harness.window(), c);
    harness.settle();
    EXPECT_EQ(field->property("text").toString(), "/api");

    key(Qt::Key_Escape);
    EXPECT_EQ(field->property("text").toString(), QString());
    EXPECT_EQ(scene->property("escapes").toInt(), 0) << "the Escape that empties the field goes no further";
    key(Qt::Key_Escape);
    EXPECT_EQ(scene->property("escapes").toInt(), 1);

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Adresse, chemin, règle ou pays");
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_TRUE(warnings.take().isEmpty());
}

TEST(Segmented, ArrowsChooseAndMoveTheFocusWithinTheRow)
{
    QmlHarness harness(QSize(400, 200));
    QString error;
    QObject *scene = harness.showSource(R"(
import QtQuick
import Ostrelin
Item {
    property var picked: []
    property int chosen: 0
    PillButton { text: "Avant"; focus: true }
    // The owner keeps the choice, as the screens' controllers do.
    Segmented {
        objectName: "choices"
        y: 60
        options: ["24 h", "7 j", "30 j"]
        currentIndex: chosen
        onActivated: index => { picked = picked.concat([index]); chosen = index }
    }
})",
        &error);
    ASSERT_NE(scene, nullptr) << error.toStdString();
    harness.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.window()));
    auto *choices = scene->findChild<QQuickItem *>(QStringLiteral("choices"));
    for (Qt::Key k : { Qt::Key_Tab, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left }) {
        QTest::keyClick(&harness.window(), k);
        harness.settle();
    }
    EXPECT_TRUE(choices->hasActiveFocus());
    EXPECT_EQ(choices->property("currentIndex").toInt(), 1);
    // The third Right is at the end of the row and picks nothing.
    EXPECT_EQ(scene->property("picked").toList(), (QVariantList { 1, 2, 1 }));
}

// Renders every control of the set, the second button with its focus ring and a menu open, in
// both brightnesses, for a person to look at. Disabled in ctest.
TEST(Controls, DISABLED_Gallery)
{
    const QString dir = qEnvironmentVariable("OSTRELIN_SCREENSHOT_DIR", QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const bool dark : { false, true }) {
        ostrelin::Theme::instance().setDark(dark);
        QmlHarness harness(QSize(760, 560));
        QString error;
        QObject *scene = harness.showSource(R"(
import QtQuick
import QtQuick.Layouts
import Ostrelin
Rectangle {
    color: Theme.background
    ColumnLayout {
        x: 24; y: 24
        width: parent.width - 48
        spacing: 14
        RowLayout {
            spacing: 8
            PillButton { text: "Valider"; focus: true }
            PillButton { kind: "outlined"; text: "Annuler" }
            FlatButton { text: "Plus tard" }
            IconButton { id: add; glyph: "+"; glyphSize: 24; accessibleName: "Ajouter" }
            IconButton { glyph: "\u2190"; accessibleName: "Retour" }
            ChipButton { text: "Bloquées"; checked: true }
            ChipButton { text: "Défis" }
        }
        RowLayout {
            spacing: 0
            TabItem { text: "En direct"; checked: true }
            TabItem { text: "Attaquants"; badge: "3" }
            TabItem { text: "Carte" }
            Item { Layout.fillWidth: true }
            Segmented { options: ["24 h", "7 j", "30 j"]; currentIndex: 1 }
        }
        RowLayout {
            spacing: 16
            ColumnLayout {
                Layout.preferredWidth: 220
                spacing: 2
                NavItem { Layout.fillWidth: true; text: "Tableau de bord"; glyph: "\u25A6"; highlighted: true }
                NavItem { Layout.fillWidth: true; text: "Approbations"; glyph: "\u2713"; badge: "2" }
                NavItem { Layout.fillWidth: true; text: "Incidents"; glyph: "\u26A0" }
            }
            ColumnLayout {
                spacing: 2
                NavItem { compact: true; glyph: "\u25A6"; text: "Tableau de bord"; highlighted: true }
                NavItem { compact: true; glyph: "\u2713"; text: "Approbations"; badge: "2" }
            }
            ColumnLayout {
                Layout.fillWidth: true
                RowItem { Layout.fillWidth: true; text: "Injection SQL"; detail: "203.0.113.7 · /api/login?user=admin" }
                SwitchRow { Layout.fillWidth: true; text: "Heures calmes"; description: "Pas d’alerte de 22 h à 7 h"; checked: true }
                ToggleSwitch { text: "Alertes" }
            }
        }
        RowLayout {
            spacing: 16
            Spinner { running: true; size: 28 }
            ProgressLine { Layout.preferredWidth: 160; value: 0.6 }
            ProgressLine { Layout.preferredWidth: 160; indeterminate: true }
            DropDown { model: ["Français", "English"]; accessibleName: "Langue" }
            Field { Layout.fillWidth: true; placeholderText: "Nom du bouclier" }
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 160
            MenuPopup {
                id: menu
                objectName: "menu"
                MenuEntry { text: "Copier l’adresse"; glyph: "\u29C9" }
                MenuEntry { text: "Copier le chemin"; glyph: "\u29C9" }
                MenuEntry { text: "Retirer"; glyph: "\u2715"; destructive: true }
            }
            Rectangle {
                x: 360; width: 300; height: 140; color: "transparent"
                ThemedScrollBar { anchors.right: parent.right; height: parent.height; size: 0.4; position: 0.2; policy: ThemedScrollBar.AlwaysOn; orientation: Qt.Vertical }
            }
        }
    }
})",
            &error);
        ASSERT_NE(scene, nullptr) << error.toStdString();
        harness.window().requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.window()));
        const auto save = [&](const char *name) {
            harness.settle(20);
            const QString path
                = QStringLiteral("%1/%2-%3.png").arg(dir, QLatin1String(name), dark ? u"dark" : u"light");
            ASSERT_TRUE(harness.grab().save(path));
            std::cout << path.toStdString() << "\n";
        };
        QTest::keyClick(&harness.window(), Qt::Key_Tab);
        save("controls");
        QMetaObject::invokeMethod(scene->findChild<QObject *>(QStringLiteral("menu")), "open");
        save("controls-menu");
    }
    ostrelin::Theme::instance().followSystem();
}

} // namespace
