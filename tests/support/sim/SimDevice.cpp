/*
 * Plays the device's side of the protocol. receive() records a message and hands it to the
 * endpoint, whose decoded requests reach a Gate; the Gate lets injected errors and replacement
 * answers go first and otherwise calls the device's own handler of the same name. Handlers answer
 * through the responder and return false for a request they do not take. Plain values and strings
 * live in maps keyed by id, and values that depend on the tables or presets are worked out again
 * before a read.
 */
#include "tests/support/sim/SimDevice.h"

#include <algorithm>

#include "device/Frame.h"

using namespace DevCom;

// Stands between the endpoint and the device so that failCommand and answerCommand work for the
// commands routed here without the handlers knowing. A new request handler has to go through
// answer() with its own command code, or injection will miss it.
class SimDevice::Gate : public IRequestHandler {
public:
    explicit Gate(SimDevice& d) : d_(d) {}

    // Runs the model only when nothing was injected. An injected error counts as handled and gives
    // true, while a replacement that declines gives false, just as a declining model would.
    template <class F>
    static bool answer(SimDevice& d, IResponder& r, uint8_t command, F model) {
        bool refused = false;
        if (d.injectedError(r, command, &refused)) return !refused;
        return model();
    }

    bool onGetValueArg(IResponder& r, uint16_t id, uint32_t arg) override {
        return answer(d_, r, CMD_GET_VALUE_ARG, [&] { return d_.onGetValueArg(r, id, arg); });
    }
    bool onGetValue(IResponder& r, uint16_t id) override {
        return answer(d_, r, CMD_GET_VALUE, [&] { return d_.onGetValue(r, id); });
    }
    bool onSetValue(IResponder& r, uint16_t id, uint32_t v) override {
        return answer(d_, r, CMD_SET_VALUE, [&] { return d_.onSetValue(r, id, v); });
    }
    bool onGetPipe(IResponder& r, uint8_t i) override {
        return answer(d_, r, CMD_GET_PIPE, [&] { return d_.onGetPipe(r, i); });
    }
    bool onSetPipe(IResponder& r, uint8_t i, const engine::pipe_t& p) override {
        return answer(d_, r, CMD_SET_PIPE, [&] { return d_.onSetPipe(r, i, p); });
    }
    bool onSetPipeParam(IResponder& r, uint8_t i, uint8_t p, uint32_t v) override {
        return answer(d_, r, CMD_SET_PIPE_PARAM, [&] { return d_.onSetPipeParam(r, i, p, v); });
    }
    bool onGetChainHead(IResponder& r, uint8_t c) override {
        return answer(d_, r, CMD_GET_CHAIN_HEAD, [&] { return d_.onGetChainHead(r, c); });
    }
    bool onSetChainHead(IResponder& r, uint8_t c, uint8_t f) override {
        return answer(d_, r, CMD_SET_CHAIN_HEAD, [&] { return d_.onSetChainHead(r, c, f); });
    }
    bool onSetPipeOrder(IResponder& r, uint8_t p, uint8_t o) override {
        return answer(d_, r, CMD_SET_PIPE_ORDER, [&] { return d_.onSetPipeOrder(r, p, o); });
    }
    bool onGetMappingHead(IResponder& r, uint8_t b) override {
        return answer(d_, r, CMD_GET_MAPPING_HEAD, [&] { return d_.onGetMappingHead(r, b); });
    }
    bool onSetMappingHead(IResponder& r, uint8_t b, uint16_t f) override {
        return answer(d_, r, CMD_SET_MAPPING_HEAD, [&] { return d_.onSetMappingHead(r, b, f); });
    }
    bool onGetMappingNode(IResponder& r, uint16_t i) override {
        return answer(d_, r, CMD_GET_MAPPING_NODE, [&] { return d_.onGetMappingNode(r, i); });
    }
    bool onSetMappingNode(IResponder& r, uint16_t i, const engine::ParamMapping& m) override {
        return answer(d_, r, CMD_SET_MAPPING_NODE, [&] { return d_.onSetMappingNode(r, i, m); });
    }
    bool onResetTable(IResponder& r, uint8_t s) override {
        return answer(d_, r, CMD_RESET_TABLE, [&] { return d_.onResetTable(r, s); });
    }
    bool onGetString(IResponder& r, uint16_t id) override {
        return answer(d_, r, CMD_GET_STRING, [&] { return d_.onGetString(r, id); });
    }
    bool onSetString(IResponder& r, uint16_t id, const uint8_t* b, uint8_t n) override {
        return answer(d_, r, CMD_SET_STRING, [&] { return d_.onSetString(r, id, b, n); });
    }
    bool onWriteBulk(IResponder& r, uint16_t id, const uint8_t* b, uint16_t n) override {
        return answer(d_, r, CMD_WRITE_BULK, [&] { return d_.onWriteBulk(r, id, b, n); });
    }
    bool onReadLong(IResponder& r, uint16_t id, uint16_t o) override {
        return answer(d_, r, CMD_READ_LONG, [&] { return d_.onReadLong(r, id, o); });
    }
    bool onWriteLong(IResponder& r, uint16_t id, uint16_t o, const uint8_t* b, uint8_t n) override {
        return answer(d_, r, CMD_WRITE_LONG, [&] { return d_.onWriteLong(r, id, o, b, n); });
    }
    bool onRunAction(IResponder& r, uint16_t a, uint32_t v) override {
        return answer(d_, r, CMD_RUN_ACTION, [&] { return d_.onRunAction(r, a, v); });
    }
    bool onEraseFirmware(IResponder& r) override {
        return answer(d_, r, CMD_ERASE_FIRMWARE, [&] { return d_.onEraseFirmware(r); });
    }
    bool onFlashBegin(IResponder& r, uint32_t n) override {
        return answer(d_, r, CMD_FLASH_BEGIN, [&] { return d_.onFlashBegin(r, n); });
    }
    bool onFlashConfirm(IResponder& r, uint16_t p) override {
        return answer(d_, r, CMD_FLASH_CONFIRM, [&] { return d_.onFlashConfirm(r, p); });
    }
    bool onFlashEnd(IResponder& r, uint16_t n) override {
        return answer(d_, r, CMD_FLASH_END, [&] { return d_.onFlashEnd(r, n); });
    }
    bool onReboot(IResponder& r, uint8_t m) override {
        return answer(d_, r, CMD_REBOOT, [&] { return d_.onReboot(r, m); });
    }
    bool onSetTuning(IResponder& r, uint8_t s, uint64_t a, uint64_t b) override {
        return answer(d_, r, CMD_SET_TUNING, [&] { return d_.onSetTuning(r, s, a, b); });
    }
    bool onGetTuning(IResponder& r, uint8_t a, uint8_t b) override {
        return answer(d_, r, CMD_GET_TUNING, [&] { return d_.onGetTuning(r, a, b); });
    }

private:
    SimDevice& d_;
};

namespace {

// Indexed by command code, so the order has to follow the codes; a name out of place would
// mislabel the request log.
const char* const commandNames[COMMAND_COUNT] = {
    "ERROR",
    "PING",
    "ACK",
    "GET_VALUE",
    "SET_VALUE",
    "GET_PIPE",
    "SET_PIPE",
    "GET_CHAIN_HEAD",
    "SET_CHAIN_HEAD",
    "SET_PIPE_ORDER",
    "RESET_TABLE",
    "GET_STRING",
    "SET_STRING",
    "RUN_ACTION",
    "FLASH_BEGIN",
    "ERASE_FIRMWARE",
    "FLASH_CONFIRM",
    "FLASH_END",
    "REBOOT",
    "GET_MAPPING_NODE",
    "SET_MAPPING_NODE",
    "GET_MAPPING_HEAD",
    "SET_MAPPING_HEAD",
    "SET_PIPE_PARAM",
    "SET_TUNING",
    "GET_TUNING",
    "READ_LONG",
    "WRITE_LONG",
    "WRITE_BULK",
    "GET_VALUE_ARG",
};

// Reads n bytes as a big-endian number: 01 02 gives 1 * 256 + 2 = 258. More than four bytes would
// push the first ones out of the result.
uint32_t be(const uint8_t* p, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

}  // namespace

// An invalid serial is replaced by a generated one, so the device has a serial text to show from
// the start.
SimDevice::SimDevice(const SerialNumber& serial)
    : gate_(std::make_unique<Gate>(*this)),
      serial_(serial.isValid() ? serial : SerialNumber::generate(SERIAL_KIND_VELMORA, 0)) {
    endpoint_.setRequestHandler(gate_.get());
    values_[VALUE_HARDWARE_VERSION] = packVersion(1, 0, 0);
    values_[VALUE_FIRMWARE_VERSION] = packVersion(1, 16, 4);
    values_[VALUE_3] = 1;
    values_[VALUE_RUN_MODE] = RUN_APPLICATION;
    values_[VALUE_PROTOCOL] = 5;
    values_[VALUE_PIPELINE_ERROR] = 0;
    values_[VALUE_PIPE_CAPACITY] = PIPE_CAPACITY;
    values_[VALUE_CHAIN_COUNT] = engine::CHAIN_COUNT;
    values_[VALUE_EDIT_BRACKET] = 0;
    values_[VALUE_PAGE_SIZE] = 2048;
    values_[VALUE_PAGE_LIMIT] = 120;
    values_[VALUE_CHUNK_INDEX] = 0;
    // A value needs an entry to be readable: onGetValue refuses an id missing from the map, while
    // value() returns 0 for it.
    for (uint16_t id : {21, 22, 23, 29, 32, 34, 38, 39, 46, 47, 50, 55}) values_[id] = 0;
    values_[VALUE_CURRENT_PRESET] = 0;
    values_[VALUE_BUTTON_MESSAGE_CAPACITY] = BUTTON_MESSAGE_CAPACITY;
    values_[VALUE_PRESET_COUNT] = PRESET_COUNT;
    values_[VALUE_MAPPING_CAPACITY] = MAPPING_CAPACITY;
    values_[VALUE_TUNING_WRITE_SLOT] = 0xFFFFFFFFu;
    values_[VALUE_TUNING_COUNT] = TUNING_SLOTS;
    values_[VALUE_CHUNK_SIZE] = 64;
    values_[VALUE_BOOTLOADER_VERSION] = packVersion(1, 2, 0);
    values_[VALUE_PRESET_SELECT] = 255;
    // The tables are attached further down, so this call depends on the size and capacity checks
    // in refreshComputedValues.
    refreshComputedValues();
    setString(STRING_SERIAL, std::string(serial_.text()));
    setString(STRING_NAME, std::string("Velmora"));
    setString(STRING_BUTTON_MESSAGE, std::vector<uint8_t>());

    output_ = std::make_unique<MidiOutput>(*this);
    ring_.init(ringStorage_, sizeof ringStorage_ / sizeof ringStorage_[0]);
    const uint8_t heads[engine::CHAIN_COUNT] = {};
    // The records are attached before the mappings, which are given a pointer to them.
    live_.attach(records_, PIPE_CAPACITY, heads, states_);
    mappings_.attach(&live_, nodes_, MAPPING_CAPACITY, buckets_, nodeValues_);
    imageReplaced();
}

// Detaches the Gate while it still exists, so the endpoint is not left pointing at a destroyed
// handler.
SimDevice::~SimDevice() { endpoint_.setRequestHandler(nullptr); }

std::string SimDevice::usbSerial() const {
    std::string text = serial_.text();
    return inBootloader() ? "fw_" + text : text;
}

// Returns 0 for an unknown id, which cannot be told from a stored 0. Computed values are as of
// their last refresh, since this does not refresh them.
uint32_t SimDevice::value(uint16_t id) const {
    auto it = values_.find(id);
    return it == values_.end() ? 0 : it->second;
}

std::vector<uint8_t> SimDevice::string(uint16_t id) const {
    auto it = strings_.find(id);
    return it == strings_.end() ? std::vector<uint8_t>() : it->second;
}

// Decides by run mode and firmware version whether an id may be read. The first switch settles the
// ids that exist in both modes or just in the bootloader; past it, the bootloader offers nothing
// more. True does not mean that a value is stored: onGetValue still looks it up.
bool SimDevice::offersValue(uint16_t id) const {
    const uint32_t fw = firmwareVersion();
    switch (id) {
    case VALUE_HARDWARE_VERSION:
    case VALUE_FIRMWARE_VERSION:
    case VALUE_3:
    case VALUE_RUN_MODE:
        return true;
    case VALUE_PAGE_SIZE:
    case VALUE_PAGE_LIMIT:
    case VALUE_CHUNK_INDEX:
        return inBootloader();
    case VALUE_CHUNK_SIZE:
        // The first bootloader has a fixed chunk size and no value for it.
        return inBootloader() && (fw & 0xFFFFFF) != packVersion(1, 0, 0);
    }
    if (inBootloader()) return false;
    switch (id) {
    case VALUE_PROTOCOL:
        return atLeast(fw, 1, 11, 5);
    case VALUE_SETTING_46:
    case VALUE_LAST_STORED_PRESET:
        return atLeast(fw, 1, 11, 11);
    case VALUE_PRESET_MASK:
        return atLeast(fw, 1, 11, 12);
    case VALUE_USB_IDS:
        return atLeast(fw, 1, 14, 0);
    default:
        return true;
    }
}

// The serial can be read in both modes, and the name depends on the version alone. Other strings
// need the running application.
bool SimDevice::offersString(uint16_t id) const {
    switch (id) {
    case STRING_SERIAL:
        return true;
    case STRING_NAME:
        return atLeast(firmwareVersion(), 1, 12, 1);
    default:
        return !inBootloader();
    }
}

// Replaces an earlier setting for the command instead of adding to it; zero or less cancels it.
void SimDevice::failCommand(uint8_t command, uint8_t code, int times) {
    if (times <= 0)
        failures_.erase(command);
    else
        failures_[command] = Failure{code, times};
}

// Returns true when the request has been dealt with and the model must not run. A pending failure
// comes before a replacement answer, so with both set the errors are used up first.
bool SimDevice::injectedError(IResponder& r, uint8_t command, bool* refused) {
    *refused = false;
    auto it = failures_.find(command);
    if (it != failures_.end()) {
        r.sendError(it->second.code);
        // With times = 2, two requests get the error; the second one brings the count to 0 and
        // removes the entry, and the third goes on to the replacement or the model. The code is
        // read before the erase, which invalidates the iterator.
        if (--it->second.times <= 0) failures_.erase(it);
        return true;
    }
    // The replacement sees the raw message that receive() kept, not the decoded arguments. Its
    // false is passed on through refused.
    auto a = answers_.find(command);
    if (a == answers_.end()) return false;
    *refused = !a->second(r, request_);
    return true;
}

void SimDevice::answerCommand(uint8_t command, Answer f) {
    if (f)
        answers_[command] = std::move(f);
    else
        answers_.erase(command);
}

int SimDevice::requestCount(uint8_t command) const {
    auto it = requestCounts_.find(command);
    return it == requestCounts_.end() ? 0 : it->second;
}

uint8_t SimDevice::receive(const uint8_t* message, size_t length) {
    // A muted device does not even record the message, so it is absent from the log and the counts
    // as well.
    if (muted_ || message == nullptr || length == 0) return 0;
    received_.emplace_back(message, message + length);
    // Has to be set before decode, because a replacement answer reads it while the message is
    // being decoded.
    request_.assign(message, message + length);
    // Replies and one-byte messages are kept in received_ but are not counted or shown to the
    // observer. Counting happens ahead of decode, so a request that is refused or answered with an
    // error still counts.
    if (length >= 2 && !(message[0] & REPLY_BIT)) {
        ++requestCounts_[message[0]];
        if (observer_) observer_(message[0], message, length);
    }
    return endpoint_.decode(message, length);
}

// Makes a log line from a raw message: the command's name, then its arguments in decimal, read
// from the third byte on. A GET_VALUE whose bytes 2 and 3 are 00 15 (hex) reads "GET_VALUE 21". A
// code beyond the table shows as "CMD_" and its number.
std::string SimDevice::describe(const uint8_t* m, size_t n) {
    if (m == nullptr || n < 2) return "?";
    const uint8_t cmd = m[0] & 0x7F;
    std::string out = cmd < COMMAND_COUNT ? commandNames[cmd] : "CMD_" + std::to_string(cmd);
    if (m[0] & REPLY_BIT) out = "REPLY " + out;
    auto arg = [&](size_t at, size_t width) {
        // A field that would run past the end is left out, so a truncated message can be described
        // without reading beyond it.
        if (at + width <= n) out += " " + std::to_string(be(m + at, width));
    };
    // Replies end here, since the layouts below are those of requests.
    if (m[0] & REPLY_BIT) return out;
    switch (cmd) {
    case CMD_GET_VALUE:
    case CMD_GET_STRING:
        arg(2, 2);
        break;
    case CMD_SET_VALUE:
    case CMD_GET_VALUE_ARG:
        arg(2, 2);
        arg(4, 4);
        break;
    case CMD_GET_PIPE:
    case CMD_GET_CHAIN_HEAD:
    case CMD_RESET_TABLE:
    case CMD_GET_MAPPING_HEAD:
    case CMD_REBOOT:
        arg(2, 1);
        break;
    case CMD_SET_PIPE:
        arg(2, 1);
        // Needs 3 bytes before the record plus the 12 dumped, hence 15.
        if (n >= 15) out += " " + hexDump(m + 3, 12);
        break;
    case CMD_SET_CHAIN_HEAD:
    case CMD_SET_PIPE_ORDER:
        arg(2, 1);
        arg(3, 1);
        break;
    case CMD_SET_PIPE_PARAM:
        arg(2, 1);
        arg(3, 1);
        arg(4, 4);
        break;
    case CMD_GET_MAPPING_NODE:
        arg(2, 2);
        break;
    case CMD_SET_MAPPING_HEAD:
        arg(2, 1);
        arg(3, 2);
        break;
    case CMD_SET_MAPPING_NODE:
        arg(2, 2);
        // Needs 4 bytes before the node plus the 8 dumped, hence 12.
        if (n >= 12) out += " " + hexDump(m + 4, 8);
        break;
    case CMD_READ_LONG:
        arg(2, 2);
        arg(4, 2);
        break;
    case CMD_GET_TUNING:
        arg(2, 1);
        arg(3, 1);
        break;
    case CMD_RUN_ACTION:
        arg(2, 2);
        arg(4, 4);
        break;
    default:
        break;
    }
    return out;
}

// Applies the same test as the counting in receive(), so the log holds the requests that were
// counted, in order of arrival.
std::vector<std::string> SimDevice::requestLog() const {
    std::vector<std::string> log;
    for (const auto& m : received_)
        if (m.size() >= 2 && !(m[0] & REPLY_BIT)) log.push_back(describe(m.data(), m.size()));
    return log;
}

// Brings the derived entries of values_ up to date; a number a client wrote to one of the first
// three is overwritten here.
void SimDevice::refreshComputedValues() {
    // Without an attached table the count reads 1, not 0.
    values_[VALUE_RECORDS_USED] = live_.size() ? live_.usedCount() : 1;
    values_[VALUE_MAPPINGS_USED] = mappings_.capacity() ? mappings_.count() : 0;
    uint32_t mask = 0;
    // The remainder keeps the shift within 32 bits, so presets 32 apart share a bit: 1 and 33 both
    // set bit 1.
    for (const auto& kv : presets_) mask |= 1u << (kv.first % 32);
    values_[VALUE_PRESET_MASK] = mask;
    // With no texts addressed, the length keeps its last value.
    if (const PresetTexts* texts = addressedTexts()) values_[VALUE_TEXT_LENGTH] = uint32_t(texts->description.size());
}

bool SimDevice::onGetValue(IResponder& r, uint16_t id) {
    if (!offersValue(id)) return false;
    // Refreshed before the lookup, so the reply carries the state at the time of the request.
    refreshComputedValues();
    auto it = values_.find(id);
    if (it == values_.end()) return false;
    r.sendValue(id, it->second);
    return true;
}

bool SimDevice::onGetValueArg(IResponder& r, uint16_t id, uint32_t arg) {
    if (inBootloader()) return false;
    switch (id) {
    case VALUE_PRESET_USED:
        // The range is checked before narrowing to 8 bits; otherwise 256 would turn into 0 and
        // report on preset 0. An index out of range is answered with 0, not refused.
        r.sendValue(id, arg < value(VALUE_PRESET_COUNT) && hasPreset(uint8_t(arg)) ? 1 : 0);
        return true;
    case VALUE_PARAM_QUERY: {
        // The argument packs the parameter above the pipe, and the split moved with firmware
        // 1.16.4. Pipe 5, parameter 3 is 0x03000005 with a shift of 24 and 0x18000005 with 27, so
        // a wrong version reads other indexes from the same number.
        const unsigned shift = atLeast(firmwareVersion(), 1, 16, 4) ? 24 : 27;
        const uint32_t pipe = arg & ((1u << shift) - 1);
        const uint32_t param = arg >> shift;
        if (pipe >= PIPE_CAPACITY || param > engine::MAX_PARAM_INDEX) return false;
        r.sendValue(id, uint32_t(liveParam(engine::pipe_id_t(pipe), int(param))));
        return true;
    }
    default:
        // Ids that take no argument are answered as a plain read, and arg is ignored.
        return onGetValue(r, id);
    }
}

bool SimDevice::onSetValue(IResponder& r, uint16_t id, uint32_t v) {
    switch (id) {
    // The check runs on the change from open to closed: 1 then 0 validates, a second 0 does not.
    // It compares with the old value, so the new one must not be stored before the switch.
    case VALUE_EDIT_BRACKET:
        // Closing an edit or download bracket checks the image the editor left.
        if (v == 0 && value(VALUE_EDIT_BRACKET) != 0) values_[VALUE_PIPELINE_ERROR] = validate();
        break;
    case VALUE_PROBE_PIPE:
        setProbe(engine::pipe_id_t(v));
        break;
    case VALUE_TEXT_LENGTH:
        // A refused length returns before the store and the acknowledgement, leaving the old value
        // in place.
        if (!setTextLength(v)) return false;
        break;
    default:
        break;
    }
    // Stores the value for an id that had no entry too, without asking offersValue; that check
    // applies to reads.
    values_[id] = v;
    r.sendAck();
    return true;
}

bool SimDevice::onGetString(IResponder& r, uint16_t id) {
    if (!offersString(id)) return false;
    // Reading consumes the change marks. The bitmap is taken before they are cleared, and a second
    // read shows just the records changed since the first.
    if (id == STRING_CHANGED_RECORDS) {
        const std::vector<uint8_t> bitmap = changedRecords();
        live_.clearDirtyMap();
        r.sendString(id, bitmap.data(), bitmap.size());
        return true;
    }
    // Hands out at most PROBE_REPLY_BYTES from the front and removes them, so repeated reads drain
    // the buffer in order. An empty buffer gives an empty string, not a refusal.
    if (id == STRING_PROBE) {
        const size_t n = std::min(probe_.size(), PROBE_REPLY_BYTES);
        r.sendString(id, probe_.data(), n);
        probe_.erase(probe_.begin(), probe_.begin() + long(n));
        return true;
    }
    auto it = strings_.find(id);
    if (it == strings_.end()) return false;
    r.sendString(id, it->second.data(), it->second.size());
    return true;
}

bool SimDevice::onSetString(IResponder& r, uint16_t id, const uint8_t* bytes, uint8_t n) {
    // In the bootloader this id carries firmware data and goes to the flashing code; in the
    // application it is stored like other strings.
    if (id == FIRMWARE_CHUNK && inBootloader()) return onFirmwareChunk(r, bytes, n, false);
    // Replaces the whole string; n = 0 leaves an empty one that can still be read back.
    strings_[id].assign(bytes, bytes + n);
    r.sendAck();
    return true;
}
