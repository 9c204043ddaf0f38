// Export Everything and Import Everything: the device's whole memory to and
// from a data file, and the upload that every whole-memory write goes through.
#include <QDir>

#include <set>

#include "app/velmora_editor.h"

namespace {
QString shownPath(const QString& path) { return QDir::toNativeSeparators(path); }
}  // namespace

void velmora_editor::exportAll() {
    switch (sync_.status()) {
    case VelmoraSync::DISCONNECTED:
        prompt_.information(this, QStringLiteral("Export"),
                            QStringLiteral("Export can only be done while connected to Velmora."));
        return;
    case VelmoraSync::BOOTLOADER:
        prompt_.information(this, QStringLiteral("Export"),
                            QStringLiteral("Restart Velmora to exit bootloader mode first."));
        return;
    default:
        break;
    }
    QString path;
    if (!fileDialog(true, true, &path, 1, false)) return;
    // The file that was there is replaced only once the whole memory is written.
    switch (exportMemory(*this, path, [this] { return sync_.readMemory(); })) {
    case MemoryFileResult::OK:
        break;
    case MemoryFileResult::OPEN_FAILED:
        prompt_.critical(this, QStringLiteral("Error"),
                         QStringLiteral("File %1 couldn't be opened for writing!").arg(shownPath(path)));
        break;
    default:
        prompt_.critical(this, QStringLiteral("Error"), QStringLiteral("Failed exporting to %1!").arg(shownPath(path)));
        break;
    }
}

void velmora_editor::importAll() {
    switch (sync_.status()) {
    case VelmoraSync::BOOTLOADER:
        prompt_.information(this, QStringLiteral("Import"),
                            QStringLiteral("Restart Velmora to exit bootloader mode first."));
        return;
    case VelmoraSync::DISCONNECTED:
        prompt_.information(this, QStringLiteral("Import"),
                            QStringLiteral("Import can only be done while connected to Velmora."));
        return;
    case VelmoraSync::SYNCHRONIZED:
        break;
    default:
        prompt_.information(this, QStringLiteral("Import"),
                            QStringLiteral("Velmora and the Editor are not in sync, please reconnect and try again."));
        return;
    }
    if (prompt_.question(this, PromptRequest::Information, QStringLiteral("Import Everything"),
                         QStringLiteral("This action will interrupt processing and overwrite all memory contents of "
                                        "Velmora.\n\nAny unexported modifications will be discarded.\n\nDo you want "
                                        "to continue?"),
                         {PromptButton::Yes, PromptButton::No}) != PromptButton::Yes)
        return;

    QString path;
    if (!fileDialog(false, true, &path, 1, false)) return;
    device_memory_t memory;
    switch (importMemory(*this, path, &memory)) {
    case MemoryFileResult::OK:
        break;
    case MemoryFileResult::OPEN_FAILED:
        prompt_.critical(this, QStringLiteral("Error"),
                         QStringLiteral("File %1 couldn't be opened for reading!").arg(shownPath(path)));
        return;
    default:
        prompt_.critical(this, QStringLiteral("Error"),
                         QStringLiteral("File %1 seems to be corrupted!").arg(shownPath(path)));
        return;
    }
    const uint32_t mask = uploadMemory(memory, &sync_);
    if (mask != 0)
        prompt_.warning(
            this, QStringLiteral("Error"),
            QStringLiteral("There were issues importing the data, error code: %1").arg(QString::number(mask, 16)));
}

uint32_t velmora_editor::uploadMemory(const device_memory_t& memory, VelmoraSync* sync) {
    // Only the monitor stops: the ping keeps watching the link while the memory is written.
    sync->stopMonitor();
    std::set<uint8_t> failedPresets, failedTunings;
    const uint32_t mask = sync->writeMemory(failedPresets, failedTunings, memory);
    // The device's current preset becomes the document (the preset commands' download).
    if (metaObject()->indexOfSlot("download()") >= 0) QMetaObject::invokeMethod(this, "download", Qt::DirectConnection);
    setPipelinesModified(false);
    setDescriptionModified(false);
    sync_.setModified(false);
    sync->startMonitor();
    return mask;
}

void velmora_editor::setDeviceClock(DeviceClock* clock) {
    deviceClock_ = clock;
    sync_.setClock(clock);
}
