/*
 * Carries bytes between a host and a simulated device as frames, with microsecond times on a
 * shared clock. hostWrite decodes what the host sends, works out when each frame arrived and hands
 * good ones to the device at once. Replies made during that call come back through send or
 * sendLong to sendFrame, which picks one fault, encodes the frame and lets push queue it as a
 * timed chunk for hostRead. arrivalUs_ ties the two directions together: it dates a reply from its
 * request's arrival.
 */
#include "tests/support/sim/SimLink.h"

#include <algorithm>
#include <cstring>

#include "tests/support/sim/SimDevice.h"

// Device and clock are held by reference and must outlive the link, whose destructor still calls
// the device.
SimLink::SimLink(SimDevice& device, const SimClock& clock) : device_(device), clock_(clock) {
    device_.setTransport(this);
    device_.setClock(&clock_);
}

SimLink::~SimLink() {
    device_.setTransport(nullptr);
    device_.setClock(nullptr);
}

void SimLink::hostWrite(const uint8_t* bytes, size_t n, int64_t sinceUs) {
    bytesIn_ += n;
    const int64_t now = clock_.nowUs();
    // Bytes start no earlier than the line is free, and a sinceUs in the future counts as now.
    // Free at 5000, since 2000 and now 9000 start at 5000.
    const int64_t startUs = std::max(inFreeUs_, sinceUs >= 0 ? std::min(sinceUs, now) : now);
    inFreeUs_ = startUs + wireTime(n);
    // Where this write's first byte stands in the stream: a frame in it has
    // crossed the line once the write's bytes up to the frame's end have.
    const uint64_t writeAt = decoder_.position() + decoder_.buffered();
    decoder_.append(bytes, n);
    uint8_t payload[FRAME_MAX_PAYLOAD];
    for (;;) {
        size_t length = 0;
        FrameDecoder::Status st = decoder_.next(payload, sizeof payload, &length);
        if (st == FrameDecoder::NeedMore) break;
        // Only bytes of this write count. With 4 bytes of a 10-byte frame buffered before, through
        // is 6, or 520 us at 11520 bytes a second.
        const uint64_t through = decoder_.position() > writeAt ? decoder_.position() - writeAt : 0;
        const int64_t arrived = byteRate_ ? startUs + wireTime(size_t(through)) : now;
        arrivalUs_ = arrived;
        if (st != FrameDecoder::Complete) {
            ++stats_.badFramesIn;
            continue;
        }
        // Empty frames are sorted out first, so they use up no drop or stall and payload[0] below
        // exists.
        if (length == 0) {
            ++stats_.emptyFramesIn;
        } else if (dropIncoming_ > 0) {
            --dropIncoming_;
            ++stats_.droppedIn;
        } else {
            ++stats_.framesIn;
            // A stalled device takes the request, and everything behind it, once the stall is over.
            int64_t start = std::max(arrived, deviceFreeUs_);
            if (const int64_t stallMs = drawStallMs(start)) {
                start += stallMs * 1000;
                lastStallEndUs_ = start;
                ++stats_.stalls;
                stats_.stalledMs += stallMs;
                stats_.longestStallMs = std::max(stats_.longestStallMs, stallMs);
            }
            // A stall only moves times: the device still handles the request right now, but its
            // reply and later requests are dated from here on.
            deviceFreeUs_ = start;
            arrivalUs_ = start;
            auto rf = replyFaults_.find(payload[0]);
            const bool armed = rf != replyFaults_.end() && !(payload[0] & DevCom::REPLY_BIT);
            if (armed) faults_.push_front(rf->second.fault);
            const uint64_t repliesBefore = stats_.framesOut;
            device_.receive(payload, length);
            if (armed) {
                // A request the device left unanswered leaves the fault armed.
                auto again = replyFaults_.find(payload[0]);
                // times counts answered requests, not frames: two reply frames to one request
                // lower it once, and only the first carries the fault.
                if (stats_.framesOut == repliesBefore)
                    faults_.pop_front();
                else if (again != replyFaults_.end() && --again->second.times <= 0)
                    replyFaults_.erase(again);
            }
        }
    }
    arrivalUs_ = -1;
}

void SimLink::faultReplyTo(uint8_t command, const FrameFault& fault, int times) {
    if (times <= 0)
        replyFaults_.erase(command);
    else
        replyFaults_[command] = ReplyFault{fault, times};
}

size_t SimLink::hostAvailable() const {
    const int64_t now = clock_.nowUs();
    size_t n = 0;
    for (const Chunk& c : chunks_) {
        // push keeps ready times in ascending order, so nothing after this chunk can be ready.
        if (c.readyAt > now) break;
        n += c.bytes.size() - c.offset;
    }
    return n;
}

size_t SimLink::hostRead(uint8_t* out, size_t capacity) {
    if (chunks_.empty() || chunks_.front().readyAt > clock_.nowUs() || capacity == 0) return 0;
    Chunk& c = chunks_.front();
    size_t n = std::min(capacity, c.bytes.size() - c.offset);
    std::memcpy(out, c.bytes.data() + c.offset, n);
    c.offset += n;
    bytesTaken_ += n;
    if (c.offset == c.bytes.size()) chunks_.pop_front();
    return n;
}

void SimLink::deliverPending() {
    const int64_t now = clock_.nowUs();
    for (Chunk& c : chunks_) c.readyAt = std::min(c.readyAt, now);
}

// Rounded up to milliseconds: 1001 us gives 2, since at 1 ms the chunk would not be readable yet.
int64_t SimLink::nextChunkTime() const { return chunks_.empty() ? -1 : (chunks_.front().readyAt + 999) / 1000; }

void SimLink::clearFaults() {
    faults_.clear();
    stallNextMs_ = 0;
    randomOn_ = false;
    held_.clear();
    replyFaults_.clear();
    dropIncoming_ = 0;
    latencyMs_ = 0;
}

void SimLink::setRandomFaults(const RandomFaults& rates) {
    random_ = rates;
    randomOn_ = rates.drop > 0 || rates.corruptCheck > 0 || rates.split > 0 || rates.noise > 0;
    rng_.seed(rates.seed);
    stallRng_.seed(rates.seed ^ 0x5EED57A1u);
}

int64_t SimLink::drawStallMs(int64_t atUs) {
    if (stallNextMs_ > 0) {
        const int64_t ms = stallNextMs_;
        stallNextMs_ = 0;
        return ms;
    }
    // lastStallEndUs_ starts at half of INT64_MIN, so the first request passes the gap test and
    // the sum cannot overflow.
    if (random_.stall <= 0 || atUs < lastStallEndUs_ + int64_t(random_.stallGapMs) * 1000) return 0;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    if (u(stallRng_) >= random_.stall) return 0;
    const uint32_t lo = std::min(random_.stallMinMs, random_.stallMaxMs);
    const uint32_t hi = std::max(random_.stallMinMs, random_.stallMaxMs);
    return std::uniform_int_distribution<int64_t>(lo, hi)(stallRng_);
}

bool SimLink::send(const uint8_t* bytes, uint8_t length) {
    sendFrame(bytes, length);
    return true;
}

bool SimLink::sendLong(const uint8_t* bytes, uint16_t length) {
    if (length > FRAME_MAX_PAYLOAD) return false;
    sendFrame(bytes, length);
    return true;
}

void SimLink::push(int64_t readyAt, std::vector<uint8_t> bytes) {
    if (bytes.empty()) return;
    bytesOut_ += bytes.size();
    if (byteRate_) {
        // The chunk waits for the line, then for its own bytes: ready at 1000, line free at 5000
        // and 100 bytes at 11520 a second give 13680.
        readyAt = std::max(readyAt, outFreeUs_) + wireTime(bytes.size());
        outFreeUs_ = readyAt;
    }
    // The stream keeps its order: a chunk never overtakes an earlier one.
    if (!chunks_.empty()) readyAt = std::max(readyAt, chunks_.back().readyAt);
    chunks_.push_back(Chunk{readyAt, std::move(bytes), 0});
}

FrameFault SimLink::drawRandomFault() {
    if (!randomOn_) return {};
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // One draw is cut into bands, so a frame gets at most one fault: with drop 0.1 and
    // corruptCheck 0.2, a draw of 0.25 falls to 0.15, then to -0.05, and corrupts the check.
    double x = u(rng_);
    if ((x -= random_.drop) < 0) return FrameFault::drop();
    if ((x -= random_.corruptCheck) < 0) return FrameFault::corruptCheck();
    if ((x -= random_.split) < 0) return FrameFault::split(3, 2);
    if ((x -= random_.noise) < 0) return FrameFault::noise({0x5A, 0xA5, 0x3C});
    return {};
}

void SimLink::sendFrame(const uint8_t* payload, size_t n) {
    // Counted before any fault, so hostWrite sees a dropped or held reply as an answer.
    ++stats_.framesOut;
    FrameFault fault;
    if (!faults_.empty()) {
        fault = faults_.front();
        faults_.pop_front();
    } else {
        fault = drawRandomFault();
    }
    if (fault.kind != FrameFault::NONE) ++stats_.faultsApplied;

    std::vector<uint8_t> frame;
    if (fault.kind == FrameFault::WRONG_SEQUENCE && n >= 2) {
        std::vector<uint8_t> changed(payload, payload + n);
        uint8_t seq = uint8_t(fault.value);
        // 7 becomes 8 and 255 becomes 1, so the automatic choice is never 0.
        if (seq == 0) seq = changed[1] == 255 ? 1 : uint8_t(changed[1] + 1);
        changed[1] = seq;
        encodeFrame(changed.data(), n, frame);
    } else {
        encodeFrame(payload, n, frame);
    }

    int64_t readyAt = std::max(clock_.nowUs(), arrivalUs_) + (latencyMs_ + device_.takeReplyDelayMs()) * 1000;
    switch (fault.kind) {
    case FrameFault::DROP:
        return;
    case FrameFault::CORRUPT_CHECK:
        frame.back() ^= 0x01;
        break;
    case FrameFault::CORRUPT_LENGTH:
        frame[0] = uint8_t(fault.value >> 8);
        frame[1] = uint8_t(fault.value);
        break;
    case FrameFault::COALESCE:
        // Held frames pile up until a frame goes out that is neither dropped nor held, and lead
        // its bytes.
        held_.insert(held_.end(), frame.begin(), frame.end());
        return;
    case FrameFault::NOISE:
        push(readyAt, fault.bytes);
        break;
    case FrameFault::DELAY:
        readyAt += int64_t(fault.value) * 1000;
        break;
    default:
        break;
    }

    std::vector<uint8_t> data = std::move(held_);
    held_.clear();
    data.insert(data.end(), frame.begin(), frame.end());
    if (fault.kind != FrameFault::SPLIT) {
        push(readyAt, std::move(data));
        return;
    }
    // At least 1, or the loop would never advance. Pieces of 3 cut 8 bytes into 3, 3 and 2, each
    // due gapMs after the one before.
    const size_t piece = std::max<size_t>(1, fault.value);
    for (size_t at = 0, i = 0; at < data.size(); at += piece, ++i) {
        size_t end = std::min(data.size(), at + piece);
        push(readyAt + int64_t(i) * fault.gapMs * 1000,
             std::vector<uint8_t>(data.begin() + long(at), data.begin() + long(end)));
    }
}
