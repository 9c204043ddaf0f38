#pragma once
// The frame level between a host and a SimDevice: it splits the host's bytes
// into frames (realigning on any run of zeros, as after the host's resync
// burst), hands their payloads to the device, and frames the device's replies
// into timed chunks for the host to read. Faults are applied here, to single
// frames: one-shot faults queued for the next replies, random ones at rates.
//
// A chunk is what one read on the host side may return at most: a frame split
// by a fault comes as several chunks, coalesced frames as one. Chunks become
// readable when the clock reaches their time.
//
// Paced at a byte rate, the link models a serial line: the device sees a
// request once its last byte has crossed (also when one write carries several
// frames, as a terminal hands over what piled up while its reader was held
// up), and a reply is readable once its own bytes have crossed the other way,
// each direction one byte at a time.
//
// A stalled device stops handling what reaches it for a while, as a device
// (or a simulator's process) that is busy elsewhere: requests wait in order
// and are answered once the stall is over.
//
// Not thread-safe: its transport serialises access.

#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <vector>

#include "device/DevCom.h"
#include "device/Frame.h"
#include "tests/support/sim/SimClock.h"

class SimDevice;

struct FrameFault {
    enum Kind {
        NONE,
        DROP,            // the frame is not sent
        CORRUPT_CHECK,   // one bit of the second check byte flipped
        CORRUPT_LENGTH,  // the length field replaced by value
        WRONG_SEQUENCE,  // sequence byte replaced by value (0: the next one), checks recomputed
        SPLIT,           // sent in pieces of value bytes (at least 1), gapMs apart
        COALESCE,        // held back and sent in one chunk with the next frame
        NOISE,           // bytes sent in a chunk of their own before the frame
        DELAY,           // readable only value milliseconds later
    };
    Kind kind = NONE;
    uint32_t value = 0;
    std::vector<uint8_t> bytes;
    int64_t gapMs = 0;

    static FrameFault drop() { return {DROP, 0, {}, 0}; }
    static FrameFault corruptCheck() { return {CORRUPT_CHECK, 0, {}, 0}; }
    static FrameFault corruptLength(uint16_t length) { return {CORRUPT_LENGTH, length, {}, 0}; }
    static FrameFault wrongSequence(uint8_t seq = 0) { return {WRONG_SEQUENCE, seq, {}, 0}; }
    static FrameFault split(uint32_t pieceSize, int64_t gapMs = 0) { return {SPLIT, pieceSize, {}, gapMs}; }
    static FrameFault coalesce() { return {COALESCE, 0, {}, 0}; }
    static FrameFault noise(std::vector<uint8_t> bytes) { return {NOISE, 0, std::move(bytes), 0}; }
    static FrameFault delay(uint32_t ms) { return {DELAY, ms, {}, 0}; }
};

// Rates (0..1) of faults drawn for every reply frame that has no queued fault,
// and of stalls drawn for every request the device takes.
struct RandomFaults {
    double drop = 0;
    double corruptCheck = 0;
    double split = 0;
    double noise = 0;
    // The device stops for stallMinMs..stallMaxMs (uniform) before it handles
    // the request; no stall starts within stallGapMs of the end of the last.
    double stall = 0;
    uint32_t stallMinMs = 20;
    uint32_t stallMaxMs = 400;
    uint32_t stallGapMs = 0;
    uint32_t seed = 1;
};

class SimLink : public DevCom::ITransport {
public:
    struct Stats {
        uint64_t framesIn = 0;       // non-empty frames handed to the device
        uint64_t emptyFramesIn = 0;  // empty frames taken whole
        uint64_t zeroBytesIn = 0;    // zero bytes skipped between frames (a resync burst)
        uint64_t badFramesIn = 0;    // check or length faults, counted per byte hunted over
        uint64_t droppedIn = 0;      // frames dropped by dropIncoming
        uint64_t framesOut = 0;      // reply frames produced by the device
        uint64_t faultsApplied = 0;
        uint64_t stalls = 0;    // stalls of the device, random or asked for
        int64_t stalledMs = 0;  // their total length
        int64_t longestStallMs = 0;
    };

    SimLink(SimDevice& device, const SimClock& clock);
    ~SimLink() override;
    SimLink(const SimLink&) = delete;
    SimLink& operator=(const SimLink&) = delete;

    SimDevice& device() { return device_; }
    const SimClock& clock() const { return clock_; }

    // Host to device: any bytes, any split. sinceUs (when not -1, and before
    // now) is how early the bytes may have set out: a reader held up reads
    // what piled up meanwhile, which the line carried all along.
    void hostWrite(const uint8_t* bytes, size_t n, int64_t sinceUs = -1);
    // Bytes readable now, over all ready chunks.
    size_t hostAvailable() const;
    // Reads from the first ready chunk only, at most capacity bytes.
    size_t hostRead(uint8_t* out, size_t capacity);
    // Time of the earliest chunk not yet ready, or -1.
    int64_t nextChunkTime() const;
    // The same in microseconds.
    int64_t nextChunkUs() const { return chunks_.empty() ? -1 : chunks_.front().readyAt; }
    bool hasPendingOutput() const { return !chunks_.empty(); }
    // Makes every chunk still on its way readable now: the rest of a split
    // frame or a delayed reply comes when a test lets it.
    void deliverPending();
    // Bytes the host side has taken with hostRead.
    uint64_t bytesTaken() const { return bytesTaken_; }

    // Faults.
    void queueFault(const FrameFault& fault) { faults_.push_back(fault); }
    void clearFaults();
    void setRandomFaults(const RandomFaults& rates);
    // The replies to the next `times` requests of a command get this fault
    // (before any queued one).
    void faultReplyTo(uint8_t command, const FrameFault& fault, int times = 1);
    // The next n non-empty frames from the host are lost before the device sees them.
    void dropIncoming(int n) { dropIncoming_ = n; }
    // Every reply readable only this much later.
    void setReplyLatency(int64_t ms) { latencyMs_ = ms; }
    // The device stops for ms when the next request reaches it: that request
    // and every later one are handled once the stall is over.
    void stallNextRequest(int64_t ms) { stallNextMs_ = ms; }
    // Paces both directions at this many bytes a second; 0 (the default) is
    // unpaced. 115200 baud with 8N1 framing is 11520 bytes a second.
    void setByteRate(uint32_t bytesPerSecond) { byteRate_ = bytesPerSecond; }
    uint32_t byteRate() const { return byteRate_; }
    // Bytes that crossed the link, host to device and device to host.
    uint64_t bytesIn() const { return bytesIn_; }
    uint64_t bytesOut() const { return bytesOut_; }

    const Stats& stats() const {
        stats_.zeroBytesIn = decoder_.skippedZeros();
        return stats_;
    }

    // DevCom::ITransport: the device's replies.
    bool send(const uint8_t* bytes, uint8_t length) override;
    bool sendLong(const uint8_t* bytes, uint16_t length) override;

private:
    struct Chunk {
        int64_t readyAt;  // microseconds
        std::vector<uint8_t> bytes;
        size_t offset = 0;
    };

    struct ReplyFault {
        FrameFault fault;
        int times;
    };

    void sendFrame(const uint8_t* payload, size_t n);
    void push(int64_t readyAt, std::vector<uint8_t> bytes);
    FrameFault drawRandomFault();
    // A stall to start before a request the device would take at atUs (0: none).
    int64_t drawStallMs(int64_t atUs);
    // Microseconds the line needs for n bytes.
    int64_t wireTime(size_t n) const { return byteRate_ ? int64_t(n) * 1000000 / byteRate_ : 0; }

    SimDevice& device_;
    const SimClock& clock_;
    FrameDecoder decoder_{FrameDecoder::Mode::Hunt};
    std::deque<Chunk> chunks_;
    std::deque<FrameFault> faults_;
    std::vector<uint8_t> held_;  // a coalesced frame waiting for the next one
    RandomFaults random_;
    bool randomOn_ = false;
    std::mt19937 rng_;
    std::mt19937 stallRng_;  // apart from rng_, so stalls leave the other faults' draws as they were
    int64_t stallNextMs_ = 0;
    int64_t deviceFreeUs_ = 0;  // the device handles nothing before this
    int64_t lastStallEndUs_ = INT64_MIN / 2;
    std::map<uint8_t, ReplyFault> replyFaults_;
    int dropIncoming_ = 0;
    int64_t latencyMs_ = 0;
    uint32_t byteRate_ = 0;
    int64_t inFreeUs_ = 0;    // when the host-to-device line is idle again
    int64_t outFreeUs_ = 0;   // the same the other way
    int64_t arrivalUs_ = -1;  // while a request is handled: when its last byte arrived
    uint64_t bytesIn_ = 0;
    uint64_t bytesOut_ = 0;
    uint64_t bytesTaken_ = 0;
    mutable Stats stats_;
};
