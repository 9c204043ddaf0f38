#pragma once
// The data file (".vld"): the whole memory of a device in one QDataStream
// stream, closed by a Fletcher-16 over every byte before it. Written by Export
// Everything and as the backup before a firmware update; read by Import
// Everything and by the flasher to bring an old memory into the current layout.
//
//   "DRVD", int16 version, int8 button action, int8 button ports, QByteArray
//   button message, int8 input channel, int8 input port, [263: int8 setting 46,
//   int8 setting 47], [272: int16 USB vendor, int16 USB product], [264: QString
//   device name, 32 x QString default port names], int32 preset count, per
//   preset: QString text, [264: 32 x QString port names], [276: QByteArray
//   comments blob], pipes block, mappings block; int32 tuning count, per slot
//   QString name and QString values (compact text form); int16 checksum.

#include <QString>

#include <cstdint>
#include <functional>

#include "device/DeviceMemory.h"

class QIODevice;
class VelmoraSync;

namespace datafile {
constexpr uint32_t MAGIC = 0x44525644;  // "DRVD"
constexpr uint16_t CURRENT_VERSION = 276;
// Larger inputs are refused unread: eight full presets and sixteen tunings take far less.
constexpr qint64 MAX_FILE_SIZE = 4 * 1024 * 1024;
constexpr int MAX_PRESETS = 8;
constexpr int MAX_TUNINGS = 16;
constexpr uint16_t PRESET_PIPES = 256;
constexpr uint16_t PRESET_MAPPING_NODES = 512;
}  // namespace datafile

// Reads and writes whole memories; implemented by the main window, whose
// uploadMemory also refreshes the document around the write.
class IVelmoraMemoryHandler {
public:
    // True when every byte reached the device (and, for a file, was flushed).
    virtual bool saveMemory(QIODevice* out, const device_memory_t& memory) = 0;
    // The memory read; its valid flag is the outcome.
    virtual device_memory_t loadMemory(QIODevice* in) = 0;
    // 0, or VelmoraSync::MemoryWriteError bits.
    virtual uint32_t uploadMemory(const device_memory_t& memory, VelmoraSync* sync) = 0;

protected:
    ~IVelmoraMemoryHandler() = default;
};

class VelmoraMemoryHandler : public IVelmoraMemoryHandler {
public:
    VelmoraMemoryHandler() = default;
    virtual ~VelmoraMemoryHandler() = default;
    bool saveMemory(QIODevice* out, const device_memory_t& memory) override;
    device_memory_t loadMemory(QIODevice* in) override;
    uint32_t uploadMemory(const device_memory_t& memory, VelmoraSync* sync) override;
};

// Export and import without the messages, which the window words.
enum class MemoryFileResult : int {
    OK = 0,
    OPEN_FAILED = 1,   // "File %1 couldn't be opened for writing!" / "... for reading!"
    WRITE_FAILED = 2,  // "Failed exporting to %1!"; the file that was there stays
    CORRUPTED = 3,     // "File %1 seems to be corrupted!"
};
// The target is replaced only once the whole memory was written; memory is
// read after the file could be opened (a device read is not wasted on a path
// that cannot be written).
MemoryFileResult exportMemory(IVelmoraMemoryHandler& handler, const QString& path,
                              const std::function<device_memory_t()>& readMemory);
// memory changes only when the file was read whole and sound.
MemoryFileResult importMemory(IVelmoraMemoryHandler& handler, const QString& path, device_memory_t* memory);
