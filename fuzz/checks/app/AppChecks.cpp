/*
 * Puts fuzz bytes through the application's own file readers and compares the outcome with
 * properties worked out here. The data file path goes through load and save, which build a new
 * handler and an in-memory buffer per call, so that only the bytes link one round to the next. The
 * firmware path sets the application's verdict against fields read directly from the input. A
 * check returns at its first failed property.
 */
#include "fuzz/checks/app/AppChecks.h"

#include <QBuffer>
#include <QByteArray>

#include "app/core/DataFile.h"
#include "app/core/FirmwareFile.h"
#include "device/FirmwareFlash.h"
#include "device/FirmwareHeader.h"
#include "device/Frame.h"
#include "engine/PipeRegistry.h"
#include "fuzz/checks/device/DeviceChecks.h"

namespace fuzzcheck {

namespace {

device_memory_t load(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    VelmoraMemoryHandler handler;
    return handler.loadMemory(&buffer);
}

bool save(const device_memory_t& memory, QByteArray* out) {
    QBuffer buffer(out);
    buffer.open(QIODevice::WriteOnly);
    VelmoraMemoryHandler handler;
    return handler.saveMemory(&buffer, memory);
}

// Widening each byte before its shift keeps a top byte of 0x80 or more out of the sign bit of int;
// 01 02 00 00 gives 513.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

namespace {

Result checkDataFileBytes(const QByteArray& bytes) {
    const device_memory_t first = load(bytes);
    if (!first.valid) {
        FUZZ_EXPECT(first.memoryVersion == 0 || first.memoryVersion == datafile::CURRENT_VERSION,
                    "a refused file reports a strange version");
        return Result();
    }
    FUZZ_EXPECT(first.memoryVersion == datafile::CURRENT_VERSION, "a file's memory reads as the current version");
    // The first save is compared with the second and not with the input, because an accepted file
    // may change its bytes once.
    QByteArray once;
    FUZZ_EXPECT(save(first, &once), "an accepted memory does not save");
    const device_memory_t second = load(once);
    FUZZ_EXPECT(second.valid, "a saved memory does not load");
    QByteArray twice;
    FUZZ_EXPECT(save(second, &twice), "a reloaded memory does not save");
    FUZZ_EXPECT(twice == once, "a re-saved memory changes its bytes");
    return Result();
}

}  // namespace

Result checkDataFile(const uint8_t* data, size_t size) {
    // The comma expression runs the registration once per process, before the first load.
    static const bool registered = (engine::registerPipeTypes(), true);
    (void)registered;
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    FUZZ_TRY(checkDataFileBytes(bytes));
    // Mutations nearly always break the checksum; with it mended the same
    // bytes reach the writer too.
    if (bytes.size() >= 2) {
        // The sum covers everything but the last two bytes, where it is put high byte first:
        // 0x1234 is stored as 12 34.
        const uint16_t sum = fletcher16(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size() - 2));
        bytes[bytes.size() - 2] = char(sum >> 8);
        bytes[bytes.size() - 1] = char(sum & 0xFF);
        FUZZ_TRY(checkDataFileBytes(bytes));
    }
    return Result();
}

Result checkFirmwareFileForApp(const uint8_t* data, size_t size) {
    FUZZ_TRY(checkFirmwareHeader(data, size));
    const FirmwareCheckResult got = checkFirmwareFile(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    fw_header_t header{};
    uint32_t headerSize = sizeof header;
    const bool sound = parseFirmwareHeader(&header, &headerSize, data, size);
    if (!sound) {
        FUZZ_EXPECT(got.result == FirmwareCheck::BAD_HEADER, "an unsound header is accepted");
        return Result();
    }
    // Taken from the raw bytes and not from header, so that a misread field shows. The reads reach
    // byte 11, or byte 19 from version 2 on, so unsound headers must have left before.
    const uint32_t version = le32(data + 4), kind = le32(data + 8);
    const uint32_t editor = version >= 2 ? le32(data + 16) : 0;
    // The order counts: a file with both a foreign kind and too high an editor version must give
    // WRONG_DEVICE.
    FirmwareCheck expected = FirmwareCheck::OK;
    if (kind != VELMORA_DEVICE_KIND)
        expected = FirmwareCheck::WRONG_DEVICE;
    else if (editor > EDITOR_FIRMWARE_VERSION)
        expected = FirmwareCheck::EDITOR_TOO_OLD;
    FUZZ_EXPECT(got.result == expected, "the application's verdict differs from the header's fields");
    FUZZ_EXPECT(got.minEditorVersion == editor, "the lowest editor version is misread");
    return Result();
}

const std::vector<Target>& appTargets() {
    static const std::vector<Target> targets = {
        {"data_file", checkDataFile},
        {"firmware_header", checkFirmwareFileForApp},
    };
    return targets;
}

}  // namespace fuzzcheck
