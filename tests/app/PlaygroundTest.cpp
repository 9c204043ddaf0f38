// What README command 1 gives a newcomer besides the device: the sample
// server's news offering a newer editor and firmware, the firmware flashing
// the simulated device, and the example pipelines opened from beside the
// program whatever the working directory.

#include <gtest/gtest.h>

#include <QAction>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <functional>
#include <map>
#include <memory>

#include "app/WhatsNewDialog.h"
#include "app/core/WebGetTask.h"
#include "device/DummySync.h"
#include "pipeline/EditHistory.h"
#include "pipeline/PipelineModel.h"
#include "services/NewsDocument.h"
#include "support/core/Settings.h"
#include "support/core/WebOrigin.h"
#include "support/widgets/Help.h"
#include "support/widgets/Widgets.h"
#include "tests/app/MemoryWindowRig.h"
#include "tests/support/Screenshot.h"
#include "tests/support/https/HttpsTestServer.h"
#include "tests/support/sim/SimMidiPlayer.h"
#include "tools/examples/ExamplePipelines.h"
#include "tools/loomhall-server/MakerSampleService.h"

namespace {

using testsupport::screenshotPath;

class SampleServerUpdates : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data.isValid());
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        previousOrigin = webOrigin();
    }
    // The server and the window; offer is what the news offers.
    void serve(MakerSampleService::Offer offer) {
        maker = std::make_unique<MakerSampleService>(MakerSampleService::defaultKeyPath(), offer);
        ASSERT_TRUE(maker->canSign());
        maker->addRoutes(server);
        ASSERT_TRUE(server.start());
        {
            auto settings = makeSettings();
            settings->setValue("web/origin", QString::fromStdString(server.origin()));
            settings->setValue("web/ca_bundle", QString::fromStdString(server.caBundlePath()));
            settings->remove("version3");
        }
        rig = std::make_unique<WindowRig>();
        rig->window->resize(1200, 800);
        rig->window->show();
    }
    // Connected and known as the window's device, as after Device > Connect.
    void connectDevice() {
        ASSERT_EQ(rig->connect(), CONNECT_OK);
        rig->synchronize();
        VelmoraFinder finder(&rig->api, &rig->clock);
        finder.refresh(true);
        ASSERT_EQ(finder.devices().size(), 1u);
        rig->window->setDeviceRecord(finder.devices()[0]);
    }
    void TearDown() override {
        rig.reset();
        server.stop();
        auto settings = makeSettings();
        settings->remove("web");
        settings->remove("version3");
        setCaBundlePath(QString());
        setWebOrigin(previousOrigin);
    }

    QTemporaryDir data;
    std::unique_ptr<MakerSampleService> maker;
    HttpsTestServer server;
    QString previousOrigin;
    std::unique_ptr<WindowRig> rig;
};

TEST_F(SampleServerUpdates, TheServedNewsPassesEveryCheckAndNamesItsDownloads) {
    serve({true, true});
    const std::string text = maker->news(server.origin());
    const rapidjson::Document doc = parseNewsDocument(text.data(), text.size(), true);
    ASSERT_TRUE(isNewsDocument(doc)) << "signature, schema and version";
    const news_latest_t latest = readNewsLatest(doc);
    const news_latest_t builtIn = readNewsLatest(parseNewsDocument(builtInNewsText(), builtInNewsLength(), false));
    EXPECT_GT(latest.wversion, builtIn.wversion) << "newer than the built-in copy, so it is the one used";
    EXPECT_EQ(latest.editorVersion, "1.17.0");
    EXPECT_EQ(latest.firmwareVersion, "1.17.0");
    EXPECT_EQ(latest.links[NL_FIRMWARE].url, server.origin() + MakerSampleService::FIRMWARE_PATH);
    EXPECT_EQ(latest.links[NL_FIRMWARE].sha256,
              QCryptographicHash::hash(QByteArray::fromStdString(maker->firmwareFile()), QCryptographicHash::Sha256)
                  .toHex()
                  .toStdString());
    EXPECT_EQ(latest.links[NL_LINUX_X64].url, server.origin() + MakerSampleService::EDITOR_PATH);
    const rapidjson::Value& release = doc["entries"].MemberBegin()->value["messages"][0];
    EXPECT_EQ(std::string(release["discussion_url"].GetString()),
              server.origin() + MakerSampleService::DISCUSSION_PATH);
    // The built-in changelog comes along below the new releases.
    EXPECT_EQ(doc["entries"].MemberCount(),
              parseNewsDocument(builtInNewsText(), builtInNewsLength(), false)["entries"].MemberCount() + 1);

    // A key that cannot be read: the news route fails rather than serve an unsigned text.
    MakerSampleService unsignedNews("/nonexistent/key.pem");
    EXPECT_FALSE(unsignedNews.canSign());
    EXPECT_TRUE(unsignedNews.news(server.origin()).empty());

    struct Case {
        const char* text;
        bool ok, editor, firmware;
    } cases[] = {{"editor,firmware", true, true, true}, {"firmware", true, false, true},
                 {"editor", true, true, false},         {"", false, false, false},
                 {"firmware,", false, false, false},    {"bootloader", false, false, false}};
    for (const Case& c : cases) {
        MakerSampleService::Offer offer;
        EXPECT_EQ(MakerSampleService::parseOffer(c.text, &offer), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(offer.editor, c.editor) << c.text;
            EXPECT_EQ(offer.firmware, c.firmware) << c.text;
        }
    }
}

// Both on offer: Check for Updates offers the editor; once the device is
// connected its firmware offer names both and asks for the editor first.
TEST_F(SampleServerUpdates, TheCheckOffersTheEditorAndTheDeviceSeesBothOffers) {
    serve({true, true});
    velmora_editor& w = *rig->window;
    QString title, action;
    rig->prompt.onDialog<WhatsNewDialog>([&](WhatsNewDialog& d) {
        title = d.windowTitle();
        action = d.form().btnAction->text();
        EXPECT_TRUE(d.changelogHtml().contains(QStringLiteral("1.17.0")));
        d.grab().save(screenshotPath(QStringLiteral("playground-editor-offer")));
        d.done(0);
        return d.result();
    });
    w.form().actionCheckForUpdates->trigger();
    EXPECT_EQ(title, QStringLiteral("Editor Update Available"));
    EXPECT_EQ(action, QStringLiteral("&Download Latest Editor"));
    EXPECT_EQ(w.updates().onlineVersion(UK_EDITOR).version, QStringLiteral("1.17.0"));
    EXPECT_EQ(w.updates().onlineVersion(UK_FIRMWARE).version, QStringLiteral("1.17.0"));
    EXPECT_EQ(server.requestCount(CheckForUpdatesTask::PATH), 1u);

    connectDevice();
    QString info;
    rig->prompt.onDialog<WhatsNewDialog>([&](WhatsNewDialog& d) {
        title = d.windowTitle();
        info = d.form().infoLabel->text();
        d.grab().save(screenshotPath(QStringLiteral("playground-both-offers")));
        d.done(0);
        return d.result();
    });
    w.updates().checkFirmwareForUpdates();
    EXPECT_EQ(title, QStringLiteral("Editor Update Required First"));
    EXPECT_TRUE(info.contains(QStringLiteral("Editor version 1.17.0")) &&
                info.contains(QStringLiteral("Firmware version 1.17.0")))
        << info.toStdString();
    EXPECT_TRUE(rig->boxes.seen.empty()) << rig->boxes.texts().join("|").toStdString();
}

// The firmware alone on offer: its offer downloads the sample firmware, which
// flashes the device and runs as the offered version, with the pipeline the
// playground gave it still in place.
TEST_F(SampleServerUpdates, TheFirmwareOfferFlashesTheDevice) {
    serve({false, true});
    SimMidiPlayer::seedPipeline(rig->device, 0);
    const uint8_t seeded = rig->device.head(0);
    ASSERT_NE(seeded, 0);
    velmora_editor& w = *rig->window;
    // The start-up check: nothing for the editor, so nothing is shown.
    EXPECT_FALSE(w.updates().checkForUpdates(true));
    connectDevice();
    QString title;
    rig->prompt.onDialog<WhatsNewDialog>([&](WhatsNewDialog& d) {
        title = d.windowTitle();
        d.grab().save(screenshotPath(QStringLiteral("playground-firmware-offer")));
        d.form().btnAction->click();
        return d.result();
    });
    // Its progress box stands over the window, as Flash Firmware's does.
    bool shown = false;
    rig->prompt.onProgress<BProgressDialog>([&](BProgressDialog& dialog, const RecordingPrompt::Proceed& proceed) {
        shown = true;
        EXPECT_EQ(dialog.labelText(), QStringLiteral("Downloading firmware..."));
        expectCentredOver(dialog, w);
        dialog.grab().save(screenshotPath(QStringLiteral("playground-firmware-offer-progress")));
        proceed();
    });
    testing::internal::CaptureStderr();
    w.updates().checkFirmwareForUpdates();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(shown);
    EXPECT_EQ(title, QStringLiteral("Firmware Update Available"));
    EXPECT_TRUE(rig->boxes.seen.empty()) << rig->boxes.texts().join("|").toStdString();
    EXPECT_EQ(server.requestCount(MakerSampleService::FIRMWARE_PATH), 1u);
    EXPECT_TRUE(rig->device.flashComplete());
    EXPECT_EQ(rig->device.firmwareVersion(), SimDevice::packVersion(1, 17, 0));
    EXPECT_EQ(w.sync().firmwareVersion(), version_info_t::of(1, 17, 0));
    EXPECT_EQ(rig->device.head(0), seeded);
}

// ---- Examples

QString sourceExamples() { return QDir(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../examples")).absolutePath(); }

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Examples, TheShippedFilesAreWhatTheGeneratorWritesAndOpenCleanly) {
    const std::vector<ExamplePipeline> examples = examplePipelines();
    ASSERT_GE(examples.size(), 4u);
    // Pipes of each, record 0 included: every pipe the generator places is in the file.
    const std::map<QString, int> pipes = {
        {"arpeggiator.vlp", 4}, {"cc-lfo.vlp", 4}, {"harmonizer.vlp", 4}, {"keyboard-split.vlp", 8}, {"echo.vlp", 4}};
    QStringList names;
    for (const ExamplePipeline& e : examples) {
        names << e.fileName;
        EXPECT_EQ(readAll(sourceExamples() + QLatin1Char('/') + e.fileName), e.bytes)
            << e.fileName.toStdString() << ": run build/tools/make-examples examples";
        // Opened as the editor opens a file: no refusal, no warning on the way.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type != QtDebugMsg && type != QtInfoMsg) warnings << text;
            });
        DummySync sync;
        EditHistory stack;
        PipelineModel model(nullptr, &stack, 256, 512, nullptr, nullptr, &sync, nullptr);
        model.setCommentBudget(1024);
        QByteArray bytes = e.bytes;
        QDataStream in(&bytes, QIODevice::ReadOnly);
        EXPECT_TRUE(model.load(in)) << e.fileName.toStdString();
        EXPECT_EQ(model.lastFileError(), 0) << e.fileName.toStdString();
        EXPECT_EQ(model.pipeCount(), pipes.count(e.fileName) ? pipes.at(e.fileName) : -1) << e.fileName.toStdString();
        EXPECT_FALSE(model.description().isEmpty()) << e.fileName.toStdString();
        qInstallMessageHandler(previous);
        EXPECT_TRUE(warnings.isEmpty()) << e.fileName.toStdString() << ": " << warnings.join('|').toStdString();
    }
    names.sort();
    EXPECT_EQ(QDir(sourceExamples()).entryList({QStringLiteral("*.vlp")}, QDir::Files, QDir::Name), names)
        << "no example without its generator";
}

#ifdef VELMORA_EDITOR_SIM_DIR
// The build puts the help pages and the examples beside the playground's program.
TEST(Examples, TheBuildLaysThemBesideTheProgram) {
    const QDir program(QStringLiteral(VELMORA_EDITOR_SIM_DIR));
    EXPECT_TRUE(QFileInfo(program.filePath(QStringLiteral("doc/index.html"))).isFile());
    EXPECT_TRUE(QFileInfo(program.filePath(QStringLiteral("doc/midi-monitor.html"))).isFile());
    for (const ExamplePipeline& e : examplePipelines())
        EXPECT_EQ(readAll(program.filePath(QStringLiteral("examples/") + e.fileName)), e.bytes)
            << e.fileName.toStdString();
}
#endif

// File > Open Example from a working directory that has nothing of the
// program's: the dialog lists the examples beside the program, one opens, and
// the help pages show.
TEST(Examples, OpenExampleListsThemFromAnotherWorkingDirectory) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    {
        RecordingPrompt prompt;
        BoxAnswerer boxes(prompt);
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        w.resize(1200, 800);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_EQ(helpDirectory(), QCoreApplication::applicationDirPath() + QStringLiteral("/doc"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.form().helpBrowser->toPlainText().trimmed().isEmpty(); }, 2000))
            << "the help pages show from beside the program";

        // The file dialog opens in the examples folder and lists what its filter takes there.
        QStringList listed;
        QString directory;
        prompt.onFile([&](const FileRequest& r) {
            directory = r.startPath;
            QStringList patterns;
            const int open = r.filter.indexOf(QLatin1Char('(')), close = r.filter.indexOf(QLatin1Char(')'));
            if (open >= 0 && close > open)
                patterns = r.filter.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            listed = QDir(r.startPath).entryList(patterns, QDir::Files);
            return QDir(r.startPath).filePath(QStringLiteral("harmonizer.vlp"));
        });
        w.form().actionOpenExample->trigger();
        EXPECT_EQ(directory, QCoreApplication::applicationDirPath() + QStringLiteral("/examples"));
        listed.sort();
        QStringList expected;
        for (const ExamplePipeline& e : examplePipelines()) expected << e.fileName;
        expected.sort();
        EXPECT_EQ(listed, expected);
        EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("Velmora Editor - harmonizer.vlp")))
            << w.windowTitle().toStdString();
        EXPECT_TRUE(w.document()->hasPipes());
        EXPECT_TRUE(boxes.seen.empty()) << boxes.texts().join("|").toStdString();
        QApplication::processEvents();
        w.grab().save(screenshotPath(QStringLiteral("playground-example-opened")));
    }
    QDir::setCurrent(before);
}

#ifdef VELMORA_SIM_TOOL
// ---- The playground's preset switch

// A simulator tool in a process of its own, publishing in a folder of its own
// and watching its own switch file.
class WatchingSim {
public:
    explicit WatchingSim(const QString& switchFile) {
        process_.start(QStringLiteral(VELMORA_SIM_TOOL),
                       {QStringLiteral("--dir"), dir_.path(), QStringLiteral("--switch-file"), switchFile,
                        QStringLiteral("--seconds"), QStringLiteral("60")});
    }
    ~WatchingSim() {
        process_.terminate();
        EXPECT_TRUE(process_.waitForFinished(5000));
    }
    // What it printed so far.
    const QString& output() {
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        return output_;
    }
    bool waitFor(const QString& text) {
        return QTest::qWaitFor([&] { return output().contains(text); }, 5000);
    }
    int count(const QString& text) { return output().count(text); }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString output_;
};

// README command 1's preset switch reaches the playground's simulator alone:
// a file only it watches, taken away once seen; a simulator beside it,
// watching a file of its own, goes on with its preset.
TEST(PlaygroundPresetSwitch, ASwitchFileReachesOnlyTheSimulatorWatchingIt) {
    QTemporaryDir play;
    ASSERT_TRUE(play.isValid());
    const QString mine = play.filePath(QStringLiteral("next-preset"));
    const QString other = play.filePath(QStringLiteral("other-next-preset"));
    WatchingSim playground(mine), beside(other);
    ASSERT_TRUE(playground.waitFor(QStringLiteral("Published")));
    ASSERT_TRUE(beside.waitFor(QStringLiteral("Published")));

    const struct {
        const char* file;
        int playgroundSwitches, besideSwitches;
        const char* preset;
    } steps[] = {{"next-preset", 1, 0, "preset 2 runs"},
                 {"next-preset", 2, 0, "preset 3 runs"},
                 {"other-next-preset", 2, 1, "preset 2 runs"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.file);
        const QString file = play.filePath(QLatin1String(step.file));
        QFile(file).open(QIODevice::WriteOnly);
        WatchingSim& asked = file == mine ? playground : beside;
        const int switches = file == mine ? step.playgroundSwitches : step.besideSwitches;
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked.count(QStringLiteral("Program Change")) == switches; }, 5000))
            << asked.output().toStdString();
        EXPECT_FALSE(QFile::exists(file)) << "taken away once seen";
        EXPECT_TRUE(asked.output().trimmed().endsWith(QLatin1String(step.preset))) << asked.output().toStdString();
        EXPECT_EQ(playground.count(QStringLiteral("Program Change")), step.playgroundSwitches);
        EXPECT_EQ(beside.count(QStringLiteral("Program Change")), step.besideSwitches);
    }
}
#endif

}  // namespace
