#include "app/core/FirmwareDownload.h"

#include "app/core/FirmwareFile.h"
#include "app/core/VelmoraFlasher.h"

FirmwareDownload::FirmwareDownload(VelmoraFlasher* flasher, const online_version_t& version,
                                   const VelmoraFinder::Velmora& device, const WebLimits& limits, QObject* parent)
    : QObject(parent),
      flasher_(flasher),
      version_(version),
      device_(device),
      task_(QUrl(version.url), nullptr, limits) {
    // Queued: the task finishes on a pool thread, the flash runs on this one.
    connect(&task_, &WebGetTask::finished, this, &FirmwareDownload::onDownloaded, Qt::QueuedConnection);
}

void FirmwareDownload::onDownloaded() {
    if (task_.resultCode() != 0) {
        error_ = task_.resultCode();
        emit rejected();
        return;
    }
    step_ = 1;
    const QByteArray body = task_.body();
    if (!firmwareDigestMatches(body, version_.sha256)) {
        error_ = 1;
        emit rejected();
        return;
    }
    step_ = 2;
    flasher_->setFirmware(body);
    flasher_->setDevice(&device_);
    flasher_->flash();
    error_ = flasher_->error();
}
