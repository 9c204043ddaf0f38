#include "app/core/VelmoraFlasher.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

#include "app/core/DataFile.h"
#include "device/CommAPI.h"
#include "device/DeviceWait.h"
#include "device/FirmwareFlash.h"
#include "device/VelmoraSync.h"

namespace {
constexpr uint32_t RUN_BOOTLOADER = 1;
constexpr uint32_t RUN_APPLICATION = 2;
// Between two rescans: the device needs a moment to come back, and the loop must not spin.
constexpr int ROUND_PAUSE_MS = 100;
}  // namespace

VelmoraFlasher::VelmoraFlasher(VelmoraSync* sync, ICommAPI* api, IVelmoraMemoryHandler* memoryHandler,
                               DeviceClock* clock)
    : sync_(sync), api_(api), memoryHandler_(memoryHandler), clock_(clock ? clock : &DeviceClock::steady()) {
    connect(sync_, &VelmoraSync::progressChanged, this, &VelmoraFlasher::syncProgressChanged);
    connect(sync_, &VelmoraSync::maximumChanged, this, &VelmoraFlasher::syncMaximumChanged);
}

void VelmoraFlasher::announce(int stage, const QString& text) {
    stage_ = stage;
    status_ = text;
    emit statusTextChanged(text);
}

bool VelmoraFlasher::fail(int result, const QString& text) {
    result_ = result;
    status_ = text;
    return false;
}

void VelmoraFlasher::flash() {
    eraseProgress_ = eraseMaximum_ = flashProgress_ = flashMaximum_ = 0;
    result_ = RESULT_NOT_STARTED;
    status_.clear();
    backupPath_.clear();
    emit maximumChanged(100);
    emit progressChanged(0);
    run();
    emit finished();
}

bool VelmoraFlasher::run() {
    if (!sync_ || !api_ || !memoryHandler_ || !device_) return fail(RESULT_NOT_STARTED, "Couldn't connect to Velmora!");
    if (!connectFirst()) return false;

    device_memory_t current;
    if (!backUp(&current)) return false;

    emit maximumChanged(1000);
    serial_ = sync_->serialNumber();
    announce(3, "Rebooting to bootloader...");
    if (!sync_->reboot(REBOOT_TO_BOOTLOADER))
        return fail(RESULT_REBOOT, "Failed getting Velmora to enter bootloader mode!");

    VelmoraFinder::Velmora boot;
    if (!locate(RUN_BOOTLOADER, true, &boot))
        return fail(RESULT_BOOTLOADER_NOT_FOUND, "Failed locating the Velmora in bootloader mode!");
    // The rescan may have renumbered the ports: connect where the device was just found.
    ConnectResult connected = CONNECT_FAILED;
    version_info_t hardware, firmware;
    uint32_t runMode = 0;
    for (int attempt = 0; attempt < CONNECT_ATTEMPTS && connected != CONNECT_OK; ++attempt)
        connected =
            sync_->connectPorts(&hardware, &firmware, &runMode, 1, boot.inApi, boot.inPort, boot.outApi, boot.outPort);
    if (connected != CONNECT_OK)
        return fail(int(connected) << 8 | RESULT_BOOTLOADER_CONNECT,
                    "Failed to connect to Velmora after restarting it to bootloader mode!");
    if (sync_->status() != VelmoraSync::BOOTLOADER)
        return fail(RESULT_NOT_BOOTLOADER, "After restarting, Velmora is not in bootloader mode!");

    announce(4, "Erasing firmware...");
    if (!sync_->eraseFirmware()) return fail(RESULT_ERASE, "Failed erasing the firmware before flashing new version!");
    announce(5, "Flashing firmware...");
    if (!sync_->flashFirmware(reinterpret_cast<const uint8_t*>(firmware_.constData()), uint32_t(firmware_.size())))
        return fail(RESULT_FLASH, QStringLiteral("Failed flashing the firmware (stage %1, error %2)")
                                      .arg(sync_->stage())
                                      .arg(sync_->recordedCode()));

    emit maximumChanged(100);
    emit progressChanged(99);
    announce(6, "Restarting to newly flashed firmware...");
    VelmoraFinder::Velmora regular;
    if (!locate(RUN_APPLICATION, false, &regular))
        return fail(RESULT_REGULAR_NOT_FOUND, "Failed locating the Velmora in regular mode!");
    connected = CONNECT_FAILED;
    for (int attempt = 0; attempt < CONNECT_ATTEMPTS && connected != CONNECT_OK; ++attempt)
        connected = sync_->connectPorts(&hardware, &firmware, &runMode, 0, regular.inApi, regular.inPort,
                                        regular.outApi, regular.outPort);
    if (connected != CONNECT_OK)
        return fail(int(connected) << 8 | RESULT_REGULAR_CONNECT,
                    "Failed to connect to Velmora after restarting it back to regular mode!");
    if (sync_->status() == VelmoraSync::BOOTLOADER)
        return fail(RESULT_NOT_REGULAR, "After restarting, Velmora is not in regular mode!");

    status_ = "Importing saved memory contents...";
    emit statusTextChanged(status_);
    const uint32_t mask = memoryHandler_->uploadMemory(current, sync_);
    emit maximumChanged(100);
    emit progressChanged(100);
    if (mask != 0)
        return fail(int(mask << 8) | RESULT_RESTORE,
                    QStringLiteral("There were issues importing the backed up memory contents, error mask: %1")
                        .arg(QString::number(mask, 16)));
    result_ = RESULT_OK;
    status_ = "Success!";
    return true;
}

bool VelmoraFlasher::connectFirst() {
    announce(1, "Connecting to Velmora...");
    if (sync_->status() != VelmoraSync::DISCONNECTED) sync_->disconnectPorts();
    for (int attempt = 0; attempt < CONNECT_ATTEMPTS; ++attempt) {
        const bool inOpen = api_->isOpen(device_->inPort) || api_->open(device_->inPort);
        const bool outOpen = inOpen && (api_->isOpen(device_->outPort) || api_->open(device_->outPort));
        if (!inOpen || !outOpen) {
            fail(RESULT_NOT_STARTED, "Couldn't open Velmora's serial port!");
            continue;
        }
        version_info_t hardware, firmware;
        uint32_t runMode = 0;
        const ConnectResult r = sync_->connectPorts(&hardware, &firmware, &runMode, 1, device_->inApi, device_->inPort,
                                                    device_->outApi, device_->outPort);
        if (r == CONNECT_OK) {
            result_ = RESULT_OK;
            status_.clear();
            return true;
        }
        fail(int(r) << 8, "Couldn't connect to Velmora!");
    }
    return false;
}

bool VelmoraFlasher::backUp(device_memory_t* current) {
    announce(2, "Making a backup of Velmora's memory contents...");
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    QDir().mkpath(dir);
    const QString name = QStringLiteral("Velmora Backup %1.vld")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh.mm.ss")));
    backupPath_ = QDir(dir).filePath(name);
    const QString shown = QDir::toNativeSeparators(backupPath_);

    // Written under a temporary name and renamed once complete: a failed
    // backup leaves no file that looks like one.
    QSaveFile file(backupPath_);
    if (!file.open(QIODevice::WriteOnly))
        return fail(RESULT_BACKUP_OPEN, QStringLiteral("File %1 couldn't be opened for writing!").arg(shown));
    const device_memory_t memory = sync_->readMemory();
    if (!memoryHandler_->saveMemory(&file, memory) || !file.commit()) {
        file.cancelWriting();
        return fail(RESULT_BACKUP_WRITE, QStringLiteral("Failed exporting backup to %1!").arg(shown));
    }

    // Through the data file once more: the memory comes back in the current layout.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadWrite) || !memoryHandler_->saveMemory(&buffer, memory) || !buffer.seek(0))
        return fail(RESULT_UPGRADE_SAVE, "Failed upgrading preset format!");
    *current = memoryHandler_->loadMemory(&buffer);
    if (!current->valid) return fail(RESULT_UPGRADE_LOAD, "Failed upgrading preset format!");
    return true;
}

bool VelmoraFlasher::locate(uint32_t runMode, bool reportSeconds, VelmoraFinder::Velmora* found) {
    VelmoraFinder finder(api_, clock_);
    // Between rounds the dialog's texts are drawn; the user has nothing to say.
    DeviceWait rounds(*clock_);
    const int64_t start = clock_->nowMs();
    int64_t shownSeconds = 0;
    for (;;) {
        finder.refresh(true);
        if (finder.findBySerial(serial_, found)) {
            return (found->value3 == 1 || found->value3 == 2) && found->runMode == runMode &&
                   found->serialNumber == serial_;
        }
        const int64_t elapsed = clock_->nowMs() - start;
        if (elapsed >= SEARCH_MS) return false;
        const int64_t seconds = elapsed / 1000;
        if (reportSeconds && seconds != shownSeconds) {
            shownSeconds = seconds;
            status_ = QStringLiteral("Looking for Velmora in bootloader mode... %1s / %2s")
                          .arg(seconds)
                          .arg(SEARCH_MS / 1000);
            emit statusTextChanged(status_);
        }
        rounds.pause(ROUND_PAUSE_MS, DeviceWait::EVENTS_BUT_INPUT);
    }
}

void VelmoraFlasher::syncMaximumChanged(int maximum) {
    if (stage_ == 4) eraseMaximum_ = 2 * maximum;
    if (stage_ == 5) flashMaximum_ = maximum;
}

void VelmoraFlasher::syncProgressChanged(int progress) {
    // Only erase and flash move the bar: the memory read and the restore report
    // progress too, while the bar's maximum is 100.
    if (stage_ == 4) eraseProgress_ = progress;
    if (stage_ == 5) flashProgress_ = progress;
    if (stage_ != 4 && stage_ != 5) return;
    emit progressChanged(flashBarValue(stage_, eraseProgress_, eraseMaximum_, flashProgress_, flashMaximum_));
}

int flashBarValue(int stage, int eraseProgress, int eraseMaximum, int flashProgress, int flashMaximum) {
    // Before an erase maximum is known the erase counts as not begun.
    const float x = eraseMaximum > 0 ? std::clamp(float(eraseProgress) / float(eraseMaximum), 0.0f, 1.0f) : 0.0f;
    const float f = std::clamp(float(flashProgress) / float(flashMaximum > 0 ? flashMaximum : 1), 0.0f, 1.0f);
    const float value = stage == 4 ? 1000.0f * x : 1000.0f * (x + (1.0f - x) * f);
    return std::clamp(int(value), 0, 1000);
}
