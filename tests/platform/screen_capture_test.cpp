/*
 * Checks how QR codes are found in pictures of screens and how such a picture is obtained from the
 * desktop portal. The code tests draw whole desktops in memory, hand them to the reader and
 * compare the texts found. The portal tests put a fake Screenshot service on the session bus,
 * under a connection of its own, so that calls travel over D-Bus as they would to a real one. Its
 * replies and the awaited results all arrive through this thread's event loop, so a test has to
 * keep that loop running, which wait() does, before it reads a result.
 */
#include "platform/screen_capture.h"

#include "coro_helpers.h"
#include "platform/desktop_portal.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <gtest/gtest.h>

namespace ostrelin {
namespace {

using namespace ostrelin::testing;
using namespace std::chrono_literals;

const QString Pairing
    = QStringLiteral("{\"v\":1,\"u\":\"https://shield.example.com\",\"c\":\"0123456789abcdef0123456789ABCDEF\"}");
const QString Unrelated = QStringLiteral("https://example.org/menu");

/// Runs the event loop until `w` is done, for at most `limit` (workers answer through it).
template <typename T> void wait(const Watched<T> &w, std::chrono::milliseconds limit = 10s)
{
    QElapsedTimer timer;
    timer.start();
    while (!w.done() && timer.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

/// A picture of a desktop: `size`, a flat background, and each code drawn at its place.
struct Drawn
{
    QString text;
    // Top left corner in pixels of the code with its blank margin, not of its first dark module.
    QPoint at;
    // Side of one QR module in pixels. Smaller values make the code harder to read.
    int module = 4;
};

// `ink` paints the set modules and `paper` the others, margin included. Passing a light ink and a
// dark paper therefore gives an inverted code, and a paper equal to the background lets the margin
// melt into the page.
QImage desktop(QSize size, QColor background, QColor ink, QColor paper, const QList<Drawn> &codes)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    for (const Drawn &code : codes) {
        // A requested size of 0 by 0 yields the smallest matrix, with one cell per module, so
        // scaling is left to the loops below. The margin of 4 modules is the quiet zone a QR code
        // needs around it.
        const ZXing::BitMatrix bits
            = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(code.text.toStdWString(), 0, 0);
        // Each cell becomes a filled square: with `at.x` 700 and a module of 5, column 10 covers
        // the pixels 750 to 754.
        for (int y = 0; y < bits.height(); ++y)
            for (int x = 0; x < bits.width(); ++x)
                painter.fillRect(code.at.x() + x * code.module, code.at.y() + y * code.module, code.module, code.module,
                    bits.get(x, y) ? ink : paper);
    }
    return image;
}

TEST(ScreenCodes, EveryCodeOnTheScreensIsFoundWhateverItsSizeAndTheme)
{
    const QColor light(0xF4, 0xF5, 0xF7);
    const QColor dark(0x16, 0x18, 0x1D);
    struct Case
    {
        const char *name;
        QList<QImage> screens;
        QStringList expected;
    };
    // The rows vary the size of the code, its colours, the number of codes and the number of
    // screens. The last one passes no screen at all, which must still finish, with an empty list.
    const QList<Case> cases {
        { "one code on a dashboard",
            { desktop({ 1920, 1080 }, light, Qt::black, Qt::white, { { Pairing, { 700, 300 }, 5 } }) }, { Pairing } },
        { "two codes side by side",
            { desktop({ 1920, 1080 }, light, Qt::black, Qt::white,
                { { Unrelated, { 100, 200 }, 6 }, { Pairing, { 1100, 200 }, 5 } }) },
            { Unrelated, Pairing } },
        { "a small code on a 4K screen",
            { desktop({ 3840, 2160 }, light, Qt::black, Qt::white, { { Pairing, { 3100, 1700 }, 3 } }) }, { Pairing } },
        { "a dark dashboard draws it light on dark",
            { desktop({ 1920, 1080 }, dark, light, dark, { { Pairing, { 900, 500 }, 5 } }) }, { Pairing } },
        { "a dark page around a dark-on-light code",
            { desktop({ 1920, 1080 }, dark, Qt::black, Qt::white, { { Pairing, { 200, 200 }, 5 } }) }, { Pairing } },
        { "the code on the second screen",
            { desktop({ 1920, 1080 }, light, Qt::black, Qt::white, {}),
                desktop({ 2560, 1440 }, light, Qt::black, Qt::white, { { Pairing, { 40, 40 }, 4 } }) },
            { Pairing } },
        { "no code at all", { desktop({ 1920, 1080 }, light, Qt::black, Qt::white, {}) }, {} },
        { "only an unrelated code", { desktop({ 1280, 800 }, light, Qt::black, Qt::white, { { Unrelated, { 20, 20 }, 5 } }) },
            { Unrelated } },
        { "nothing to read", {}, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto w = watch(screen_capture::codesIn(c.screens));
        wait(w);
        ASSERT_TRUE(w.done());
        QStringList found = w.get();
        QStringList expected = c.expected;
        // The order in which codes are found isn't promised, so both lists are sorted. Sorting
        // keeps duplicates, so a code reported twice would still fail the comparison.
        found.sort();
        expected.sort();
        EXPECT_EQ(found, expected);
    }
}

/// A stand-in for the desktop portal's Screenshot interface on the test session's bus: it answers as
/// the desktop does once the user has decided, writing its picture to a file as a real portal does.
class ScreenshotPortal final : public QDBusVirtualObject
{
    Q_OBJECT
public:
    // Set by the test before each call. Every mode but Fails returns a request path first and
    // reports its outcome later in a signal.
    enum class Mode {
        Shares, ///< the user lets the program take the picture
        Refuses, ///< the user says no (response 1)
        Fails, ///< the call itself answers with an error
        WritesGarbage, ///< the file is not a picture
    };

    // Opens a private, named connection instead of using sessionBus(), which makes the portal a
    // separate peer on the bus from the code that calls it.
    ScreenshotPortal(QString service, QString folder)
        : m_service(std::move(service))
        , m_folder(std::move(folder))
        , m_name(QStringLiteral("ostrelin-test-screenshot-") + m_service)
        , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_name))
    {
        // The object is registered before the service name: once a caller can see the name, there
        // is something to answer at the path. A failure at any step leaves registered() false,
        // which the test checks before going on.
        m_registered = m_bus.isConnected() && m_bus.registerVirtualObject(desktop_portal::Path, this)
            && m_bus.registerService(m_service);
    }
    // Undoes the constructor in reverse, the name first so that no new caller finds the service.
    // disconnectFromBus() releases the connection name, under which connectToBus() would otherwise
    // hand out the same connection again.
    ~ScreenshotPortal() override
    {
        m_bus.unregisterService(m_service);
        m_bus.unregisterObject(desktop_portal::Path);
        QDBusConnection::disconnectFromBus(m_name);
    }

    bool registered() const { return m_registered; }
    Mode mode = Mode::Shares;
    QImage picture;
    // The arguments of the latest Screenshot call, kept for the test to inspect. A call in the
    // Fails mode returns before they are recorded and leaves the old values.
    QString lastParent;
    QVariantMap lastOptions;
    QString lastFile;

    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.portal.Screenshot\">"
                              "<method name=\"Screenshot\"><arg type=\"s\" direction=\"in\"/>"
                              "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"o\" direction=\"out\"/></method>"
                              "<property name=\"version\" type=\"u\" access=\"read\"/></interface>");
    }

    // Returning true tells QtDBus that the message has been dealt with; false leaves it to answer
    // the caller with an error.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Answers a property read with 2, whichever property is asked for and whatever the mode.
        // The value is wrapped in a QDBusVariant because Properties.Get returns a variant.
        if (message.interface() == u"org.freedesktop.DBus.Properties" && message.member() == u"Get") {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(2)))));
            return true;
        }
        if (message.interface() != screen_capture::PortalInterface || message.member() != u"Screenshot")
            return false;
        if (mode == Mode::Fails) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"), "no"));
            return true;
        }
        lastParent = message.arguments().value(0).toString();
        lastOptions = qdbus_cast<QVariantMap>(message.arguments().value(1));
        // Builds the request path the portal convention prescribes, which lets a caller listen for
        // the answer before it makes the call. A sender ":1.42" loses its colon and has its dot
        // replaced, so that the path ends in "1_42/" and the caller's own token.
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/')
            + lastOptions.value(QStringLiteral("handle_token")).toString();
        // The reply carries only the request path. The picture's address follows in the Response
        // signal, so this has to be sent first.
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));

        // In a portal response 0 means success and 1 that the user cancelled.
        uint code = 0;
        QVariantMap results;
        // The space, the accent and the typographic apostrophe test that the caller turns the URI
        // back into the exact path. With a wrong one it could neither read the file nor remove it.
        lastFile = m_folder + QStringLiteral("/Capture d’écran.png");
        if (mode == Mode::Refuses) {
            code = 1;
        } else {
            // The file object ends with this block, which closes the file and completes it before
            // the signal announces it.
            QFile file(lastFile);
            if (file.open(QIODevice::WriteOnly)) {
                if (mode == Mode::WritesGarbage)
                    file.write("not a picture");
                else
                    picture.save(&file, "PNG");
            }
            results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(lastFile).toString());
        }
        // The answer comes a moment later, once the user has decided.
        QDBusConnection bus = connection;
        // Everything is captured by value, because the handler has long returned when the timer
        // fires.
        QTimer::singleShot(20, [bus, request, code, results]() mutable {
            QDBusMessage response
                = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            response << code << results;
            bus.send(response);
        });
        return true;
    }

private:
    // The order matters: members are initialised as declared, `m_name` is built from `m_service`,
    // and `m_bus` connects under `m_name`.
    QString m_service;
    QString m_folder;
    QString m_name;
    QDBusConnection m_bus;
    bool m_registered = false;
};

// One portal and one folder serve all cases in turn, so a file left by one case would be noticed
// at once.
TEST(ScreenPortal, APictureIsTakenOnlyWithTheUsersLeaveAndNeverStaysOnDisk)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The process id keeps test processes that run in parallel on the same bus from claiming the
    // same name.
    const QString service = QStringLiteral("org.ostrelin.test.Screenshot") + QString::number(QCoreApplication::applicationPid());
    ScreenshotPortal portal(service, folder.path());
    ASSERT_TRUE(portal.registered());
    portal.picture = desktop({ 800, 600 }, Qt::white, Qt::black, Qt::white, { { Pairing, { 100, 100 }, 4 } });

    struct Case
    {
        const char *name;
        ScreenshotPortal::Mode mode;
        screen_capture::Outcome outcome;
    };
    const QList<Case> cases {
        { "shared", ScreenshotPortal::Mode::Shares, screen_capture::Outcome::Taken },
        { "refused by the user", ScreenshotPortal::Mode::Refuses, screen_capture::Outcome::Refused },
        { "the call fails", ScreenshotPortal::Mode::Fails, screen_capture::Outcome::Unavailable },
        { "not a picture", ScreenshotPortal::Mode::WritesGarbage, screen_capture::Outcome::Unavailable },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        portal.mode = c.mode;
        auto offered = watch(desktop_portal::offers(QDBusConnection::sessionBus(), service, screen_capture::PortalInterface, 2s));
        wait(offered);
        ASSERT_TRUE(offered.done());
        // True in every mode, even Fails: whether the portal offers the interface is a separate
        // question from whether a call succeeds.
        EXPECT_TRUE(offered.get());

        // The portal gets 5 seconds and wait() allows 10, so the call's own limit would end it
        // first.
        auto w = watch(screen_capture::throughPortal(QDBusConnection::sessionBus(), service, QStringLiteral("x11:2a"), 5s));
        wait(w);
        ASSERT_TRUE(w.done());
        const screen_capture::Shot shot = w.get();
        EXPECT_EQ(shot.outcome, c.outcome) << shot.why.toStdString();
        // Holds for the unreadable file as well: the picture has to be removed even when loading
        // it failed.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList()) << "the portal's file stays on disk";
        if (c.outcome == screen_capture::Outcome::Taken) {
            ASSERT_EQ(shot.images.size(), 1);
            EXPECT_EQ(shot.images.first().size(), QSize(800, 600));
            EXPECT_EQ(portal.lastParent, QStringLiteral("x11:2a"));
            EXPECT_EQ(portal.lastOptions.value(QStringLiteral("interactive")).toBool(), false);
            EXPECT_EQ(portal.lastOptions.value(QStringLiteral("modal")).toBool(), true);
        } else {
            EXPECT_TRUE(shot.images.isEmpty());
        }
    }
}

// Nothing registers this service name. The picture call must then end as Unavailable, not as
// Refused, since no user was asked.
TEST(ScreenPortal, NoPortalIsNotOfferedAndTakesNothing)
{
    const QString service = QStringLiteral("org.ostrelin.test.NoScreenshot") + QString::number(QCoreApplication::applicationPid());
    auto offered = watch(desktop_portal::offers(QDBusConnection::sessionBus(), service, screen_capture::PortalInterface, 2s));
    wait(offered);
    ASSERT_TRUE(offered.done());
    EXPECT_FALSE(offered.get());

    auto w = watch(screen_capture::throughPortal(QDBusConnection::sessionBus(), service, QString(), 2s));
    wait(w);
    ASSERT_TRUE(w.done());
    EXPECT_EQ(w.get().outcome, screen_capture::Outcome::Unavailable);
}

} // namespace
} // namespace ostrelin

#include "screen_capture_test.moc"
