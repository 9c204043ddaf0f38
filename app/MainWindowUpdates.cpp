// The window's side of the news and update flows, and the port-name and
// microtuning commands, each a thin call into the object that does the work.
#include "app/velmora_editor.h"
#include "properties/PipeModel.h"
#include "support/core/VersionTime.h"
#include "support/widgets/Help.h"

void velmora_editor::runStartupCheck() { updates_.runStartupCheck(); }

void velmora_editor::quitForUpdate() {
    quitForUpdate_ = true;
    close();
}

void velmora_editor::performAutomaticFirmwareUpdate(const online_version_t& firmware) {
    performAutomaticFirmwareUpdate(device_, firmware);
}

NewsState::DeviceLink velmora_editor::deviceLink() const {
    switch (sync_.status()) {
    case VelmoraSync::DISCONNECTED:
        return NewsState::DeviceLink::Disconnected;
    case VelmoraSync::BOOTLOADER:
        return NewsState::DeviceLink::Bootloader;
    default:
        return NewsState::DeviceLink::Application;
    }
}

QString velmora_editor::syncFirmwareVersionText() const {
    const version_info_t v = sync_.firmwareVersion();
    return versionText(v.major, v.minor, v.patch);
}

QString velmora_editor::deviceFirmwareVersionText() const {
    if (device_.runMode != 2) return QString();
    const version_info_t v = version_info_t::fromRaw(device_.firmwareVersion);
    return versionText(v.major, v.minor, v.patch);
}

bool velmora_editor::deviceSerialValid() const { return device_.serialNumber.isValid(); }

void velmora_editor::editPortNames(uint16_t port, bool defaultNames) {
    showHelpPage(helpPageUrl(HELP_PORT_NAMING));
    portNames_.editPortNames(port, defaultNames);
}

void velmora_editor::importPortNames(bool defaultNames) {
    showHelpPage(helpPageUrl(HELP_PORT_NAMING));
    portNames_.importPortNames(defaultNames);
}

void velmora_editor::manageMicrotunings() {
    portNames_.manageMicrotunings(&sync_);
    // Tuning names in the pane follow the device's slots.
    if (pipeModel_) emit pipeModel_->layoutChanged();
}
