// Preset texts and the slot value 44 addresses, live parameter values, MIDI
// learning and faults in the data the device returns.

#include <algorithm>

#include "engine/PipeRegistry.h"
#include "tests/support/sim/SimDevice.h"

using namespace DevCom;
using engine::pipe_id_t;

namespace {

// Longest piece of a long value in one answer, unless a fault sets another size.
constexpr size_t LONG_PIECE = 100;

}  // namespace

SimDevice::PresetTexts& SimDevice::presetTexts(uint8_t preset) {
    // Looking up a slot here creates an empty entry for it; the const overload below does not.
    return preset == LIVE_TEXTS ? liveTexts_ : slotTexts_[preset];
}

const SimDevice::PresetTexts& SimDevice::presetTexts(uint8_t preset) const {
    // Static, so that the returned reference stays valid after the call.
    static const PresetTexts none;
    if (preset == LIVE_TEXTS) return liveTexts_;
    auto it = slotTexts_.find(preset);
    return it == slotTexts_.end() ? none : it->second;
}

// Null means either the live image or an empty slot; callers use addressesEmptySlot() to tell the
// two apart.
const SimDevice::Preset* SimDevice::addressedPreset() const {
    const uint32_t slot = value(VALUE_PRESET_SELECT);
    // Must come before the cast, which would fold a larger number onto a real slot.
    if (slot >= LIVE_TEXTS) return nullptr;
    auto it = presets_.find(uint8_t(slot));
    return it == presets_.end() ? nullptr : &it->second;
}

bool SimDevice::addressesEmptySlot() const {
    const uint32_t slot = value(VALUE_PRESET_SELECT);
    return slot != LIVE_TEXTS && addressedPreset() == nullptr;
}

SimDevice::PresetTexts* SimDevice::addressedTexts() {
    const uint32_t slot = value(VALUE_PRESET_SELECT);
    if (slot == LIVE_TEXTS) return &liveTexts_;
    if (slot >= value(VALUE_PRESET_COUNT) || slot >= LIVE_TEXTS) return nullptr;
    // Texts do not need a stored image: an unused slot gets its entry here, even on a read.
    return &slotTexts_[uint8_t(slot)];
}

bool SimDevice::emptyImage(const Preset& p) const {
    for (uint8_t h : p.heads)
        if (h != 0) return false;
    // Record 0 is left out because a head of 0 means that the chain has no record.
    for (size_t i = 1; i < p.records.size(); ++i)
        if (!engine::isEmptyPipe(p.records[i])) return false;
    return true;
}

// The description's length is set before its pieces are written, in the
// device's text-write mode (value 38).
bool SimDevice::setTextLength(uint32_t length) {
    PresetTexts* texts = addressedTexts();
    if (texts == nullptr || length > TEXT_BYTES_MAX || value(VALUE_TEXT_WRITE) != 1) return false;
    // New bytes hold 0xFF until their piece is written; on shortening, the front of the old text
    // stays.
    texts->description.resize(length, 0xFF);
    return true;
}

void SimDevice::sendLongPiece(IResponder& r, uint16_t id, uint16_t offset, const std::vector<uint8_t>& block) {
    const size_t piece = dataFaults_.longReadPiece ? dataFaults_.longReadPiece : LONG_PIECE;
    // A block of 250 bytes goes out as 100, 100 and 50; an offset of 250 or more gives an empty
    // piece.
    const size_t from = std::min<size_t>(offset, block.size());
    std::vector<uint8_t> bytes(block.begin() + long(from),
                               block.begin() + long(from + std::min(piece, block.size() - from)));
    // The fault adds bytes only to a piece that reaches the end of the block, so earlier pieces
    // look normal.
    if (from + bytes.size() == block.size() && dataFaults_.longReadExtra)
        bytes.resize(std::min(bytes.size() + dataFaults_.longReadExtra, MAX_LONG), 'x');
    r.sendLongRead(id, offset, bytes.data(), bytes.size());
}

bool SimDevice::readPresetLong(IResponder& r, uint16_t id, uint16_t offset) {
    PresetTexts* texts = addressedTexts();
    if (texts == nullptr) return false;
    if (id == LONG_PRESET_TEXT) {
        sendLongPiece(r, id, offset, texts->description);
        return true;
    }
    // Padded in a copy: the host gets comments of full length, while the stored ones keep theirs.
    std::vector<uint8_t> block = texts->comments;
    block.resize(COMMENTS_BYTES, 0);
    sendLongPiece(r, id, offset, block);
    return true;
}

bool SimDevice::writePresetLong(IResponder& r, uint16_t id, uint16_t offset, const uint8_t* bytes, uint8_t n) {
    PresetTexts* texts = addressedTexts();
    if (texts == nullptr) return false;
    if (id == LONG_PRESET_TEXT) {
        // The last piece is padded; what passes the length is dropped.
        std::vector<uint8_t>& text = texts->description;
        // The length must have been set first, as an empty text refuses every offset.
        if (value(VALUE_TEXT_WRITE) != 1 || offset >= text.size()) return false;
        // With a length of 250, a 60-byte piece at offset 200 stores 50 bytes.
        const size_t k = std::min<size_t>(n, text.size() - offset);
        std::copy(bytes, bytes + k, text.begin() + offset);
    } else {
        std::vector<uint8_t>& blob = texts->comments;
        if (size_t(offset) + n > COMMENTS_BYTES) return false;
        if (blob.size() < size_t(offset) + n) blob.resize(size_t(offset) + n, 0);
        std::copy(bytes, bytes + n, blob.begin() + offset);
    }
    r.sendAck();
    return true;
}

int SimDevice::liveParam(pipe_id_t id, int param) {
    const engine::IPipe* processor = engine::pipeProcessorOf(records_[id]);
    if (processor == nullptr) return 0;
    // The processor is handed a copy of the record, but the live state and mappings, so the value
    // reflects the running pipe.
    engine::pipe_t copy = records_[id];
    engine::PipeContext ctx;
    ctx.image = &live_;
    ctx.mappings = &mappings_;
    ctx.state = &states_[id];
    ctx.pipe = &copy;
    ctx.id = id;
    return processor->getParam(ctx, param);
}

engine::midi_event_t SimDevice::presetChangeEvent(uint8_t preset) const {
    const uint32_t port = value(VALUE_INPUT_PORT_CHANNEL);
    if (port & 0x80) return 0;
    // The low four bits are the channel, the bits above them the cable. A value of 0x21 with
    // preset 5 gives the bytes 2C C1 05 00. Bit 7 switches the feature off.
    return engine::makeEvent(uint8_t((port >> 4 & 0x0F) << 4 | 0x0C), uint8_t(0xC0 | (port & 0x0F)), preset & 0x7F, 0);
}

bool SimDevice::selectsPreset(engine::midi_event_t event) {
    const uint32_t port = value(VALUE_INPUT_PORT_CHANNEL);
    if ((port & 0x80) || engine::eventCin(event) != 0x0C || engine::eventCable(event) != (port >> 4 & 0x0F) ||
        (engine::eventStatus(event) & 0x0F) != (port & 0x0F))
        return false;
    const uint8_t preset = engine::eventData1(event);
    // A program number beyond the presets is not consumed, so midiIn() passes it on to the
    // pipeline.
    if (preset >= value(VALUE_PRESET_COUNT)) return false;
    switchPreset(preset);
    return true;
}

void SimDevice::learn(engine::midi_event_t event) {
    // The first message is kept until the value is set back to 0.
    if (value(VALUE_LEARNED_MESSAGE) != 0) return;
    const uint8_t cin = engine::eventCin(event);
    // A note-on with velocity 0 is a note-off in MIDI and is not learned.
    const bool noteOn = cin == 0x9 && engine::eventData2(event) != 0;
    if (noteOn || cin == 0xB) values_[VALUE_LEARNED_MESSAGE] = event;
}
