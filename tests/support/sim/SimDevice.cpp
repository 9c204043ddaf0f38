#include "tests/support/sim/SimDevice.h"

using namespace DevCom;

class SimDevice::Gate : public IRequestHandler {
public:
    explicit Gate(SimDevice& d) : d_(d) {}

    bool onGetValueArg(IResponder& r, uint16_t id, uint32_t arg) override {
        return d_.injectedError(r, CMD_GET_VALUE_ARG) || d_.onGetValueArg(r, id, arg);
    }
    bool onGetValue(IResponder& r, uint16_t id) override {
        return d_.injectedError(r, CMD_GET_VALUE) || d_.onGetValue(r, id);
    }
    bool onSetValue(IResponder& r, uint16_t id, uint32_t v) override {
        return d_.injectedError(r, CMD_SET_VALUE) || d_.onSetValue(r, id, v);
    }
    bool onGetPipe(IResponder& r, uint8_t i) override {
        return d_.injectedError(r, CMD_GET_PIPE) || d_.onGetPipe(r, i);
    }
    bool onSetPipe(IResponder& r, uint8_t i, const engine::pipe_t& p) override {
        return d_.injectedError(r, CMD_SET_PIPE) || d_.onSetPipe(r, i, p);
    }
    bool onSetPipeParam(IResponder& r, uint8_t i, uint8_t p, uint32_t v) override {
        return d_.injectedError(r, CMD_SET_PIPE_PARAM) || d_.onSetPipeParam(r, i, p, v);
    }
    bool onGetChainHead(IResponder& r, uint8_t c) override {
        return d_.injectedError(r, CMD_GET_CHAIN_HEAD) || d_.onGetChainHead(r, c);
    }
    bool onSetChainHead(IResponder& r, uint8_t c, uint8_t f) override {
        return d_.injectedError(r, CMD_SET_CHAIN_HEAD) || d_.onSetChainHead(r, c, f);
    }
    bool onSetPipeOrder(IResponder& r, uint8_t p, uint8_t o) override {
        return d_.injectedError(r, CMD_SET_PIPE_ORDER) || d_.onSetPipeOrder(r, p, o);
    }
    bool onGetMappingHead(IResponder& r, uint8_t b) override {
        return d_.injectedError(r, CMD_GET_MAPPING_HEAD) || d_.onGetMappingHead(r, b);
    }
    bool onSetMappingHead(IResponder& r, uint8_t b, uint16_t f) override {
        return d_.injectedError(r, CMD_SET_MAPPING_HEAD) || d_.onSetMappingHead(r, b, f);
    }
    bool onGetMappingNode(IResponder& r, uint16_t i) override {
        return d_.injectedError(r, CMD_GET_MAPPING_NODE) || d_.onGetMappingNode(r, i);
    }
    bool onSetMappingNode(IResponder& r, uint16_t i, const engine::ParamMapping& m) override {
        return d_.injectedError(r, CMD_SET_MAPPING_NODE) || d_.onSetMappingNode(r, i, m);
    }
    bool onResetTable(IResponder& r, uint8_t s) override {
        return d_.injectedError(r, CMD_RESET_TABLE) || d_.onResetTable(r, s);
    }
    bool onGetString(IResponder& r, uint16_t id) override {
        return d_.injectedError(r, CMD_GET_STRING) || d_.onGetString(r, id);
    }
    bool onSetString(IResponder& r, uint16_t id, const uint8_t* b, uint8_t n) override {
        return d_.injectedError(r, CMD_SET_STRING) || d_.onSetString(r, id, b, n);
    }
    bool onWriteBulk(IResponder& r, uint16_t id, const uint8_t* b, uint16_t n) override {
        return d_.injectedError(r, CMD_WRITE_BULK) || d_.onWriteBulk(r, id, b, n);
    }
    bool onReadLong(IResponder& r, uint16_t id, uint16_t o) override {
        return d_.injectedError(r, CMD_READ_LONG) || d_.onReadLong(r, id, o);
    }
    bool onWriteLong(IResponder& r, uint16_t id, uint16_t o, const uint8_t* b, uint8_t n) override {
        return d_.injectedError(r, CMD_WRITE_LONG) || d_.onWriteLong(r, id, o, b, n);
    }
    bool onRunAction(IResponder& r, uint16_t a, uint32_t v) override {
        return d_.injectedError(r, CMD_RUN_ACTION) || d_.onRunAction(r, a, v);
    }
    bool onEraseFirmware(IResponder& r) override {
        return d_.injectedError(r, CMD_ERASE_FIRMWARE) || d_.onEraseFirmware(r);
    }
    bool onFlashBegin(IResponder& r, uint32_t n) override {
        return d_.injectedError(r, CMD_FLASH_BEGIN) || d_.onFlashBegin(r, n);
    }
    bool onFlashConfirm(IResponder& r, uint16_t p) override {
        return d_.injectedError(r, CMD_FLASH_CONFIRM) || d_.onFlashConfirm(r, p);
    }
    bool onFlashEnd(IResponder& r, uint16_t n) override {
        return d_.injectedError(r, CMD_FLASH_END) || d_.onFlashEnd(r, n);
    }
    bool onReboot(IResponder& r, uint8_t m) override {
        return d_.injectedError(r, CMD_REBOOT) || d_.onReboot(r, m);
    }
    bool onSetTuning(IResponder& r, uint8_t s, uint64_t a, uint64_t b) override {
        return d_.injectedError(r, CMD_SET_TUNING) || d_.onSetTuning(r, s, a, b);
    }
    bool onGetTuning(IResponder& r, uint8_t a, uint8_t b) override {
        return d_.injectedError(r, CMD_GET_TUNING) || d_.onGetTuning(r, a, b);
    }

private:
    SimDevice& d_;
};

SimDevice::SimDevice(const SerialNumber& serial)
    : gate_(std::make_unique<Gate>(*this)),
      serial_(serial.isValid() ? serial : SerialNumber::generate(SERIAL_KIND_VELMORA, 0)) {
    endpoint_.setRequestHandler(gate_.get());
    values_[VALUE_HARDWARE_VERSION] = packVersion(1, 0, 0);
    values_[VALUE_FIRMWARE_VERSION] = packVersion(1, 16, 4);
    values_[VALUE_3] = 1;
    values_[VALUE_RUN_MODE] = RUN_APPLICATION;
    values_[VALUE_PROTOCOL] = 5;
    setString(STRING_SERIAL, std::string(serial_.text()));
    setString(STRING_NAME, std::string("Velmora"));
}

SimDevice::~SimDevice() { endpoint_.setRequestHandler(nullptr); }

std::string SimDevice::usbSerial() const {
    std::string text = serial_.text();
    return inBootloader() ? "fw_" + text : text;
}

uint32_t SimDevice::value(uint16_t id) const {
    auto it = values_.find(id);
    return it == values_.end() ? 0 : it->second;
}

std::vector<uint8_t> SimDevice::string(uint16_t id) const {
    auto it = strings_.find(id);
    return it == strings_.end() ? std::vector<uint8_t>() : it->second;
}

void SimDevice::failCommand(uint8_t command, uint8_t code, int times) {
    if (times <= 0) failures_.erase(command);
    else failures_[command] = Failure{code, times};
}

bool SimDevice::injectedError(IResponder& r, uint8_t command) {
    auto it = failures_.find(command);
    if (it == failures_.end()) return false;
    r.sendError(it->second.code);
    if (--it->second.times <= 0) failures_.erase(it);
    return true;
}

int SimDevice::requestCount(uint8_t command) const {
    auto it = requestCounts_.find(command);
    return it == requestCounts_.end() ? 0 : it->second;
}

uint8_t SimDevice::receive(const uint8_t* message, size_t length) {
    if (muted_ || message == nullptr || length == 0) return 0;
    received_.emplace_back(message, message + length);
    if (length >= 2 && !(message[0] & REPLY_BIT)) {
        ++requestCounts_[message[0]];
        if (observer_) observer_(message[0], message, length);
    }
    return endpoint_.decode(message, length);
}

bool SimDevice::onGetValue(IResponder& r, uint16_t id) {
    auto it = values_.find(id);
    if (it == values_.end()) return false;
    r.sendValue(id, it->second);
    return true;
}

bool SimDevice::onGetValueArg(IResponder& r, uint16_t id, uint32_t) { return onGetValue(r, id); }

bool SimDevice::onSetValue(IResponder& r, uint16_t id, uint32_t value) {
    values_[id] = value;
    r.sendAck();
    return true;
}

bool SimDevice::onGetString(IResponder& r, uint16_t id) {
    auto it = strings_.find(id);
    if (it == strings_.end()) return false;
    r.sendString(id, it->second.data(), it->second.size());
    return true;
}

bool SimDevice::onSetString(IResponder& r, uint16_t id, const uint8_t* bytes, uint8_t n) {
    strings_[id].assign(bytes, bytes + n);
    r.sendAck();
    return true;
}
