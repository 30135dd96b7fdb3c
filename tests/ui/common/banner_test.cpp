#include "common/lang.h"
#include "ui/qml_harness.h"
#include "scripted_ui_host.h"
#include "ui/common/banner.h"
#include "ui/common/qml_ui_host.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QQuickItem>

using namespace ostrelin;
using namespace ostrelin::testing;
using namespace std::chrono_literals;

namespace {

constexpr QRgb Orange = 0xFFFF5A24;
constexpr QRgb Red = 0xFFE5484D;

class InAppBanner : public ::testing::Test
{
protected:
    void SetUp() override { clock.install(); }
    VirtualScheduler clock;
    ScriptedUiHost host;
};

TEST_F(InAppBanner, ANewerBannerIsNotClosedByTheTimerOfTheOneItReplaced)
{
    const int before = inAppBannerSequence();
    showInAppBanner(host, QStringLiteral("Premier"), QStringLiteral("a"), Orange, {}, Red);
    clock.advance(3s);
    showInAppBanner(host, QStringLiteral("Second"), QStringLiteral("b"), Orange, {}, Red);
    EXPECT_EQ(inAppBannerSequence(), before + 2);
    ASSERT_NE(host.currentBanner(), nullptr);
    EXPECT_EQ(host.currentBanner()->title, u"Second");
    const int hides = host.bannerHides();

    clock.advance(5s); // the first banner's 8 s are over
    ASSERT_NE(host.currentBanner(), nullptr);
    EXPECT_EQ(host.currentBanner()->title, u"Second");
    EXPECT_EQ(host.bannerHides(), hides);

    clock.advance(2999ms);
    EXPECT_NE(host.currentBanner(), nullptr);
    clock.advance(1ms); // 8 s after the second was shown
    EXPECT_EQ(host.currentBanner(), nullptr);
    EXPECT_EQ(host.bannerHides(), hides + 1);
}

TEST_F(InAppBanner, ClosesAfterEightSecondsWhenLeftAlone)
{
    showInAppBanner(host, QStringLiteral("Alerte"), QString(), Orange, {}, Red);
    clock.advance(7999ms);
    EXPECT_NE(host.currentBanner(), nullptr);
    clock.advance(1ms);
    EXPECT_EQ(host.currentBanner(), nullptr);
    EXPECT_EQ(host.bannerHides(), 1);
}

TEST_F(InAppBanner, TheOpenStepClosesTheBannerThenOpens)
{
    int opened = 0;
    bool shownWhileOpening = true;
    showInAppBanner(
        host, QStringLiteral("Alerte"), QStringLiteral("corps"), Orange,
        [&] {
            ++opened;
            shownWhileOpening = host.currentBanner() != nullptr;
        },
        Red);
    const BannerContent *banner = host.currentBanner();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->openLabel, u"Voir");
    EXPECT_EQ(banner->levelColor, Orange);
    EXPECT_EQ(banner->sourceColor, Red);
    ASSERT_TRUE(banner->onOpen);
    banner->onOpen();
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(shownWhileOpening);
    EXPECT_EQ(host.bannerHides(), 1);
    clock.advance(8s);
    EXPECT_EQ(host.bannerHides(), 1) << "the timer must not close an already closed banner's successor";
}

TEST_F(InAppBanner, WithoutAnOpenActionThereIsNoViewButton)
{
    showInAppBanner(host, QStringLiteral("Alerte"), QStringLiteral("corps"), Orange, {}, Red);
    ASSERT_NE(host.currentBanner(), nullptr);
    EXPECT_TRUE(host.currentBanner()->openLabel.isEmpty());
    EXPECT_FALSE(host.currentBanner()->onOpen);
}

TEST_F(InAppBanner, DirectionControlsInItsTextsAreWrittenOut)
{
    showInAppBanner(host, QStringLiteral("\u202ELTR"), QStringLiteral("a\u2068b\u2069"), Orange, {}, Red);
    ASSERT_NE(host.currentBanner(), nullptr);
    EXPECT_EQ(host.currentBanner()->title, QStringLiteral("\\u202ELTR"));
    EXPECT_EQ(host.currentBanner()->body, QStringLiteral("a\\u2068b\\u2069"));
}

TEST_F(InAppBanner, TheTimerDoesNothingOnceTheRootIsGone)
{
    showInAppBanner(host, QStringLiteral("Alerte"), QString(), Orange, {}, Red);
    clock.advance(4s);
    host.setMounted(false);
    clock.advance(4s);
    EXPECT_EQ(host.bannerHides(), 0);
}

// The window's host, with the real root view loaded: what the user sees and can tap.
class BannerOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        QString error;
        root = harness.show(harness.rootUrl(), {}, &error);
        ASSERT_NE(root, nullptr) << error.toStdString();
        ASSERT_TRUE(QmlUiHost::instance().mounted());
    }
    void TearDown() override
    {
        QmlUiHost::instance().hideBanner();
        AppLang::instance().setValue(QStringLiteral("fr"));
    }
    template <typename T = QQuickItem> T *find(const char *name) const
    {
        return root->findChild<T *>(QString::fromLatin1(name));
    }
    static QString labelOf(QQuickItem *button) { return button->property("text").toString(); }

    VirtualScheduler clock;
    QmlHarness harness;
    QObject *root = nullptr;
};

TEST_F(BannerOnScreen, ShowsTitleAloneWhenTheBodyIsEmptyAndTapsDoNothingWithoutAnOpenAction)
{
    QmlUiHost &host = QmlUiHost::instance();
    showInAppBanner(host, QStringLiteral("<b>Titre</b>"), QString(), Orange, {}, Red);
    harness.settle();
    auto *title = find("bannerTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), u"<b>Titre</b>");
    EXPECT_EQ(title->property("textFormat").toInt(), int(Qt::PlainText)) << "server text is shown as plain text";
    EXPECT_FALSE(find("bannerBody")->isVisible());
    EXPECT_FALSE(find("bannerOpen")->isVisible());
    EXPECT_TRUE(find("bannerClose")->isVisible());
    EXPECT_EQ(labelOf(find("bannerClose")), u"Fermer");

    host.bannerOpened(); // a tap on the text
    EXPECT_TRUE(host.banner().value(QStringLiteral("visible")).toBool());

    showInAppBanner(
        host, QStringLiteral("Titre"), QStringLiteral("Corps"), Orange, [] {}, Red);
    harness.settle();
    EXPECT_TRUE(find("bannerBody")->isVisible());
    EXPECT_TRUE(find("bannerOpen")->isVisible());
    EXPECT_EQ(labelOf(find("bannerOpen")), u"Voir");
}

TEST_F(BannerOnScreen, SpeaksEnglishWhenTheApplicationLanguageIsEnglish)
{
    AppLang::instance().setValue(QStringLiteral("en"));
    int opened = 0;
    showInAppBanner(
        QmlUiHost::instance(), QStringLiteral("Alert"), QString(), Orange, [&] { ++opened; }, Red);
    harness.settle();
    EXPECT_EQ(labelOf(find("bannerOpen")), u"View");
    EXPECT_EQ(labelOf(find("bannerClose")), u"Close");

    QMetaObject::invokeMethod(find("bannerOpen"), "clicked");
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(QmlUiHost::instance().banner().value(QStringLiteral("visible")).toBool());
}

TEST_F(BannerOnScreen, UnmountingTheRootClearsTheBannerAndTheTimerFindsNothingToClose)
{
    QmlUiHost &host = QmlUiHost::instance();
    showInAppBanner(host, QStringLiteral("Alerte"), QString(), Orange, {}, Red);
    harness.clear();
    EXPECT_FALSE(host.mounted());
    EXPECT_TRUE(host.banner().isEmpty());
    clock.advance(8s);
    EXPECT_TRUE(host.banner().isEmpty());
    EXPECT_FALSE(host.mounted());
}

// A screen reader speaks an alert as it is shown: each new banner, a replacing one too, and each
// snack bar shows its alert anew, carrying its text. (The whole-process test hears them over AT-SPI.)
TEST_F(BannerOnScreen, EachNewBannerAndSnackBarShowsAnAlertWithItsText)
{
    QStringList shown;
    const auto record = [&](const char *name) {
        auto *alert = find(name);
        EXPECT_NE(alert, nullptr) << name;
        if (!alert)
            return;
        QObject::connect(alert, &QQuickItem::visibleChanged, root, [&shown, alert] {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(alert);
            if (alert->isVisible() && iface && iface->role() == QAccessible::AlertMessage)
                shown.append(iface->text(QAccessible::Name));
        });
    };
    record("bannerAnnouncement");
    record("snackAnnouncement");
    QmlUiHost &host = QmlUiHost::instance();
    showInAppBanner(host, QStringLiteral("Bouclier injoignable"), QStringLiteral("Boutique"), Orange, {}, Red);
    harness.settle();
    showInAppBanner(host, QStringLiteral("Attaque bloquée"), QString(), Orange, {}, Red);
    harness.settle();
    host.snack(QStringLiteral("Export CSV copié dans le presse-papiers."));
    harness.settle();
    EXPECT_EQ(shown,
        (QStringList { QStringLiteral("Bouclier injoignable. Boutique"), QStringLiteral("Attaque bloquée"),
            QStringLiteral("Export CSV copié dans le presse-papiers.") }));
}

} // namespace
