// Renders the root and the shared elements offscreen to PNG files, in both brightnesses, for a
// person to look at. Disabled in ctest; scripts/screenshots runs it.
#include "coro_helpers.h"
#include "ui/qml_harness.h"
#include "ui/common/banner.h"
#include "ui/common/qml_ui_host.h"
#include "ui/common/theme.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QTest>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

const char *const SamplesQml = R"(
import QtQuick
import QtQuick.Layouts
import Ostrelin

Rectangle {
    color: Theme.background
    Bounded {
        anchors.fill: parent
        anchors.margins: 32
        maximumWidth: 760
        Card {
            width: parent.width
            height: column.implicitHeight + 48
            ColumnLayout {
                id: column
                x: 24; y: 24
                width: parent.width - 48
                spacing: 18
                RowLayout {
                    spacing: 10
                    Logo { size: 22 }
                    Item { Layout.fillWidth: true }
                    ProductDot { cloud: false }
                    ProductDot { cloud: true }
                    ExpandButton { open: false }
                    ExpandButton { open: true }
                }
                Eyebrow { text: "Trafic des dernières 24 h"; Badge2 { text: "en direct"; tint: Theme.green } }
                RowLayout {
                    spacing: 12
                    Stat { Layout.alignment: Qt.AlignTop; Layout.preferredWidth: 170; label: "Bloquées"; value: "12 480"; valueColor: Theme.red; note: "sur 24 h" }
                    Stat { Layout.alignment: Qt.AlignTop; Layout.preferredWidth: 170; label: "Défis"; value: "1 204"; valueColor: Theme.amber }
                    Stat { Layout.alignment: Qt.AlignTop; Layout.preferredWidth: 170; label: "Requêtes au total"; value: "98 765 432 109"; note: "un long nombre rétrécit au lieu de passer à la ligne, et la note tient sur deux lignes au plus" }
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Badge2 { text: "bloqué"; tint: Theme.red }
                    Badge2 { text: "défi"; tint: Theme.amber }
                    Badge2 { text: "ralenti"; tint: Theme.violet }
                    Badge2 { text: "observé"; tint: Theme.grey }
                    Badge2 { text: "skerra"; tint: Theme.blue }
                }
                RowLayout {
                    spacing: 8
                    PillButton { kind: "filled"; text: "Valider" }
                    PillButton { kind: "outlined"; text: "Annuler" }
                    PillButton { kind: "filled"; destructive: true; text: "Retirer" }
                    PillButton { kind: "text"; text: "Voir" }
                }
                Field { Layout.fillWidth: true; placeholderText: "Nom du bouclier" }
            }
        }
    }
}
)";

class Screenshots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = qEnvironmentVariable("OSTRELIN_SCREENSHOT_DIR", QStringLiteral("screenshots"));
        ASSERT_TRUE(QDir().mkpath(m_dir));
    }
    void save(QmlHarness &harness, const QString &name)
    {
        harness.settle(20);
        const QImage image = harness.grab();
        ASSERT_FALSE(image.isNull());
        const QString path
            = QStringLiteral("%1/%2-%3.png")
                  .arg(m_dir, name, Theme::instance().dark() ? QStringLiteral("dark") : QStringLiteral("light"));
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        std::cout << path.toStdString() << "\n";
    }
    static void escape(QmlHarness &harness)
    {
        QTest::keyClick(&harness.window(), Qt::Key_Escape);
        harness.settle(20);
    }
    QString m_dir;
};

TEST_F(Screenshots, DISABLED_Render)
{
    QmlUiHost &host = QmlUiHost::instance();
    for (const bool dark : { false, true }) {
        Theme::instance().setDark(dark);
        QmlHarness harness(QSize(1000, 700));
        QString error;
        QObject *root = harness.show(harness.rootUrl(), {}, &error);
        ASSERT_NE(root, nullptr) << error.toStdString();
        harness.window().requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.window()));
        save(harness, QStringLiteral("root"));

        showInAppBanner(
            host, QStringLiteral("Attaque bloquée sur boutique.example"),
            QStringLiteral("12 requêtes bloquées depuis 203.0.113.7 (FR) en une minute, dont 3 tentatives de "
                           "connexion."),
            0xFFFF5A24, [] {}, 0xFFE5484D);
        save(harness, QStringLiteral("banner"));
        host.hideBanner();
        spinUntil([&] { return !root->findChild<QQuickItem *>(QStringLiteral("bannerArea"))->isVisible(); }, 2000);

        auto confirmed = watch(host.confirm(ConfirmRequest { QStringLiteral("Retirer ce bouclier ?"),
            QStringLiteral("Cet ordinateur ne recevra plus ses alertes. "
                           "Il faudra l’associer de nouveau."),
            QStringLiteral("Retirer"), QStringLiteral("Annuler"), true }));
        save(harness, QStringLiteral("confirm"));
        escape(harness);

        auto text = watch(host.askText(TextRequest { QStringLiteral("Renommer"),
            QStringLiteral("Nom affiché sur cet ordinateur"), QStringLiteral("Boutique"), QString(),
            QStringLiteral("Enregistrer"), QStringLiteral("Annuler"), false }));
        save(harness, QStringLiteral("text"));
        escape(harness);

        auto note = watch(host.askText(TextRequest { QStringLiteral("Note"), QString(), QString(),
            QStringLiteral("Ce qui s’est passé…"), QString(), QString(), true }));
        save(harness, QStringLiteral("text-multiline"));
        escape(harness);

        auto choice = watch(host.choose(ChoiceRequest { QStringLiteral("Durée du bannissement"),
            { QStringLiteral("1 heure"), QStringLiteral("24 heures"), QStringLiteral("7 jours") }, 1 }));
        save(harness, QStringLiteral("choice"));
        escape(harness);

        auto time = watch(host.pickTime(QStringLiteral("Début des heures calmes"), QTime(22, 30)));
        save(harness, QStringLiteral("time"));
        escape(harness);

        auto date = watch(host.pickDate(
            QStringLiteral("Date de détection"), QDate(2026, 3, 14), QDate(2026, 1, 1), QDate(2026, 3, 20)));
        save(harness, QStringLiteral("date"));
        escape(harness);

        host.snack(QStringLiteral("Le bouclier ne répond pas."));
        save(harness, QStringLiteral("snack"));

        harness.clear();
        QQmlComponent samples(&harness.engine());
        samples.setData(SamplesQml, QUrl(QStringLiteral("qrc:/screenshots/Samples.qml")));
        ASSERT_TRUE(samples.isReady()) << samples.errorString().toStdString();
        std::unique_ptr<QObject> card(samples.create());
        ASSERT_NE(card, nullptr) << samples.errorString().toStdString();
        auto *item = qobject_cast<QQuickItem *>(card.get());
        item->setParentItem(harness.window().contentItem());
        item->setSize(harness.window().size());
        save(harness, QStringLiteral("elements"));
        card.reset();
    }
    Theme::instance().followSystem();
}

} // namespace
