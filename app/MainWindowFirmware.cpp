// Flash Firmware and the automatic update: thin calls into the firmware controller.
#include "app/velmora_editor.h"

void velmora_editor::flashFirmware() { flows_->firmware().flashFirmware(); }

void velmora_editor::flashFirmwareEx() { flows_->firmware().flashFirmwareEx(); }

void velmora_editor::flashFileInBootloader(const QString& path) { flows_->firmware().flashFileInBootloader(path); }

bool velmora_editor::eraseWithProgress() { return flows_->firmware().eraseWithProgress(); }

void velmora_editor::performAutomaticFirmwareUpdate(VelmoraFinder::Velmora device, online_version_t version) {
    flows_->firmware().performAutomaticFirmwareUpdate(device, version);
}
