// The firmware update from a device in regular mode, end to end against the
// simulated device and its bootloader on a driven clock: backup, restart,
// erase, flash, restart and restore, and the ways each stage can end.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "app/core/DataFile.h"
#include "app/core/VelmoraFlasher.h"
#include "device/FirmwareFlash.h"
#include "tests/app_core/MemoryFixtures.h"
#include "tests/device/PresetContent.h"
#include "tests/device/SyncRig.h"

namespace {

// Runs the flasher against a simulated device on a driven clock and checks the outcome of its
// stages. The fixture fills the device with presets, a tuning and a name, finds it, and records
// the status texts, progress values and maxima the flasher emits. run() returns when the update
// has ended, so tests prepare a fault first and then inspect the error code, the backup file, the
// flash contents and the restored memory. The last test checks the progress bar arithmetic without
// a device.
constexpr uint32_t PAGE = 256;

// Values advance by 7 and wrap at 256; different seeds keep payload and image apart, 1, 8, 15
// against 9, 16, 23.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + seed);
    return v;
}

// Builds the file to flash and the contents expected afterwards from the same payload and image.
// The file is 1120 bytes: a 20-byte header, 100 of payload and 1000 of image.
struct FirmwareFile {
    std::vector<uint8_t> payload = pattern(100, 1);
    std::vector<uint8_t> image = pattern(1000, 9);

    QByteArray bytes() const {
        QByteArray out;
        auto put32 = [&out](uint32_t v) {
            for (int i = 0; i < 4; ++i) out.append(char(v >> (8 * i)));
        };
        put32(0x00574644);
        put32(2);
        put32(1);
        put32(uint32_t(payload.size()));
        put32(0x011002);  // asks for this editor, 1.16.2: the device layer must take it too
        out.append(reinterpret_cast<const char*>(payload.data()), int(payload.size()));
        out.append(reinterpret_cast<const char*>(image.data()), int(image.size()));
        return out;
    }
    // Flash is written in whole pages, so the image is rounded up and filled with 0xFF: (1000 +
    // 255) / 256 gives 4 pages, 1024 bytes, of which 24 are filler.
    std::vector<uint8_t> padded() const {
        std::vector<uint8_t> out = image;
        out.resize((image.size() + PAGE - 1) / PAGE * PAGE, 0xFF);
        return out;
    }
};

// Records what uploadMemory got, and can answer a mask of its own.
class RecordingHandler : public VelmoraMemoryHandler {
public:
    bool saveMemory(QIODevice* out, const device_memory_t& memory) override {
        // With failSave set the base class is not called, so the failure comes before anything is
        // written to the output.
        return !failSave && VelmoraMemoryHandler::saveMemory(out, memory);
    }
    bool failSave = false;
    uint32_t uploadMemory(const device_memory_t& memory, VelmoraSync* sync) override {
        ++uploads;
        uploaded = memory;
        // A nonzero forcedMask is answered without sending anything to the device; 0 means the
        // real upload runs and its own mask is returned.
        return forcedMask ? forcedMask : VelmoraMemoryHandler::uploadMemory(memory, sync);
    }
    int uploads = 0;
    uint32_t forcedMask = 0;
    device_memory_t uploaded;
};

// Holds the device, the flasher and all that the flasher's signals report. The flasher is declared
// after the rig, the record and the handler because it keeps pointers to them.
class Flasher : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data.isValid());
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        rig = std::make_unique<SyncRig>();
        QCoreApplication::setOrganizationName("Dravik");
        QCoreApplication::setApplicationName("Velmora Editor");
        SimDevice& d = rig->device;
        d.setValue(SimDevice::VALUE_PAGE_SIZE, PAGE);
        d.setValue(SimDevice::VALUE_PAGE_LIMIT, 64);
        d.setValue(SimDevice::VALUE_CHUNK_SIZE, 64);
        d.setRebootDelayMs(1500);
        d.setEraseDelayMs(1200);
        // This is the version the device runs after the flash, which the success test reads back
        // as 1.17.0.
        d.setFlashedFirmwareVersion(1, 17, 0);
        // Two separated slots with different content show whether presets return to their own
        // places; storing is needed because the fill works on the current preset.
        for (uint8_t slot : {0, 3}) {
            d.switchPreset(slot);
            fillSmallPreset(d, slot + 1);
            d.storePreset(slot);
        }
        d.setTuning(1, {"Just", {0.0f, 111.75f}});
        d.setName("Stage left");

        VelmoraFinder finder(&rig->api, &rig->clock);
        finder.refresh(true);
        ASSERT_EQ(finder.devices().size(), 1u);
        // Kept as a member because setDevice() takes its address and the flash runs after SetUp
        // has returned.
        record = finder.devices()[0];

        flasher = std::make_unique<VelmoraFlasher>(&rig->sync, &rig->api, &handler, &rig->clock);
        QObject::connect(flasher.get(), &VelmoraFlasher::statusTextChanged,
                         [this](const QString& s) { statuses.push_back(s); });
        QObject::connect(flasher.get(), &VelmoraFlasher::progressChanged, [this](int p) { progress.push_back(p); });
        QObject::connect(flasher.get(), &VelmoraFlasher::maximumChanged, [this](int m) { maxima.push_back(m); });
        QObject::connect(flasher.get(), &VelmoraFlasher::finished, [this] { ++finishedCount; });
        flasher->setFirmware(file.bytes());
        flasher->setDevice(&record);
    }

    void run() {
        testing::internal::CaptureStderr();
        flasher->flash();
        testing::internal::GetCapturedStderr();
    }

    // Reads the file back through a plain handler, independent of the recording one. If it cannot
    // be opened, a default memory is returned, so callers check valid first.
    device_memory_t readBackup() const {
        QFile f(flasher->backupPath());
        if (!f.open(QIODevice::ReadOnly)) return device_memory_t();
        VelmoraMemoryHandler h;
        return h.loadMemory(&f);
    }

    QTemporaryDir data;
    std::unique_ptr<SyncRig> rig;
    VelmoraFinder::Velmora record;
    RecordingHandler handler;
    FirmwareFile file;
    std::unique_ptr<VelmoraFlasher> flasher;
    std::vector<QString> statuses;
    std::vector<int> progress, maxima;
    int finishedCount = 0;
};

TEST_F(Flasher, UpdatesTheFirmwareAndRestoresTheBackedUpMemory) {
    ASSERT_EQ(rig->connect(), CONNECT_OK);
    // Read before the update as the reference for both the backup file and the restored device.
    const device_memory_t before = rig->sync.readMemory();
    ASSERT_TRUE(before.valid);

    run();
    const std::vector<int> bar = progress;
    EXPECT_EQ(flasher->error(), 0) << flasher->statusText().toStdString();
    EXPECT_EQ(flasher->statusText(), "Success!");
    EXPECT_EQ(finishedCount, 1);

    // The backup in the data directory holds the memory the device had.
    EXPECT_TRUE(flasher->backupPath().startsWith(QStandardPaths::writableLocation(QStandardPaths::DataLocation)));
    EXPECT_TRUE(QFileInfo(flasher->backupPath()).fileName().startsWith("Velmora Backup "));
    const device_memory_t backup = readBackup();
    ASSERT_TRUE(backup.valid);
    // Compares serialized bytes, so the presets, the tuning and the name are covered together.
    EXPECT_EQ(fixtures::memoryBytes(backup), fixtures::memoryBytes(before));

    EXPECT_EQ(rig->device.flashedBlock(), file.payload);
    // The device holds whole pages, hence the padded image.
    EXPECT_EQ(rig->device.flashedImage(), file.padded());
    EXPECT_EQ(rig->sync.status(), VelmoraSync::CONNECTED);
    EXPECT_EQ(rig->sync.firmwareVersion(), version_info_t::of(1, 17, 0));
    EXPECT_EQ(handler.uploads, 1);
    EXPECT_EQ(fixtures::memoryBytes(rig->sync.readMemory()), fixtures::memoryBytes(before));

    const std::vector<QString> stages = {"Connecting to Velmora...",
                                         "Making a backup of Velmora's memory contents...",
                                         "Rebooting to bootloader...",
                                         "Erasing firmware...",
                                         "Flashing firmware...",
                                         "Restarting to newly flashed firmware...",
                                         "Importing saved memory contents..."};
    std::vector<QString> seen;
    // The search texts are left out because their number depends on how long the restart takes;
    // the stage texts have a fixed order.
    for (const QString& s : statuses)
        if (!s.startsWith("Looking for")) seen.push_back(s);
    EXPECT_EQ(seen, stages);
    EXPECT_EQ(maxima.front(), 100);
    EXPECT_EQ(maxima.back(), 100);
    // The maximum goes from 100 to 1000 for erasing and flashing and then back to 100.
    EXPECT_NE(std::find(maxima.begin(), maxima.end(), 1000), maxima.end());
    // 0 of 100, then 0..1000 through erase and flash, 99 and 100 of 100 at the end.
    ASSERT_GE(bar.size(), 3u);
    EXPECT_EQ(bar.front(), 0);
    EXPECT_EQ(bar[bar.size() - 2], 99);
    EXPECT_EQ(bar.back(), 100);
    // The last two values are excluded because they belong to the 100 scale: after 1000 the bar
    // reports 99, which would break the order.
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end() - 2));
    for (int p : bar) EXPECT_TRUE(p >= 0 && p <= 1000) << p;
}

// The rescan after the restart may list the device under another port: the
// flasher connects where it found the device, not where it was before.
TEST_F(Flasher, ADeviceBackUnderAnotherPortIsConnectedThere) {
    uint32_t newPort = 0;
    QObject::connect(flasher.get(), &VelmoraFlasher::statusTextChanged, [&](const QString& s) {
        // The first search text marks the moment the flasher has begun looking for the restarted
        // device. The test on newPort makes the swap happen once, although the text is repeated
        // while the search goes on.
        if (newPort == 0 && s.startsWith("Looking for")) {
            rig->api.setPresent(rig->port, false);
            newPort = rig->api.addDevice(rig->device);
        }
    });
    run();
    EXPECT_EQ(flasher->error(), 0) << flasher->statusText().toStdString();
    // Without this check the test could pass with the device never having moved.
    ASSERT_NE(newPort, 0u);
    EXPECT_EQ(rig->device.flashedImage(), file.padded());
    EXPECT_TRUE(rig->api.isOpen(newPort));
}

// A device on firmware older than any memory layout the data file names
// (version 0): its backup is written in the layout the reader takes for that
// version, so it reads back and is restored after the flash.
TEST_F(Flasher, ABackupOfOldFirmwareReadsBackAndIsRestored) {
    // Replaces the version the device runs now, before the backup is taken.
    rig->device.setFirmwareVersion(1, 10, 1);
    run();
    EXPECT_EQ(flasher->error(), 0) << flasher->statusText().toStdString();
    const device_memory_t backup = readBackup();
    ASSERT_TRUE(backup.valid);
    EXPECT_EQ(handler.uploads, 1);
    // What was handed to the upload must equal what the file holds, so the restore used the backup
    // unchanged.
    EXPECT_EQ(fixtures::memoryBytes(handler.uploaded), fixtures::memoryBytes(backup));
    // Slot 3 was filled in SetUp, so at least four presets are needed before it can be indexed.
    ASSERT_GE(backup.presets.size(), 4u);
    ASSERT_TRUE(backup.presets[3].pipes);
    // Shows that the preset came back with content and is not merely valid. The qualified name
    // selects the count of MidiPipes itself, whatever a derived class declares.
    EXPECT_GT(backup.presets[3].pipes->MidiPipes::usedCount(), 1u);
}

TEST_F(Flasher, ADeviceThatNeverReturnsEndsWithResult4AndKeepsTheBackup) {
    // Ten minutes is far beyond the 60-second search, so the search has to run out.
    rig->device.setRebootDelayMs(10 * 60 * 1000);
    run();
    EXPECT_EQ(flasher->error(), VelmoraFlasher::RESULT_BOOTLOADER_NOT_FOUND);
    EXPECT_EQ(flasher->statusText(), "Failed locating the Velmora in bootloader mode!");
    EXPECT_EQ(finishedCount, 1);
    EXPECT_TRUE(readBackup().valid);

    // The search counts whole seconds upwards from 1 against 60.
    std::vector<QString> looking;
    for (const QString& s : statuses)
        if (s.startsWith("Looking for")) looking.push_back(s);
    ASSERT_FALSE(looking.empty());
    EXPECT_EQ(looking.front(), "Looking for Velmora in bootloader mode... 1s / 60s");
    EXPECT_EQ(looking.back(), "Looking for Velmora in bootloader mode... 59s / 60s");
    // The texts run from 1s to 59s; the sixtieth second ends the search without a text of its own.
    EXPECT_EQ(looking.size(), 59u);
    EXPECT_EQ(rig->device.flashedImage().size(), 0u);
}

TEST_F(Flasher, ARestoreMaskRidesAboveResult12) {
    handler.forcedMask = 0x08;
    run();
    // The mask sits above the low byte that holds the result: 0x08 shifted left by 8 is 0x800, and
    // adding 12 gives 0x80C. The text shows the mask alone.
    EXPECT_EQ(flasher->error(), 0x80C);
    EXPECT_EQ(flasher->statusText(), "There were issues importing the backed up memory contents, error mask: 8");
    // A faulty restore still fills the bar, since the firmware itself has been flashed.
    EXPECT_EQ(progress.back(), 100);
}

TEST_F(Flasher, AnUnreachableDeviceFailsTheFirstStage) {
    // The device was found in SetUp and vanishes afterwards, so the record is stale when the
    // flasher tries to open the port.
    rig->api.setPresent(rig->port, false);
    run();
    EXPECT_EQ(flasher->error(), -1);
    EXPECT_EQ(flasher->statusText(), "Couldn't open Velmora's serial port!");
    // The backup path is not chosen until the connection is up, so an early failure leaves it
    // empty.
    EXPECT_TRUE(flasher->backupPath().isEmpty());
    EXPECT_EQ(finishedCount, 1);
}

TEST_F(Flasher, ABackupThatCannotBeWrittenStopsBeforeTheRestart) {
    // A file where the data directory should be: nothing can be created inside it.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    // Creates the parent only; the last path component must stay free for the blocking file.
    QDir().mkpath(QFileInfo(dir).absolutePath());
    QFile blocker(dir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    run();
    EXPECT_EQ(flasher->error(), VelmoraFlasher::RESULT_BACKUP_OPEN);
    EXPECT_TRUE(flasher->statusText().startsWith("File ")) << flasher->statusText().toStdString();
    EXPECT_TRUE(flasher->statusText().endsWith(" couldn't be opened for writing!"));
    // The device is still in application mode, so its memory and old firmware were not touched by
    // a restart to the bootloader.
    EXPECT_EQ(rig->device.value(SimDevice::VALUE_RUN_MODE), uint32_t(SimDevice::RUN_APPLICATION));
}

TEST_F(Flasher, AFailedBackupLeavesNoFileAndDoesNotRestartTheDevice) {
    // The backup file can be opened this time, and the failure comes while saving into it.
    handler.failSave = true;
    run();
    EXPECT_EQ(flasher->error(), VelmoraFlasher::RESULT_BACKUP_WRITE);
    EXPECT_EQ(flasher->statusText(),
              QString("Failed exporting backup to %1!").arg(QDir::toNativeSeparators(flasher->backupPath())));
    EXPECT_FALSE(QFile::exists(flasher->backupPath()));
    // Looks through the whole directory, so a partial file left under another name would be
    // noticed too.
    EXPECT_TRUE(QDir(QFileInfo(flasher->backupPath()).absolutePath()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(rig->device.value(SimDevice::VALUE_RUN_MODE), uint32_t(SimDevice::RUN_APPLICATION));
    EXPECT_EQ(handler.uploads, 0);
}

// The bar: erasing fills the first half, flashing the rest; reports before any
// erase maximum, and past a maximum, stay on the bar.
TEST(FlasherProgress, EraseFillsTheFirstHalfAndFlashingTheRest) {
    struct Case {
        int stage, eraseProgress, eraseMaximum, flashProgress, flashMaximum, expected;
    };
    // Stage 4 erases and stage 5 flashes. Erase progress is scaled by its maximum to 1000, so 10
    // of 40 gives 250 and the erase ends at 20, which is 500. Flashing adds its share of the other
    // half: 4 of 8 gives 500 + 250 = 750. Overshoot stops at 1000 and negative progress at 0. With
    // no erase maximum, 4 of 8 gives 500 instead of 750.
    const Case cases[] = {
        {4, 5, 0, 0, 0, 0},                               // no erase maximum yet: 0, not 0/0
        {4, 10, 40, 0, 0, 250},  {4, 20, 40, 0, 0, 500},  // the erase's own maximum (doubled) is half the bar
        {5, 20, 40, 4, 8, 750},                           // halfway through the flash
        {5, 20, 40, 8, 8, 1000}, {5, 20, 40, 80, 8, 1000}, {5, 20, 40, 3, 0, 1000},  // a flash maximum of 0 counts as 1
        {5, 0, 0, 4, 8, 500},    {4, -5, 40, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(flashBarValue(c.stage, c.eraseProgress, c.eraseMaximum, c.flashProgress, c.flashMaximum), c.expected)
            << c.stage << " " << c.eraseProgress << "/" << c.eraseMaximum << " " << c.flashProgress << "/"
            << c.flashMaximum;
}

}  // namespace
