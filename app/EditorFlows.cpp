/*
 * Builds the editor's controllers over one shared document state and one device mirror, and joins
 * them with signal connections and small callbacks. The device commands reach the document's save
 * question through hooks, the document's box reaches the device commands' save, and records and
 * update offers leave through the ends given at construction. The other methods lend these flows
 * to outside features as bundles of callbacks or as connections to the mirror. Most callbacks hold
 * a bare pointer to this object, so they must not be called once it is destroyed.
 */
#include "app/EditorFlows.h"

#include <QPlainTextEdit>
#include <QWidget>

#include "app/TelemetryController.h"
#include "app/UpdateFlows.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/view/PipelineView.h"
#include "ports/PortNameCommands.h"
#include "properties/PipeModel.h"
#include "services/TelemetryEvent.h"

// Every callback captures its arguments by reference, so the telemetry controller, update flows,
// host and DPI variable must outlive the object that keeps these ends.
EditorFlows::Ends EditorFlows::windowEnds(TelemetryController& usage, UpdateFlows& updates,
                                          const IUpdateFlowsHost& host, const double& dpi) {
    Ends ends;
    ends.log = [&usage](const TelemetryEvent& event) { usage.log(event); };
    ends.deviceConnected = [&updates, &host](const QString& firmware) {
        updates.saveVersionState(firmware);
        if (updates.automaticUpdateCheck()) updates.checkFirmwareForUpdates(firmware, host.deviceLink());
    };
    ends.offerUpdate = [&updates](const QString& firmware, uint32_t runMode) {
        // Run mode 2 asks for a firmware update; every other value asks for the bootloader kind.
        return updates.offerUpdate(firmware, runMode == 2 ? UK_FIRMWARE : UK_BOOTLOADER, true, true);
    };
    // Reads the variable at each call, so a later change of DPI is seen without building the ends
    // again.
    ends.dpi = [&dpi] { return dpi; };
    return ends;
}

// Members are built in the order the class declares them: the mirror first, then the state that
// uses it, then the controllers that use both. Some callbacks name members built later, such as
// devices_ inside documents_, so a controller must not call them from its own constructor.
EditorFlows::EditorFlows(const Parts& parts, Ends ends, QObject* parent)
    : QObject(parent),
      parts_(parts),
      ends_(std::move(ends)),
      mirror_(parts.sync),
      state_(mirror_, {&parts.undoStack, parts.names, parts.duplicates, parts.documentPrompt}),
      documents_(state_, mirror_, parts.sync, parts.prompt, parts.undoStack, parts.descriptionEditor,
                 parts.descriptionView, parts.window,
                 // The box's "Save to Current Preset" is the preset commands' Store.
                 [this](uint8_t preset) { return devices_.deviceSave(preset); }),
      devices_(state_, mirror_, parts.sync, parts.comm, parts.prompt, parts.undoStack, parts.descriptionEditor,
               parts.events, parts.window, deviceHooks()),
      memory_(
          parts.sync, mirror_, parts.prompt, parts.window,
          [this](bool save, QString* path) { return documents_.fileDialog(save, true, path, 1, false); },
          [this] { adoptDevicePreset(); }),
      firmware_(parts.sync, parts.comm, memory_, parts.prompt, parts.window, firmwareServices()) {
    // The hooks call log without testing it, and calling an empty std::function throws. The other
    // ends are tested where they are used.
    if (!ends_.log) ends_.log = [](const TelemetryEvent&) {};
    followTheDocument();
    followTheDevice();
}

EditorFlows::~EditorFlows() {
    // What the document's last signals would reach goes first.
    disconnect(&state_, nullptr, nullptr, nullptr);
    // Done in the body, while all the controllers still exist; the members themselves are
    // destroyed only afterwards, in reverse order.
    state_.releaseDocument();
}

DeviceController::Hooks EditorFlows::deviceHooks() {
    DeviceController::Hooks hooks;
    hooks.maybeSave = [this](SaveReason reason) { return documents_.maybeSave(reason); };
    hooks.log = [this](const TelemetryEvent& event) { ends_.log(event); };
    hooks.connected = [this](const QString& firmware) {
        if (ends_.deviceConnected) ends_.deviceConnected(firmware);
    };
    hooks.offerUpdate = [this](const QString& firmware, uint32_t runMode) {
        // Without this end the answer is false, which leaves the caller to give its warning.
        return ends_.offerUpdate && ends_.offerUpdate(firmware, runMode);
    };
    hooks.updating = [this] { return firmware_.isUpdating(); };
    return hooks;
}

FirmwareController::Services EditorFlows::firmwareServices() {
    return {[this] { return documents_.maybeSave(SR_LEAVE_PRESET); }, [this](TelemetryEvent e) { ends_.log(e); },
            [this] { return devices_.device(); }, [this] { return ends_.dpi ? ends_.dpi() : 96.0; }};
}

void EditorFlows::followTheDocument() {
    // These signals come from the model itself, so they are connected for each document installed.
    // The description editor below stays the same across documents and is connected once.
    connect(&state_, &DocumentState::documentInstalled, this, [this](PipelineModel* doc) {
        connect(doc, &PipelineModel::versionChanged, &state_, &DocumentState::onVersionChanged);
        connect(doc, &PipelineModel::descriptionChanged, &documents_, &DocumentController::onDescriptionChanged);
    });
    connect(&parts_.descriptionEditor, &QPlainTextEdit::textChanged, &documents_,
            &DocumentController::onDescriptionEdited);
    connect(&parts_.descriptionEditor, &QPlainTextEdit::modificationChanged, &state_,
            &DocumentState::setDescriptionModified);
}

void EditorFlows::followTheDevice() {
    connect(&parts_.sync, &VelmoraSync::statusChanged, &devices_, &DeviceController::onSyncStatusChanged);
    connect(&parts_.sync, &VelmoraSync::errorOccured, &devices_, &DeviceController::onSyncErrorOccured);
    // A preset switch is asked about through the mirror, once nothing holds the document.
    connect(&mirror_, &DeviceMirror::presetSwitched, &devices_, &DeviceController::onCurrentPresetChanged);
}

QString EditorFlows::choosePipelinesFile() {
    QString path;
    return documents_.fileDialog(false, true, &path, 0, false) ? path : QString();
}

// The marks are cleared after the download, so that whatever installing the preset did to them
// does not remain.
void EditorFlows::adoptDevicePreset() {
    devices_.download();
    state_.markUnmodified();
    state_.setDeviceModified(false);
}

UpdateHost::Services EditorFlows::updateHostServices(TelemetryController& usage) {
    UpdateHost::Services services;
    services.parent = parts_.window;
    services.maybeSave = [this] { return documents_.maybeSave(SR_QUIT); };
    services.close = [this] {
        if (parts_.window) parts_.window->close();
    };
    services.flashOffered = [this](const VelmoraFinder::Velmora& device, const online_version_t& firmware) {
        firmware_.performAutomaticFirmwareUpdate(device, firmware);
    };
    services.deviceRecord = [this] { return devices_.device(); };
    services.telemetry = [&usage] { return usage.service(); };
    return services;
}

// The null last entry leaves openUrl empty, so sharing falls back to openUrlOrTell.
InsertController::Services EditorFlows::insertServices() {
    return {[this] { return state_.document(); }, [this] { return choosePipelinesFile(); },
            [this] { documents_.saveDocument(); }, [this](TelemetryEvent e) { ends_.log(e); }, nullptr};
}

void EditorFlows::servePortNames(PortNameCommands& commands) {
    commands.askPipelinesFile = [this] { return choosePipelinesFile(); };
    commands.setSync(&mirror_);
}

// Meant to be called once for each pair of views, since a second call would connect the same slots
// again and handle each change twice.
void EditorFlows::showDeviceChanges(PipelineView* grid, PipeModel& pane) {
    if (grid)
        connect(&mirror_, &DeviceMirror::pipeChanged, grid,
                qOverload<engine::pipe_id_t, engine::pipe_t>(&PipelineView::onPipeChanged));
    connect(&mirror_, &DeviceMirror::pipeChanged, &pane,
            qOverload<engine::pipe_id_t, engine::pipe_t>(&PipeModel::onPipeChanged));
    connect(&mirror_, &DeviceMirror::statusChanged, &pane, &PipeModel::onSyncStatusChanged);
}
