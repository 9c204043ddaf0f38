#pragma once
// Whether the edited document mirrors the device's live preset, and the one
// gate between the two. Every document the window edits reaches the device
// through this object alone (its ISync, its listeners, its modified flag and
// probe), and the device's own changes reach the document and the views that
// show it through its signals alone. Attached, everything passes as the
// synchroniser has it. Detached (the device switched to a preset the user did
// not follow), nothing passes either way until an action of the user puts a
// document on the device again: installing one, Open, Upload, or the link going.

#include <QObject>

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

    // The device runs a preset the window did not follow.
    bool isDetached() const { return detached_; }
    // The document mirrors the device from now on.
    void attach();
    // The device switched to a preset the user did not follow: the kept
    // document's edits must not be written into it, nor its changes into them.
    void detach();
    // The status shown for the link's: a detached document is not in sync.
    VelmoraSync::Status shownStatus(VelmoraSync::Status status) const;

    // What a document's image and mapping table tell; the synchroniser hears
    // it only while attached. An update bracket passes whole or not at all.
    engine::MidiPipes::IListener* pipesListener() { return &pipes_; }
    engine::MidiMappings::IParamListener* paramListener() { return &mappings_; }

    // The device's modified flag, which follows the document's mark; a
    // detached document's mark says nothing about the preset the device runs.
    void setModified(bool modified);
    // Probes the pipe the monitor shows (nothing while detached: the same id
    // names another pipe there). True when the probe changed.
    bool probe(engine::pipe_id_t pipeId);

    // ---- ISync: the live preset's side passes only while attached; what the
    // device is (features, presets, default names) always does.
    bool hasFeature(uint32_t mask) const override { return sync_.hasFeature(mask); }
    int beginChange() override;
    void endChange() override;
    bool isSynchronized() const override { return !detached_ && sync_.isSynchronized(); }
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
    QString portName(int direction, int port, const QString& fallback) const override;
    QString defaultPortName(int direction, int port, const QString& fallback) const override {
        return sync_.defaultPortName(direction, port, fallback);
    }
    bool writeComments(const CommentsMap& comments) override;
    CommentsMap valueMap() const override { return detached_ ? CommentsMap() : sync_.valueMap(); }

signals:
    // The device changed one of its own pipes or pipelines; only while attached.
    void pipeChanged(engine::pipe_id_t pipeId, engine::pipe_t pipe);
    void pipelineChanged(engine::port_t portId, engine::pipe_id_t pipeId);
    // The link's status as the document's views show it: on every change of
    // the link's, and when the document attaches or detaches.
    void statusChanged(VelmoraSync::Status status);

private:
    // Whether what a listener hears now passes: a bracket passes whole or not
    // at all, as the mirror stood when it opened; calls outside any bracket
    // pass while attached.
    class Bracket {
    public:
        bool passes(bool attached) const { return depth_ > 0 ? passing_ : attached; }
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

    private:
        engine::MidiMappings::IParamListener* target() const;
        DeviceMirror& m_;
        Bracket bracket_;
    };

    void setDetached(bool detached);
    void onSyncStatusChanged(VelmoraSync::Status status);

    VelmoraSync& sync_;
    bool detached_ = false;
    PipesGate pipes_{*this};
    MappingsGate mappings_{*this};
    // Whether each open change bracket reached the device: it closes there too.
    std::vector<bool> changes_;
};
