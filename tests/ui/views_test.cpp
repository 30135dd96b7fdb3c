// Every view of the QML module loads, shows and renders offscreen without a single warning.
// A view that needs more than a null controller gets its set-up in viewSetups().
#include "ui/qml_harness.h"

#include <gtest/gtest.h>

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
        { QStringLiteral("Stat.qml"),
            { { { QStringLiteral("label"), QStringLiteral("Bloquées") },
                  { QStringLiteral("value"), QStringLiteral("12 345") },
                  { QStringLiteral("note"), QStringLiteral("sur 24 h") } },
                {} } },
        { QStringLiteral("Badge2.qml"), { { { QStringLiteral("text"), QStringLiteral("bloqué") } }, {} } },
        { QStringLiteral("Eyebrow.qml"), { { { QStringLiteral("text"), QStringLiteral("En direct") } }, {} } },
        { QStringLiteral("ChoiceDialog.qml"),
            { { { QStringLiteral("options"), QStringList { QStringLiteral("Un"), QStringLiteral("Deux") } },
                  { QStringLiteral("current"), 1 } },
                {} } },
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

INSTANTIATE_TEST_SUITE_P(AllFiles, Views, ::testing::ValuesIn(allViews()),
    [](const ::testing::TestParamInfo<QString> &info) { return info.param.chopped(4).toStdString(); });

TEST(Views, TheModuleHasViews)
{
    EXPECT_TRUE(viewFiles().contains(QStringLiteral("Main.qml")));
}

} // namespace
