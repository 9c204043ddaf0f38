#pragma once
// New firmware on the device: a file into a device already in its bootloader,
// the full update of a device in regular mode (backup, flash, restore) and the
// offered update downloaded from the maker, each behind its progress dialog.

#include <QObject>
#include <QString>

#include <functional>

#include "device/VelmoraFinder.h"
#include "services/TelemetryEvent.h"
#include "support/core/OnlineVersion.h"
#include "support/core/WebOrigin.h"

class DeviceClock;
class ICommAPI;
class IPrompt;
class IVelmoraMemoryHandler;
class QIcon;
class QWidget;
class VelmoraSync;

class FirmwareController : public QObject {
    Q_OBJECT
public:
    // What the flows need besides the device link.
    struct Services {
        // The unsaved-changes prompt before the device leaves its preset; false: cancelled.
        std::function<bool()> leavePreset;
        std::function<void(TelemetryEvent)> log;
        // The device record the flasher reconnects with.
        std::function<VelmoraFinder::Velmora()> deviceRecord;
        // The window's logical DPI, for the progress dialog's width.
        std::function<double()> dpi;
    };

    // memory: backs up and restores around a flash (its uploadMemory restores);
    // parent: the parent of the boxes and progress dialogs. None is owned.
    FirmwareController(VelmoraSync& sync, ICommAPI* comm, IVelmoraMemoryHandler& memory, IPrompt& prompt,
                       QWidget* parent, Services services);

    // The clock the device waits read (null: the steady one).
    void setDeviceClock(DeviceClock* clock) { clock_ = clock; }
    // The offered firmware's download: its size cap and overall deadline.
    void setDownloadLimits(const WebLimits& limits) { downloadLimits_ = limits; }
    const WebLimits& downloadLimits() const { return downloadLimits_; }

    // A chosen file into a device in its bootloader.
    void flashFirmware();
    // By the device's state: nothing, the bootloader flash after a warning, or the full update.
    void flashFirmwareEx();
    void flashFileInBootloader(const QString& path);
    bool eraseWithProgress();
    // Downloads the offered firmware, checks its digest and runs the full update.
    void performAutomaticFirmwareUpdate(const VelmoraFinder::Velmora& device, const online_version_t& version);
    // An offered update runs: its flasher's failed reconnects are its own to report.
    bool isUpdating() const { return updating_; }

private:
    QString chooseFirmwareFile();
    DeviceTexts syncDeviceTexts() const;
    void log(TelemetryEvent event);
    // The progress dialogs' icon and the DPI their width follows.
    QIcon icon() const;
    double dpi() const;

    VelmoraSync& sync_;
    ICommAPI* comm_;
    IVelmoraMemoryHandler& memory_;
    IPrompt& prompt_;
    QWidget* parent_;
    Services services_;
    DeviceClock* clock_ = nullptr;
    WebLimits downloadLimits_ = kFirmwareLimits;
    bool updating_ = false;
};
