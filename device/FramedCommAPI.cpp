#include "device/FramedCommAPI.h"

#include "device/DevCom.h"

std::vector<PortRef> FramedCommAPI::ports() const {
    std::vector<PortRef> out;
    out.reserve(table_.size());
    for (const auto& kv : table_) out.push_back({const_cast<FramedCommAPI*>(this), kv.first});
    return out;
}

FramedCommAPI::FramedPort* FramedCommAPI::port(uint32_t id) const {
    auto it = table_.find(id);
    if (it == table_.end()) return nullptr;
    look(*it->second);
    return it->second.get();
}

FramedCommAPI::FramedPort& FramedCommAPI::addPort(std::unique_ptr<FramedPort> entry) {
    auto& slot = table_[entry->id];
    slot = std::move(entry);
    return *slot;
}

void FramedCommAPI::markClosed(FramedPort& p) {
    p.open = false;
    p.error.clear();
    p.receive.clear();
    p.partialAtResync = UINT64_MAX;
}

bool FramedCommAPI::dropReceivedFrames(FramedPort& p) {
    uint8_t chunk[READ_CHUNK];
    // Bounded so that a peer that never stops sending cannot hold the caller.
    for (int round = 0; round < 256; ++round) {
        const int got = receiveBytes(p, chunk, sizeof chunk);
        if (got < 0) return false;
        if (got == 0) break;
        p.receive.append(chunk, size_t(got));
    }
    p.receive.dropCompleteFrames();
    // Kept is only the start of a frame a device can send (a message of at
    // most 128 bytes) that was not kept by the resync before: one that longer
    // stays incomplete is a corrupted length, which would swallow every
    // answer after it.
    if (p.receive.buffered() > 0 &&
        (p.receive.frontLength() > DevCom::MAX_MESSAGE || p.receive.position() == p.partialAtResync))
        p.receive.clear();
    p.partialAtResync = p.receive.buffered() > 0 ? p.receive.position() : UINT64_MAX;
    return true;
}

// Every port carries both directions.
int FramedCommAPI::portKind(uint32_t) const { return PORT_BOTH; }

bool FramedCommAPI::isOpen(uint32_t id) const {
    const FramedPort* p = port(id);
    return p && p->open;
}

std::optional<std::string> FramedCommAPI::portName(uint32_t id) const {
    const FramedPort* p = port(id);
    if (!p) return std::nullopt;
    return p->name;
}

std::optional<std::string> FramedCommAPI::errorText(uint32_t id) const {
    const FramedPort* p = port(id);
    if (!p) return std::nullopt;
    return p->error;
}

int FramedCommAPI::writeFrame(uint32_t id, const uint8_t* bytes, size_t length) {
    FramedPort* p = port(id);
    if (!p || !canTransfer(*p) || bytes == nullptr || length > FRAME_MAX_PAYLOAD) return -1;
    std::vector<uint8_t> frame;
    frame.reserve(length + FRAME_OVERHEAD);
    encodeFrame(bytes, length, frame);
    return sendBytes(*p, frame.data(), frame.size()) ? int(length) : -1;
}

int FramedCommAPI::readFrame(uint32_t id, uint8_t* buffer, size_t capacity) {
    FramedPort* p = port(id);
    if (!p || !canTransfer(*p) || buffer == nullptr) return -1;
    if (capacity == 0) return 0;
    uint8_t chunk[READ_CHUNK];
    const int got = receiveBytes(*p, chunk, sizeof chunk);
    if (got < 0) return -1;
    p->receive.append(chunk, size_t(got));
    size_t length = 0;
    switch (p->receive.next(buffer, capacity, &length)) {
    case FrameDecoder::NeedMore:
        return 0;
    case FrameDecoder::Complete:
        return int(length);
    default:
        return -1;
    }
}

bool FramedCommAPI::waitForInput(uint32_t id, int timeoutMs) {
    FramedPort* p = port(id);
    if (!p || !canTransfer(*p)) return false;
    // A frame behind an empty one is already here: the next read returns it.
    if (p->receive.frameReady() || timeoutMs <= 0) return true;
    return awaitBytes(*p, timeoutMs);
}
