#include "device/ProbeDecoder.h"

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

uint16_t ProbeDecoder::kind() const {
    switch (code_) {
    case 0x81:
        return KIND_EVENT;
    case 0x82:
        return KIND_TIMED;
    case 0x83:
        return KIND_MAPPING;
    case 0x84:
        return KIND_PARAM_CHANGE;
    case 0x8F:
        return KIND_OVERFLOW;
    case 0x80:
        return KIND_MAPPED_DROP;
    default:
        return KIND_NONE;
    }
}

void ProbeDecoder::append(uint16_t outgoing, uint32_t p0, uint32_t p1) {
    events_.push_back(event_t{time_, kind(), outgoing, {p0, p1}});
}

void ProbeDecoder::reset() {
    state_ = IDLE;
    code_ = NO_CODE;
    raw_ = false;
    packetizer_.reset();
    events_.clear();
}

void ProbeDecoder::takeEvents(size_t n) {
    if (n >= events_.size())
        events_.clear();
    else
        events_.erase(events_.begin(), events_.begin() + long(n));
}

size_t ProbeDecoder::decode(const uint8_t* b, size_t length) {
    if (b == nullptr) return 0;
    size_t pos = 0;
    bool literal = false;  // the byte at pos is an escaped 0xFF data byte
    while (pos < length) {
        const uint8_t byte = b[pos];
        // The four bytes of a raw word and the five of a parameter change are never escaped.
        const bool escapes = !raw_ && (state_ == IDLE || state_ == OUTGOING || (state_ == INCOMING && code_ != 0x84));
        if (byte == ESCAPE && escapes && !literal) {
            if (length - pos < 2) return pos;
            const uint8_t c = b[pos + 1];
            if (c < 0x80) {
                state_ = hasIncomingPart() ? TIME_IN : TIME_OUT;
                pos += 1;
                continue;
            }
            if (c == ESCAPE) {
                pos += 1;
                literal = true;
                continue;
            }
            if ((c >= 0x80 && c <= 0x84) || c == 0x8F) {
                code_ = c;
                state_ = hasIncomingPart() ? TIME_IN : TIME_OUT;
                if (c == 0x8F) events_.push_back(event_t{time_, KIND_OVERFLOW, 1, {0, 0}});
                pos += 2;
                continue;
            }
            if (c == 0x85) {
                state_ = hasIncomingPart() ? INCOMING : OUTGOING;
                pos += 2;
                continue;
            }
            if (c == 0x86) {
                state_ = TIME_OUT;
                pos += 2;
                continue;
            }
            if (c == 0x87) {
                if (length - pos < 6) return pos;
                if (state_ == INCOMING || state_ == OUTGOING) {
                    raw_ = true;
                    pos += 2;
                    continue;
                }
                return pos + 6;
            }
            state_ = IDLE;
            code_ = NO_CODE;
            return pos + 1;
        }
        literal = false;

        switch (state_) {
        case IDLE:
            ++pos;
            break;
        case TIME_IN:
        case TIME_OUT: {
            if (length - pos < 2) return pos;
            const uint32_t t = uint32_t(b[pos]) << 8 | b[pos + 1];
            time_ += (t - time_) & 0x7FFF;
            pos += 2;
            if (state_ == TIME_IN) {
                state_ = INCOMING;
                break;
            }
            state_ = code_ == NO_CODE ? IDLE : OUTGOING;
            return pos;
        }
        case INCOMING: {
            if (code_ == 0x84) {
                if (length - pos < 5) return pos;
                append(0, b[pos + 4], be32(b + pos));
                state_ = OUTGOING;
                pos += 5;
                break;
            }
            if (!hasIncomingPart()) {
                ++pos;
                break;
            }
            if (raw_) {
                if (length - pos < 4) return pos;
                append(0, le32(b + pos));
                raw_ = false;
                state_ = OUTGOING;
                pos += 4;
                break;
            }
            engine::midi_event_t words[3];
            int n = packetizer_.feed(byte, words);
            ++pos;
            if (n > 0) {
                append(0, words[0]);
                state_ = OUTGOING;
                raw_ = false;
            }
            break;
        }
        case OUTGOING: {
            if (raw_) {
                if (length - pos < 4) return pos;
                append(1, le32(b + pos));
                raw_ = false;
                pos += 4;
                break;
            }
            engine::midi_event_t words[3];
            int n = packetizer_.feed(byte, words);
            for (int i = 0; i < n; ++i) append(1, words[i]);
            ++pos;
            break;
        }
        default:
            ++pos;
            break;
        }
    }
    return length;
}
