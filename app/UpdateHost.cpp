/*
 * Answers the update flows by reading the synchroniser and calling the functions in Services,
 * where an unset function has a fallback. The device record is not kept: each question fetches it
 * anew through record(), so two calls in a row may see different devices. The synchroniser is held
 * by reference and must outlive this object.
 */
#include "app/UpdateHost.h"

#include "device/VelmoraSync.h"
#include "support/core/VersionTime.h"

UpdateHost::UpdateHost(const VelmoraSync& sync, Services services) : sync_(sync), services_(std::move(services)) {}

VelmoraFinder::Velmora UpdateHost::record() const {
    return services_.deviceRecord ? services_.deviceRecord() : VelmoraFinder::Velmora();
}

// With no prompt set the answer is true, so the update goes on as if the user had agreed.
bool UpdateHost::maybeSaveForUpdate() { return !services_.maybeSave || services_.maybeSave(); }

void UpdateHost::quitForUpdate() {
    if (services_.close) services_.close();
}

void UpdateHost::performAutomaticFirmwareUpdate(const online_version_t& firmware) {
    if (services_.flashOffered) services_.flashOffered(record(), firmware);
}

NewsState::DeviceLink UpdateHost::deviceLink() const {
    switch (sync_.status()) {
    case VelmoraSync::DISCONNECTED:
        return NewsState::DeviceLink::Disconnected;
    case VelmoraSync::BOOTLOADER:
        return NewsState::DeviceLink::Bootloader;
    // Any status but the two above counts as a running application.
    default:
        return NewsState::DeviceLink::Application;
    }
}

QString UpdateHost::syncFirmwareVersionText() const {
    const version_info_t v = sync_.firmwareVersion();
    return versionText(v.major, v.minor, v.patch);
}

QString UpdateHost::deviceFirmwareVersionText() const {
    const VelmoraFinder::Velmora device = record();
    if (device.runMode != 2) return QString();
    const version_info_t v = version_info_t::fromRaw(device.firmwareVersion);
    return versionText(v.major, v.minor, v.patch);
}

bool UpdateHost::deviceSerialValid() const { return record().serialNumber.isValid(); }

EditorTelemetry* UpdateHost::telemetry() const { return services_.telemetry ? services_.telemetry() : nullptr; }
