#pragma once
// The device commands: Connect and Disconnect, the synchroniser's reports
// (errors, a preset switched on the device), whole pipelines between the
// document and the device (Download, Upload, Load, Store and their preset
// menu), the device settings dialog, and the status the window shows.

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

#include "app/DocumentController.h"
#include "device/VelmoraFinder.h"
#include "device/VelmoraSync.h"

class DeviceMirror;
class DocumentState;
class DocumentUndoStack;
class EventModel;
class ICommAPI;
class IPrompt;
class PipelineModel;
class QAction;
class QPlainTextEdit;
class QWidget;
class TelemetryEvent;

// The status-bar text of the device link; with a document, its pipe count.
QString deviceStatusText(VelmoraSync::Status status, const QString& deviceName, const SerialNumber& serial,
                         uint8_t currentPreset, const version_info_t& firmware, const PipelineModel* document);
// "&1".."&9", "1&0", then plain numbers: a preset's number with its mnemonic.
QString presetNumberText(int index);

class DeviceController : public QObject {
    Q_OBJECT
public:
    // What the device commands ask of the other features.
    struct Hooks {
        // The unsaved-changes box; false stops the command.
        std::function<bool(SaveReason)> maybeSave;
        // A usage record.
        std::function<void(const TelemetryEvent&)> log;
        // A compatible device is connected, running this firmware version.
        std::function<void(const QString& firmware)> connected;
        // The device's firmware is incompatible: true when an update was offered instead of the warning.
        std::function<bool(const QString& firmware, uint32_t runMode)> offerUpdate;
        // An offered firmware update runs; what its flasher retries is its own to report.
        std::function<bool()> updating;
    };
    // comm: the serial layer the device selection searches. dialogParent
    // parents every box, menu and dialog.
    // mirror: whether the document mirrors the device, which the commands
    // that move pipelines change and the status shows.
    DeviceController(DocumentState& state, DeviceMirror& mirror, VelmoraSync& sync, ICommAPI* comm, IPrompt& prompt,
                     DocumentUndoStack& undoStack, QPlainTextEdit& descriptionEditor, EventModel& eventModel,
                     QWidget* dialogParent, Hooks hooks, QObject* parent = nullptr);

    // Connect when disconnected, else Disconnect (both ask maybe-save first).
    void connectDevice();
    void onSyncErrorOccured(int code, bool upgradingFw, int stage);
    void onCurrentPresetChanged(uint8_t preset);
    // The status seen: the device record follows its device.
    void onSyncStatusChanged(VelmoraSync::Status status);
    // The status-bar text: shown not in sync while the document is detached.
    QString statusText(VelmoraSync::Status status) const;

    // The device's live preset becomes the document.
    void download();
    // The document becomes the device's live preset.
    void upload();
    // Loads a preset slot into the document (255 asks which).
    void deviceLoad(uint8_t preset);
    // Stores the document into a slot (255 asks); false when nothing was
    // stored (cancelled, the device refused, or the link is not in sync).
    bool deviceSave(uint8_t preset);
    // The preset menu of Load and Store, at the pointer through the prompt;
    // true when a slot was chosen.
    bool choosePreset(uint8_t* out, QWidget* parent, uint8_t current, uint8_t count, bool store);
    // The connected device's record, written on connect (empty while none is);
    // the flasher reconnects with it.
    const VelmoraFinder::Velmora& device() const { return device_; }
    void setDevice(const VelmoraFinder::Velmora& device) { device_ = device; }

    // The device settings dialog: only what the user changed is sent.
    void configureTheButton();

signals:
    // The device's state moved: everything that depends on it refreshes.
    void refreshNeeded();
    // A preset was downloaded into the document: the current preset is shown.
    void presetDownloaded(uint8_t preset);

private:
    // The record takes the ports and firmware the synchroniser is connected with.
    void followDevice();
    // A link connected but not in sync takes no store: the user is told why
    // and what to do instead. True when refused.
    bool refuseStoreOutOfSync();
    // Store's "Overwrite?" question; true on Yes.
    bool confirmOverwrite(uint8_t preset, uint8_t current, bool detached);
    void deviceError(const QString& text);

    DocumentState& state_;
    DeviceMirror& mirror_;
    VelmoraSync& sync_;
    ICommAPI* comm_;
    IPrompt& prompt_;
    DocumentUndoStack& undoStack_;
    QPlainTextEdit& editor_;
    EventModel& eventModel_;
    VelmoraFinder::Velmora device_;
    QWidget* dialogParent_;
    Hooks hooks_;
    bool connecting_ = false;
    bool connectSequence_ = false;  // connectPorts is running: its errors show as the connect's
    bool errorsUnasked_ = false;    // the device's errors come of its own accord, not of the user's act
    int lastSyncError_ = 0;
};
