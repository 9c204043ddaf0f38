#include "device/SerialAPI.h"

#include <libserialport.h>

#include <cstring>
#include <set>

#include "device/SerialNumber.h"

namespace {

std::string lastErrorMessage() {
    char* msg = sp_last_error_message();
    std::string text = msg ? msg : "";
    if (msg) sp_free_error_message(msg);
    return text;
}

// The serial text a listed port is offered under, or empty when it is not a device port.
std::string deviceSerial(const sp_port* port) {
    if (sp_get_port_transport(port) != SP_TRANSPORT_USB) return {};
    const char* usb = sp_get_port_usb_serial(port);
    const char* name = sp_get_port_name(port);
    if (usb == nullptr || name == nullptr || std::strlen(usb) <= 9) return {};
    if ((usb[0] == 'f' || usb[0] == 'F') && (usb[1] == 'w' || usb[1] == 'W') && usb[2] == '_') usb += 3;
    if (SerialNumber::fromText(usb).kind() != SERIAL_KIND_VELMORA) return {};
    return usb;
}

}  // namespace

SerialAPI::SerialAPI() { enumerate(); }

SerialAPI::~SerialAPI() {
    for (auto& kv : ports_) {
        PortEntry& e = *kv.second;
        if (e.open) sp_close(e.handle);
        e.open = false;
        if (e.handle) sp_free_port(e.handle);
        e.handle = nullptr;
    }
}

SerialAPI::PortEntry* SerialAPI::entry(uint32_t id) {
    auto it = ports_.find(id);
    return it == ports_.end() ? nullptr : it->second.get();
}

const SerialAPI::PortEntry* SerialAPI::entry(uint32_t id) const {
    auto it = ports_.find(id);
    return it == ports_.end() ? nullptr : it->second.get();
}

void SerialAPI::closeEntry(PortEntry& e) {
    if (!e.open) return;
    sp_close(e.handle);
    e.open = false;
    e.error.clear();
    e.receive.clear();
}

void SerialAPI::closeAll() {
    for (auto& kv : ports_) closeEntry(*kv.second);
}

void SerialAPI::enumerate() {
    if (filled_) closeAll();
    sp_port** list = nullptr;
    if (sp_list_ports(&list) != SP_OK || list == nullptr) return;

    struct Listed {
        sp_port* port;
        bool known;
    };
    std::map<std::string, Listed> listed;
    for (sp_port** p = list; *p; ++p) {
        std::string serial = deviceSerial(*p);
        if (serial.empty()) continue;
        listed[serial] = Listed{*p, serialIndex_.count(serial) != 0};
    }

    std::vector<PortRef> appeared, vanished;
    const bool report = listener_ != nullptr;
    for (const auto& kv : serialIndex_) {
        auto& slot = ports_[kv.second];
        if (!slot) {
            slot = std::make_unique<PortEntry>();
            slot->id = kv.second;
            slot->serial = kv.first;
        }
        PortEntry& e = *slot;
        auto found = listed.find(kv.first);
        if (found == listed.end()) {
            if (e.handle) {
                if (report) vanished.push_back({this, e.id});
                e.receive.clear();
                if (e.open) sp_close(e.handle);
                e.open = false;
                sp_free_port(e.handle);
                e.handle = nullptr;
            }
            e.error.clear();
            continue;
        }
        // Each listing gives new port objects, so the handle is renewed every time.
        if (e.handle) sp_free_port(e.handle);
        e.handle = nullptr;
        if (sp_copy_port(found->second.port, &e.handle) == SP_OK && e.handle) {
            if (report) appeared.push_back({this, e.id});
        } else {
            e.handle = nullptr;
        }
    }
    for (const auto& kv : listed) {
        if (kv.second.known) continue;
        sp_port* copy = nullptr;
        if (sp_copy_port(kv.second.port, &copy) != SP_OK || copy == nullptr) continue;
        auto e = std::make_unique<PortEntry>();
        e->id = ++lastId_;
        e->serial = kv.first;
        e->handle = copy;
        serialIndex_[kv.first] = e->id;
        if (report) appeared.push_back({this, e->id});
        ports_[e->id] = std::move(e);
    }
    sp_free_port_list(list);
    filled_ = true;
    if (listener_ && (!appeared.empty() || !vanished.empty())) listener_->portsChanged(appeared, vanished);
}

void SerialAPI::refresh() {
    std::vector<uint32_t> wasOpen;
    for (auto& kv : ports_)
        if (kv.second->open) wasOpen.push_back(kv.first);
    closeAll();
    enumerate();
    for (uint32_t id : wasOpen) open(id);
}

std::vector<PortRef> SerialAPI::ports() const {
    std::vector<PortRef> out;
    out.reserve(ports_.size());
    for (const auto& kv : ports_) out.push_back({const_cast<SerialAPI*>(this), kv.first});
    return out;
}

bool SerialAPI::open(uint32_t id) {
    PortEntry* e = entry(id);
    if (e == nullptr || e->handle == nullptr) return false;
    if (e->open) return true;
    if (sp_open(e->handle, SP_MODE_READ_WRITE) == SP_OK) {
        e->open = true;
        if (sp_set_flowcontrol(e->handle, SP_FLOWCONTROL_NONE) == SP_OK &&
            sp_set_baudrate(e->handle, BAUD_RATE) == SP_OK && resync(id))
            return true;
    }
    e->error = lastErrorMessage();
    if (e->open) sp_close(e->handle);
    e->open = false;
    return false;
}

void SerialAPI::close(uint32_t id) {
    if (PortEntry* e = entry(id)) closeEntry(*e);
}

int SerialAPI::portKind(uint32_t) const { return PORT_BOTH; }

bool SerialAPI::isOpen(uint32_t id) const {
    const PortEntry* e = entry(id);
    return e && e->open;
}

bool SerialAPI::isPresent(uint32_t id) const {
    const PortEntry* e = entry(id);
    return e && e->handle;
}

std::optional<std::string> SerialAPI::portName(uint32_t id) const {
    const PortEntry* e = entry(id);
    if (!e) return std::nullopt;
    return e->serial;
}

std::optional<std::string> SerialAPI::errorText(uint32_t id) const {
    const PortEntry* e = entry(id);
    if (!e) return std::nullopt;
    return e->error;
}

int SerialAPI::writeFrame(uint32_t id, const uint8_t* bytes, size_t length) {
    PortEntry* e = entry(id);
    if (e == nullptr || e->handle == nullptr || !e->open) return -1;
    if (bytes == nullptr || length > FRAME_MAX_PAYLOAD) return -1;
    std::vector<uint8_t> frame;
    frame.reserve(length + FRAME_OVERHEAD);
    encodeFrame(bytes, length, frame);
    int written = sp_blocking_write(e->handle, frame.data(), frame.size(), IO_TIMEOUT_MS);
    return written == int(frame.size()) ? int(length) : -1;
}

int SerialAPI::readFrame(uint32_t id, uint8_t* buffer, size_t capacity) {
    PortEntry* e = entry(id);
    if (e == nullptr || e->handle == nullptr || !e->open || buffer == nullptr) return -1;
    if (capacity == 0) return 0;
    int waiting = sp_input_waiting(e->handle);
    if (waiting < 0) return -1;
    if (waiting > 0) {
        uint8_t chunk[READ_CHUNK];
        size_t want = size_t(waiting) < READ_CHUNK ? size_t(waiting) : READ_CHUNK;
        int got = sp_blocking_read(e->handle, chunk, want, IO_TIMEOUT_MS);
        if (got == 0) return 0;
        if (got < 0) return -1;
        e->receive.append(chunk, size_t(got));
    }
    size_t length = 0;
    switch (e->receive.next(buffer, capacity, &length)) {
    case FrameDecoder::NeedMore:
        return 0;
    case FrameDecoder::Complete:
        return int(length);
    default:
        return -1;
    }
}

bool SerialAPI::resync(uint32_t id) {
    PortEntry* e = entry(id);
    if (e == nullptr || e->handle == nullptr) return false;
    if (sp_flush(e->handle, SP_BUF_BOTH) != SP_OK) return false;
    // Half a frame kept from before would misread everything after the burst.
    e->receive.clear();
    uint8_t scratch[RESYNC_BURST];
    // Bounded so that a peer that never stops sending cannot hold the caller.
    for (int round = 0; round < 256; ++round) {
        int got = sp_nonblocking_read(e->handle, scratch, sizeof scratch);
        if (got < 0) return false;
        if (got == 0) break;
    }
    std::memset(scratch, 0, sizeof scratch);
    // Byte counts come back through libserialport's result enum: read them as int.
    const int written = sp_blocking_write(e->handle, scratch, sizeof scratch, IO_TIMEOUT_MS);
    if (written != int(sizeof scratch)) return false;
    if (sp_drain(e->handle) != SP_OK) return false;
    e->error.clear();
    return true;
}
