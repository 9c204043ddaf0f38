// Long values (texts, names, comments), port names and microtunings.

#include <algorithm>

#include "tests/support/sim/SimDevice.h"

using namespace DevCom;

namespace {

// A read offset carries slot and position together: 16389 is position 5 in the name of slot 2.
constexpr uint16_t TUNING_NAME_STRIDE = 8192;
constexpr size_t TUNING_NAME_PIECE = 8;
constexpr size_t PORT_NAME_MAX = 32;
// Value 0 travels with the count and the rest in pairs, so 127 values take the indexes 0 to 63.
constexpr size_t TUNING_VALUES_MAX = 127;

// Pitches travel as two's complement 64-bit numbers with 15 fraction bits.
uint64_t toFixed(float cents) { return uint64_t(int64_t(double(cents) * 32768.0)); }
// The signed cast brings back negative pitches: 1.5 cents travel as 49152, -0.5 as -16384 in two's
// complement.
float fromFixed(uint64_t v) { return float(double(int64_t(v)) / 32768.0); }

}  // namespace

void SimDevice::setDefaultPortName(int index, const std::string& name) {
    // An index outside 0 to 31 is ignored, and a longer name is cut to 32 bytes.
    if (index >= 0 && index < 32) defaultPortNames_[index] = name.substr(0, PORT_NAME_MAX);
}

void SimDevice::setPresetPortName(int index, const std::string& name) {
    // Changes the live texts only; a stored slot gets the name when storePreset() copies them.
    if (index >= 0 && index < 32) liveTexts_.portNames[index] = name.substr(0, PORT_NAME_MAX);
}

std::string SimDevice::defaultPortName(int index) const {
    return index >= 0 && index < 32 ? defaultPortNames_[index] : std::string();
}

std::string SimDevice::presetPortName(int index) const {
    return index >= 0 && index < 32 ? liveTexts_.portNames[index] : std::string();
}

std::vector<uint8_t> SimDevice::longValue(uint16_t id) const {
    auto it = longs_.find(id);
    return it == longs_.end() ? std::vector<uint8_t>() : it->second;
}

void SimDevice::setTuning(int slot, const Tuning& t) {
    if (slot < 0 || slot >= TUNING_SLOTS) return;
    tunings_[slot] = t;
    // More values than the protocol's index scheme is set up for here are cut off, keeping the
    // first 127.
    if (tunings_[slot].cents.size() > TUNING_VALUES_MAX) tunings_[slot].cents.resize(TUNING_VALUES_MAX);
}

SimDevice::Tuning SimDevice::tuning(int slot) const {
    return slot >= 0 && slot < TUNING_SLOTS ? tunings_[slot] : Tuning();
}

bool SimDevice::onReadLong(IResponder& r, uint16_t id, uint16_t offset) {
    const bool names = atLeast(firmwareVersion(), 1, 12, 1);
    if (id == LONG_DEFAULT_PORT_NAME || id == LONG_PRESET_PORT_NAME) {
        // For port names the offset is the port number, not a byte position. Default names can be
        // read in the bootloader, preset names cannot.
        if (!names || offset >= 32 || (inBootloader() && id == LONG_PRESET_PORT_NAME)) return false;
        const PresetTexts* texts = id == LONG_PRESET_PORT_NAME ? addressedTexts() : nullptr;
        // Needed because a null pointer below selects the default name; without this line an
        // unusable slot would answer with it.
        if (id == LONG_PRESET_PORT_NAME && texts == nullptr) return false;
        const std::string& name = texts ? texts->portNames[offset] : defaultPortNames_[offset];
        r.sendLongRead(id, offset, reinterpret_cast<const uint8_t*>(name.data()), name.size());
        return true;
    }
    if (inBootloader()) return false;
    if (id == LONG_PRESET_TEXT || id == LONG_COMMENTS) return readPresetLong(r, id, offset);
    if (id == LONG_TUNING_NAME) {
        const unsigned slot = offset / TUNING_NAME_STRIDE, pos = offset % TUNING_NAME_STRIDE;
        if (slot >= TUNING_SLOTS) return false;
        std::vector<uint8_t> bytes(tunings_[slot].name.begin(), tunings_[slot].name.end());
        // The closing zero tells the reader where the name ends: one of 8 characters takes two
        // reads, the second returning just the zero.
        bytes.push_back(0);
        // Clamped so that the subtraction below cannot wrap; a position past the end gives an
        // empty piece.
        const size_t from = std::min<size_t>(pos, bytes.size());
        const size_t n = std::min(TUNING_NAME_PIECE, bytes.size() - from);
        r.sendLongRead(id, offset, bytes.data() + from, n);
        return true;
    }
    auto it = longs_.find(id);
    if (it == longs_.end()) return false;
    sendLongPiece(r, id, offset, it->second);
    return true;
}

bool SimDevice::onWriteLong(IResponder& r, uint16_t id, uint16_t offset, const uint8_t* bytes, uint8_t n) {
    if (inBootloader()) return false;
    if (id == LONG_DEFAULT_PORT_NAME || id == LONG_PRESET_PORT_NAME) {
        if (!atLeast(firmwareVersion(), 1, 12, 1) || offset >= 32 || n > PORT_NAME_MAX) return false;
        PresetTexts* texts = id == LONG_PRESET_PORT_NAME ? addressedTexts() : nullptr;
        if (id == LONG_PRESET_PORT_NAME && texts == nullptr) return false;
        std::string& name = texts ? texts->portNames[offset] : defaultPortNames_[offset];
        // Replaces the whole name, which has to arrive in one write.
        name.assign(reinterpret_cast<const char*>(bytes), n);
        r.sendAck();
        return true;
    }
    if (id == LONG_PRESET_TEXT || id == LONG_COMMENTS) return writePresetLong(r, id, offset, bytes, n);
    if (id == LONG_TUNING_NAME) {
        // Writes take the slot from a value, while reads take it from the offset.
        const uint32_t slot = value(VALUE_TUNING_WRITE_SLOT);
        if (slot >= TUNING_SLOTS) return false;
        std::string& name = tunings_[slot].name;
        // Offset 0 starts the name afresh. Later pieces are appended in the order they arrive,
        // whatever their offset, and a zero byte ends the piece.
        if (offset == 0) name.clear();
        for (uint8_t i = 0; i < n && bytes[i] != 0; ++i) name.push_back(char(bytes[i]));
        r.sendAck();
        return true;
    }
    // The first write to an id creates its block. A gap before the offset is filled with zeros.
    std::vector<uint8_t>& block = longs_[id];
    if (block.size() < size_t(offset) + n) block.resize(size_t(offset) + n);
    std::copy(bytes, bytes + n, block.begin() + offset);
    if (id == STRING_NAME) setString(STRING_NAME, std::vector<uint8_t>(bytes, bytes + n));
    r.sendAck();
    return true;
}

bool SimDevice::onGetTuning(IResponder& r, uint8_t slot, uint8_t index) {
    if (inBootloader() || slot >= TUNING_SLOTS) return false;
    const std::vector<float>& cents = tunings_[slot].cents;
    const size_t n = cents.size();
    // Positions past the end read as 0, which fills the second half of the last pair when the
    // count is even.
    auto at = [&](size_t i) { return i < n ? toFixed(cents[i]) : 0; };
    if (index == 0) {
        // The armed fault reports a false count, while the values sent stay the real ones.
        r.sendTuning(slot, 0, dataFaults_.tuningCount >= 0 ? uint64_t(dataFaults_.tuningCount) : n, at(0));
        return true;
    }
    // Index k carries values 2k-1 and 2k. With 4 values, index 2 carries value 3 and a zero, and
    // index 3 is refused.
    if (index > n / 2) return false;
    r.sendTuning(slot, index, at(2 * index - 1), at(2 * index));
    return true;
}

bool SimDevice::onSetTuning(IResponder& r, uint8_t index, uint64_t v0, uint64_t v1) {
    const uint32_t slot = value(VALUE_TUNING_WRITE_SLOT);
    if (inBootloader() || slot >= TUNING_SLOTS) return false;
    std::vector<float>& cents = tunings_[slot].cents;
    if (index == 0) {
        if (v0 > TUNING_VALUES_MAX) return false;
        // A new tuning starts without a name; one follows when it has one.
        tunings_[slot].name.clear();
        // Index 0 has to come first: it fixes the count, and pairs beyond that count are refused.
        // Values not sent afterwards stay 0.
        cents.assign(size_t(v0), 0.0f);
        if (!cents.empty()) cents[0] = fromFixed(v1);
    } else {
        const size_t a = 2 * size_t(index) - 1;
        if (a >= cents.size()) return false;
        cents[a] = fromFixed(v0);
        // With an even count the last pair has one real value; its second half is dropped.
        if (a + 1 < cents.size()) cents[a + 1] = fromFixed(v1);
    }
    r.sendAck();
    return true;
}
