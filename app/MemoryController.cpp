/*
 * Moves the device's whole memory to and from a data file and answers questions about the
 * connected device. Both file commands check the synchroniser's state first and then ask for a
 * path. An import reads the complete file before uploadMemory writes it to the device, with the
 * monitor stopped around the write. While nothing is connected, the tuning and live-value answers
 * fall back to fixed results.
 */
#include "app/MemoryController.h"

#include <QDir>

#include <set>

#include "device/VelmoraSync.h"
#include "properties/ParamChange.h"
#include "support/core/Prompt.h"

namespace {
QString shownPath(const QString& path) { return QDir::toNativeSeparators(path); }
}  // namespace

MemoryController::MemoryController(VelmoraSync& sync, ISync& live, IPrompt& prompt, QWidget* parent,
                                   DataFileChooser chooseDataFile, std::function<void()> adoptDevicePreset)
    : sync_(sync),
      live_(live),
      prompt_(prompt),
      parent_(parent),
      chooseDataFile_(std::move(chooseDataFile)),
      adoptDevicePreset_(std::move(adoptDevicePreset)),
      noTuningName_(QStringLiteral("(Not connected, tuning name unknown)")) {}

void MemoryController::exportAll() {
    // Only these two states refuse an export. Import is stricter and goes on only when
    // SYNCHRONIZED.
    switch (sync_.status()) {
    case VelmoraSync::DISCONNECTED:
        prompt_.information(parent_, QStringLiteral("Export"),
                            QStringLiteral("Export can only be done while connected to Velmora."));
        return;
    case VelmoraSync::BOOTLOADER:
        prompt_.information(parent_, QStringLiteral("Export"),
                            QStringLiteral("Restart Velmora to exit bootloader mode first."));
        return;
    default:
        break;
    }
    QString path;
    // A missing chooser or a cancelled dialog ends the command without a message.
    if (!chooseDataFile_ || !chooseDataFile_(true, &path)) return;
    // The file that was there is replaced only once the whole memory is written.
    switch (exportMemory(*this, path, [this] { return sync_.readMemory(); })) {
    case MemoryFileResult::OK:
        break;
    case MemoryFileResult::OPEN_FAILED:
        prompt_.critical(parent_, QStringLiteral("Error"),
                         QStringLiteral("File %1 couldn't be opened for writing!").arg(shownPath(path)));
        break;
    default:
        prompt_.critical(parent_, QStringLiteral("Error"),
                         QStringLiteral("Failed exporting to %1!").arg(shownPath(path)));
        break;
    }
}

void MemoryController::importAll() {
    switch (sync_.status()) {
    case VelmoraSync::BOOTLOADER:
        prompt_.information(parent_, QStringLiteral("Import"),
                            QStringLiteral("Restart Velmora to exit bootloader mode first."));
        return;
    case VelmoraSync::DISCONNECTED:
        prompt_.information(parent_, QStringLiteral("Import"),
                            QStringLiteral("Import can only be done while connected to Velmora."));
        return;
    case VelmoraSync::SYNCHRONIZED:
        break;
    default:
        prompt_.information(parent_, QStringLiteral("Import"),
                            QStringLiteral("Velmora and the Editor are not in sync, please reconnect and try again."));
        return;
    }
    // Asked before the file dialog; an answer other than Yes ends the import with the device
    // untouched.
    if (prompt_.question(parent_, PromptRequest::Information, QStringLiteral("Import Everything"),
                         QStringLiteral("This action will interrupt processing and overwrite all memory contents of "
                                        "Velmora.\n\nAny unexported modifications will be discarded.\n\nDo you want "
                                        "to continue?"),
                         {PromptButton::Yes, PromptButton::No}) != PromptButton::Yes)
        return;

    QString path;
    if (!chooseDataFile_ || !chooseDataFile_(false, &path)) return;
    // The file is read into this copy first, and the upload starts only after an OK result, so a
    // file that can't be opened or read properly changes nothing on the device.
    device_memory_t memory;
    switch (importMemory(*this, path, &memory)) {
    case MemoryFileResult::OK:
        break;
    case MemoryFileResult::OPEN_FAILED:
        prompt_.critical(parent_, QStringLiteral("Error"),
                         QStringLiteral("File %1 couldn't be opened for reading!").arg(shownPath(path)));
        return;
    default:
        prompt_.critical(parent_, QStringLiteral("Error"),
                         QStringLiteral("File %1 seems to be corrupted!").arg(shownPath(path)));
        return;
    }
    const uint32_t mask = uploadMemory(memory, &sync_);
    // Zero means the write had no issues. Other values are shown in hexadecimal, so a mask of 26
    // reads as 1a.
    if (mask != 0)
        prompt_.warning(
            parent_, QStringLiteral("Error"),
            QStringLiteral("There were issues importing the data, error code: %1").arg(QString::number(mask, 16)));
}

uint32_t MemoryController::uploadMemory(const device_memory_t& memory, VelmoraSync* sync) {
    // Only the monitor stops: the ping keeps watching the link while the memory is written.
    sync->stopMonitor();
    std::set<uint8_t> failedPresets, failedTunings;
    const uint32_t mask = sync->writeMemory(failedPresets, failedTunings, memory);
    // Runs even when the mask reports failures, since part of the memory may have been written by
    // then. It comes before the monitor restarts, so the device's preset is already adopted when
    // monitoring resumes.
    if (adoptDevicePreset_) adoptDevicePreset_();
    sync->startMonitor();
    return mask;
}

uint8_t MemoryController::tuningSlotCount() const {
    // Without a device 8 slots are reported, and tuningName gives the same placeholder text for
    // each of them.
    return sync_.isConnected() ? sync_.microtuningCount() : uint8_t(8);
}

// Null means that the slot is out of range or has no tuning. The pointer refers to a member here
// or to the synchroniser's tuning, so the caller must not delete it and should use it at once.
const QString* MemoryController::tuningName(uint8_t slot) const {
    // The text is a member because its address is handed out; a local string would be gone on
    // return.
    if (!sync_.isConnected()) return &noTuningName_;
    if (slot >= sync_.microtuningCount()) return nullptr;
    const microtuning_t* t = sync_.microtuning(slot);
    return t ? &t->name : nullptr;
}

int MemoryController::liveParamValue(engine::pipe_id_t pipe, int paramIndex) {
    // The range is checked before the cast to uint8_t, which would otherwise wrap: 256 would
    // become 0 and read a different parameter.
    if (!sync_.isConnected() || paramIndex < 0 || paramIndex > MAX_PARAM_INDEX) return 0;
    return int(live_.paramValue(pipe, uint8_t(paramIndex)));
}
