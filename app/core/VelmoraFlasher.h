#pragma once
// The full firmware update of a device running its application: connect, back
// the whole memory up to a data file, restart into the bootloader, erase,
// flash, restart into the new firmware and restore the memory. Widget-free:
// the window's progress dialog listens to the four signals and reads error()
// and statusText() once finished() came.
//
//   VelmoraFlasher flasher(&sync, &serialApi, memoryHandler);
//   flasher.setFirmware(bytes);
//   flasher.setDevice(&deviceRecord);
//   flasher.flash();  // finished() on every way out

#include <QByteArray>
#include <QObject>
#include <QString>

#include "device/DeviceClock.h"
#include "device/DeviceMemory.h"
#include "device/VelmoraFinder.h"

class ICommAPI;
class IVelmoraMemoryHandler;
class VelmoraSync;

// The bar's value, 0..1000, from the synchroniser's counters: the erase
// (progress over twice its maximum) fills the first half, the flash the rest.
int flashBarValue(int stage, int eraseProgress, int eraseMaximum, int flashProgress, int flashMaximum);

class VelmoraFlasher : public QObject {
    Q_OBJECT

public:
    // Result codes; the connect result rides in the second byte where a stage reconnects.
    enum Result : int {
        RESULT_NOT_STARTED = -1,  // also: the serial port could not be opened
        RESULT_OK = 0,
        RESULT_BACKUP_OPEN = 1,
        RESULT_BACKUP_WRITE = 2,
        RESULT_REBOOT = 3,
        RESULT_BOOTLOADER_NOT_FOUND = 4,
        RESULT_BOOTLOADER_CONNECT = 5,
        RESULT_NOT_BOOTLOADER = 6,
        RESULT_ERASE = 7,
        RESULT_FLASH = 8,
        RESULT_REGULAR_NOT_FOUND = 9,
        RESULT_REGULAR_CONNECT = 10,
        RESULT_NOT_REGULAR = 11,
        RESULT_RESTORE = 12,
        RESULT_UPGRADE_SAVE = 13,
        RESULT_UPGRADE_LOAD = 14,
    };
    static constexpr int SEARCH_MS = 60000;
    static constexpr int CONNECT_ATTEMPTS = 3;

    // clock null: the steady clock. Tests hand in the clock their simulated device runs on.
    VelmoraFlasher(VelmoraSync* sync, ICommAPI* api, IVelmoraMemoryHandler* memoryHandler,
                   DeviceClock* clock = nullptr);

    void setFirmware(const QByteArray& firmware) { firmware_ = firmware; }
    // Not owned; must outlive flash().
    void setDevice(const VelmoraFinder::Velmora* device) { device_ = device; }
    int error() const { return result_; }
    QString statusText() const { return status_; }
    int stage() const { return stage_; }
    // The backup written by the last flash(), empty before stage 2.
    QString backupPath() const { return backupPath_; }

signals:
    void progressChanged(int progress);
    void maximumChanged(int maximum);
    void statusTextChanged(QString status);
    void finished();

public slots:
    void flash();
    void syncProgressChanged(int progress);
    void syncMaximumChanged(int maximum);

private:
    // Stage text as the stage begins.
    void announce(int stage, const QString& text);
    // The stored result; returns false so a stage can end with it.
    bool fail(int result, const QString& text);
    bool run();
    bool connectFirst();
    bool backUp(device_memory_t* current);
    // Rescans until the device with the serial shows up in the run mode, or the time is up.
    bool locate(uint32_t runMode, bool reportSeconds, VelmoraFinder::Velmora* found);

    VelmoraSync* sync_;
    ICommAPI* api_;
    IVelmoraMemoryHandler* memoryHandler_;
    DeviceClock* clock_;
    QByteArray firmware_;
    const VelmoraFinder::Velmora* device_ = nullptr;
    int stage_ = 0;
    int eraseProgress_ = 0, eraseMaximum_ = 0, flashProgress_ = 0, flashMaximum_ = 0;
    int result_ = RESULT_NOT_STARTED;
    QString status_;
    QString backupPath_;
    SerialNumber serial_;
};
