// Export Everything and Import Everything without the window: a simulated
// device's whole memory goes to a data file and from there onto a second
// device; a damaged copy of the file writes nothing.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include "app/core/DataFile.h"
#include "tests/app_core/MemoryFixtures.h"
#include "tests/device/PresetContent.h"
#include "tests/device/SyncRig.h"

namespace {

TEST(MemoryTransfer, ExportedMemoryImportsOntoAnotherDevice) {
    SyncRig source("VL-1A2B3C4"), target("VL-7K9M2PQ");
    for (uint8_t slot : {1, 4}) {
        source.device.switchPreset(slot);
        fillSmallPreset(source.device, slot + 2);
        source.device.storePreset(slot);
    }
    source.device.setTuning(2, {"Pelog", {0.0f, 120.0f, 270.0f}});
    source.device.setName("Left rack");
    ASSERT_EQ(source.connect(), CONNECT_OK);
    ASSERT_EQ(target.connect(), CONNECT_OK);
    target.synchronize();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Velmora Data.vld");
    VelmoraMemoryHandler handler;
    ASSERT_EQ(exportMemory(handler, path, [&] { return source.sync.readMemory(); }), MemoryFileResult::OK);

    // A damaged copy is refused before anything reaches the device.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray damaged = file.readAll();
    file.close();
    damaged[damaged.size() / 3] = char(damaged[damaged.size() / 3] ^ 0x20);
    const QString damagedPath = dir.filePath("damaged.vld");
    QFile out(damagedPath);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(damaged);
    out.close();
    device_memory_t memory;
    target.device.clearReceived();
    EXPECT_EQ(importMemory(handler, damagedPath, &memory), MemoryFileResult::CORRUPTED);
    EXPECT_FALSE(memory.valid);
    EXPECT_TRUE(target.device.received().empty());

    ASSERT_EQ(importMemory(handler, path, &memory), MemoryFileResult::OK);
    EXPECT_EQ(handler.uploadMemory(memory, &target.sync), 0u);
    const device_memory_t copied = target.sync.readMemory();
    const device_memory_t original = source.sync.readMemory();
    ASSERT_TRUE(copied.valid);
    EXPECT_EQ(fixtures::memoryBytes(copied), fixtures::memoryBytes(original));
}

}  // namespace
