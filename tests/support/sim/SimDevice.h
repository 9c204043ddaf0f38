#pragma once
// A model of the device for tests and the simulator tool. It answers DevCom
// requests through the same DevCom::Responder the editor uses, so the
// protocol's sequence rules and error replies are the real ones. It knows
// nothing of frames: a SimLink (frame level, faults, timing) sits between it
// and a transport (SimCommAPI in-process, SimPtyServer over a terminal).
//
// What it models so far: identity (values 0, 1, 3, 13, 45 and string 2), a
// value table and a string table by id, and PING. Each request has its own
// virtual handler (the IRequestHandler operations); a model that grows (live
// pipeline image, presets, bootloader, probe stream) overrides or extends
// them. Requests it does not model are refused with an error reply, as the
// protocol does for every refused request.
//
// Not thread-safe: the transport that owns it serialises all access.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/DevCom.h"
#include "device/SerialNumber.h"
#include "tests/support/sim/SimClock.h"

class SimDevice : public DevCom::IRequestHandler {
public:
    // Value and string ids the model fills at construction.
    enum : uint16_t {
        VALUE_HARDWARE_VERSION = 0,
        VALUE_FIRMWARE_VERSION = 1,
        VALUE_3 = 3,
        VALUE_RUN_MODE = 13,
        VALUE_PROTOCOL = 45,
        STRING_SERIAL = 2,
        STRING_NAME = 51,
    };
    enum RunMode : uint32_t { RUN_BOOTLOADER = 1, RUN_APPLICATION = 2 };

    // A version as the device reports it: major << 16 | minor << 8 | patch.
    static uint32_t packVersion(unsigned major, unsigned minor, unsigned patch) {
        return uint32_t(major & 0xFF) << 16 | uint32_t(minor & 0xFF) << 8 | uint32_t(patch & 0xFF);
    }

    // A device with this serial (a random kind-1 one when invalid), hardware
    // 1.0.0, firmware 1.16.4, application mode, protocol 5, named "Velmora".
    explicit SimDevice(const SerialNumber& serial = SerialNumber());
    ~SimDevice() override;
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // Wiring, done by the SimLink that carries the device: replies go through
    // the transport; time-driven behaviour reads the link's clock.
    void setTransport(DevCom::ITransport* transport) { endpoint_.setTransport(transport); }
    void setClock(const SimClock* clock) { clock_ = clock; }
    int64_t nowMs() const { return clock_ ? clock_->nowMs() : 0; }
    DevCom::Responder& endpoint() { return endpoint_; }
    // One received frame payload. Returns what the endpoint's decode returned.
    uint8_t receive(const uint8_t* message, size_t length);

    // Identity.
    const SerialNumber& serial() const { return serial_; }
    // The USB serial number of its port: "fw_" + serial text in bootloader mode.
    std::string usbSerial() const;
    bool inBootloader() const { return value(VALUE_RUN_MODE) == RUN_BOOTLOADER; }
    void setRunMode(RunMode mode) { setValue(VALUE_RUN_MODE, mode); }
    void setFirmwareVersion(unsigned major, unsigned minor, unsigned patch) {
        setValue(VALUE_FIRMWARE_VERSION, packVersion(major, minor, patch));
    }
    void setName(const std::string& name) { setString(STRING_NAME, name); }

    // Value table: GET_VALUE of an unknown id is refused; SET_VALUE stores any id.
    bool hasValue(uint16_t id) const { return values_.count(id) != 0; }
    uint32_t value(uint16_t id) const;
    void setValue(uint16_t id, uint32_t value) { values_[id] = value; }
    void removeValue(uint16_t id) { values_.erase(id); }

    // String table: GET_STRING of an unknown id is refused.
    bool hasString(uint16_t id) const { return strings_.count(id) != 0; }
    std::vector<uint8_t> string(uint16_t id) const;
    void setString(uint16_t id, const std::vector<uint8_t>& bytes) { strings_[id] = bytes; }
    void setString(uint16_t id, const std::string& text) { strings_[id].assign(text.begin(), text.end()); }
    void removeString(uint16_t id) { strings_.erase(id); }

    // Behaviour hooks for tests.
    // Mute: every message is dropped unread, as by a device that hangs.
    void setMuted(bool muted) { muted_ = muted; }
    bool muted() const { return muted_; }
    // The next `times` requests of the command are answered with error `code`.
    void failCommand(uint8_t command, uint8_t code, int times = 1);
    // Called with every request received, before the endpoint decodes it.
    void setRequestObserver(std::function<void(uint8_t command, const uint8_t* message, size_t length)> f) {
        observer_ = std::move(f);
    }

    // Every message received (after muting), in order.
    const std::vector<std::vector<uint8_t>>& received() const { return received_; }
    void clearReceived() { received_.clear(); }
    // Count of received requests by command number.
    int requestCount(uint8_t command) const;

    // IRequestHandler: the modelled requests.
    bool onGetValue(DevCom::IResponder& r, uint16_t id) override;
    bool onGetValueArg(DevCom::IResponder& r, uint16_t id, uint32_t arg) override;
    bool onSetValue(DevCom::IResponder& r, uint16_t id, uint32_t value) override;
    bool onGetString(DevCom::IResponder& r, uint16_t id) override;
    bool onSetString(DevCom::IResponder& r, uint16_t id, const uint8_t* bytes, uint8_t n) override;

private:
    struct Failure {
        uint8_t code;
        int times;
    };
    // Installed on the endpoint: answers armed failures, forwards the rest to the model.
    class Gate;
    friend class Gate;

    // Answers an armed failCommand; true when the request was answered so.
    bool injectedError(DevCom::IResponder& r, uint8_t command);

    std::unique_ptr<Gate> gate_;
    DevCom::Responder endpoint_;
    SerialNumber serial_;
    std::map<uint16_t, uint32_t> values_;
    std::map<uint16_t, std::vector<uint8_t>> strings_;
    std::map<uint8_t, Failure> failures_;
    std::map<uint8_t, int> requestCounts_;
    std::vector<std::vector<uint8_t>> received_;
    std::function<void(uint8_t, const uint8_t*, size_t)> observer_;
    const SimClock* clock_ = nullptr;
    bool muted_ = false;
};
