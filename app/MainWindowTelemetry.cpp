// The window's usage records: the service it owns, the menu switch, and the
// events of the port-name dialogs.
#include <QAction>
#include <QStringList>
#include <QTimer>

#include "app/velmora_editor.h"
#include "support/core/DeviceVersion.h"
#include "support/core/Settings.h"
#include "support/core/VersionTime.h"
#include "support/core/WebOrigin.h"

namespace {
const QString kSendingKey = QStringLiteral("sendAnonymousTelemetry");

QStringList nameList(const QString* names, int count) {
    QStringList out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) out << names[i];
    return out;
}
}  // namespace

void velmora_editor::startTelemetry() {
    auto settings = makeSettings();
    const bool sending = settings->value(kSendingKey, true).toBool();
    ui_.actionSendAnonymousTelemetry->setChecked(sending);
    TelemetryEndpoint endpoint;
    endpoint.origin = webOrigin().toStdString();
    endpoint.caBundle = caBundlePath().toStdString();
    telemetry_->setEndpoint(endpoint);
    // Everything the service is started with is taken now; only opening its
    // database and logging "launch" wait (ensureTelemetryStarted).
    telemetryStart_ = prepareEditorTelemetry(*settings);
    telemetrySending_ = sending;
    // Connected after the check mark is set: the stored value is no user's switch.
    connect(ui_.actionSendAnonymousTelemetry, &QAction::changed, this,
            &velmora_editor::onSendAnonymousTelemetryChanged);
}

void velmora_editor::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    if (telemetryStarted_ || telemetryQueued_) return;
    // Right after the first paint, once the event loop runs again.
    telemetryQueued_ = true;
    QTimer::singleShot(0, this, &velmora_editor::ensureTelemetryStarted);
}

void velmora_editor::ensureTelemetryStarted() {
    if (telemetryStarted_ || !telemetry_) return;
    telemetryStarted_ = true;
    startEditorTelemetry(*telemetry_, telemetrySending_, telemetryStart_);
    logTelemetry(launchEvent(telemetrySending_, updates_.automaticUpdateCheck()));
}

EditorTelemetry* velmora_editor::telemetry() const {
    const_cast<velmora_editor*>(this)->ensureTelemetryStarted();
    return telemetry_.get();
}

void velmora_editor::logTelemetry(TelemetryEvent event) {
    ensureTelemetryStarted();
    if (telemetry_) telemetry_->logEvent(event);
}

DeviceTexts velmora_editor::syncDeviceTexts() const {
    const version_info_t hw = sync_.hardwareVersion();
    const version_info_t sw = sync_.firmwareVersion();
    return {QString::fromLatin1(sync_.serialNumber().text()), hardwareVersionText(hw.major, hw.minor),
            versionText(sw.major, sw.minor, sw.patch)};
}

void velmora_editor::onSendAnonymousTelemetryChanged() {
    ensureTelemetryStarted();
    const bool sending = ui_.actionSendAnonymousTelemetry->isChecked();
    if (sending == telemetry_->isEnabled()) return;
    logTelemetry(telemetrySettingChangeEvent(sending));
    telemetry_->setEnabled(sending);
    makeSettings()->setValue(kSendingKey, telemetry_->isEnabled());
}

void velmora_editor::portNamesEdited(int source, int result, const QString names[32], const QString before[32]) {
    port_name_stats_t stats;
    if (result == 1 && names != nullptr && before != nullptr) {
        const QStringList old = nameList(before, 32);
        stats = portNameStats(nameList(names, 32), old, old);
    }
    logTelemetry(portNameEditEvent(source, result, stats));
}

void velmora_editor::portNamesMerged(int source, int result, const QString* merged, const QString* current,
                                     const QString* incoming) {
    port_name_stats_t preset, defaults;
    if (merged != nullptr && current != nullptr && incoming != nullptr) {
        preset = portNameStats(nameList(merged, 32), nameList(current, 32), nameList(incoming, 32));
        defaults = portNameStats(nameList(merged + 32, 32), nameList(current + 32, 32), nameList(incoming + 32, 32));
    }
    logTelemetry(mergeNamesEvent(source, result, preset, defaults));
}
