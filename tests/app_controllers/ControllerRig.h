#pragma once
// The controllers of the document and the device with the flows the window
// runs between them (EditorFlows), built without the window: a synchroniser
// over a simulated device in-process on one driven clock, the undo stack, the
// description editor and view, and the recording prompt. What leaves the
// flows (usage records, update offers) is recorded here.
//
//   ControllerRig rig;                  // device VL-1A2B3C4, disconnected
//   rig.devices.connectDevice();        // the window's Connect: the live preset becomes the document
//   rig.prompt.press("&Discard");       // the next box's answer
//   rig.state.document()                // the document the controllers made

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>

#include <functional>
#include <memory>

#include "app/EditorFlows.h"
#include "app/HoldingPrompt.h"
#include "device/CommentsBlob.h"
#include "engine/PipeRegistry.h"
#include "monitor/EventModel.h"
#include "pipeline/IDocumentPrompt.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/undo/DocumentUndoStack.h"
#include "services/TelemetryEvent.h"
#include "support/core/Settings.h"
#include "tests/device/SyncRig.h"
#include "tests/support/FreshSettings.h"
#include "tests/support/RecordingPrompt.h"

// Every program of these tests keeps its settings in a store of its own.
inline ::testing::Environment* const controllerSettings =
    ::testing::AddGlobalTestEnvironment(new testsupport::FreshSettings(QStringLiteral("Velmora Editor Controllers")));

struct ControllerRig {
    explicit ControllerRig(const char* serial = "VL-1A2B3C4")
        : device((engine::registerPipeTypes(), SerialNumber::fromText(serial))), api(clock), sync(nullptr, &clock) {
        auto settings = makeSettings();
        settings->clear();
        settings->sync();
        port = api.addDevice(device);
        QObject::connect(&state, &DocumentState::modifiedChanged, [this](bool m) { mark = m; });
        held.holdFor(&mirror);
    }
    ~ControllerRig() { sync.disconnectPorts(); }

    // Connects and reads the live preset, as a download does: SYNCHRONIZED.
    ConnectResult connect() {
        version_info_t hardware{}, firmware{};
        uint32_t runMode = 0;
        const ConnectResult r = sync.connectPorts(&hardware, &firmware, &runMode, 0, &api, port, &api, port);
        int result = 0;
        if (r == CONNECT_OK) sync.downloadPipeline(&result, 255);
        return r;
    }
    // An empty document installed as New makes it, mirrored by the device.
    PipelineModel* emptyDocument() {
        PipelineModel* doc = state.makeEmptyDocument();
        state.installDocument(doc, CommentsMap());
        mirror.attach();
        return doc;
    }
    // A monitor pass as the timer runs it, then the event loop's turn after
    // it, in which a preset switch it noticed is asked about.
    void monitorPass() {
        sync.monitor();
        QCoreApplication::processEvents();
    }
    // The user's own typing into the description editor (setPlainText would not mark it).
    void type(const QString& text) {
        editor.selectAll();
        editor.insertPlainText(text);
    }
    // The titles and texts of the boxes asked so far.
    QStringList boxTexts() const {
        QStringList out;
        for (const auto& b : prompt.boxes()) out << b.box.title + QStringLiteral(": ") + b.box.text;
        return out;
    }
    // What the flows hand on beyond the controllers, recorded.
    EditorFlows::Ends ends() {
        EditorFlows::Ends e;
        e.log = [this](const TelemetryEvent& event) { logged << event.name(); };
        e.deviceConnected = [this](const QString& firmware) {
            connectedFirmware << firmware;
            if (whileOfferOpen) whileOfferOpen();
        };
        e.offerUpdate = [this](const QString&, uint32_t) {
            ++offers;
            if (runOffer) runOffer();
            return updateOffered;
        };
        e.dpi = [] { return 96.0; };
        return e;
    }

    DrivenClock clock;
    SimDevice device;
    SimCommAPI api;
    uint32_t port = 0;
    TestableSync sync;
    RecordingPrompt prompt;
    // The prompt as the window's controllers have it: the document is held while a box is open.
    HoldingPrompt held{prompt};
    DocumentUndoStack undoStack;
    QWidget parent;
    DocumentPrompt documentPrompt{held, &parent};
    QPlainTextEdit editor;
    QTextBrowser view;
    EventModel events;
    bool mark = false;
    // Usage records by name, the firmware of each connect, the update offers.
    QStringList logged, connectedFirmware;
    int offers = 0;
    bool updateOffered = false;
    // What the accepted offer does (the offer's own flow), if anything.
    std::function<void()> runOffer;
    // What happens while the connect-time update offer is open, if anything.
    std::function<void()> whileOfferOpen;

    EditorFlows flows{{sync, &api, held, &documentPrompt, undoStack, editor, view, events, &parent}, ends()};
    DocumentState& state = flows.state();
    DeviceMirror& mirror = flows.mirror();
    DocumentController& docs = flows.documents();
    DeviceController& devices = flows.devices();
    MemoryController& memory = flows.memory();
    FirmwareController& firmware = flows.firmware();
};
