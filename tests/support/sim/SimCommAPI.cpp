/*
 * Serves the framed port layer from simulated devices, moving bytes between its send and receive
 * hooks and a SimLink per port. Whether a port exists is worked out on demand from the plug flag,
 * the device's bus state and its count of departures. refresh() compares that with what it
 * reported last and tells the listener the difference.
 */
#include "tests/support/sim/SimCommAPI.h"

#include <algorithm>

#include "tests/support/sim/SimDevice.h"

SimCommAPI::SimCommAPI(const SimClock& clock) : clock_(clock) {}

SimCommAPI::~SimCommAPI() = default;

uint32_t SimCommAPI::addDevice(SimDevice& device) {
    auto p = std::make_unique<Port>();
    p->id = ++lastId_;
    p->link = std::make_unique<SimLink>(device, clock_);
    p->name = device.serial().text();
    p->departures = device.busDepartures();
    return addPort(std::move(p)).id;
}

// Comparing departure counts, not onBus(), also catches a device that left and came back between
// two looks; its port still has to close.
void SimCommAPI::look(FramedPort& framed) const {
    Port& p = static_cast<Port&>(framed);
    const uint32_t departures = p.link->device().busDepartures();
    if (departures == p.departures) return;
    p.departures = departures;
    markClosed(p);
}

bool SimCommAPI::leftForGood(const Port& p) { return p.newIdOnReturn && p.link->device().busDepartures() != p.since; }

bool SimCommAPI::present(const Port& p) { return p.present && !leftForGood(p) && p.link->device().onBus(); }

std::string SimCommAPI::usbSerial(uint32_t id) const {
    const Port* p = simPort(id);
    return p ? p->link->device().usbSerial() : std::string();
}

void SimCommAPI::setPresent(uint32_t id, bool present) {
    Port* p = simPort(id);
    if (!p) return;
    // Closed while the port still counts as present; the flag changes afterwards.
    if (!present) close(id);
    p->present = present;
}

void SimCommAPI::setOpenError(uint32_t id, const std::string& text) {
    if (Port* p = simPort(id)) p->openError = text;
}

void SimCommAPI::setNewIdOnReturn(uint32_t id) {
    Port* p = simPort(id);
    if (!p) return;
    p->newIdOnReturn = true;
    p->since = p->link->device().busDepartures();
}

SimLink* SimCommAPI::link(uint32_t id) {
    Port* p = simPort(id);
    return p ? p->link.get() : nullptr;
}

SimDevice* SimCommAPI::device(uint32_t id) {
    Port* p = simPort(id);
    return p ? &p->link->device() : nullptr;
}

int SimCommAPI::resyncCount(uint32_t id) const {
    const Port* p = simPort(id);
    return p ? p->resyncs : 0;
}

void SimCommAPI::refresh() {
    // Devices back on the bus after leaving an id for good get their new one.
    std::vector<Port*> returned;
    // Gathered first, because addDevice adds to the table this loop walks.
    for (const auto& kv : portTable()) {
        Port& p = *simPort(kv.first);
        if (!p.replaced && leftForGood(p) && p.link->device().onBus()) returned.push_back(&p);
    }
    for (Port* old : returned) {
        // Without this mark the next refresh would give the same device yet another id.
        old->replaced = true;
        Port& p = *simPort(addDevice(old->link->device()));
        p.link->setByteRate(old->link->byteRate());
        // The new id starts from the current count: if the device left once, since is 1, and a
        // second departure makes 2 != 1, which retires this id in turn.
        setNewIdOnReturn(p.id);
    }
    std::vector<PortRef> appeared, vanished;
    for (const auto& kv : portTable()) {
        Port& p = *simPort(kv.first);
        // Only the states at two refreshes are compared, so a port that goes and returns in
        // between under the same id is not reported.
        const bool now = present(p);
        if (now && !p.reported) appeared.push_back({this, kv.first});
        if (!now && p.reported) vanished.push_back({this, kv.first});
        p.reported = now;
    }
    if (listener_ && (!appeared.empty() || !vanished.empty())) listener_->portsChanged(appeared, vanished);
}

bool SimCommAPI::open(uint32_t id) {
    Port* p = simPort(id);
    if (!p || !present(*p)) return false;
    // An open port is left alone: no second resync, and a later setOpenError does not affect it.
    if (p->open) return true;
    if (!p->openError.empty()) {
        p->error = p->openError;
        return false;
    }
    p->open = true;
    return resync(id);
}

void SimCommAPI::close(uint32_t id) {
    Port* p = simPort(id);
    if (p && p->open) markClosed(*p);
}

bool SimCommAPI::isPresent(uint32_t id) const {
    const Port* p = simPort(id);
    return p && present(*p);
}

bool SimCommAPI::canTransfer(const FramedPort& p) const { return p.open && present(static_cast<const Port&>(p)); }

bool SimCommAPI::sendBytes(FramedPort& p, const uint8_t* bytes, size_t n) {
    static_cast<Port&>(p).link->hostWrite(bytes, n);
    return true;
}

int SimCommAPI::receiveBytes(FramedPort& p, uint8_t* out, size_t capacity) {
    return int(static_cast<Port&>(p).link->hostRead(out, capacity));
}

bool SimCommAPI::awaitBytes(FramedPort& p, int ms) {
    SimLink& link = *static_cast<Port&>(p).link;
    if (link.hostAvailable() > 0) return true;
    // Waits for the timeout or the next chunk, whichever is earlier: at 1,000,000 us with ms = 50
    // the limit is 1,050,000, but a chunk due at 1,020,000 ends the sleep there. A negative
    // nextChunkUs() sets no earlier limit. True does not promise that bytes have arrived.
    int64_t until = clock_.nowUs() + int64_t(ms) * 1000;
    const int64_t next = link.nextChunkUs();
    if (next >= 0) until = std::min(until, next);
    clock_.sleepUntilUs(until);
    return true;
}

bool SimCommAPI::resync(uint32_t id) {
    Port* p = simPort(id);
    if (!p || !present(*p)) return false;
    ++p->resyncs;
    // Frames received before the resync are dropped before the zeros go out, so that old replies
    // are not taken for new ones.
    dropReceivedFrames(*p);
    static const uint8_t zeros[RESYNC_BURST] = {};
    p->link->hostWrite(zeros, sizeof zeros);
    p->error.clear();
    return true;
}
