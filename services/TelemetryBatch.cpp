/*
 * Writes and reads the upload body, a run of key and event records. The writer puts a key down
 * only when it differs from the one before, so events that follow each other under one key share a
 * single key record. parseTelemetryBatch reverses this and gathers the events under their keys,
 * holding the body to the same size and event limits.
 */
#include "services/TelemetryBatch.h"

#include <cstring>

namespace {

// For example, 80 00 01 00 reads as 0x80000100: the key flag and a length of 256.
uint32_t readWord(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool fail(std::string* error, const char* text) {
    if (error != nullptr) *error = text;
    return false;
}

}  // namespace

// Does no bounds check; add must have made sure that 4 + length bytes still fit.
void TelemetryBatchWriter::putRecord(uint32_t word, const void* data, size_t length) {
    unsigned char* p = buffer_ + total_;
    p[0] = uint8_t(word >> 24);
    p[1] = uint8_t(word >> 16);
    p[2] = uint8_t(word >> 8);
    p[3] = uint8_t(word);
    std::memcpy(p + 4, data, length);
    total_ += 4 + length;
}

TelemetryBatchWriter::Add TelemetryBatchWriter::add(const void* key, size_t keyLength, const void* event,
                                                    size_t eventLength) {
    if (key == nullptr || event == nullptr || keyLength == 0 || eventLength == 0) return Add::Unsendable;
    // The 8 is two length words. With a 256-byte key, an event of 65271 bytes makes 65535 and
    // passes; one byte more is refused.
    if (8 + keyLength + eventLength >= kBatchBufferSize) return Add::Unsendable;
    const bool newKey = previousKey_.size() != keyLength || std::memcmp(previousKey_.data(), key, keyLength) != 0;
    const size_t need = total_ + 4 + eventLength + (newKey ? 4 + keyLength : 0);
    // Returns before previousKey_ changes, so the writer still knows which key was really written
    // last.
    if (need >= kBatchBufferSize || events_ >= kBatchMaxEvents) return Add::Later;
    if (newKey) {
        putRecord(kBatchKeyFlag | uint32_t(keyLength), key, keyLength);
        previousKey_.assign(static_cast<const char*>(key), keyLength);
    }
    putRecord(uint32_t(eventLength), event, eventLength);
    ++events_;
    return Add::Taken;
}

bool parseTelemetryBatch(const unsigned char* data, size_t length, std::vector<TelemetryBatchGroup>& groups,
                         std::string* error) {
    groups.clear();
    // Together with the check that a key comes first, this guarantees a group for the back() call
    // after the loop.
    if (length == 0) return fail(error, "empty batch");
    if (length >= kBatchBufferSize) return fail(error, "batch too large");
    size_t at = 0;
    size_t events = 0;
    while (at < length) {
        if (length - at < 4) return fail(error, "truncated length word");
        const uint32_t word = readWord(data + at);
        const size_t size = word & ~kBatchKeyFlag;
        at += 4;
        if (size == 0) return fail(error, "empty record");
        // Compared by subtraction, as at never exceeds length and the difference cannot wrap.
        if (size > length - at) return fail(error, "record runs past the end");
        const char* bytes = reinterpret_cast<const char*>(data + at);
        if (word & kBatchKeyFlag) {
            if (!groups.empty() && groups.back().events.empty()) return fail(error, "key record without events");
            groups.push_back({std::string(bytes, size), {}});
        } else {
            if (groups.empty()) return fail(error, "event record before any key");
            groups.back().events.emplace_back(bytes, size);
            if (++events > size_t(kBatchMaxEvents)) return fail(error, "too many events");
        }
        at += size;
    }
    // The check in the loop fires only when another key follows; this one catches a key at the
    // very end.
    if (groups.back().events.empty()) return fail(error, "key record without events");
    return true;
}
