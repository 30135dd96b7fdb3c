// The desktop's colour-scheme preference, read from a stand-in portal on the test session's bus,
// and the theme that follows it.
#include "coro_helpers.h"
#include "test_portal.h"

#include "platform/color_scheme.h"
#include "ui/common/theme.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

const QString Appearance = QStringLiteral("org.freedesktop.appearance");
const QString Key = QStringLiteral("color-scheme");

TEST(PortalColorSchemeDecode, OnlyTheThreeDocumentedNumbersAsUint32AreAColourScheme)
{
    struct Case
    {
        const char *what;
        QVariant value;
        std::optional<ColorScheme> expected;
    };
    const auto wrapped = [](const QVariant &v) { return QVariant::fromValue(QDBusVariant(v)); };
    const Case cases[] = {
        { "no preference", QVariant(0u), ColorScheme::NoPreference },
        { "dark", QVariant(1u), ColorScheme::Dark },
        { "light", QVariant(2u), ColorScheme::Light },
        { "ReadOne's variant", wrapped(QVariant(1u)), ColorScheme::Dark },
        { "Read's variant in a variant", wrapped(wrapped(QVariant(2u))), ColorScheme::Light },
        { "three variants deep", wrapped(wrapped(wrapped(QVariant(1u)))), std::nullopt },
        { "an unknown number", QVariant(3u), std::nullopt },
        { "a signed number", QVariant(int(1)), std::nullopt },
        { "a byte", QVariant::fromValue<uchar>(1), std::nullopt },
        { "a text", QVariant(QStringLiteral("dark")), std::nullopt },
        { "a boolean", QVariant(true), std::nullopt },
        { "nothing", QVariant(), std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(PortalColorScheme::decode(c.value), c.expected) << c.what;
}

/// A theme of its own following the portal at `service`.
struct Follower
{
    explicit Follower(const QString &service)
        : source(QDBusConnection::sessionBus(), service)
    {
        theme.followScheme(&source);
    }
    PortalColorScheme source;
    Theme theme { nullptr };
};

class PortalColorSchemeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus: run the tests through scripts/with-test-session";
        // A name of this process's own: parallel tests on the same bus never see this portal.
        static int count = 0;
        service
            = QStringLiteral("org.ostrelin.test.portal.p%1n%2").arg(QCoreApplication::applicationPid()).arg(++count);
        previousPalette = QGuiApplication::palette();
    }
    void TearDown() override { QGuiApplication::setPalette(previousPalette); }

    /// Makes the palette's window colour dark or light, so that a fallback to it shows.
    static void paletteDark(bool dark)
    {
        QPalette p = QGuiApplication::palette();
        p.setColor(QPalette::Window, dark ? QColor(0x20, 0x20, 0x20) : QColor(0xf0, 0xf0, 0xf0));
        QGuiApplication::setPalette(p);
        QCoreApplication::processEvents();
    }
    static bool settle(const std::function<bool()> &condition) { return spinUntil(condition, 15000); }
    /// Lets a few bus round trips go by, for checks that something did not happen.
    static void roundTrips()
    {
        spinUntil([] { return false; }, 200);
    }

    QString service;
    QPalette previousPalette;
};

TEST_F(PortalColorSchemeTest, ReadsTheInitialPreferenceAndThemeFollowsIt)
{
    TestPortal portal(service);
    ASSERT_TRUE(portal.registered());
    portal.set(Appearance, Key, 1u);
    paletteDark(false);

    auto [source, theme] = Follower(service);
    ASSERT_TRUE(settle([&] { return source.scheme().has_value(); }));
    EXPECT_EQ(source.scheme(), ColorScheme::Dark);
    EXPECT_TRUE(theme.dark()) << "the desktop's preference wins over a light palette";
    EXPECT_EQ(portal.calls(QStringLiteral("ReadOne")), 1);
    EXPECT_EQ(portal.calls(QStringLiteral("Read")), 0);
}

TEST_F(PortalColorSchemeTest, APortalWithoutReadOneIsReadWithRead)
{
    TestPortal portal(service, false);
    ASSERT_TRUE(portal.registered());
    portal.set(Appearance, Key, 2u);
    paletteDark(true);

    auto [source, theme] = Follower(service);
    ASSERT_TRUE(settle([&] { return source.scheme().has_value(); }));
    EXPECT_EQ(source.scheme(), ColorScheme::Light);
    EXPECT_FALSE(theme.dark());
    EXPECT_EQ(portal.calls(QStringLiteral("Read")), 1);
}

TEST_F(PortalColorSchemeTest, FollowsChangesAndFallsBackToThePaletteWithoutPreference)
{
    TestPortal portal(service);
    ASSERT_TRUE(portal.registered());
    portal.set(Appearance, Key, 2u);
    paletteDark(true);
    auto [source, theme] = Follower(service);
    ASSERT_TRUE(settle([&] { return source.scheme() == ColorScheme::Light; }));
    EXPECT_FALSE(theme.dark());

    int changes = 0;
    QObject::connect(&theme, &Theme::changed, [&] { ++changes; });
    portal.change(Appearance, Key, 1u);
    ASSERT_TRUE(settle([&] { return theme.dark(); }));
    EXPECT_EQ(changes, 1);

    // No preference: the palette decides, and keeps deciding when it changes.
    portal.change(Appearance, Key, 0u);
    ASSERT_TRUE(settle([&] { return source.scheme() == ColorScheme::NoPreference; }));
    EXPECT_TRUE(theme.dark()) << "the palette is dark";
    paletteDark(false);
    EXPECT_FALSE(theme.dark());

    // Other settings of the portal change nothing.
    portal.change(Appearance, QStringLiteral("accent-color"), 1u);
    portal.change(QStringLiteral("org.gnome.desktop.interface"), Key, 1u);
    roundTrips();
    EXPECT_EQ(source.scheme(), ColorScheme::NoPreference);
    EXPECT_FALSE(theme.dark());
}

TEST_F(PortalColorSchemeTest, WithoutAPortalThePaletteDecides)
{
    paletteDark(true);
    auto [source, theme] = Follower(service);
    roundTrips();
    EXPECT_FALSE(source.scheme().has_value());
    EXPECT_TRUE(theme.dark());
    paletteDark(false);
    EXPECT_FALSE(theme.dark());
}

TEST_F(PortalColorSchemeTest, APortalThatComesLaterIsReadAndOneThatLeavesTakesItsPreference)
{
    paletteDark(false);
    auto [source, theme] = Follower(service);
    roundTrips();
    EXPECT_FALSE(theme.dark());
    {
        TestPortal portal(service);
        portal.set(Appearance, Key, 1u);
        ASSERT_TRUE(portal.registered());
        ASSERT_TRUE(settle([&] { return theme.dark(); }));
    }
    ASSERT_TRUE(settle([&] { return !source.scheme().has_value(); }));
    EXPECT_FALSE(theme.dark());
}

TEST_F(PortalColorSchemeTest, GarbageIsIgnored)
{
    TestPortal portal(service);
    ASSERT_TRUE(portal.registered());
    paletteDark(false);
    const QVariant garbage[] = { QVariant(QStringLiteral("prefer-dark")), QVariant(int(1)), QVariant(7u),
        QVariant::fromValue(QStringList { QStringLiteral("dark") }) };

    // An answer that is no colour scheme is no preference: the palette decides.
    for (const QVariant &value : garbage) {
        portal.set(Appearance, Key, value);
        auto [source, theme] = Follower(service);
        const int before = portal.calls(QStringLiteral("ReadOne"));
        ASSERT_TRUE(settle([&] { return portal.calls(QStringLiteral("ReadOne")) > before; }));
        roundTrips();
        EXPECT_FALSE(source.scheme().has_value()) << value.typeName();
        EXPECT_FALSE(theme.dark()) << value.typeName();
    }

    // A change signal that carries no colour scheme leaves the last one in place.
    portal.set(Appearance, Key, 1u);
    auto [source, theme] = Follower(service);
    ASSERT_TRUE(settle([&] { return theme.dark(); }));
    for (const QVariant &value : garbage)
        portal.emitChanged(Appearance, Key, value);
    roundTrips();
    EXPECT_EQ(source.scheme(), ColorScheme::Dark);
    EXPECT_TRUE(theme.dark());

    // An unknown setting is an error answer: no preference.
    portal.set(Appearance, Key, QVariant());
    PortalColorScheme unset(QDBusConnection::sessionBus(), service);
    roundTrips();
    EXPECT_FALSE(unset.scheme().has_value());
}

} // namespace
