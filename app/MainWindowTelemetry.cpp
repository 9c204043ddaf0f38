// The window's side of the usage records: thin calls into the telemetry controller.
#include "app/velmora_editor.h"
#include "support/core/DeviceVersion.h"
#include "support/core/VersionTime.h"

void velmora_editor::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    usage_.firstPainted();
}

EditorTelemetry* velmora_editor::telemetry() const { return usage_.service(); }

void velmora_editor::logTelemetry(TelemetryEvent event) { usage_.log(event); }

DeviceTexts velmora_editor::syncDeviceTexts() const {
    const version_info_t hw = sync_.hardwareVersion();
    const version_info_t sw = sync_.firmwareVersion();
    return {QString::fromLatin1(sync_.serialNumber().text()), hardwareVersionText(hw.major, hw.minor),
            versionText(sw.major, sw.minor, sw.patch)};
}

void velmora_editor::onSendAnonymousTelemetryChanged() { usage_.onSendingChanged(); }
