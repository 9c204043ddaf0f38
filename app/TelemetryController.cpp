/*
 * Starts the telemetry service late and only once. The start method gathers settings and ids
 * without opening the queue; the first paint then schedules ensureStarted, and a record or a
 * request for the service that comes earlier runs it at once. After shutdown the service is gone,
 * logging does nothing and callers asking for it get null.
 */
#include "app/TelemetryController.h"

#include <QAction>
#include <QStringList>
#include <QTimer>

#include "support/core/Settings.h"
#include "support/core/WebOrigin.h"

namespace {
const QString kSendingKey = QStringLiteral("sendAnonymousTelemetry");

// The array must hold at least count names.
QStringList nameList(const QString* names, int count) {
    QStringList out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) out << names[i];
    return out;
}
}  // namespace

TelemetryController::TelemetryController(IEncryptionAPI* encryption, QObject* parent)
    : QObject(parent), telemetry_(std::make_unique<EditorTelemetry>(this, encryption)) {}

TelemetryController::~TelemetryController() = default;

void TelemetryController::start(QAction* sendingAction, std::function<bool()> automaticUpdateCheck) {
    auto settings = makeSettings();
    // With nothing stored, sending counts as on.
    const bool sending = settings->value(kSendingKey, true).toBool();
    sendingAction_ = sendingAction;
    automaticUpdateCheck_ = std::move(automaticUpdateCheck);
    if (sendingAction_) sendingAction_->setChecked(sending);
    TelemetryEndpoint endpoint;
    endpoint.origin = webOrigin().toStdString();
    endpoint.caBundle = caBundlePath().toStdString();
    telemetry_->setEndpoint(endpoint);
    // Everything the service is started with is taken now; only opening its
    // database and logging "launch" wait (ensureStarted).
    start_ = prepareEditorTelemetry(*settings);
    sending_ = sending;
    // Opens the gate in ensureStarted, so it is set only after the endpoint and the start values
    // are ready.
    prepared_ = true;
    // Connected after the check mark is set: the stored value is no user's switch.
    if (sendingAction_) connect(sendingAction_, &QAction::changed, this, &TelemetryController::onSendingChanged);
}

void TelemetryController::firstPainted() {
    if (started_ || queued_) return;
    // Right after the first paint, once the event loop runs again.
    queued_ = true;
    // With this object as context, the pending call is dropped if the controller is destroyed
    // first.
    QTimer::singleShot(0, this, &TelemetryController::ensureStarted);
}

void TelemetryController::ensureStarted() {
    if (started_ || !prepared_ || !telemetry_) return;
    // Set before the log call below, which enters ensureStarted again and would otherwise recurse
    // without end.
    started_ = true;
    startEditorTelemetry(*telemetry_, sending_, start_);
    log(launchEvent(sending_, automaticUpdateCheck_ ? automaticUpdateCheck_() : true));
}

EditorTelemetry* TelemetryController::service() {
    ensureStarted();
    return telemetry_.get();
}

void TelemetryController::log(TelemetryEvent event) {
    ensureStarted();
    if (telemetry_) telemetry_->logEvent(event);
}

void TelemetryController::shutdown() {
    if (sendingAction_) disconnect(sendingAction_, nullptr, this, nullptr);
    telemetry_.reset();
}

void TelemetryController::onSendingChanged() {
    ensureStarted();
    if (!telemetry_ || !sendingAction_) return;
    const bool sending = sendingAction_->isChecked();
    // QAction emits changed for other properties too, such as its text or enabled state; this
    // comparison lets only a real switch through.
    if (sending == telemetry_->isEnabled()) return;
    // Recorded before the switch is applied, so turning sending off is logged while the service is
    // still enabled.
    log(telemetrySettingChangeEvent(sending));
    telemetry_->setEnabled(sending);
    // Stores the state the service reports after the call, not the one asked for.
    makeSettings()->setValue(kSendingKey, telemetry_->isEnabled());
}

void TelemetryController::portNamesEdited(int source, int result, const QString names[32], const QString before[32]) {
    port_name_stats_t stats;
    if (result == 1 && names != nullptr && before != nullptr) {
        const QStringList old = nameList(before, 32);
        // An edit has no separate incoming list, so the old names are passed for both comparisons.
        stats = portNameStats(nameList(names, 32), old, old);
    }
    log(portNameEditEvent(source, result, stats));
}

void TelemetryController::portNamesMerged(int source, int result, const QString* merged, const QString* current,
                                          const QString* incoming) {
    port_name_stats_t preset, defaults;
    if (merged != nullptr && current != nullptr && incoming != nullptr) {
        preset = portNameStats(nameList(merged, 32), nameList(current, 32), nameList(incoming, 32));
        // Each array holds 64 names: the first 32 are counted as preset names, the next 32 as
        // defaults.
        defaults = portNameStats(nameList(merged + 32, 32), nameList(current + 32, 32), nameList(incoming + 32, 32));
    }
    log(mergeNamesEvent(source, result, preset, defaults));
}
