#include "app/DeviceMirror.h"

DeviceMirror::DeviceMirror(VelmoraSync& sync, QObject* parent) : QObject(parent), sync_(sync) {
    connect(&sync_, &VelmoraSync::statusChanged, this, &DeviceMirror::onSyncStatusChanged);
    connect(&sync_, &VelmoraSync::pipeChanged, this, [this](engine::pipe_id_t id, engine::pipe_t pipe) {
        if (!detached_) emit pipeChanged(id, pipe);
    });
    connect(&sync_, &VelmoraSync::pipelineChanged, this, [this](engine::port_t port, engine::pipe_id_t id) {
        if (!detached_) emit pipelineChanged(port, id);
    });
}

void DeviceMirror::attach() { setDetached(false); }

void DeviceMirror::detach() {
    // The monitor would show the pipe of the same id in the other preset.
    if (sync_.probedPipe() != 0) sync_.setProbe(0);
    setDetached(true);
}

void DeviceMirror::setDetached(bool detached) {
    if (detached == detached_) return;
    detached_ = detached;
    emit statusChanged(shownStatus(sync_.status()));
}

VelmoraSync::Status DeviceMirror::shownStatus(VelmoraSync::Status status) const {
    const bool synced = status == VelmoraSync::SYNCHRONIZING || status == VelmoraSync::SYNCHRONIZED;
    return detached_ && synced ? VelmoraSync::CONNECTED : status;
}

void DeviceMirror::onSyncStatusChanged(VelmoraSync::Status status) {
    // Without a link there is nothing to be detached from.
    if (status == VelmoraSync::DISCONNECTED) detached_ = false;
    emit statusChanged(shownStatus(status));
}

void DeviceMirror::setModified(bool modified) {
    if (!detached_) sync_.setModified(modified);
}

bool DeviceMirror::probe(engine::pipe_id_t pipeId) {
    const uint8_t wanted = detached_ ? 0 : uint8_t(pipeId);
    if (sync_.probedPipe() == wanted) return false;
    sync_.setProbe(wanted);
    return true;
}

int DeviceMirror::beginChange() {
    changes_.push_back(!detached_);
    return changes_.back() ? sync_.beginChange() : 0;
}

void DeviceMirror::endChange() {
    // A bracket that reached the device closes there, even if the device
    // switched presets inside it.
    if (changes_.empty()) return;
    const bool opened = changes_.back();
    changes_.pop_back();
    if (opened) sync_.endChange();
}

uint32_t DeviceMirror::paramValue(uint8_t pipeId, uint8_t param) {
    return detached_ ? 0 : sync_.paramValue(pipeId, param);
}

bool DeviceMirror::setPortName(int direction, int port, const QString& name) {
    return !detached_ && sync_.setPortName(direction, port, name);
}

QString DeviceMirror::portName(int direction, int port, const QString& fallback) const {
    return detached_ ? fallback : sync_.portName(direction, port, fallback);
}

bool DeviceMirror::writeComments(const CommentsMap& comments) { return !detached_ && sync_.writeComments(comments); }

// ---- The listener gates

engine::MidiPipes::IListener* DeviceMirror::PipesGate::target() const {
    return bracket_.passes(!m_.detached_) ? m_.sync_.pipesListener() : nullptr;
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
    if (bracket_.open(!m_.detached_)) m_.sync_.pipesListener()->onBeginUpdate();
}

void DeviceMirror::PipesGate::onEndUpdate() {
    if (bracket_.close()) m_.sync_.pipesListener()->onEndUpdate();
}

engine::MidiMappings::IParamListener* DeviceMirror::MappingsGate::target() const {
    return bracket_.passes(!m_.detached_) ? m_.sync_.paramListener() : nullptr;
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
    if (bracket_.open(!m_.detached_)) m_.sync_.paramListener()->onBeginUpdate();
}

void DeviceMirror::MappingsGate::onEndUpdate() {
    if (bracket_.close()) m_.sync_.paramListener()->onEndUpdate();
}
