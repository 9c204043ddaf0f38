#include "tests/support/sim/SimCommAPI.h"

#include "tests/support/sim/SimDevice.h"

SimCommAPI::SimCommAPI(const SimClock& clock) : clock_(clock) {}

SimCommAPI::~SimCommAPI() = default;

uint32_t SimCommAPI::addDevice(SimDevice& device) {
    const uint32_t id = ++lastId_;
    Port& p = ports_[id];
    p.link = std::make_unique<SimLink>(device, clock_);
    p.name = device.serial().text();
    p.departures = device.busDepartures();
    return id;
}

SimCommAPI::Port* SimCommAPI::port(uint32_t id) {
    auto it = ports_.find(id);
    if (it == ports_.end()) return nullptr;
    follow(it->second);
    return &it->second;
}

const SimCommAPI::Port* SimCommAPI::port(uint32_t id) const {
    auto it = ports_.find(id);
    if (it == ports_.end()) return nullptr;
    follow(it->second);
    return &it->second;
}

void SimCommAPI::follow(Port& p) {
    const uint32_t departures = p.link->device().busDepartures();
    if (departures == p.departures) return;
    p.departures = departures;
    p.open = false;
    p.error.clear();
    p.receive.clear();
}

bool SimCommAPI::present(const Port& p) { return p.present && p.link->device().onBus(); }

std::string SimCommAPI::usbSerial(uint32_t id) const {
    const Port* p = port(id);
    return p ? p->link->device().usbSerial() : std::string();
}

void SimCommAPI::setPresent(uint32_t id, bool present) {
    Port* p = port(id);
    if (!p) return;
    if (!present) close(id);
    p->present = present;
}

void SimCommAPI::setOpenError(uint32_t id, const std::string& text) {
    if (Port* p = port(id)) p->openError = text;
}

SimLink* SimCommAPI::link(uint32_t id) {
    Port* p = port(id);
    return p ? p->link.get() : nullptr;
}

SimDevice* SimCommAPI::device(uint32_t id) {
    Port* p = port(id);
    return p ? &p->link->device() : nullptr;
}

int SimCommAPI::resyncCount(uint32_t id) const {
    const Port* p = port(id);
    return p ? p->resyncs : 0;
}

void SimCommAPI::refresh() {
    std::vector<PortRef> appeared, vanished;
    for (auto& kv : ports_) {
        Port& p = kv.second;
        follow(p);
        const bool now = present(p);
        if (now && !p.reported) appeared.push_back({this, kv.first});
        if (!now && p.reported) vanished.push_back({this, kv.first});
        p.reported = now;
    }
    if (listener_ && (!appeared.empty() || !vanished.empty())) listener_->portsChanged(appeared, vanished);
}

std::vector<PortRef> SimCommAPI::ports() const {
    std::vector<PortRef> out;
    for (const auto& kv : ports_) out.push_back({const_cast<SimCommAPI*>(this), kv.first});
    return out;
}

bool SimCommAPI::open(uint32_t id) {
    Port* p = port(id);
    if (!p || !present(*p)) return false;
    if (p->open) return true;
    if (!p->openError.empty()) {
        p->error = p->openError;
        return false;
    }
    p->open = true;
    return resync(id);
}

void SimCommAPI::close(uint32_t id) {
    Port* p = port(id);
    if (!p || !p->open) return;
    p->open = false;
    p->error.clear();
    p->receive.clear();
}

int SimCommAPI::portKind(uint32_t) const { return PORT_BOTH; }

bool SimCommAPI::isOpen(uint32_t id) const {
    const Port* p = port(id);
    return p && p->open;
}

bool SimCommAPI::isPresent(uint32_t id) const {
    const Port* p = port(id);
    return p && present(*p);
}

std::optional<std::string> SimCommAPI::portName(uint32_t id) const {
    const Port* p = port(id);
    if (!p) return std::nullopt;
    return p->name;
}

std::optional<std::string> SimCommAPI::errorText(uint32_t id) const {
    const Port* p = port(id);
    if (!p) return std::nullopt;
    return p->error;
}

int SimCommAPI::writeFrame(uint32_t id, const uint8_t* bytes, size_t length) {
    Port* p = port(id);
    if (!p || !present(*p) || !p->open || bytes == nullptr || length > FRAME_MAX_PAYLOAD) return -1;
    std::vector<uint8_t> frame;
    encodeFrame(bytes, length, frame);
    p->link->hostWrite(frame.data(), frame.size());
    return int(length);
}

int SimCommAPI::readFrame(uint32_t id, uint8_t* buffer, size_t capacity) {
    Port* p = port(id);
    if (!p || !present(*p) || !p->open || buffer == nullptr) return -1;
    if (capacity == 0) return 0;
    uint8_t chunk[256];
    size_t got = p->link->hostRead(chunk, sizeof chunk);
    p->receive.append(chunk, got);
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

bool SimCommAPI::resync(uint32_t id) {
    Port* p = port(id);
    if (!p || !present(*p)) return false;
    ++p->resyncs;
    p->receive.clear();
    p->link->hostDiscardReady();
    static const uint8_t zeros[RESYNC_BURST] = {};
    p->link->hostWrite(zeros, sizeof zeros);
    p->error.clear();
    return true;
}
