#pragma once
// Frames of the serial link: payload length (u16 big-endian, below 1024), the
// payload, and two Fletcher-16 check bytes over the payload. Four zero bytes
// are a valid empty frame, which is how a burst of zeros realigns a peer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t FRAME_MAX_PAYLOAD = 1023;
constexpr size_t FRAME_OVERHEAD = 4;
constexpr size_t RESYNC_BURST = 1024;  // zero bytes written to realign the peer

// s1 and s2 summed mod 255; result s2 << 8 | s1.
uint16_t fletcher16(const uint8_t* data, size_t n);
// Check bytes that make the Fletcher-16 of the run followed by them 0.
void fletcherCheckBytes(uint16_t sum, uint8_t* c0, uint8_t* c1);
// Appends one frame to out; false (nothing appended) for a payload of 1024 or more.
bool encodeFrame(const uint8_t* payload, size_t n, std::vector<uint8_t>& out);
// Two lowercase hex digits a byte, separated by single blanks.
std::string hexDump(const uint8_t* data, size_t n);

// Splits a byte stream into frames. Pure state machine: bytes go in with
// append, frames come out of next, one per call.
//  - Strict (the host): a bad frame is dropped whole, a length of 1024 or more
//    or a frame larger than the caller's buffer clears everything buffered.
//  - Hunt (a device): a bad frame or length drops one byte and the stream is
//    scanned again; zero bytes followed by another zero are skipped one at a
//    time, so that after a run of zeros of any length the next frame keeps the
//    high byte of its length and the decoder is aligned again.
class FrameDecoder {
public:
    enum class Mode { Strict, Hunt };
    enum Status {
        NeedMore,   // no complete frame buffered
        Complete,   // a frame was taken; its length may be 0 (an empty frame)
        BadCheck,   // the check bytes did not match
        BadLength,  // the length field was 1024 or more
        TooLarge,   // the payload did not fit the caller's buffer
    };

    explicit FrameDecoder(Mode mode = Mode::Strict) : mode_(mode) {}

    void append(const uint8_t* data, size_t n);
    // Takes the next frame's payload into out (capacity bytes); length gets its size.
    Status next(uint8_t* out, size_t capacity, size_t* length);
    void clear();
    // Takes every complete frame (and every fault) buffered, leaving only the
    // start of a frame still arriving. Strict mode.
    void dropCompleteFrames();
    size_t buffered() const { return buffer_.size() - head_; }
    // Where the first buffered byte stands in the stream: bytes taken or dropped so far.
    uint64_t position() const { return taken_; }
    // The length field of the frame at the front, 0 with fewer than 2 bytes buffered.
    size_t frontLength() const { return buffered() < 2 ? 0 : size_t(buffer_[head_]) << 8 | buffer_[head_ + 1]; }
    // Whether next would give something other than NeedMore without more bytes
    // (a frame, or a fault it reports). Strict mode.
    bool frameReady() const;
    uint64_t skippedZeros() const { return skippedZeros_; }  // hunt mode
    Mode mode() const { return mode_; }

private:
    void drop(size_t n);

    Mode mode_;
    std::vector<uint8_t> buffer_;
    size_t head_ = 0;  // bytes already taken from the front of buffer_
    uint64_t taken_ = 0;
    uint64_t skippedZeros_ = 0;
};
