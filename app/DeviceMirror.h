#pragma once
// Whether the edited document mirrors the device's live preset, and the one
// gate between the two. Every document the window edits reaches the device
// through this object alone (its ISync, its listeners, its modified flag and
// probe), and the device's own changes reach the document and the views that
// show it through its signals alone. Attached, everything passes as the
// synchroniser has it. Detached, nothing passes either way until an action of
// the user puts a document on the device again: installing one, Open, Upload
// or Store. A document is detached when the device switches to a preset (at
// the moment the switch is noticed, inside an edit too), and when the link
// goes: what a reconnect finds is not the document's until one is put on it
// (a failed upgrade's reconnect brings nothing over).
//
// A preset switch is asked about (presetSwitched) from the event loop, never
// from inside the device operation that noticed it, and only while nothing
// holds the document: an edit bracket of its own, or a Hold, which the
// window's prompt takes for every user act (its actions, menus, drags, drops)
// and around every box, dialog, preview and learn it runs; the grid's and
// the properties pane's open editors hold through it for as long as they
// live (holdDocumentWhileAlive), and so does the user's typing (TypingHold).
// A switch noticed under a hold is asked about once the last hold has ended;
// until then the document stays as it is. The edit that noticed the switch is
// dropped whole (what an edit of several changes had done already is taken
// back); an edit begun after it applies to the document alone. Answered
// after the link went, the question follows nothing.

#include <QObject>
#include <QPointer>

#include <vector>

#include "device/ISync.h"
#include "device/VelmoraSync.h"
#include "engine/MidiMappings.h"
#include "engine/MidiPipes.h"
#include "engine/Pipe.h"

class DeviceMirror : public QObject, public ISync {
    Q_OBJECT
public:
    explicit DeviceMirror(VelmoraSync& sync, QObject* parent = nullptr);
    // The link itself: what the device is, for the commands that address it.
    const VelmoraSync& device() const { return sync_; }

    // The device is connected and runs something the document was not put on.
    bool isDetached() const { return !attached_ && sync_.isConnected(); }
    // The document mirrors the device from now on.
    void attach();
    // Undoes an attach whose document did not reach the device (a file that
    // did not load): detached again, and a switch that waited before waits
    // again, to be asked about once nothing holds the document.
    void restoreDetached(bool switchWaited);
    // Nothing more of the document reaches the device, what an open bracket
    // queued included, nor the device's changes the document.
    void detach();
    // The status shown for the link's: a detached document is not in sync.
    VelmoraSync::Status shownStatus(VelmoraSync::Status status) const;

    // While one lives the document is not replaced: a preset switch waits.
    // A null mirror holds nothing.
    class Hold {
    public:
        explicit Hold(DeviceMirror* mirror);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        // A hold may outlive its mirror (a drag's, when the window goes).
        QPointer<DeviceMirror> mirror_;
    };
    // Something holds the document: a Hold, or one of its edit brackets.
    bool isHeld() const;
    // A preset switch was noticed and waits for the holds to end.
    bool isSwitchPending() const { return switchPending_; }
    // Counts the times the link went (or left for the bootloader): a question
    // asked before and answered after names a device that is gone.
    unsigned linkLosses() const { return linkLosses_; }

    // What a document's image and mapping table tell; the synchroniser hears
    // it only while attached. A bracket opened attached stops passing when the
    // mirror detaches inside it, but its end still reaches the synchroniser.
    engine::MidiPipes::IListener* pipesListener() { return &pipes_; }
    engine::MidiMappings::IParamListener* paramListener() { return &mappings_; }

    // The device's modified flag, which follows the document's mark; the mark
    // of a detached document, or of one over a link not in sync, says nothing
    // about the preset the device runs.
    void setModified(bool modified);
    // Probes the pipe the monitor shows (nothing while detached: the same id
    // names another pipe there). True when the probe changed.
    bool probe(engine::pipe_id_t pipeId);

    // ---- ISync: the live preset's side passes only while attached (its
    // writes only while the link is in sync, as the pipes' do); what the
    // device is (features, presets, default names) always does.
    bool hasFeature(uint32_t mask) const override { return sync_.hasFeature(mask); }
    // The parameter edit that noticed a switch is dropped, and so is the rest
    // of that edit (every change until the event loop runs again). Detached,
    // an edit reaches the document alone.
    int beginChange() override;
    void endChange() override;
    bool isSynchronized() const override { return attached_ && sync_.isSynchronized(); }
    bool isLinkSynchronized() const override { return sync_.isSynchronized(); }
    uint8_t currentPreset() const override { return sync_.currentPreset(); }
    uint32_t presetMask() const override { return sync_.presetMask(); }
    uint32_t paramValue(uint8_t pipeId, uint8_t param) override;
    std::shared_ptr<engine::HeapPipes> downloadPipeline(int* result, int preset) override {
        return sync_.downloadPipeline(result, preset);
    }
    QString readLongText(int preset) override { return sync_.readLongText(preset); }
    bool readPortNames(PortNameTable& names, int preset) override { return sync_.readPortNames(names, preset); }
    CommentsMap readComments(int preset) override { return sync_.readComments(preset); }
    // The default names are the device's, whichever preset it runs.
    bool writeSettings(const PortNameTable& defaultNames) override { return sync_.writeSettings(defaultNames); }
    bool setPortName(int direction, int port, const QString& name) override;
    // Every preset port name written, whatever the link last read: a document
    // put on a preset the window did not follow trusts nothing cached of it.
    void putPresetNames(const QString names[32]);
    QString portName(int direction, int port, const QString& fallback) const override;
    QString defaultPortName(int direction, int port, const QString& fallback) const override {
        return sync_.defaultPortName(direction, port, fallback);
    }
    bool writeComments(const CommentsMap& comments) override;
    CommentsMap valueMap() const override { return attached_ ? sync_.valueMap() : CommentsMap(); }

signals:
    // The device switched presets and nothing holds the document: whether to
    // follow it is asked now. Switches noticed under one hold are asked once.
    void presetSwitched(uint8_t preset);
    // The device changed one of its own pipes or pipelines; only while attached.
    void pipeChanged(engine::pipe_id_t pipeId, engine::pipe_t pipe);
    void pipelineChanged(engine::port_t portId, engine::pipe_id_t pipeId);
    // The link's status as the document's views show it: on every change of
    // the link's, when the document attaches or detaches, and on every preset
    // switch noticed (the preset the status names moved).
    void statusChanged(VelmoraSync::Status status);

private:
    // Whether what a listener hears now passes: a bracket passes while the
    // mirror stands as it did when it opened, and its end reaches the
    // synchroniser when its opening did; calls outside any bracket pass while
    // attached.
    class Bracket {
    public:
        bool passes(bool attached) const { return depth_ > 0 ? passing_ && attached : attached; }
        bool isOpen() const { return depth_ > 0; }
        // True when the opening reaches the synchroniser.
        bool open(bool attached) {
            if (depth_++ == 0) passing_ = attached;
            return passing_;
        }
        // True when the closing reaches it; an unmatched one does nothing.
        bool close() {
            if (depth_ == 0) return false;
            --depth_;
            return passing_;
        }

    private:
        int depth_ = 0;
        bool passing_ = false;
    };
    class PipesGate : public engine::MidiPipes::IListener {
    public:
        explicit PipesGate(DeviceMirror& mirror) : m_(mirror) {}
        void onPipeChanged(engine::pipe_id_t id, engine::pipe_t oldPipe, engine::pipe_t newPipe) override;
        void onParamChanged(engine::pipe_id_t id, int param, int value) override;
        void onHeadChanged(uint8_t head, engine::pipe_id_t first) override;
        void onOrderChanged(engine::pipe_id_t id, uint8_t order) override;
        void onReset() override;
        void onBeginUpdate() override;
        void onEndUpdate() override;
        bool isOpen() const { return bracket_.isOpen(); }

    private:
        engine::MidiPipes::IListener* target() const;
        DeviceMirror& m_;
        Bracket bracket_;
    };
    class MappingsGate : public engine::MidiMappings::IParamListener {
    public:
        explicit MappingsGate(DeviceMirror& mirror) : m_(mirror) {}
        void onHeadChanged(uint8_t number, uint16_t oldFirst, uint16_t newFirst) override;
        void onMappingChanged(uint16_t node, const engine::ParamMapping& oldNode,
                              const engine::ParamMapping& newNode) override;
        void onCleared() override;
        void onBeginUpdate() override;
        void onEndUpdate() override;
        bool isOpen() const { return bracket_.isOpen(); }

    private:
        engine::MidiMappings::IParamListener* target() const;
        DeviceMirror& m_;
        Bracket bracket_;
    };

    void setAttached(bool attached);
    // One of the document's own edit brackets is open.
    bool isEditing() const;
    void onSyncStatusChanged(VelmoraSync::Status status);
    void onPresetSwitched();
    // A hold or bracket ended: a waiting switch is asked about from the event
    // loop, once nothing holds the document.
    void settle();
    void askIfFree();

    VelmoraSync& sync_;
    bool attached_ = false;
    PipesGate pipes_{*this};
    MappingsGate mappings_{*this};
    // Whether each open change bracket reached the device: it closes there too.
    std::vector<bool> changes_;
    int holds_ = 0;
    bool switchPending_ = false;
    bool askPosted_ = false;
    unsigned linkLosses_ = 0;
    // A switch was noticed inside an edit: its remaining changes are refused.
    bool refusing_ = false;
};
