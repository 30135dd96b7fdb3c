// Which scene graph the window draws with: the software one where OpenGL runs on the CPU or is
// missing, unless the environment says otherwise.
#include "platform/scene_graph.h"

#include <gtest/gtest.h>

#include "coro_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

using namespace ostrelin;
using ostrelin::testing::spinUntil;

namespace {

// The AMD row carries "LLVM" in its name and is still a GPU, so that word alone can't mark a CPU
// driver. The virgl row names a virtual device and counts as a GPU too. An empty name isn't taken
// for a software renderer.
TEST(SceneGraph, CpuDriversAreKnownByTheirRendererNames)
{
    const std::pair<const char *, bool> cases[] = {
        { "llvmpipe (LLVM 15.0.6, 256 bits)", true },
        { "softpipe", true },
        { "Mesa X11 swrast", true },
        { "Software Rasterizer", true },
        { "D3D12 (Microsoft Basic Render Driver)", true },
        { "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false },
        { "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false },
        { "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false },
        { "virgl (Intel(R) Iris(R) Xe Graphics)", false },
        { "", false },
    };
    for (const auto &[renderer, software] : cases)
        EXPECT_EQ(isSoftwareRenderer(QString::fromLatin1(renderer)), software) << renderer;
}

// Both fake machines add to one counter, so its value tells whether the choice had to ask a probe
// at all. The probe is passed as a function and not as a result, because a real one costs an
// OpenGL context that the override makes needless.
TEST(SceneGraph, TheOverrideDecidesBeforeAnyProbe)
{
    int probes = 0;
    const auto gpuMachine = [&probes]() -> std::optional<QString> {
        ++probes;
        return QStringLiteral("Mesa Intel(R) UHD Graphics 620");
    };
    const auto cpuMachine = [&probes]() -> std::optional<QString> {
        ++probes;
        return QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)");
    };
    // Each override is paired with the machine that would lead to the opposite answer, so the
    // result can only come from the word. " GPU " also shows that surrounding spaces and upper
    // case are ignored.
    EXPECT_EQ(chooseSceneGraph(QStringLiteral("software"), gpuMachine), SceneGraph::Software);
    EXPECT_EQ(chooseSceneGraph(QStringLiteral(" GPU "), cpuMachine), SceneGraph::Gpu);
    EXPECT_EQ(probes, 0);

    EXPECT_EQ(chooseSceneGraph(QString(), gpuMachine), SceneGraph::Gpu);
    EXPECT_EQ(chooseSceneGraph(QString(), cpuMachine), SceneGraph::Software);
    EXPECT_EQ(chooseSceneGraph(QStringLiteral("fastest"), cpuMachine), SceneGraph::Software)
        << "an unknown word leaves the choice to the machine";
    EXPECT_EQ(chooseSceneGraph(QString(), [] { return std::optional<QString>(); }), SceneGraph::Software)
        << "no OpenGL at all";
    // One probe each for the two empty overrides and for "fastest". The lambda that reports no
    // OpenGL doesn't count itself.
    EXPECT_EQ(probes, 3);
}

TEST(SceneGraph, ACpuRendererIsRememberedForTheNextStartAndAGpuOneNever)
{
    // The setting outlives a test, and a value left by an earlier one would be recalled instead of
    // probed.
    QSettings().remove(rememberedRendererKey());
    int probes = 0;
    QString machine = QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)");
    // Captures `machine` by reference: assigning another name below changes what the same probe
    // answers, and an empty name stands for a machine without OpenGL.
    const auto probe = [&]() -> std::optional<QString> {
        ++probes;
        if (machine.isEmpty())
            return std::nullopt;
        return machine;
    };

    ProbeResult first = probeOrRecall(probe);
    EXPECT_TRUE(first.fresh);
    EXPECT_EQ(first.renderer, machine);
    ProbeResult next = probeOrRecall(probe);
    EXPECT_FALSE(next.fresh) << "the next start makes no OpenGL context";
    EXPECT_EQ(next.renderer, machine);
    EXPECT_EQ(probes, 1);

    // The machine gained a GPU: a start that probes (the one ReprobeAfter later) forgets the CPU
    // renderer, and from then on every start probes.
    QSettings().remove(rememberedRendererKey());
    machine = QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)");
    // Two fresh answers in a row show that the first, a GPU name, wasn't stored. With the one
    // probe from before, the counter reaches 3.
    EXPECT_TRUE(probeOrRecall(probe).fresh);
    EXPECT_TRUE(probeOrRecall(probe).fresh);
    EXPECT_EQ(probes, 3);

    // Without OpenGL at all nothing is remembered either.
    machine.clear();
    EXPECT_EQ(probeOrRecall(probe).renderer, std::nullopt);
    EXPECT_TRUE(probeOrRecall(probe).fresh);

    // A remembered value that is no CPU renderer (an older or edited file) is not trusted.
    QSettings().setValue(rememberedRendererKey(), QStringLiteral("NVIDIA GeForce GTX 1060"));
    // The machine is still without OpenGL here, so the probe stores nothing itself. The key is
    // gone afterwards, which shows that the unusable value is deleted and not just passed over.
    EXPECT_TRUE(probeOrRecall(probe).fresh);
    EXPECT_FALSE(QSettings().contains(rememberedRendererKey()));
}

// Each row builds a small device folder in a temporary directory and goes through the start twice,
// first with a CPU renderer remembered and then with nothing remembered.
TEST(SceneGraph, AMachineWithoutAGraphicsDeviceIsNeitherProbedNorRecalled)
{
    const struct
    {
        const char *name;
        // Paths below the device folder. One that ends in a slash is made as a folder, the others
        // as empty files.
        QStringList nodes;
        bool device;
    } cases[] = {
        { "no device folder", {}, false },
        { "an empty DRM folder", { QStringLiteral("dri/") }, false },
        { "only the DRM folder's by-path links", { QStringLiteral("dri/by-path/") }, false },
        { "a DRM card", { QStringLiteral("dri/card0") }, true },
        { "a DRM render node", { QStringLiteral("dri/renderD128") }, true },
        { "NVIDIA's driver", { QStringLiteral("nvidiactl") }, true },
    };
    const QString llvmpipe = QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir devices;
        for (const QString &node : c.nodes) {
            // QFileInfo::path() drops what follows the last slash, so "dri/" and "dri/card0" both
            // create the folder "dri", and "nvidiactl" needs just the temporary directory itself,
            // where mkpath() succeeds because it exists.
            ASSERT_TRUE(QDir(devices.path()).mkpath(QFileInfo(devices.filePath(node)).path()));
            if (!node.endsWith(QLatin1Char('/'))) {
                QFile file(devices.filePath(node));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
        }
        EXPECT_EQ(hasGraphicsDevice(devices.path()), c.device);

        // A CPU renderer remembered by an earlier start, and a probe that would find one.
        QSettings().setValue(rememberedRendererKey(), llvmpipe);
        int probes = 0;
        const auto probe = [&]() -> std::optional<QString> {
            ++probes;
            return llvmpipe;
        };
        const ProbeResult found = probeOrRecallOn(devices.path(), probe);
        EXPECT_EQ(probes, 0) << "a remembered CPU renderer is never probed at start";
        // `fresh` means "not recalled", not "probed": without a device the result is fresh and
        // empty although the probe count stays 0.
        EXPECT_EQ(found.fresh, !c.device) << "recalled only where a device could draw";
        EXPECT_EQ(found.renderer, c.device ? std::optional<QString>(llvmpipe) : std::nullopt);

        // Nothing remembered, as at a first start: only a machine with a device is probed.
        QSettings().remove(rememberedRendererKey());
        const ProbeResult first = probeOrRecallOn(devices.path(), probe);
        EXPECT_EQ(probes, c.device ? 1 : 0);
        EXPECT_TRUE(first.fresh);
        // With a device the renderer is llvmpipe, without one it is empty. Both lead to the
        // software scene graph.
        EXPECT_EQ(chooseSceneGraph(QString(), [&] { return first.renderer; }), SceneGraph::Software);
    }
    QSettings().remove(rememberedRendererKey());
}

/// A stand-in for the program started as the probe: it answers `answer` (a shell command) when
/// started the way probeInChild() starts it, and fails otherwise.
QString probeProgram(const QTemporaryDir &dir, const char *name, const QByteArray &answer)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    // The shell's `A && B || exit 3` leaves with 3 as soon as one of the two variables isn't what
    // the probe should set. A child started with a wrong environment thus never reaches its
    // answer, and the "cpu" case fails.
    script.write("#!/bin/sh\n[ \"$" + QByteArray(ProbeChildVariable)
        + "\" = 1 ] && [ \"$QT_QPA_PLATFORM\" = offscreen ] || exit 3\n" + answer + "\n");
    // Closing writes out the buffered text, which has to be on disk before a child process runs
    // the script.
    script.close();
    // The script is started as a program through its "#!" line, which needs the execute
    // permission.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Runs every case through the blocking call and through the callback one, which must agree. A
// failing exit, a crash and a program that can't be started all end as "no renderer" and not as an
// error of the caller.
TEST(SceneGraph, AProbeInAChildProcessReadsWhatTheChildFound)
{
    QTemporaryDir dir;
    const QString llvmpipe = QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)");
    const struct
    {
        const char *name;
        QByteArray answer;
        std::optional<QString> renderer;
    } cases[] = {
        { "cpu", "echo 'llvmpipe (LLVM 15.0.6, 256 bits)'", llvmpipe },
        { "none", "exit 1", std::nullopt },
        { "crash", "kill -SEGV $$", std::nullopt },
        { "missing", "", std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The "missing" row gets a path at which nothing was created. The string_view makes this a
        // comparison of text and not of pointers.
        const QString program = std::string_view(c.name) == "missing" ? dir.filePath(QStringLiteral("absent"))
                                                                      : probeProgram(dir, c.name, c.answer);
        EXPECT_EQ(probeInChildNow(program), c.renderer);
        // Two levels: the outer optional tells whether the callback has run, the inner one is its
        // answer. With a single level, "found nothing" would look the same as "not answered yet".
        std::optional<std::optional<QString>> later;
        probeInChild(program, [&later](std::optional<QString> found) { later = std::move(found); });
        ASSERT_TRUE(spinUntil([&] { return later.has_value(); }));
        // `echo` ends its line with a newline that the expected name lacks, so the output must
        // come back without it.
        EXPECT_EQ(*later, c.renderer);
    }
}

TEST(SceneGraph, TheRepeatedProbeRemembersWhatItFound)
{
    QSettings().remove(rememberedRendererKey());
    rememberProbe(QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)"));
    // This probe would find nothing, so an answer that isn't fresh can only be the remembered one.
    EXPECT_FALSE(probeOrRecall([]() -> std::optional<QString> { return std::nullopt; }).fresh);
    // The machine gained a GPU: the next start probes.
    rememberProbe(QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"));
    EXPECT_FALSE(QSettings().contains(rememberedRendererKey()));
    // Stored again first, so that the next call has something to delete; the key was already
    // absent before this line.
    rememberProbe(QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)"));
    rememberProbe(std::nullopt);
    EXPECT_FALSE(QSettings().contains(rememberedRendererKey()));
}

} // namespace
