/*
 * Probes ports with a ping, identifies whatever answers and merges the result into the known
 * device list. refresh drives it: findDevices picks one of two searches, both of which fill a
 * record through identify and readValues, and the records are then matched to the old list by
 * description. The bidirectional search takes one port at a time, while the other opens all free
 * inputs first, then pings output by output and watches every input for the answer. Calls run in
 * sequence and wait on the shared clock.
 */
#include "device/VelmoraFinder.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <memory>

#include "device/ReplyWait.h"
#include "device/Utf8.h"

using namespace DevCom;

namespace {

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// One probe read: a frame of at most 64 bytes that the endpoint decodes as the
// reply to the ping seq.
bool readPingReply(PortReader& reader, Responder& endpoint, uint8_t seq) {
    uint8_t frame[64];
    const int n = reader.read(frame, sizeof frame);
    if (n <= 0) return false;
    // The read has already consumed the frame, so one that fails either test is gone and counts as
    // no answer.
    return endpoint.decode(frame, size_t(n)) != 0 && isReplyTo(frame, size_t(n), seq, REPLY_BIT | CMD_PING);
}

}  // namespace

VelmoraFinder::VelmoraFinder(ICommAPI* api, DeviceClock* clock)
    : api_(api), clock_(clock ? *clock : DeviceClock::steady()) {
    if (api_) {
        previous_ = api_->listener();
        api_->setListener(this);
    }
}

VelmoraFinder::~VelmoraFinder() {
    // Restores the old listener just when this one is still installed, so a listener set later is
    // not overwritten.
    if (api_ && api_->listener() == this) api_->setListener(previous_);
}

bool VelmoraFinder::findBySerial(const SerialNumber& serial, Velmora* out) const {
    for (const Velmora& d : devices_) {
        if (d.serialNumber == serial) {
            if (out) *out = d;
            return true;
        }
    }
    return false;
}

bool VelmoraFinder::findByDescription(const std::string& description, Velmora* out) const {
    for (const Velmora& d : devices_) {
        if (d.description == description) {
            if (out) *out = d;
            return true;
        }
    }
    return false;
}

std::string VelmoraFinder::identify(PortReader& reader, Responder& endpoint, SerialNumber* serial) {
    HCListener replies(endpoint);
    auto request = [&](uint8_t seq, uint8_t command) {
        return waitForFrameReply(reader, endpoint, seq, DISCOVERY_TIMEOUT_MS, replyCommandFor(command), clock_);
    };
    // Version and serial are required, and failing either returns the empty text that callers take
    // as no device. The name further down is optional.
    if (!request(endpoint.requestGetValue(1), CMD_GET_VALUE)) return std::string();
    const uint32_t version = replies.value.value;
    if (!request(endpoint.requestGetString(2), CMD_GET_STRING)) return std::string();
    // Copied because the name request below reuses replies.string, while the serial is needed
    // again for the description.
    const std::vector<uint8_t> serialBytes = replies.string.bytes;
    if (serial) *serial = SerialNumber::fromBytes(serialBytes.data(), serialBytes.size());
    // The result is ignored on purpose: without a name the default is used.
    request(endpoint.requestGetString(51), CMD_GET_STRING);

    QString name;
    // If the name request failed, the captured string may still be the serial with id 2; the id
    // check keeps it from being shown as the name.
    if (replies.string.id == 51) name = deviceNameText(replies.string.bytes.data(), replies.string.bytes.size());
    if (name.isEmpty()) name = QStringLiteral("Velmora");

    // The serial text ends at its first zero byte, or at the end of the bytes when there is none.
    // A version of 0x00010203 is written as v1.2.3.
    const auto end = std::find(serialBytes.begin(), serialBytes.end(), uint8_t(0));
    return name.toStdString() + " v" + std::to_string((version >> 16) & 0xFF) + "." +
           std::to_string((version >> 8) & 0xFF) + "." + std::to_string(version & 0xFF) + " " +
           std::string(serialBytes.begin(), end);
}

bool VelmoraFinder::readValues(PortReader& reader, Responder& endpoint, Velmora& record) {
    // Stops at the first failed read and leaves the record partly filled, so callers keep a record
    // only when this returns true.
    return readValueOnce(1, reader, endpoint, &record.firmwareVersion, clock_) &&
           readValueOnce(0, reader, endpoint, &record.hardwareVersion, clock_) &&
           readValueOnce(13, reader, endpoint, &record.runMode, clock_) &&
           readValueOnce(3, reader, endpoint, &record.value3, clock_);
}

std::vector<VelmoraFinder::Velmora> VelmoraFinder::searchBidirectional(const std::vector<PortRef>& ports) {
    std::vector<Velmora> found;
    for (const PortRef& port : ports) {
        if (!port.isSet()) continue;
        // A port that was open before (the synchroniser's) is never closed here.
        const bool wasOpen = port.api->isOpen(port.id);
        if (!port.api->open(port.id)) continue;
        auto closeUnlessKept = [&] {
            if (!wasOpen) port.api->close(port.id);
        };
        Responder endpoint;
        OutTransport transport(port.api, port.id);
        PortReader reader(port.api, port.id);
        endpoint.setTransport(&transport);
        const uint8_t seq = endpoint.requestPing();
        // Zero means no request went out, so waiting for a reply would be pointless.
        if (seq == 0) {
            closeUnlessKept();
            continue;
        }
        if (!waitForFrameReply(reader, endpoint, seq, PROBE_REPLY_WAIT_MS, replyCommandFor(CMD_PING), clock_)) {
            closeUnlessKept();
            continue;
        }
        Velmora record;
        record.description = identify(reader, endpoint, &record.serialNumber);
        if (record.description.empty()) {
            closeUnlessKept();
            continue;
        }
        // One port serves both directions, so input and output get the same api and id.
        record.inApi = record.outApi = port.api;
        record.inPort = record.outPort = port.id;
        if (readValues(reader, endpoint, record)) found.push_back(record);
    }
    return found;
}

std::vector<VelmoraFinder::Velmora> VelmoraFinder::findDevices(const std::vector<PortRef>& ports) {
    if (ports.empty()) return {};
    // The first port alone decides which search handles the whole list.
    if (ports.front().api && ports.front().api->portKind(ports.front().id) == PORT_BOTH)
        return searchBidirectional(ports);

    std::vector<PortRef> inputs;
    for (const PortRef& port : ports) {
        // Ports already open are skipped, so everything in inputs was opened here and can be
        // closed at the end. Inputs must be open before the first ping, or its answer would have
        // no reader.
        if (!port.isSet() || port.api->isOpen(port.id) || !(port.api->portKind(port.id) & PORT_INPUT)) continue;
        if (port.api->open(port.id)) inputs.push_back(port);
    }
    std::vector<std::unique_ptr<PortReader>> readers;
    for (const PortRef& in : inputs) readers.push_back(std::make_unique<PortReader>(in.api, in.id));

    std::vector<Velmora> found;
    for (const PortRef& port : ports) {
        if (!port.isSet() || port.api->isOpen(port.id) || !(port.api->portKind(port.id) & PORT_OUTPUT)) continue;
        const std::string name = port.api->portName(port.id).value_or(std::string());
        // Outputs with these name prefixes are passed over before opening, so they never receive a
        // ping.
        if (startsWith(name, "Microsoft GS Wavetable Synth") || startsWith(name, "LoopBe")) continue;
        if (!port.api->open(port.id)) continue;

        Responder endpoint;
        OutTransport transport(port.api, port.id);
        endpoint.setTransport(&transport);
        const uint8_t seq = endpoint.requestPing();
        // Gives the device time to answer, since the rounds below read without sleeping.
        clock_.sleepMs(PROBE_WAIT_MS);
        bool answered = false;
        // A round takes at most one frame from each input, so an answer queued behind up to seven
        // other frames is still found.
        for (int round = 0; round < PROBE_ROUNDS && !answered && seq != 0; ++round) {
            for (auto& reader : readers) {
                if (!readPingReply(*reader, endpoint, seq)) continue;
                // Set before identification, so a device that answers the ping but then fails is
                // not tried again on this output.
                answered = true;
                Velmora record;
                record.description = identify(*reader, endpoint, &record.serialNumber);
                if (!record.description.empty()) {
                    // The input that delivered the answer is paired with the output that was
                    // pinged; nothing else links the two.
                    record.inApi = reader->port().api;
                    record.inPort = reader->port().id;
                    record.outApi = port.api;
                    record.outPort = port.id;
                    if (readValues(*reader, endpoint, record)) found.push_back(record);
                }
                break;
            }
        }
        // Closed whether or not a device was found, unlike in the bidirectional search, so a later
        // connection has to open the port again.
        port.api->close(port.id);
    }
    for (const PortRef& in : inputs) in.api->close(in.id);
    return found;
}

void VelmoraFinder::refresh(bool rescanPorts) {
    if (!api_) return;
    if (rescanPorts) api_->refresh();
    const std::vector<Velmora> found = findDevices(api_->ports());

    // Holds the descriptions not yet seen in this search. With A and B known and B and C found, C
    // is added, B is updated and the A left over is removed.
    std::vector<std::string> current;
    for (const Velmora& d : devices_) current.push_back(d.description);

    std::vector<Velmora> added, removed;
    for (const Velmora& f : found) {
        auto it = std::find(current.begin(), current.end(), f.description);
        if (it == current.end()) {
            devices_.push_back(f);
            added.push_back(f);
            continue;
        }
        current.erase(it);
        // The description is unchanged but ports or values may differ, so the whole record is
        // replaced. The search cannot fail: current was built from devices_, and nothing has been
        // removed yet.
        auto d = std::find_if(devices_.begin(), devices_.end(),
                              [&](const Velmora& v) { return v.description == f.description; });
        *d = f;
    }
    for (const std::string& gone : current) {
        auto d =
            std::find_if(devices_.begin(), devices_.end(), [&](const Velmora& v) { return v.description == gone; });
        if (d == devices_.end()) continue;
        removed.push_back(*d);
        devices_.erase(d);
    }
    // Called last, so a listener that asks for devices() already gets the new list.
    if (listener_) listener_->devicesChanged(added, removed);
}
