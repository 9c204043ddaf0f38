// The whole-memory commands without the window: a simulated device, the
// recording prompt, and a file choice the test answers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/MemoryController.h"
#include "tests/app_controllers/TestFiles.h"
#include "tests/device/PresetContent.h"
#include "tests/device/SyncRig.h"
#include "tests/support/RecordingPrompt.h"

namespace {

// Runs the whole-memory export and import against a simulated device, with no window. Every case
// builds a fresh rig, so recorded boxes, file choices and device requests never carry over. The
// controller talks to the rig's sync and prompt, and calls back twice into the rig: once for a
// file name, once to report an adoption. A test therefore sets the chosen path and scripts the
// prompt first, runs the command, then checks what was recorded. Connecting is a separate step,
// because some tests start without a link.
struct MemoryRig {
    MemoryRig() {
        rig.device.switchPreset(0);
        fillSmallPreset(rig.device, 1);
        rig.device.storePreset(0);
        rig.device.setTuning(1, {"Just", {0.0f, 111.75f}});
        rig.device.setName("Stage left");
        EXPECT_TRUE(dir.isValid());
        // Boxes the test does not script are closed with their first button.
        prompt.answerBoxesWith([](const PromptRequest&) { return 0; });
    }
    // Connected, and synchronised as a download leaves it.
    void connect() {
        // A failed fatal assertion returns from this helper only: synchronize() is skipped, but
        // the calling test runs on with the failure recorded.
        ASSERT_EQ(rig.connect(), CONNECT_OK);
        rig.synchronize();
    }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QStringList boxTexts() const {
        QStringList out;
        for (const auto& a : prompt.boxes()) out << a.box.text;
        return out;
    }

    SyncRig rig;
    RecordingPrompt prompt;
    QTemporaryDir dir;
    QString chosen;
    std::vector<bool> asked;  // save or open, per file choice
    int adopted = 0;
    // Declared last because it takes the sync and the prompt above and its callbacks write to the
    // other members: those are constructed before it and destroyed after it.
    MemoryController memory{rig.sync,
                            rig.sync,
                            prompt,
                            nullptr,
                            [this](bool save, QString* path) {
                                asked.push_back(save);
                                *path = chosen;
                                // An empty chosen path plays a cancelled dialog; the choice has
                                // been recorded in asked by then.
                                return !chosen.isEmpty();
                            },
                            [this] { ++adopted; }};
};

TEST(MemoryController, ExportThenImportPutsTheWholeMemoryBack) {
    MemoryRig m;
    m.connect();
    const QByteArray before = bytesOf(m.rig.sync.readMemory());
    m.chosen = m.path("everything.vld");
    m.memory.exportAll();
    EXPECT_TRUE(m.prompt.asked.empty());
    EXPECT_EQ(m.asked, std::vector<bool>{true});

    m.rig.device.setTuning(1, {"Other", {0.0f, 50.0f, 100.0f}});
    m.rig.sync.setModified(true);  // an edit marked the device
    // Guards the comparison after the import: if the edit did not show in the bytes, finding the
    // old bytes again would prove nothing.
    ASSERT_NE(bytesOf(m.rig.sync.readMemory()), before);
    ASSERT_EQ(m.rig.device.value(SimDevice::VALUE_MODIFIED), 1u);
    // Scripted before the call, since the question is answered while importAll() is still running.
    m.prompt.press("Yes");
    m.memory.importAll();
    ASSERT_EQ(m.prompt.boxes().size(), 1u);
    EXPECT_EQ(m.prompt.boxes()[0].title(), "Import Everything");
    EXPECT_EQ(m.prompt.boxes()[0].buttonTexts(), QStringList({"Yes", "No"}));
    EXPECT_EQ(bytesOf(m.rig.sync.readMemory()), before);
    // Adopting the device's preset (the editor's flows) clears the device's modified flag.
    EXPECT_EQ(m.adopted, 1);
    EXPECT_TRUE(m.rig.sync.isMonitorTimerActive());
}

// Which status lets which command through to its file choice.
TEST(MemoryController, EachStatusGetsItsAnswer) {
    // Import demands more than export: under SYNCHRONIZING an export reaches the file choice,
    // while an import is told to reconnect.
    const struct {
        VelmoraSync::Status status;
        bool import;
        const char* text;  // null: on to the file choice
    } cases[] = {
        {VelmoraSync::DISCONNECTED, false, "Export can only be done while connected to Velmora."},
        {VelmoraSync::DISCONNECTED, true, "Import can only be done while connected to Velmora."},
        {VelmoraSync::BOOTLOADER, false, "Restart Velmora to exit bootloader mode first."},
        {VelmoraSync::BOOTLOADER, true, "Restart Velmora to exit bootloader mode first."},
        {VelmoraSync::SYNCHRONIZING, false, nullptr},
        {VelmoraSync::SYNCHRONIZING, true, "Velmora and the Editor are not in sync, please reconnect and try again."},
        {VelmoraSync::CONNECTED, true, "Velmora and the Editor are not in sync, please reconnect and try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << (c.import ? " import" : " export"));
        MemoryRig m;
        m.rig.sync.setStatus(c.status);
        c.import ? m.memory.importAll() : m.memory.exportAll();
        if (!c.text) {
            EXPECT_TRUE(m.prompt.asked.empty());
            // One choice and no more: chosen is empty here, so the command is answered as
            // cancelled and ends without a file.
            EXPECT_EQ(m.asked.size(), 1u);
            continue;
        }
        EXPECT_EQ(m.boxTexts(), QStringList(QString::fromLatin1(c.text)));
        EXPECT_TRUE(m.asked.empty());
        EXPECT_EQ(m.adopted, 0);
    }
}

// An import that cannot go on writes nothing to the device and adopts nothing.
TEST(MemoryController, RefusedImportsWriteNothing) {
    const struct {
        const char* name;
        const char* answer;
        QByteArray contents;  // null: no file there
        const char* text;     // the box after the question; null: none
    } cases[] = {
        {"no", "No", "unused", nullptr},
        {"missing", "Yes", QByteArray(), "File %1 couldn't be opened for reading!"},
        {"corrupted", "Yes", QByteArray("VLD not really a data file"), "File %1 seems to be corrupted!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryRig m;
        m.connect();
        m.chosen = m.path(c.name);
        if (!c.contents.isNull()) {
            // The block closes the file, which flushes the contents to disk before the import
            // reads them.
            QFile f(m.chosen);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.contents);
        }
        // Connecting and synchronising made requests of their own; cleared, the log holds the
        // import's alone.
        m.rig.device.clearReceived();
        m.prompt.press(QString::fromLatin1(c.answer));
        m.memory.importAll();
        // The question precedes the file choice, so "No" leaves zero choices and the two "Yes"
        // cases one each.
        EXPECT_EQ(m.asked.size(), c.text ? 1u : 0u);
        // The question's wording is copied from the actual box, so only its presence is checked:
        // with no box, value(0) gives an empty string and the lists differ in length.
        QStringList expected{m.boxTexts().value(0)};
        if (c.text) expected << QString::fromLatin1(c.text).arg(QDir::toNativeSeparators(m.chosen));
        EXPECT_EQ(m.boxTexts(), expected);
        // The streamed message is evaluated only on failure, so front() is not called on an empty
        // log.
        EXPECT_TRUE(m.rig.device.received().empty()) << m.rig.device.requestLog().front();
        EXPECT_EQ(m.adopted, 0);
    }
}

TEST(MemoryController, AnExportThatCannotOpenItsFileSaysSo) {
    MemoryRig m;
    m.connect();
    // Opening a file for writing does not create its parent folder, so this path in a fresh
    // directory fails.
    m.chosen = m.path("no-such-folder/everything.vld");
    m.memory.exportAll();
    EXPECT_EQ(m.boxTexts(),
              QStringList(QString("File %1 couldn't be opened for writing!").arg(QDir::toNativeSeparators(m.chosen))));
}

TEST(MemoryController, LiveDeviceAnswersWithAndWithoutADevice) {
    MemoryRig m;
    EXPECT_EQ(m.memory.tuningSlotCount(), 8);
    ASSERT_NE(m.memory.tuningName(12), nullptr);
    // Without a device even index 12, beyond the 8 slots reported, gets the placeholder instead of
    // null.
    EXPECT_EQ(*m.memory.tuningName(12), "(Not connected, tuning name unknown)");
    EXPECT_EQ(m.memory.liveParamValue(1, 1), 0);

    // Set before connecting, so the link finds 6 tunings; valid indices are then 0 to 5, and index
    // 6 gives null.
    m.rig.device.setValue(SimDevice::VALUE_TUNING_COUNT, 6);
    m.connect();
    EXPECT_EQ(m.memory.tuningSlotCount(), 6);
    ASSERT_NE(m.memory.tuningName(1), nullptr);
    EXPECT_EQ(*m.memory.tuningName(1), "Just");
    EXPECT_EQ(m.memory.tuningName(6), nullptr);
    m.rig.device.clearReceived();
    EXPECT_EQ(m.memory.liveParamValue(1, 69), 0);
    EXPECT_TRUE(m.rig.device.received().empty()) << "no request past the last parameter";
}

}  // namespace
