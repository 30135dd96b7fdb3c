// Renders the program's window as the executable builds it (the root of App::prepare in a view
// that sizes it), the demo shield's screen in each layout, the root's dialogs and the shared
// elements offscreen to PNG files, in both brightnesses, for a person to look at. Disabled in
// ctest; scripts/screenshots runs it.
#include "coro_helpers.h"
#include "memory_secure_store.h"
#include "ui/qml_harness.h"

#include "link/pairings.h"
#include "shield/demo.h"
#include "shield/seal.h"
#include "shield/storage.h"
#include "ui/app/app.h"
#include "ui/app/app_root.h"
#include "ui/common/banner.h"
#include "ui/common/qml_ui_host.h"
#include "ui/common/theme.h"
#include "ui/home/home.h"
#include "ui/shield/actors_panel.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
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

/// Loads the program's root into `view` at `size` and shows it, active.
void showRoot(QQuickView &view, QSize size)
{
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(size);
    view.setSource(App::prepare(*view.engine()));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    view.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
}

/// The home screen over `pairings` as the window's first page, as the program starts it.
HomeScreen *startHome(Pairings &pairings, const HomeScreen::Pages &pages)
{
    QmlUiHost &host = QmlUiHost::instance();
    HomeScreen::Deps deps;
    deps.host = &host;
    deps.pages = pages;
    deps.pushToken = [] { return QString(); };
    deps.startCamera = false;
    auto *home = new HomeScreen(pairings, std::move(deps));
    host.setFirstPage(Page(QStringLiteral("HomeScreen"), std::unique_ptr<HomeScreen>(home)));
    return home;
}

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
        saveImage(harness.grab(), name);
    }
    void saveImage(const QImage &image, const QString &name)
    {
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

// The demo's canned events (oldest first), with a newest one whose every field is long, as a busy
// shield sends them.
QByteArray eventsWithALongOne()
{
    QJsonArray events = QJsonDocument::fromJson(DemoData::loadResource(QStringLiteral("events.json"))).array();
    QJsonObject longest = events.first().toObject();
    // The newest, so that it heads the live list.
    QDateTime newest;
    for (const QJsonValue &e : std::as_const(events))
        newest = std::max(newest, QDateTime::fromString(e[QStringLiteral("time")].toString(), Qt::ISODate));
    longest.insert(QStringLiteral("time"), newest.addSecs(1).toString(Qt::ISODate));
    longest.insert(QStringLiteral("kind"), QStringLiteral("signal"));
    longest.insert(QStringLiteral("action"), QStringLiteral("block"));
    longest.insert(QStringLiteral("severity"), QStringLiteral("critical"));
    longest.insert(QStringLiteral("title"),
        QStringLiteral("Tentatives répétées d’injection SQL à l’aveugle sur le formulaire de connexion du "
                       "back-office des marchands"));
    longest.insert(QStringLiteral("rule"), QStringLiteral("SQLI-BLIND-TIME-DELAY-UNION-BASED-042"));
    longest.insert(QStringLiteral("method"), QStringLiteral("POST"));
    longest.insert(QStringLiteral("path"),
        QStringLiteral("/api/v2/merchants/0f8fad5b-d9cb-469f-a165-70867728950e/payment-methods/verify"
                       "?redirect=https%3A%2F%2Fboutique.example%2Fcheckout%2Fconfirmation%3Forder%3D982734"));
    longest.insert(QStringLiteral("detail"),
        QStringLiteral("paramètre « password » : ' OR IF(SUBSTRING(@@version,1,1)='8',SLEEP(5),0)-- "
                       "répété 48 fois en 30 secondes depuis la même empreinte de navigateur"));
    longest.insert(QStringLiteral("engagement"), QStringLiteral("audit-externe-2026-printemps-equipe-rouge"));
    events.append(longest);
    return QJsonDocument(events).toJson(QJsonDocument::Compact);
}

/// Tabs of the narrow layout ("Résumé", "Carte", "En direct"); the wide one shows their sections.
constexpr int SummaryTab = 0;
constexpr int MapTab = 1;
constexpr int AttackersTab = 2;

/// The first item under `root` whose QML type is `type` (in the item tree: pages and rows have no
/// object parent).
QQuickItem *objectOfType(QQuickItem *root, const char *type)
{
    if (QString::fromLatin1(root->metaObject()->className()).startsWith(QLatin1String(type) + QLatin1Char('_')))
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = objectOfType(child, type))
            return found;
    }
    return nullptr;
}
constexpr int LiveTab = 3;

// The window as the executable makes it: a view that sizes the root of App::prepare, with the home
// screen as its first page, the demo shield stored under a long name, and the demo client.
TEST_F(Screenshots, DISABLED_Window)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    MemorySecureStore secrets;
    SecureStore::setInstance(&secrets);
    auto data = std::make_shared<DemoData>([](const QString &name) {
        return name == QLatin1String("events.json") ? eventsWithALongOne() : DemoData::loadResource(name);
    });
    Pairings pairings(ShieldStore(), [data](const QString &baseUrl) -> std::unique_ptr<HttpClient> {
        EXPECT_TRUE(isDemoUrl(baseUrl)) << baseUrl.toStdString();
        return std::make_unique<DemoClient>(data, 7);
    });
    Shield demo = demoShield();
    demo.name = QStringLiteral("Boutique de démonstration du grand magasin de la Part-Dieu, Lyon");
    run(pairings.add(demo, newDeviceKey()));

    WarningRecorder warnings;
    QQuickView view;
    ASSERT_NO_FATAL_FAILURE(showRoot(view, QSize(1280, 800)));
    QmlUiHost &host = QmlUiHost::instance();
    const HomeScreen::Pages pages = HomeScreen::windowPages();
    HomeScreen *home = startHome(pairings, pages);
    ASSERT_TRUE(spinUntil([&] { return home->cards()->size() == 1; }));

    const auto settle = [&](QSize size) {
        view.resize(size);
        // Loads answer on the next turns of the loop; transitions take a few hundred milliseconds.
        spinUntil([] { return false; }, 700);
    };
    const auto shot = [&](const QString &name, QSize size) {
        settle(size);
        saveImage(view.grabWindow(), name);
    };
    // What the window shows once the loads have answered, at the size it already has.
    const auto firstShot = [&](const QString &name) {
        spinUntil([] { return false; }, 700);
        saveImage(view.grabWindow(), name);
    };
    for (const bool dark : { false, true }) {
        Theme::instance().setDark(dark);
        shot(QStringLiteral("window-home-wide"), QSize(1280, 800));
        shot(QStringLiteral("window-home-narrow"), QSize(420, 760));

        openShield(demo, pages, pairings, LiveTab, std::nullopt, host);
        shot(QStringLiteral("window-shield-wide"), QSize(1280, 800));
        shot(QStringLiteral("window-shield-rail"), QSize(760, 600));
        shot(QStringLiteral("window-shield-narrow"), QSize(420, 760));
        QTest::keyClick(&view, Qt::Key_Escape);
        settle(QSize(1280, 800));

        // The summary's cards and the world map, drawn by the software scene graph too.
        openShield(demo, pages, pairings, SummaryTab, std::nullopt, host);
        shot(QStringLiteral("window-shield-summary-wide"), QSize(1280, 800));
        shot(QStringLiteral("window-shield-summary-narrow"), QSize(420, 760));
        QTest::keyClick(&view, Qt::Key_Escape);
        openShield(demo, pages, pairings, MapTab, std::nullopt, host);
        shot(QStringLiteral("window-shield-map-narrow"), QSize(420, 760));
        QTest::keyClick(&view, Qt::Key_Escape);

        // First display, with no resize after the page opened: the cards' headers as first laid
        // out, at the narrow width and in the wide layout's money section.
        openShield(demo, pages, pairings, SummaryTab, std::nullopt, host);
        firstShot(QStringLiteral("window-shield-summary-first-narrow"));
        // An incident of the register card in its editor, then one of its notice drafts.
        if (auto *card = objectOfType(view.rootObject(), "IncidentsCardView")) {
            QMetaObject::invokeMethod(card->property("card").value<QObject *>(), "openIncident", Q_ARG(int, 0));
            firstShot(QStringLiteral("window-incident-editor-narrow"));
            shot(QStringLiteral("window-incident-editor-wide"), QSize(1280, 800));
            // Its end, with the notices, the notes and the note field in focus under a snack bar.
            settle(QSize(420, 760));
            const auto rows = QmlHarness::itemsNamed(view.rootObject(), QStringLiteral("incidentRows"));
            const auto note = QmlHarness::itemsNamed(view.rootObject(), QStringLiteral("noteField"));
            if (!rows.isEmpty() && !note.isEmpty()) {
                // Twice: the rows below are made, and measured, only as the view gets to them.
                for (int i = 0; i < 2; ++i) {
                    QMetaObject::invokeMethod(rows.first(), "positionViewAtEnd");
                    spinUntil([] { return false; }, 300);
                }
                note.first()->forceActiveFocus(Qt::MouseFocusReason);
                host.snack(QStringLiteral("Déclaration 36 h enregistrée."));
                firstShot(QStringLiteral("window-incident-editor-end-narrow"));
            } else {
                ADD_FAILURE() << "no rows or note field in the editor";
            }
            settle(QSize(1280, 800));
            if (auto *editor = objectOfType(view.rootObject(), "IncidentScreen")) {
                QMetaObject::invokeMethod(
                    editor->property("controller").value<QObject *>(), "openDraft", Q_ARG(int, 0));
                firstShot(QStringLiteral("window-incident-draft-wide"));
                QTest::keyClick(&view, Qt::Key_Escape);
            } else {
                ADD_FAILURE() << "no incident editor";
            }
            QTest::keyClick(&view, Qt::Key_Escape);
        } else {
            ADD_FAILURE() << "no register card";
        }
        settle(QSize(1280, 800));
        QTest::keyClick(&view, Qt::Key_Escape);
        openShield(demo, pages, pairings, SummaryTab, std::nullopt, host);
        firstShot(QStringLiteral("window-shield-overview-first-wide"));
        QTest::keyClick(&view, Qt::Key_5, Qt::ControlModifier);
        firstShot(QStringLiteral("window-shield-admin-first-wide"));
        QTest::keyClick(&view, Qt::Key_Escape);

        // An actor's sheet: its actions and their icons.
        openShield(demo, pages, pairings, AttackersTab, std::nullopt, host);
        spinUntil([] { return false; }, 700);
        if (auto *actors = view.rootObject()->findChild<ActorsPanel *>()) {
            // A banned actor's sheet, then one that is not banned.
            for (const bool banned : { true, false }) {
                for (const QVariant &row : actors->actorRows()) {
                    if (row.toMap().value(QStringLiteral("banned")).toBool() != banned)
                        continue;
                    actors->openActions(row.toMap().value(QStringLiteral("actor")).toString(), banned);
                    firstShot(banned ? QStringLiteral("window-actor-sheet-banned-wide")
                                     : QStringLiteral("window-actor-sheet-wide"));
                    if (banned) {
                        QTest::keyClick(&view, Qt::Key_Escape);
                    } else {
                        // "Bannir 24 heures": a ban that ends another day says its day.
                        for (const Qt::Key k : { Qt::Key_Down, Qt::Key_Down, Qt::Key_Return })
                            QTest::keyClick(&view, k);
                        firstShot(QStringLiteral("window-attackers-bans-wide"));
                    }
                    break;
                }
            }
        } else {
            ADD_FAILURE() << "no attackers panel";
        }
        QTest::keyClick(&view, Qt::Key_Escape);
        settle(QSize(1280, 800));
    }
    EXPECT_EQ(warnings.take(), QStringList());
    Theme::instance().followSystem();
    SecureStore::setInstance(nullptr);
}

/// A ban made in the narrow layout adds a row to the bans; widening the window right after swaps
/// the attackers' single column for two, which once made this Qt's layout read the rows a
/// changed count had just destroyed.
TEST(ShieldWindow, ABanMadeInTheNarrowLayoutSurvivesWideningTheWindow)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    MemorySecureStore secrets;
    SecureStore::setInstance(&secrets);
    auto data = std::make_shared<DemoData>();
    Pairings pairings(ShieldStore(), [data](const QString &) -> std::unique_ptr<HttpClient> {
        return std::make_unique<DemoClient>(data, 7);
    });
    const Shield demo = demoShield();
    run(pairings.add(demo, newDeviceKey()));

    WarningRecorder warnings;
    QQuickView view;
    ASSERT_NO_FATAL_FAILURE(showRoot(view, QSize(420, 760)));
    QmlUiHost &host = QmlUiHost::instance();
    const HomeScreen::Pages pages = HomeScreen::windowPages();
    HomeScreen *home = startHome(pairings, pages);
    ASSERT_TRUE(spinUntil([&] { return home->cards()->size() == 1; }));

    openShield(demo, pages, pairings, AttackersTab, std::nullopt, host);
    // The panels are made in the frames after the page.
    ActorsPanel *actors = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (actors = view.rootObject()->findChild<ActorsPanel *>()) != nullptr; }));
    const auto notBanned = [&] {
        for (const QVariant &row : actors->actorRows()) {
            if (!row.toMap().value(QStringLiteral("banned")).toBool())
                return row.toMap().value(QStringLiteral("actor")).toString();
        }
        return QString();
    };
    ASSERT_TRUE(spinUntil([&] { return !notBanned().isEmpty(); }));
    const QString actor = notBanned();
    const qsizetype bans = actors->banRows().size();
    actors->openActions(actor, false);
    ASSERT_TRUE(spinUntil(
        [&] { return QmlHarness::itemsNamed(view.contentItem(), QStringLiteral("choiceList")).size() == 1; }));
    // "Bannir 24 heures", from the keyboard.
    for (const Qt::Key k : { Qt::Key_Down, Qt::Key_Down, Qt::Key_Return })
        QTest::keyClick(&view, k);
    ASSERT_TRUE(spinUntil([&] { return actors->banRows().size() == bans + 1; }));
    // The rows the new count replaced are gone before the layouts next lay out; a resize comes
    // first, as a window manager's can.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const int width : { 1280, 420, 760, 1280 }) {
        view.resize(width, 800);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    spinUntil([] { return false; }, 300);
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(warnings.take(), QStringList());
    SecureStore::setInstance(nullptr);
}

} // namespace
