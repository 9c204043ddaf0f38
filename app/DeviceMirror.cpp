#include "app/DeviceMirror.h"

DeviceMirror::DeviceMirror(VelmoraSync& sync, QObject* parent) : QObject(parent), sync_(sync) {
    connect(&sync_, &VelmoraSync::statusChanged, this, &DeviceMirror::onSyncStatusChanged);
    connect(&sync_, &VelmoraSync::currentPresetChanged, this, &DeviceMirror::onPresetSwitched);
    connect(&sync_, &VelmoraSync::pipeChanged, this, [this](engine::pipe_id_t id, engine::pipe_t pipe) {
        if (attached_) emit pipeChanged(id, pipe);
    });
    connect(&sync_, &VelmoraSync::pipelineChanged, this, [this](engine::port_t port, engine::pipe_id_t id) {
        if (attached_) emit pipelineChanged(port, id);
    });
}

void DeviceMirror::attach() {
    // The document now mirrors whatever the device runs: no switch is left to ask about.
    switchPending_ = false;
    setAttached(true);
}

void DeviceMirror::restoreDetached(bool switchWaited) {
    detach();
    switchPending_ = switchWaited && sync_.isConnected();
    settle();
}

void DeviceMirror::detach() {
    // The monitor would show the pipe of the same id in the other preset.
    if (sync_.probedPipe() != 0) sync_.setProbe(0);
    // What an open bracket queued was meant for the preset that ran.
    sync_.synchronizer().discard();
    setAttached(false);
}

void DeviceMirror::setAttached(bool attached) {
    if (attached == attached_) return;
    attached_ = attached;
    emit statusChanged(shownStatus(sync_.status()));
}

VelmoraSync::Status DeviceMirror::shownStatus(VelmoraSync::Status status) const {
    // A download on its way is syncing, whatever it will be followed by.
    return isDetached() && status == VelmoraSync::SYNCHRONIZED ? VelmoraSync::CONNECTED : status;
}

void DeviceMirror::onSyncStatusChanged(VelmoraSync::Status status) {
    // A link that goes mirrors nothing: what comes up next runs what the
    // document was not put on, until a document is.
    if (status == VelmoraSync::DISCONNECTED || status == VelmoraSync::BOOTLOADER) {
        ++linkLosses_;
        attached_ = false;
        switchPending_ = false;
    }
    emit statusChanged(shownStatus(status));
}

void DeviceMirror::onPresetSwitched() {
    // Nothing more of the document may reach the preset the device runs now,
    // whatever is still running on it.
    const bool wasAttached = attached_;
    detach();
    // Already detached, the status stays what it is: the preset it names moved all the same.
    if (!wasAttached) emit statusChanged(shownStatus(sync_.status()));
    if (isEditing()) {
        // Noticed inside an edit: the rest of that edit goes with it. The edit
        // runs to its end without the event loop.
        if (!refusing_)
            QMetaObject::invokeMethod(
                this, [this] { refusing_ = false; }, Qt::QueuedConnection);
        refusing_ = true;
    }
    switchPending_ = true;
    settle();
}

bool DeviceMirror::isEditing() const { return !changes_.empty() || pipes_.isOpen() || mappings_.isOpen(); }

bool DeviceMirror::isHeld() const { return holds_ > 0 || isEditing(); }

void DeviceMirror::settle() {
    if (!switchPending_ || askPosted_ || isHeld()) return;
    // Not from here: whoever noticed the switch or ended the hold is still
    // running on the document.
    askPosted_ = true;
    QMetaObject::invokeMethod(this, &DeviceMirror::askIfFree, Qt::QueuedConnection);
}

void DeviceMirror::askIfFree() {
    askPosted_ = false;
    // A hold taken since asks when it ends.
    if (!switchPending_ || isHeld()) return;
    switchPending_ = false;
    if (sync_.isConnected()) emit presetSwitched(sync_.currentPreset());
}

DeviceMirror::Hold::Hold(DeviceMirror* mirror) : mirror_(mirror) {
    if (mirror_) ++mirror_->holds_;
}

DeviceMirror::Hold::~Hold() {
    if (!mirror_) return;
    --mirror_->holds_;
    mirror_->settle();
}

void DeviceMirror::setModified(bool modified) {
    // Nothing of the document reached a link not in sync: the device's live
    // preset is as its own.
    if (isSynchronized()) sync_.setModified(modified);
}

bool DeviceMirror::probe(engine::pipe_id_t pipeId) {
    const uint8_t wanted = attached_ ? uint8_t(pipeId) : 0;
    if (sync_.probedPipe() == wanted) return false;
    sync_.setProbe(wanted);
    return true;
}

int DeviceMirror::beginChange() {
    if (refusing_) {
        changes_.push_back(false);
        return CHANGE_PRESET_SWITCHED;
    }
    changes_.push_back(attached_);
    return changes_.back() ? sync_.beginChange() : 0;
}

void DeviceMirror::endChange() {
    // A bracket that reached the device closes there, even if the device
    // switched presets inside it.
    if (changes_.empty()) return;
    const bool opened = changes_.back();
    changes_.pop_back();
    if (opened) sync_.endChange();
    settle();
}

uint32_t DeviceMirror::paramValue(uint8_t pipeId, uint8_t param) {
    return attached_ ? sync_.paramValue(pipeId, param) : 0;
}

bool DeviceMirror::setPortName(int direction, int port, const QString& name) {
    // As the pipes: a link whose preset was never read in full (a download
    // that failed its check) takes nothing of the document.
    return isSynchronized() && sync_.setPortName(direction, port, name);
}

void DeviceMirror::putPresetNames(const QString names[32]) {
    for (int i = 0; i < 32; ++i) setPortName(i / 16, i % 16, names[i]);
}

QString DeviceMirror::portName(int direction, int port, const QString& fallback) const {
    return attached_ ? sync_.portName(direction, port, fallback) : fallback;
}

bool DeviceMirror::writeComments(const CommentsMap& comments) {
    return isSynchronized() && sync_.writeComments(comments);
}

// ---- The listener gates

engine::MidiPipes::IListener* DeviceMirror::PipesGate::target() const {
    return bracket_.passes(m_.attached_) ? m_.sync_.pipesListener() : nullptr;
}

void DeviceMirror::PipesGate::onPipeChanged(engine::pipe_id_t id, engine::pipe_t oldPipe, engine::pipe_t newPipe) {
    if (auto* t = target()) t->onPipeChanged(id, oldPipe, newPipe);
}

void DeviceMirror::PipesGate::onParamChanged(engine::pipe_id_t id, int param, int value) {
    if (auto* t = target()) t->onParamChanged(id, param, value);
}

void DeviceMirror::PipesGate::onHeadChanged(uint8_t head, engine::pipe_id_t first) {
    if (auto* t = target()) t->onHeadChanged(head, first);
}

void DeviceMirror::PipesGate::onOrderChanged(engine::pipe_id_t id, uint8_t order) {
    if (auto* t = target()) t->onOrderChanged(id, order);
}

void DeviceMirror::PipesGate::onReset() {
    if (auto* t = target()) t->onReset();
}

void DeviceMirror::PipesGate::onBeginUpdate() {
    if (bracket_.open(m_.attached_)) m_.sync_.pipesListener()->onBeginUpdate();
}

void DeviceMirror::PipesGate::onEndUpdate() {
    if (bracket_.close()) m_.sync_.pipesListener()->onEndUpdate();
    m_.settle();
}

engine::MidiMappings::IParamListener* DeviceMirror::MappingsGate::target() const {
    return bracket_.passes(m_.attached_) ? m_.sync_.paramListener() : nullptr;
}

void DeviceMirror::MappingsGate::onHeadChanged(uint8_t number, uint16_t oldFirst, uint16_t newFirst) {
    if (auto* t = target()) t->onHeadChanged(number, oldFirst, newFirst);
}

void DeviceMirror::MappingsGate::onMappingChanged(uint16_t node, const engine::ParamMapping& oldNode,
                                                  const engine::ParamMapping& newNode) {
    if (auto* t = target()) t->onMappingChanged(node, oldNode, newNode);
}

void DeviceMirror::MappingsGate::onCleared() {
    if (auto* t = target()) t->onCleared();
}

void DeviceMirror::MappingsGate::onBeginUpdate() {
    if (bracket_.open(m_.attached_)) m_.sync_.paramListener()->onBeginUpdate();
}

void DeviceMirror::MappingsGate::onEndUpdate() {
    if (bracket_.close()) m_.sync_.paramListener()->onEndUpdate();
    m_.settle();
}
