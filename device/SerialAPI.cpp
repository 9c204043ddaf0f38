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
    for (auto& kv : portTable()) {
        PortEntry& e = entryOf(*kv.second);
        if (e.open) sp_close(e.handle);
        e.open = false;
        if (e.handle) sp_free_port(e.handle);
        e.handle = nullptr;
    }
}

void SerialAPI::closeEntry(PortEntry& e) {
    if (!e.open) return;
    sp_close(e.handle);
    markClosed(e);
}

void SerialAPI::closeAll() {
    for (auto& kv : portTable()) closeEntry(entryOf(*kv.second));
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
        PortEntry* slot = entry(kv.second);
        if (!slot) {
            auto fresh = std::make_unique<PortEntry>();
            fresh->id = kv.second;
            fresh->name = kv.first;
            slot = &entryOf(addPort(std::move(fresh)));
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
        e->name = kv.first;
        e->handle = copy;
        serialIndex_[kv.first] = e->id;
        if (report) appeared.push_back({this, e->id});
        addPort(std::move(e));
    }
    sp_free_port_list(list);
    filled_ = true;
    if (listener_ && (!appeared.empty() || !vanished.empty())) listener_->portsChanged(appeared, vanished);
}

void SerialAPI::refresh() {
    std::vector<uint32_t> wasOpen;
    for (auto& kv : portTable())
        if (kv.second->open) wasOpen.push_back(kv.first);
    closeAll();
    enumerate();
    for (uint32_t id : wasOpen) open(id);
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

bool SerialAPI::isPresent(uint32_t id) const {
    const PortEntry* e = entry(id);
    return e && e->handle;
}

bool SerialAPI::canTransfer(const FramedPort& p) const {
    return static_cast<const PortEntry&>(p).handle != nullptr && p.open;
}

bool SerialAPI::sendBytes(FramedPort& p, const uint8_t* bytes, size_t n) {
    // Byte counts come back through libserialport's result enum: read them as int.
    return sp_blocking_write(entryOf(p).handle, bytes, n, IO_TIMEOUT_MS) == int(n);
}

int SerialAPI::receiveBytes(FramedPort& p, uint8_t* out, size_t capacity) {
    sp_port* handle = entryOf(p).handle;
    const int waiting = sp_input_waiting(handle);
    if (waiting <= 0) return waiting < 0 ? -1 : 0;
    const size_t want = size_t(waiting) < capacity ? size_t(waiting) : capacity;
    const int got = sp_blocking_read(handle, out, want, IO_TIMEOUT_MS);
    return got < 0 ? -1 : got;
}

// One byte read with the time left: the read sleeps in the system until the
// port has something, and the byte joins the frame being received.
bool SerialAPI::awaitBytes(FramedPort& p, int ms) {
    sp_port* handle = entryOf(p).handle;
    const int waiting = sp_input_waiting(handle);
    if (waiting < 0) return false;
    if (waiting > 0) return true;
    uint8_t byte = 0;
    const int got = sp_blocking_read(handle, &byte, 1, unsigned(ms));
    if (got < 0) return false;
    if (got == 1) p.receive.append(&byte, 1);
    return true;
}

bool SerialAPI::resync(uint32_t id) {
    PortEntry* e = entry(id);
    if (e == nullptr || e->handle == nullptr) return false;
    // Output not yet sent goes; the input is not flushed, which could cut a
    // frame in two and misread everything after it: its complete frames are
    // read and dropped instead.
    if (sp_flush(e->handle, SP_BUF_OUTPUT) != SP_OK) return false;
    if (!dropReceivedFrames(*e)) return false;
    uint8_t scratch[RESYNC_BURST];
    std::memset(scratch, 0, sizeof scratch);
    // Byte counts come back through libserialport's result enum: read them as int.
    const int written = sp_blocking_write(e->handle, scratch, sizeof scratch, IO_TIMEOUT_MS);
    if (written != int(sizeof scratch)) return false;
    if (sp_drain(e->handle) != SP_OK) return false;
    e->error.clear();
    return true;
}
