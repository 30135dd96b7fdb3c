// Every view of the QML module loads, shows and renders offscreen without a single warning.
// A view that needs more than a null controller gets its set-up in viewSetups().
#include "ui/qml_harness.h"

#include "coro_helpers.h"
#include "fake_skerra.h"
#include "memory_secure_store.h"
#include "scripted_ui_host.h"

#include "alerts/alert_ledger.h"
#include "cloud/cloud_api.h"
#include "link/pairings.h"
#include "shield/demo.h"
#include "ui/cloud/cloud_app_screen.h"
#include "ui/cloud/cloud_screen.h"
#include "ui/home/alert_ledger_screen.h"
#include "ui/home/all_live.h"
#include "ui/home/home.h"
#include "ui/incidents/draft_screen.h"
#include "ui/incidents/incident_screen.h"
#include "ui/incidents/incidents_screen.h"
#include "ui/pairing/scan_screen.h"
#include "ui/shield/shield_screen.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QQuickItem>
#include <QTest>
#include <QVariant>

#include <functional>
#include <map>
#include <optional>

using namespace ostrelin;

// Readable test names and messages for the view file parameters.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << s.toStdString();
}

using namespace ostrelin::testing;

namespace {

/// The host and the ledger of the pages made here: they outlive every view.
ScriptedUiHost &host()
{
    static ScriptedUiHost host;
    return host;
}

/// The pairings the home pages made here read: none, from the in-memory store; with the window's
/// clients, so that the demo shield answers in process.
Pairings &pairings()
{
    static Pairings pairings(ShieldStore(), App::httpClients());
    return pairings;
}

/// The demo shield's page, as the shield screen and its parts are shown with it.
std::unique_ptr<QObject> demoShieldScreen()
{
    return std::make_unique<ShieldScreen>(demoShield(), pairings(), 0, host());
}

/// The home screen with nothing paired, its store in memory.
std::unique_ptr<QObject> emptyHome()
{
    static MemorySecureStore secrets;
    SecureStore::setInstance(&secrets);
    HomeScreen::Deps deps;
    deps.host = &host();
    deps.startCamera = false;
    return std::make_unique<HomeScreen>(pairings(), deps);
}

/// The register routes of the demo shield.
IncidentBinding demoRegister()
{
    const Shield demo = demoShield();
    return IncidentBinding::forShield(std::make_shared<ShieldApi>(demo.url, demo.key, pairings().clients()));
}

/// A Skerra account in memory that has answered nothing yet: its screens show while they load.
const Shield &silentAccount()
{
    static const Shield account = FakeSkerra::account(QStringLiteral("Atelier Lune"));
    return account;
}

QVariant noObject()
{
    return QVariant::fromValue<QObject *>(nullptr);
}

/// The list the account's screens take their clients from: all of them talk to the silent fake.
Pairings &silentPairings()
{
    static Pairings pairings(ShieldStore(), FakeSkerra::clients(std::make_shared<FakeSkerra>()));
    return pairings;
}

/// What a view is created with besides a null `controller`: extra initial properties, or a
/// controller of its own (kept alive for as long as the view).
struct ViewSetup
{
    QVariantMap properties;
    std::function<std::unique_ptr<QObject>()> controller;
};

const std::map<QString, ViewSetup> &viewSetups()
{
    static const std::map<QString, ViewSetup> setups = {
        { QStringLiteral("PageFrame.qml"),
            { { { QStringLiteral("view"), QUrl(QStringLiteral("qrc:/qt/qml/Ostrelin/ui/app/HomePlaceholder.qml")) } },
                {} } },
        { QStringLiteral("AlertLedgerScreen.qml"),
            { {}, [] {
                 static AlertLedger ledger;
                 return std::make_unique<AlertLedgerScreen>(pairings(), HomeScreen::Pages {}, host(), ledger);
             } } },
        // No camera: the page says so.
        { QStringLiteral("ScanScreen.qml"), { {}, [] { return std::make_unique<ScanScreen>(host(), false); } } },
        { QStringLiteral("CloudScreen.qml"), { {}, [] {
             CloudScreen::Deps deps;
             deps.host = &host();
             return std::make_unique<CloudScreen>(silentAccount(), silentPairings(), std::nullopt, std::move(deps));
         } } },
        { QStringLiteral("CloudAppScreen.qml"), { {}, [] {
             const Shield &account = silentAccount();
             auto api = std::make_shared<CloudApi>(account.url, account.key, silentPairings().clients());
             return std::make_unique<CloudAppScreen>(
                 std::move(api), QStringLiteral("p0"), QStringLiteral("shop.example"), host());
         } } },
        { QStringLiteral("HomeScreen.qml"), { {}, emptyHome } },
        // Nothing paired: the page says so.
        { QStringLiteral("AllLiveScreen.qml"), { {}, [] {
             static Links links(pairings());
             return std::make_unique<AllLiveScreen>(links, AllLiveScreen::Open {});
         } } },
        // The Skerra sections and cards before their screen has made them: each shows empty.
        { QStringLiteral("CloudBrandSection.qml"), { { { QStringLiteral("section"), noObject() } }, {} } },
        { QStringLiteral("CloudCodeSection.qml"), { { { QStringLiteral("section"), noObject() } }, {} } },
        { QStringLiteral("CloudLiveCard.qml"), { { { QStringLiteral("card"), noObject() } }, {} } },
        { QStringLiteral("CloudOriginCard.qml"), { { { QStringLiteral("card"), noObject() } }, {} } },
        { QStringLiteral("CloudProjectCard.qml"), { { { QStringLiteral("card"), noObject() } }, {} } },
        { QStringLiteral("IncidentsScreen.qml"),
            { {}, [] { return std::make_unique<IncidentsScreen>(demoRegister(), host()); } } },
        // A new incident's form.
        { QStringLiteral("IncidentScreen.qml"),
            { {}, [] { return std::make_unique<IncidentScreen>(demoRegister(), host(), std::nullopt); } } },
        { QStringLiteral("DraftScreen.qml"),
            { {}, [] {
                 return std::make_unique<DraftScreen>(
                     demoRegister(), host(), QStringLiteral("INC-1"), QStringLiteral("notice"));
             } } },
        { QStringLiteral("HomeWelcome.qml"), { {}, emptyHome } },
        { QStringLiteral("ShieldScreen.qml"), { {}, demoShieldScreen } },
        { QStringLiteral("ShieldSidebar.qml"), { {}, demoShieldScreen } },
        { QStringLiteral("ShieldNavigation.qml"), { {}, demoShieldScreen } },
        { QStringLiteral("ShieldStatus.qml"), { {}, demoShieldScreen } },
        { QStringLiteral("Revoked.qml"), { {}, demoShieldScreen } },
        { QStringLiteral("Stat.qml"),
            { { { QStringLiteral("label"), QStringLiteral("Bloquées") },
                  { QStringLiteral("value"), QStringLiteral("12 345") },
                  { QStringLiteral("note"), QStringLiteral("sur 24 h") } },
                {} } },
        { QStringLiteral("CloudLiveRow.qml"),
            { { { QStringLiteral("index"), 0 }, { QStringLiteral("key"), QStringLiteral("1") },
                  { QStringLiteral("title"), QStringLiteral("Injection SQL") }, { QStringLiteral("skipped"), false },
                  { QStringLiteral("subtitle"), QStringLiteral("09:05:03 · 203.0.113.5") },
                  { QStringLiteral("path"), QStringLiteral("/login") }, { QStringLiteral("outcome"), QStringLiteral("Bloquée") },
                  { QStringLiteral("outcomeColor"), QColor(0xE5, 0x48, 0x4D) }, { QStringLiteral("canOpen"), true },
                  { QStringLiteral("fresh"), true } },
                {} } },
        { QStringLiteral("CountryRow.qml"),
            { { { QStringLiteral("entry"),
                  QVariantMap { { QStringLiteral("code"), QStringLiteral("FR") },
                      { QStringLiteral("flag"), QStringLiteral("\U0001F1EB\U0001F1F7") },
                      { QStringLiteral("name"), QStringLiteral("France") },
                      { QStringLiteral("detail"), QStringLiteral("21 · 1 actif") }, { QStringLiteral("fraction"), 0.5 },
                      { QStringLiteral("selected"), true } } } },
                {} } },
        { QStringLiteral("Badge2.qml"), { { { QStringLiteral("text"), QStringLiteral("bloqué") } }, {} } },
        { QStringLiteral("Eyebrow.qml"), { { { QStringLiteral("text"), QStringLiteral("En direct") } }, {} } },
        { QStringLiteral("StagedCard.qml"), { { { QStringLiteral("index"), 0 } }, {} } },
        { QStringLiteral("ChoiceDialog.qml"),
            { { { QStringLiteral("options"), QStringList { QStringLiteral("Un"), QStringLiteral("Deux") } },
                  { QStringLiteral("current"), 1 } },
                {} } },
        // The themed controls, each with the texts it is made for.
        { QStringLiteral("IconButton.qml"),
            { { { QStringLiteral("glyph"), QStringLiteral("+") },
                  { QStringLiteral("accessibleName"), QStringLiteral("Ajouter") } },
                {} } },
        { QStringLiteral("FlatButton.qml"), { { { QStringLiteral("text"), QStringLiteral("Annuler") } }, {} } },
        { QStringLiteral("ChipButton.qml"),
            { { { QStringLiteral("text"), QStringLiteral("Bloquées") }, { QStringLiteral("checked"), true } }, {} } },
        { QStringLiteral("TabItem.qml"),
            { { { QStringLiteral("text"), QStringLiteral("Attaquants") },
                  { QStringLiteral("badge"), QStringLiteral("3") }, { QStringLiteral("checked"), true } },
                {} } },
        { QStringLiteral("NavItem.qml"),
            { { { QStringLiteral("text"), QStringLiteral("Approbations") },
                  { QStringLiteral("glyph"), QStringLiteral("\u2713") },
                  { QStringLiteral("badge"), QStringLiteral("2") }, { QStringLiteral("highlighted"), true } },
                {} } },
        { QStringLiteral("RowItem.qml"),
            { { { QStringLiteral("text"), QStringLiteral("Injection SQL") },
                  { QStringLiteral("detail"), QStringLiteral("203.0.113.7 · /api/login") } },
                {} } },
        { QStringLiteral("Segmented.qml"),
            { { { QStringLiteral("options"),
                    QStringList { QStringLiteral("24 h"), QStringLiteral("7 j"), QStringLiteral("30 j") } },
                  { QStringLiteral("currentIndex"), 1 } },
                {} } },
        { QStringLiteral("ToggleSwitch.qml"),
            { { { QStringLiteral("text"), QStringLiteral("Alertes") }, { QStringLiteral("checked"), true } }, {} } },
        { QStringLiteral("SwitchRow.qml"),
            { { { QStringLiteral("text"), QStringLiteral("Heures calmes") },
                  { QStringLiteral("description"), QStringLiteral("Pas d’alerte la nuit") } },
                {} } },
        { QStringLiteral("ProgressLine.qml"), { { { QStringLiteral("value"), 0.4 } }, {} } },
        { QStringLiteral("Tip.qml"),
            { { { QStringLiteral("text"), QStringLiteral("Ajouter un bouclier") }, { QStringLiteral("shown"), true } },
                {} } },
        { QStringLiteral("MenuEntry.qml"),
            { { { QStringLiteral("text"), QStringLiteral("Retirer") },
                  { QStringLiteral("glyph"), QStringLiteral("\u2715") }, { QStringLiteral("destructive"), true } },
                {} } },
        { QStringLiteral("DropDown.qml"),
            { { { QStringLiteral("model"), QStringList { QStringLiteral("Français"), QStringLiteral("English") } },
                  { QStringLiteral("accessibleName"), QStringLiteral("Langue") } },
                {} } },
        { QStringLiteral("ShieldSection.qml"),
            { { { QStringLiteral("shown"), true }, { QStringLiteral("started"), false } }, {} } },
        { QStringLiteral("DateDialog.qml"),
            { { { QStringLiteral("initial"), QStringLiteral("2026-03-14") },
                  { QStringLiteral("first"), QStringLiteral("2026-01-01") },
                  { QStringLiteral("last"), QStringLiteral("2026-12-31") } },
                {} } },
    };
    return setups;
}

std::vector<QString> allViews()
{
    const QStringList files = viewFiles();
    return { files.begin(), files.end() };
}

class Views : public ::testing::TestWithParam<QString>
{
};

TEST_P(Views, LoadsShowsAndRendersWithoutWarnings)
{
    const QString file = GetParam();
    WarningRecorder warnings;
    std::optional<QmlHarness> harness(std::in_place);

    QVariantMap properties;
    std::unique_ptr<QObject> controller;
    if (auto it = viewSetups().find(file); it != viewSetups().end()) {
        properties = it->second.properties;
        if (it->second.controller)
            controller = it->second.controller();
    }
    static_cast<void>(warnings.take());

    QString error;
    QObject *view = harness->show(viewUrl(file), properties, &error, controller.get());
    ASSERT_NE(view, nullptr) << error.toStdString();
    const QImage frame = harness->grab();
    EXPECT_FALSE(frame.isNull());

    // Texts may come from servers: none is read as markup. (The style's placeholders show the
    // controllers' own texts.)
    for (QObject *o : harness->window().contentItem()->findChildren<QObject *>()) {
        if (o->inherits("QQuickText") && !o->inherits("QQuickPlaceholderText")) {
            EXPECT_EQ(o->property("textFormat").toInt(), int(Qt::PlainText))
                << file.toStdString() << ": a Text showing \"" << o->property("text").toString().toStdString() << "\" ("
                << o->metaObject()->className() << " " << o->objectName().toStdString() << " in "
                << (o->parent() ? o->parent()->metaObject()->className() : "") << ") needs textFormat: Text.PlainText";
        }
    }
    harness.reset();

    const QStringList seen = warnings.take();
    EXPECT_TRUE(seen.isEmpty()) << file.toStdString() << ":\n" << seen.join(QLatin1Char('\n')).toStdString();
}

/// The views that are pages or parts of a page with a controller of their own.
std::vector<QString> pageViews()
{
    std::vector<QString> pages;
    for (const auto &[file, setup] : viewSetups()) {
        if (setup.controller)
            pages.push_back(file);
    }
    return pages;
}

class Walks : public ::testing::TestWithParam<QString>
{
};

// Tab reaches every control of a page, each one in view when it has the focus, on a window as low
// as the program's window may be, where the pages scroll.
TEST_P(Walks, TabReachesEveryControlInView)
{
    const QString file = GetParam();
    WarningRecorder warnings;
    {
        std::optional<QmlHarness> shown(std::in_place, QSize(720, 480));
        QmlHarness &harness = *shown;
        const ViewSetup &setup = viewSetups().at(file);
        std::unique_ptr<QObject> controller = setup.controller();
        QString error;
        auto *view
            = qobject_cast<QQuickItem *>(harness.show(viewUrl(file), setup.properties, &error, controller.get()));
        ASSERT_NE(view, nullptr) << error.toStdString();
        harness.window().requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.window()));
        // The demo and the in-memory stores answer on the next turns of the loop.
        spinUntil([] { return false; }, 300);
        harness.settle(10);
        const std::vector<TabStep> walk = tabWalk(harness.window());
        for (const TabStep &step : walk) {
            EXPECT_TRUE(step.inView) << file.toStdString() << ": " << describeItem(step.item);
        }
        for (QQuickItem *stop : tabStops(view))
            EXPECT_TRUE(reachedBy(stop, walk)) << file.toStdString() << ": not reached: " << describeItem(stop);
        // The view goes before its controller.
        shown.reset();
    }
    const QStringList seen = warnings.take();
    EXPECT_TRUE(seen.isEmpty()) << file.toStdString() << ":\n" << seen.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pages, Walks, ::testing::ValuesIn(pageViews()),
    [](const ::testing::TestParamInfo<QString> &info) { return info.param.chopped(4).toStdString(); });

INSTANTIATE_TEST_SUITE_P(AllFiles, Views, ::testing::ValuesIn(allViews()),
    [](const ::testing::TestParamInfo<QString> &info) { return info.param.chopped(4).toStdString(); });

// The program's French texts elide with the typographic apostrophe (’). A few texts are shared word
// for word with the shield's own dashboard and its pairing pages, and keep the straight one they
// are written with there.
TEST(ProgramTexts, FrenchElisionsUseTheTypographicApostrophe)
{
    const QStringList keptAsWritten {
        QStringLiteral("Ce n'est pas un code Quellmarch."),
        QStringLiteral("Ce tableau de bord n'est pas joignable en HTTPS."),
        QStringLiteral("avant d'afficher le code."),
        QStringLiteral("La caméra n'est pas disponible."),
        QStringLiteral("cette action n'est pas enregistrée. Associez votre propre bouclier pour l'utiliser."),
    };
    // An elided article, pronoun or conjunction of French, inside a literal text.
    static const QRegularExpression elision(
        QStringLiteral("(?<![\\p{L}\\\\])(?:[ldnscjmtLDNSCJMT]|[qQ]u|jusqu|lorsqu|puisqu)'\\p{L}"));
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    QStringList found;
    QDirIterator it(QStringLiteral(OSTRELIN_SOURCE_DIR "/src"), { QStringLiteral("*.cpp"), QStringLiteral("*.h"),
        QStringLiteral("*.qml") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        int number = 0;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            ++number;
            if (line.trimmed().startsWith(QLatin1String("//")))
                continue;
            for (auto m = literal.globalMatch(line); m.hasNext();) {
                const QString text = m.next().captured(1);
                const bool kept = std::any_of(keptAsWritten.begin(), keptAsWritten.end(),
                    [&](const QString &k) { return text.contains(k) || k.contains(text); });
                if (!kept && elision.match(text).hasMatch())
                    found.append(QFileInfo(file.fileName()).fileName() + QLatin1Char(':') + QString::number(number)
                        + QStringLiteral(": ") + text);
            }
        }
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

TEST(Views, TheModuleHasViews)
{
    EXPECT_TRUE(viewFiles().contains(QStringLiteral("Main.qml")));
}

} // namespace
