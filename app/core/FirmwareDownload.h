#pragma once
// The automatic firmware update without its dialog: download the offered
// firmware, check its SHA-256 against the offer, then run the flasher. The
// window's progress dialog connects rejected() to its reject(), the task's
// progress signals to its bar, its canceled() to cancel(), and the flasher's
// finished() to its accept(); once the dialog has closed, step() and error()
// say which message to show.
//
//   step 0, error e: "Firmware download failed with error %1!" (e from WebGetTask)
//   step 1, error 1: "Firmware validity check failed with error %1!"
//   step 2, error e: the flasher's status text and result code

#include <QObject>

#include "app/core/WebGetTask.h"
#include "device/VelmoraFinder.h"
#include "support/core/OnlineVersion.h"

class VelmoraFlasher;

class FirmwareDownload : public QObject {
    Q_OBJECT

public:
    FirmwareDownload(VelmoraFlasher* flasher, const online_version_t& version, const VelmoraFinder::Velmora& device,
                     const WebLimits& limits = kFirmwareLimits, QObject* parent = nullptr);

    WebGetTask& task() { return task_; }
    int step() const { return step_; }
    int error() const { return error_; }
    // The download runs on the global pool; the rest follows on this object's thread.
    void start() { task_.start(); }

signals:
    // The download or its check failed: the dialog closes without flashing.
    void rejected();

public slots:
    void cancel() { task_.cancel(); }

private slots:
    void onDownloaded();

private:
    VelmoraFlasher* flasher_;
    online_version_t version_;
    VelmoraFinder::Velmora device_;
    int step_ = 0;
    int error_ = 0;
    WebGetTask task_;  // last: destroyed first, waiting for a running download
};
