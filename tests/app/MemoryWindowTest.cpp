// Export Everything and Import Everything in the real window against the
// simulated device: the whole memory to a data file and back, a corrupted
// file refused before anything is written, and the commands' status gates.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "tests/app/MemoryWindowRig.h"

namespace {

device_memory_t readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return device_memory_t();
    VelmoraMemoryHandler h;
    return h.loadMemory(&f);
}

class MemoryWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
    WindowRig rig;
};

TEST_F(MemoryWindow, ExportThenImportPutsTheWholeMemoryBackAndACorruptedCopyWritesNothing) {
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    rig.synchronize();
    ASSERT_EQ(rig.window->sync().status(), VelmoraSync::SYNCHRONIZED);
    velmora_editor& w = *rig.window;
    ASSERT_TRUE(w.form().actionExportEverything->isEnabled());
    ASSERT_TRUE(w.form().actionImportEverything->isEnabled());

    // Export: the data file holds the device's memory as read from it.
    const QByteArray before = memoryBytes(rig.deviceMemory());
    const QString file = path("everything.vld");
    rig.choose(file);
    w.form().actionExportEverything->trigger();
    EXPECT_TRUE(rig.boxes.seen.empty()) << rig.boxes.texts().join("|").toStdString();
    ASSERT_EQ(rig.asked.size(), 1u);
    EXPECT_TRUE(rig.asked[0].first);
    EXPECT_EQ(rig.asked[0].second, "Velmora Data (*.vld)");
    const device_memory_t exported = readFile(file);
    ASSERT_TRUE(exported.valid);
    EXPECT_EQ(memoryBytes(exported), before);

    // The device changes meanwhile; an edited description marks the window.
    rig.device.setName("Somewhere else");
    rig.device.setTuning(1, {"Other", {0.0f, 50.0f, 100.0f}});
    w.form().edit->insertPlainText("Edited before the import");
    ASSERT_NE(memoryBytes(rig.deviceMemory()), before);
    ASSERT_TRUE(w.isWindowModified());

    // Import of that file: the question, then the whole memory written back.
    rig.boxes.answers = {PromptButton::Yes};
    w.form().actionImportEverything->trigger();
    ASSERT_EQ(rig.boxes.seen.size(), 1u) << rig.boxes.texts().join("|").toStdString();
    EXPECT_EQ(rig.boxes.seen[0].first, "Import Everything");
    EXPECT_TRUE(rig.boxes.seen[0].second.startsWith("This action will interrupt processing"));
    EXPECT_EQ(memoryBytes(rig.deviceMemory()), before);
    EXPECT_FALSE(w.isWindowModified());
    EXPECT_EQ(rig.device.value(SimDevice::VALUE_MODIFIED), 0u);
    EXPECT_TRUE(rig.window->sync().isMonitorTimerActive());

    // A corrupted copy: refused with its message, the device keeps what it has.
    QFile original(file);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray bytes = original.readAll();
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5A);
    const QString corrupted = path("corrupted.vld");
    QFile copy(corrupted);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(bytes);
    copy.close();
    rig.device.setName("Kept");
    const QByteArray kept = memoryBytes(rig.deviceMemory());
    rig.synchronize();
    rig.boxes.seen.clear();
    rig.boxes.answers = {PromptButton::Yes};
    rig.choose(corrupted);
    rig.device.clearReceived();
    w.form().actionImportEverything->trigger();
    ASSERT_EQ(rig.boxes.seen.size(), 2u) << rig.boxes.texts().join("|").toStdString();
    EXPECT_EQ(rig.boxes.seen[1].first, "Error");
    EXPECT_EQ(rig.boxes.seen[1].second,
              QString("File %1 seems to be corrupted!").arg(QDir::toNativeSeparators(corrupted)));
    EXPECT_EQ(memoryBytes(rig.deviceMemory()), kept);
}

// Which status lets which command through, and what the others are told.
TEST(MemoryWindowGates, EachStatusGetsItsAnswer) {
    struct Case {
        const char* status;
        bool import;
        const char* title;
        const char* text;  // null: the command goes on to its file dialog
    };
    const Case cases[] = {
        {"disconnected", false, "Export", "Export can only be done while connected to Velmora."},
        {"disconnected", true, "Import", "Import can only be done while connected to Velmora."},
        {"connected", false, nullptr, nullptr},
        {"connected", true, "Import", "Velmora and the Editor are not in sync, please reconnect and try again."},
        {"bootloader", false, "Export", "Restart Velmora to exit bootloader mode first."},
        {"bootloader", true, "Import", "Restart Velmora to exit bootloader mode first."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.import ? " import" : " export"));
        WindowRig r;
        const std::string status = c.status;
        if (status == "bootloader") r.device.setRunMode(SimDevice::RUN_BOOTLOADER);
        if (status != "disconnected") {
            ASSERT_EQ(r.connect(status == "bootloader" ? 1 : 0), CONNECT_OK);
        }
        r.choose(QString());  // the file dialog, if asked, is cancelled
        if (c.import)
            r.window->importAll();
        else
            r.window->exportAll();
        if (!c.text) {
            EXPECT_TRUE(r.boxes.seen.empty());
            EXPECT_EQ(r.asked.size(), 1u);
            continue;
        }
        ASSERT_EQ(r.boxes.seen.size(), 1u);
        EXPECT_EQ(r.boxes.seen[0].first, c.title);
        EXPECT_EQ(r.boxes.seen[0].second, c.text);
        EXPECT_TRUE(r.asked.empty());
    }
}

TEST_F(MemoryWindow, AnsweringNoReadsNoFileAndAFailedExportKeepsTheFileThatWasThere) {
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    rig.synchronize();
    rig.boxes.answers = {PromptButton::No};
    rig.window->importAll();
    EXPECT_EQ(rig.boxes.seen.size(), 1u);
    EXPECT_TRUE(rig.asked.empty());

    // A memory that cannot be read whole (the device gone meanwhile) fails the
    // export; the earlier export under that name survives.
    const QString file = path("kept.vld");
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an earlier export");
    old.close();
    rig.choose(file);
    rig.boxes.seen.clear();
    rig.api.setPresent(rig.port, false);
    rig.window->exportAll();
    // The lost link reports itself first, then the export its failure.
    ASSERT_EQ(rig.boxes.seen.size(), 2u) << rig.boxes.texts().join("|").toStdString();
    EXPECT_EQ(rig.boxes.seen[0].first, "Sync Timeout");
    EXPECT_EQ(rig.boxes.seen[1].first, "Error");
    EXPECT_EQ(rig.boxes.seen[1].second, QString("Failed exporting to %1!").arg(QDir::toNativeSeparators(file)));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("an earlier export"));
}

// What the device could not take is named by the mask, in hexadecimal; the
// window still ends unmodified, showing the device.
TEST_F(MemoryWindow, AnImportTheDeviceTakesOnlyInPartWarnsWithTheMask) {
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    rig.synchronize();
    device_memory_t memory = rig.deviceMemory();
    ASSERT_TRUE(memory.valid);
    memory.settings.buttonMessage.assign(104, 0xF7);  // longer than the device keeps
    memory.tunings[2].values.assign(128, 1.0f);       // more pitches than a slot holds
    const QString file = path("partly.vld");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        VelmoraMemoryHandler h;
        ASSERT_TRUE(h.saveMemory(&f, memory));
    }
    rig.choose(file);
    rig.boxes.answers = {PromptButton::Yes};
    rig.window->importAll();
    ASSERT_EQ(rig.boxes.seen.size(), 2u) << rig.boxes.texts().join("|").toStdString();
    EXPECT_EQ(rig.boxes.seen[1].first, "Error");
    EXPECT_EQ(rig.boxes.seen[1].second, "There were issues importing the data, error code: 14");
    EXPECT_FALSE(rig.window->isWindowModified());
    EXPECT_EQ(rig.device.value(SimDevice::VALUE_MODIFIED), 0u);
}

}  // namespace
