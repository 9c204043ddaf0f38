// Flash Firmware and the automatic update: thin calls into the firmware controller.
#include "app/velmora_editor.h"

void velmora_editor::flashFirmware() { firmware_.flashFirmware(); }

void velmora_editor::flashFirmwareEx() { firmware_.flashFirmwareEx(); }

void velmora_editor::flashFileInBootloader(const QString& path) { firmware_.flashFileInBootloader(path); }

bool velmora_editor::eraseWithProgress() { return firmware_.eraseWithProgress(); }

void velmora_editor::performAutomaticFirmwareUpdate(VelmoraFinder::Velmora device, online_version_t version) {
    firmware_.performAutomaticFirmwareUpdate(device, version);
}
