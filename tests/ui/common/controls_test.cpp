// The themed controls as a keyboard and screen-reader user meets them: Tab reaches each one and
// shows its focus ring, Space and Enter activate it, and it tells its role and name.
#include "ui/qml_harness.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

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
    { "TabItem", R"(text: "Attaquants"; badge: "3")", "Attaquants", QAccessible::PageTab },
    { "NavItem", R"(text: "Approbations"; glyph: "\u2713"; compact: true)", "Approbations", QAccessible::ListItem },
    { "RowItem", R"(text: "Injection SQL"; detail: "/api/login")", "Injection SQL, /api/login", QAccessible::ListItem },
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
    EXPECT_TRUE(warnings.take().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Set, Controls, ::testing::ValuesIn(cases),
    [](const ::testing::TestParamInfo<ControlCase> &info) { return std::string(info.param.type); });

TEST(Segmented, ArrowsChooseAndMoveTheFocusWithinTheRow)
{
    QmlHarness harness(QSize(400, 200));
    QString error;
    QObject *scene = harness.showSource(R"(
import QtQuick
import Ostrelin
Item {
    property var picked: []
    PillButton { text: "Avant"; focus: true }
    Segmented {
        objectName: "choices"
        y: 60
        options: ["24 h", "7 j", "30 j"]
        onActivated: index => picked = picked.concat([index])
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

} // namespace
