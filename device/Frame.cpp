/*
 * Builds length-prefixed, checksummed frames and takes them apart again from a byte stream that
 * arrives in arbitrary pieces. The decoder appends bytes to a buffer and moves head_ forward as
 * frames or faults are consumed, while taken_ counts the same bytes for the stream position. What
 * a fault costs depends on the mode.
 */
#include "device/Frame.h"

#include <algorithm>
#include <cstring>

uint16_t fletcher16(const uint8_t* data, size_t n) {
    unsigned s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        s1 = (s1 + data[i]) % 255;
        s2 = (s2 + s1) % 255;
    }
    return uint16_t(s2 << 8 | s1);
}

// The two bytes bring both running sums back to 0 mod 255. Payload 01 02 gives s1 = 3 and s2 = 4,
// so the check bytes are F8 and 04; an empty payload gives FF FF.
void fletcherCheckBytes(uint16_t sum, uint8_t* c0, uint8_t* c1) {
    unsigned s1 = sum & 0xFF, s2 = sum >> 8;
    unsigned a = 0xFF ^ ((s1 + s2) % 255);
    unsigned b = 0xFF ^ ((s1 + a) % 255);
    *c0 = uint8_t(a);
    *c1 = uint8_t(b);
}

bool encodeFrame(const uint8_t* payload, size_t n, std::vector<uint8_t>& out) {
    if (n > FRAME_MAX_PAYLOAD || (payload == nullptr && n != 0)) return false;
    uint8_t c0, c1;
    fletcherCheckBytes(fletcher16(payload, n), &c0, &c1);
    out.push_back(uint8_t(n >> 8));
    out.push_back(uint8_t(n));
    if (n) out.insert(out.end(), payload, payload + n);
    out.push_back(c0);
    out.push_back(c1);
    return true;
}

std::string hexDump(const uint8_t* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 3);
    for (size_t i = 0; i < n; ++i) {
        if (i) s.push_back(' ');
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 15]);
    }
    return s;
}

void FrameDecoder::append(const uint8_t* data, size_t n) {
    if (n == 0 || data == nullptr) return;
    // Taken bytes are erased only once they make up half the buffer, so small frames do not each
    // shift the remainder.
    if (head_ > 0 && head_ >= buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + long(head_));
        head_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + n);
}

void FrameDecoder::clear() {
    // Discarded bytes count as taken, so position() never moves backwards.
    taken_ += buffered();
    buffer_.clear();
    head_ = 0;
}

void FrameDecoder::drop(size_t n) {
    n = std::min(n, buffered());
    taken_ += n;
    head_ += n;
    if (head_ >= buffer_.size()) {
        buffer_.clear();
        head_ = 0;
    }
}

void FrameDecoder::dropCompleteFrames() {
    // Room for the largest payload, so no frame is reported TooLarge, which in strict mode would
    // clear the partial frame too.
    uint8_t scratch[FRAME_MAX_PAYLOAD];
    while (next(scratch, sizeof scratch, nullptr) != NeedMore) {
    }
}

bool FrameDecoder::frameReady() const {
    if (buffered() < 2) return false;
    const size_t n = size_t(buffer_[head_]) << 8 | buffer_[head_ + 1];
    // An oversized length counts as ready because next reports it without waiting for the payload.
    return n > FRAME_MAX_PAYLOAD || buffered() >= n + FRAME_OVERHEAD;
}

FrameDecoder::Status FrameDecoder::next(uint8_t* out, size_t capacity, size_t* length) {
    if (length) *length = 0;
    if (mode_ == Mode::Hunt) {
        // With 00 00 00 02 at the front, two zeros are dropped and 00 02 remains as the length of
        // the next frame.
        while (buffered() >= 2 && buffer_[head_] == 0 && buffer_[head_ + 1] == 0) {
            const uint8_t* z = buffer_.data() + head_;
            if (buffered() < 4) {
                // 00 00 and 00 00 FF may still be an encoded empty frame cut by the read.
                if (buffered() == 2 || z[2] == 0xFF) return NeedMore;
            } else if (z[2] == 0xFF && z[3] == 0xFF) {
                drop(FRAME_OVERHEAD);
                return Complete;  // an encoded empty frame
            }
            drop(1);
            ++skippedZeros_;
        }
    }
    const size_t avail = buffered();
    if (avail < 2) return NeedMore;
    const uint8_t* p = buffer_.data() + head_;
    const size_t n = size_t(p[0]) << 8 | p[1];
    if (n > FRAME_MAX_PAYLOAD) {
        // A corrupted length would otherwise hold the stream until that many bytes came.
        if (mode_ == Mode::Strict)
            clear();
        else
            drop(1);
        return BadLength;
    }
    if (avail < n + FRAME_OVERHEAD) return NeedMore;
    if (n > capacity || (out == nullptr && n != 0)) {
        if (mode_ == Mode::Strict)
            clear();
        else
            drop(n + FRAME_OVERHEAD);
        return TooLarge;
    }
    // Summing the payload together with its check bytes must give 0; the length field is not
    // covered.
    if (fletcher16(p + 2, n + 2) != 0) {
        drop(mode_ == Mode::Strict ? n + FRAME_OVERHEAD : 1);
        return BadCheck;
    }
    if (n) std::memcpy(out, p + 2, n);
    if (length) *length = n;
    drop(n + FRAME_OVERHEAD);
    return Complete;
}
