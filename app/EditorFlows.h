#pragma once
// The controllers that share the edited document and the device, and the
// flows between them, each connection made once and named here. The window
// builds them around its widgets; the controller tests build them around a
// simulated device and the recording prompt, so both run this wiring.
//
//   EditorFlows flows({sync, comm, prompt, &documentPrompt, undoStack, editor, view, events, window}, ends);
//   flows.documents().newDocument();     // asks first, as every route does
//   flows.devices().connectDevice();     // downloads the live preset into the document

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

#include "app/DeviceController.h"
#include "app/DeviceMirror.h"
#include "app/DocumentController.h"
#include "app/DocumentState.h"
#include "app/FirmwareController.h"
#include "app/InsertController.h"
#include "app/MemoryController.h"
#include "app/UpdateHost.h"

class DocumentUndoStack;
class EventModel;
class ICommAPI;
class IDocumentPrompt;
class IDuplicateCornerCaseHandler;
class IPipeNameProvider;
class IPrompt;
class PipeModel;
class PipelineView;
class PortNameCommands;
class QPlainTextEdit;
class QTextBrowser;
class QWidget;
class TelemetryController;
class TelemetryEvent;
class UpdateFlows;
class VelmoraSync;

class EditorFlows : public QObject {
    Q_OBJECT
public:
    // What the controllers work on; nothing is owned.
    struct Parts {
        VelmoraSync& sync;
        ICommAPI* comm;
        IPrompt& prompt;
        // The documents' own boxes.
        IDocumentPrompt* documentPrompt;
        DocumentUndoStack& undoStack;
        QPlainTextEdit& descriptionEditor;
        QTextBrowser& descriptionView;
        // The monitor's rows, cleared on Connect.
        EventModel& events;
        // Parent of every box, menu and dialog.
        QWidget* window;
        IPipeNameProvider* names = nullptr;
        IDuplicateCornerCaseHandler* duplicates = nullptr;
    };
    // Where the flows leave these controllers: usage records, the update
    // offers around Connect, and the DPI the progress dialogs are sized by.
    // The window's are windowEnds; tests record them.
    struct Ends {
        std::function<void(const TelemetryEvent&)> log;
        // A compatible device is connected, running this firmware version.
        std::function<void(const QString& firmware)> deviceConnected;
        // Incompatible firmware: true when an update was offered instead of the warning.
        std::function<bool(const QString& firmware, uint32_t runMode)> offerUpdate;
        std::function<double()> dpi;
    };
    // The window's ends: its usage records, its update flows and its DPI.
    static Ends windowEnds(TelemetryController& usage, UpdateFlows& updates, const IUpdateFlowsHost& host,
                           const double& dpi);

    EditorFlows(const Parts& parts, Ends ends, QObject* parent = nullptr);
    ~EditorFlows() override;

    DocumentState& state() { return state_; }
    DeviceMirror& mirror() { return mirror_; }
    DocumentController& documents() { return documents_; }
    DeviceController& devices() { return devices_; }
    MemoryController& memory() { return memory_; }
    FirmwareController& firmware() { return firmware_; }

    // ---- The flows the other features take part in.
    // A pipelines file to read; empty when cancelled.
    QString choosePipelinesFile();
    // After a whole memory went to the device: its current preset becomes
    // the document, unmodified.
    void adoptDevicePreset();
    // What the update flows ask of the editor: save before quitting, close
    // the window, flash an offered firmware onto the connected device.
    UpdateHost::Services updateHostServices(TelemetryController& usage);
    // What appending and sharing ask: the document, a file, a save, a record.
    InsertController::Services insertServices();
    // The port-name commands read a pipelines file through the documents'
    // dialog, and reach the device through the mirror.
    void servePortNames(PortNameCommands& commands);
    // The device's own changes and the status reach the grid and the
    // properties pane through the mirror, as they reach the document.
    void showDeviceChanges(PipelineView* grid, PipeModel& pane);

private:
    // The unsaved-changes box before the device commands leave the document,
    // and the records and offers of Connect.
    DeviceController::Hooks deviceHooks();
    // The firmware flows ask before the device leaves its preset, and find it by its record.
    FirmwareController::Services firmwareServices();
    // The document's edits and the description editor move the marks.
    void followTheDocument();
    // The synchroniser's reports reach the device commands.
    void followTheDevice();

    Parts parts_;
    Ends ends_;
    DeviceMirror mirror_;
    DocumentState state_;
    DocumentController documents_;
    DeviceController devices_;
    MemoryController memory_;
    FirmwareController firmware_;
};
