// The live image, its edit bracket and the presets.

#include <algorithm>

#include "engine/MidiPipeline.h"
#include "tests/support/sim/SimDevice.h"

using namespace DevCom;
using engine::pipe_id_t;

// Called after the live image was swapped or cleared: the builder is opened on it again, and the
// stale mark makes ensureRunning() build a new pipeline before the next event.
void SimDevice::imageReplaced() {
    builder_.open(&live_);
    mappings_.setEditor(&builder_);
    pipelineStale_ = true;
}

// One bit per record in 32-bit words: id 37 is bit 5 of word 1.
void SimDevice::forgetChange(pipe_id_t id) { live_.dirtyMap()[id >> 5] &= ~(1u << (id & 31)); }

uint8_t SimDevice::validate() { return uint8_t(engine::MidiPipeline::validateImage(&live_)); }

std::vector<uint8_t> SimDevice::changedRecords() const {
    std::vector<uint8_t> bitmap(PIPE_CAPACITY / 8, 0);
    const uint32_t* words = live_.dirtyMap();
    // Takes the words apart from the low byte up, so record 10 ends up as bit 2 of byte 1.
    for (size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
    while (!bitmap.empty() && bitmap.back() == 0) bitmap.pop_back();
    // Trailing zero bytes are gone by now; with no changed record the result is empty.
    return bitmap;
}

// A change made at the device itself. Unlike onSetPipe(), it does not take the record out of the
// change map.
void SimDevice::deviceSetPipe(pipe_id_t id, const engine::pipe_t& record) {
    live_.setPipe(id, record);
    builder_.updatePortGraph();
    pipelineStale_ = true;
}

void SimDevice::deviceSetParam(pipe_id_t id, int param, int v) { applyParam(id, param, v); }

// Through the runner when the image runs, so that what the pipe emits on the
// change reaches the outputs and the probe stream.
void SimDevice::applyParam(pipe_id_t id, int param, int v) {
    // runStatus() first rebuilds a stale pipeline, so the choice rests on the image as it is now.
    if (runStatus() == 0) {
        pipeline_.setParam(output_.get(), &ring_, id, param, v);
    } else {
        // With no running pipeline the value goes straight into the image. The stale mark has the
        // status worked out again at the next use, as this value may have changed it.
        live_.setParam(id, param, v, nullptr, live_.pipeState(id));
        pipelineStale_ = true;
    }
}

void SimDevice::deviceSetHead(unsigned chain, pipe_id_t first) {
    live_.setHead(chain, first, false);
    // Head 0 means an empty chain, so there is no record to mark.
    if (first != 0) live_.markDirty(first);
    builder_.updatePortGraph();
    pipelineStale_ = true;
}

// Copies the tables whole, so later edits of the live image do not reach a stored preset. Pipe
// states and the change map are not part of it; texts are kept apart in slotTexts_.
SimDevice::Preset SimDevice::capture() const {
    Preset p;
    p.records.assign(records_, records_ + PIPE_CAPACITY);
    p.heads.assign(live_.heads(), live_.heads() + engine::CHAIN_COUNT);
    p.nodes.assign(nodes_, nodes_ + MAPPING_CAPACITY);
    p.buckets.assign(buckets_, buckets_ + engine::MAPPING_BUCKETS);
    return p;
}

// The vectors must fit the fixed arrays they are copied into; capture() and switchPreset() both
// size them to the capacities.
void SimDevice::restore(const Preset& p) {
    std::copy(p.records.begin(), p.records.end(), records_);
    std::copy(p.nodes.begin(), p.nodes.end(), nodes_);
    std::copy(p.buckets.begin(), p.buckets.end(), buckets_);
    // State left by the old pipes would otherwise be taken up by whatever records now have the
    // same ids.
    for (engine::PipeState& s : states_) s.clear();
    live_.attach(records_, PIPE_CAPACITY, p.heads.data(), states_);
    // Record ids of the old image mean nothing in the new one.
    live_.clearDirtyMap();
    mappings_.setValueBuffer(nodeValues_);
    imageReplaced();
}

void SimDevice::switchPreset(uint8_t preset) {
    auto it = presets_.find(preset);
    if (it != presets_.end()) {
        restore(it->second);
        liveTexts_ = presetTexts(preset);
    } else {
        // A slot without a stored image loads as a blank preset with blank texts, even if
        // slotTexts_ holds some for it.
        liveTexts_ = PresetTexts();
        restore(Preset{std::vector<engine::pipe_t>(PIPE_CAPACITY), std::vector<uint8_t>(engine::CHAIN_COUNT, 0),
                       std::vector<engine::ParamMapping>(MAPPING_CAPACITY),
                       std::vector<uint16_t>(engine::MAPPING_BUCKETS, 0)});
    }
    values_[VALUE_CURRENT_PRESET] = preset;
    // Must follow restore(), as it judges the image that is live now.
    values_[VALUE_PIPELINE_ERROR] = validate();
    // Whatever made it switch, it runs the preset as stored.
    values_[VALUE_MODIFIED] = 0;
}

void SimDevice::storePreset(uint8_t preset) {
    Preset image = capture();
    // Storing an empty image frees the slot, so that addressesEmptySlot() holds for it and reads
    // of it are refused. The texts are stored either way.
    if (emptyImage(image))
        presets_.erase(preset);
    else
        presets_[preset] = std::move(image);
    slotTexts_[preset] = liveTexts_;
    values_[VALUE_LAST_STORED_PRESET] = preset;
}

// ---- Requests

// Reads of records, heads and mappings address the stored preset in value 44.
bool SimDevice::onGetPipe(IResponder& r, uint8_t index) {
    if (inBootloader() || index >= live_.size() || addressesEmptySlot()) return false;
    // Null can only mean the live image here, because the empty slot was refused above.
    const Preset* stored = addressedPreset();
    r.sendPipe(index, stored ? stored->records[index] : records_[index]);
    return true;
}

bool SimDevice::onSetPipe(IResponder& r, uint8_t index, const engine::pipe_t& record) {
    if (inBootloader() || index >= live_.size()) return false;
    live_.setPipe(index, record);
    // The host knows its own write, so it is not reported back. The whole record was replaced, so
    // an earlier change by the device is dropped as well.
    forgetChange(index);
    pipelineStale_ = true;
    r.sendAck();
    return true;
}

bool SimDevice::onSetPipeParam(IResponder& r, uint8_t index, uint8_t param, uint32_t v) {
    if (inBootloader() || index >= live_.size() || param > engine::MAX_PARAM_INDEX) return false;
    // Already dirty records stay reported: the device changed them before.
    const bool wasChanged = live_.isDirty(index);
    // The 32 bits are taken as a signed number: 0xFFFFFFFF sets -1.
    applyParam(index, param, int(v));
    if (!wasChanged) forgetChange(index);
    r.sendAck();
    return true;
}

bool SimDevice::onGetChainHead(IResponder& r, uint8_t chain) {
    if (inBootloader() || chain >= engine::CHAIN_COUNT || addressesEmptySlot()) return false;
    const Preset* stored = addressedPreset();
    r.sendChainHead(chain, stored ? stored->heads[chain] : live_.head(chain));
    return true;
}

// Writes go to the live image, whatever slot value 44 addresses. No record is marked changed,
// unlike in deviceSetHead().
bool SimDevice::onSetChainHead(IResponder& r, uint8_t chain, uint8_t first) {
    if (inBootloader() || chain >= engine::CHAIN_COUNT) return false;
    live_.setHead(chain, first, false);
    pipelineStale_ = true;
    r.sendAck();
    return true;
}

bool SimDevice::onSetPipeOrder(IResponder& r, uint8_t pipe, uint8_t order) {
    if (inBootloader()) return false;
    // Works directly on the record array and the live heads, hence the stale mark that follows.
    engine::applySourceOrder(records_, live_.size(), live_.heads(), pipe, order, nullptr);
    pipelineStale_ = true;
    r.sendAck();
    return true;
}

bool SimDevice::onGetMappingHead(IResponder& r, uint8_t bucket) {
    if (inBootloader() || bucket >= engine::MAPPING_BUCKETS || addressesEmptySlot()) return false;
    const Preset* stored = addressedPreset();
    r.sendMappingHead(bucket, stored ? stored->buckets[bucket] : mappings_.head(bucket));
    return true;
}

bool SimDevice::onSetMappingHead(IResponder& r, uint8_t bucket, uint16_t first) {
    // The table itself refuses a bad bucket or node. The pipeline was given the address of
    // mappings_, and this edit does not mark it stale.
    if (inBootloader() || !mappings_.setHead(bucket, first)) return false;
    r.sendAck();
    return true;
}

bool SimDevice::onGetMappingNode(IResponder& r, uint16_t index) {
    engine::ParamMapping node;
    // The live lookup doubles as the range check for the index; the node of a stored preset then
    // replaces what it read.
    if (inBootloader() || !mappings_.mapping(index, node) || addressesEmptySlot()) return false;
    if (const Preset* stored = addressedPreset()) node = stored->nodes[index];
    r.sendMappingNode(index, node);
    return true;
}

bool SimDevice::onSetMappingNode(IResponder& r, uint16_t index, const engine::ParamMapping& node) {
    if (inBootloader() || !mappings_.setMapping(index, node)) return false;
    r.sendAck();
    return true;
}

// Selector 0 clears the live records, 1 the parameter mappings. Stored presets are untouched.
bool SimDevice::onResetTable(IResponder& r, uint8_t selector) {
    if (inBootloader() || selector > 1) return false;
    if (selector == 0) {
        live_.clear();
        imageReplaced();
        values_[VALUE_PIPELINE_ERROR] = 0;
    } else {
        mappings_.clear();
    }
    r.sendAck();
    return true;
}

bool SimDevice::onRunAction(IResponder& r, uint16_t action, uint32_t arg) {
    enum : uint16_t { ACTION_STORE_PRESET = 0, ACTION_LOAD_PRESET = 1, ACTION_STORE_SETTINGS = 3 };
    if (inBootloader()) return false;
    switch (action) {
    case ACTION_STORE_PRESET:
        // Compared in full width before the cast: with 64 presets, 256 is refused instead of
        // becoming slot 0.
        if (arg >= value(VALUE_PRESET_COUNT)) return false;
        storePreset(uint8_t(arg));
        // Storing alone leaves the current preset number as it was; this switch simulates a device
        // that moves to the slot it stored.
        if (storeSelectsSlot_) values_[VALUE_CURRENT_PRESET] = arg;
        break;
    case ACTION_LOAD_PRESET:
        if (arg >= value(VALUE_PRESET_COUNT)) return false;
        switchPreset(uint8_t(arg));
        break;
    // Acknowledged without any effect on the simulated state.
    case ACTION_STORE_SETTINGS:
        break;
    default:
        return false;
    }
    r.sendAck();
    return true;
}
