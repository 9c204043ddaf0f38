#pragma once
// A model of the device for tests and the simulator tool. It answers DevCom
// requests through the same DevCom::Responder the editor uses, so the
// protocol's sequence rules and error replies are the real ones. It knows
// nothing of frames: a SimLink (frame level, faults, timing) sits between it
// and a transport (SimCommAPI in-process, SimPtyServer over a terminal).
//
// What it models:
//  - identity and the values a firmware version offers (setFirmwareVersion,
//    setRunMode): values and strings a version or run mode does not have are
//    refused, as older firmware and the bootloader do;
//  - the live image held in the engine (records, chain heads, pipeline
//    orders, mapping table, run-time states), its edit bracket (value 12),
//    validation into value 8 when the bracket closes, the edit-in-progress
//    flag (34) and the bitmap of records changed on the device (string 33);
//  - presets (value 27 current, 43 slot used, 48 mask; store and load actions),
//    each with its texts; value 44 picks the stored preset that reads of
//    records, heads, mappings and preset texts address (255: the live one);
//  - port names, microtunings and other long values;
//  - the probe stream (string 49) of the pipe in value 50, fed by running MIDI
//    through the engine (midiIn, tick) as the device does.
// Each request has its own virtual handler (the IRequestHandler operations),
// grouped by topic: SimDevice.cpp (identity, values, strings), SimDeviceImage.cpp
// (live image, presets), SimDeviceNames.cpp (long values, tunings),
// SimDevicePresets.cpp (preset texts, learning, data faults), SimDeviceProbe.cpp
// (runner and probe stream). Requests it does not model are
// refused with an error reply, as the protocol does for every refused request.
//
// The control operations named device*() change the device as its own
// controls or MIDI would: what they change is reported back to the editor
// through the changed-records bitmap, unlike the editor's own writes.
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
#include "engine/EventRing.h"
#include "engine/MidiEvent.h"
#include "engine/MidiMappings.h"
#include "engine/MidiPipeline.h"
#include "engine/MidiPipes.h"
#include "engine/ParamMapping.h"
#include "engine/Pipe.h"
#include "engine/PipeState.h"
#include "engine/PipesBuilder.h"
#include "tests/support/sim/SimClock.h"

class SimDevice : public DevCom::IRequestHandler, private engine::IPipeMonitor {
public:
    // Value and string ids the model answers.
    enum : uint16_t {
        VALUE_HARDWARE_VERSION = 0,
        VALUE_FIRMWARE_VERSION = 1,
        VALUE_3 = 3,
        VALUE_PIPELINE_ERROR = 8,
        VALUE_RECORDS_USED = 9,
        VALUE_PIPE_CAPACITY = 10,
        VALUE_CHAIN_COUNT = 11,
        VALUE_EDIT_BRACKET = 12,
        VALUE_RUN_MODE = 13,
        VALUE_PAGE_SIZE = 14,
        VALUE_PAGE_LIMIT = 15,
        VALUE_CHUNK_INDEX = 16,
        VALUE_CURRENT_PRESET = 27,
        VALUE_PRESET_COUNT = 28,
        VALUE_MAPPINGS_USED = 30,
        VALUE_MAPPING_CAPACITY = 31,
        VALUE_EDIT_IN_PROGRESS = 34,
        VALUE_TUNING_WRITE_SLOT = 35,
        VALUE_TUNING_COUNT = 37,
        VALUE_CHUNK_SIZE = 41,
        VALUE_BOOTLOADER_VERSION = 42,
        VALUE_PRESET_USED = 43,
        VALUE_PRESET_SELECT = 44,
        VALUE_PROTOCOL = 45,
        VALUE_SETTING_46 = 46,
        VALUE_LAST_STORED_PRESET = 47,
        VALUE_PRESET_MASK = 48,
        VALUE_PROBE_PIPE = 50,
        VALUE_USB_IDS = 55,
        VALUE_PARAM_QUERY = 57,
        STRING_SERIAL = 2,
        STRING_BUTTON_MESSAGE = 25,
        STRING_CHANGED_RECORDS = 33,
        STRING_PROBE = 49,
        STRING_NAME = 51,
        LONG_TUNING_NAME = 36,
        LONG_PRESET_PORT_NAME = 52,
        LONG_DEFAULT_PORT_NAME = 53,
    };
    enum RunMode : uint32_t { RUN_BOOTLOADER = 1, RUN_APPLICATION = 2 };

    static constexpr uint16_t PIPE_CAPACITY = 256;
    static constexpr uint16_t MAPPING_CAPACITY = 512;
    static constexpr uint8_t PRESET_COUNT = 8;
    static constexpr uint8_t TUNING_SLOTS = 8;
    // Bytes of probe stream one string 49 reply carries at most, and the most
    // the device buffers before it drops events and marks an overflow.
    static constexpr size_t PROBE_REPLY_BYTES = 100;
    static constexpr size_t PROBE_BUFFER_BYTES = 2048;

    // A version as the device reports it: major << 16 | minor << 8 | patch.
    static uint32_t packVersion(unsigned major, unsigned minor, unsigned patch) {
        return uint32_t(major & 0xFF) << 16 | uint32_t(minor & 0xFF) << 8 | uint32_t(patch & 0xFF);
    }
    // Whether a firmware version (packed) is at least major.minor.patch.
    static bool atLeast(uint32_t version, unsigned major, unsigned minor, unsigned patch) {
        return (version & 0xFFFFFF) >= packVersion(major, minor, patch);
    }

    // A device with this serial (a random kind-1 one when invalid), hardware
    // 1.0.0, firmware 1.16.4, application mode, protocol 5, named "Velmora",
    // with an empty live image.
    explicit SimDevice(const SerialNumber& serial = SerialNumber());
    ~SimDevice() override;
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // Wiring, done by the SimLink that carries the device: replies go through
    // the transport; time-driven behaviour reads the link's clock.
    void setTransport(DevCom::ITransport* transport) { endpoint_.setTransport(transport); }
    void setClock(const SimClock* clock) { clock_ = clock; }
    // The device's own clock runs this many parts per million fast (negative:
    // slow) against the host's; it stamps the probe stream.
    void setClockDrift(int ppm) { clockDriftPpm_ = ppm; }
    int64_t nowMs() const { return clock_ ? clock_->nowMs() : 0; }
    DevCom::Responder& endpoint() { return endpoint_; }
    // One received frame payload. Returns what the endpoint's decode returned.
    uint8_t receive(const uint8_t* message, size_t length);

    // ---- Identity
    const SerialNumber& serial() const { return serial_; }
    // The USB serial number of its port: "fw_" + serial text in bootloader mode.
    std::string usbSerial() const;
    bool inBootloader() const { return value(VALUE_RUN_MODE) == RUN_BOOTLOADER; }
    void setRunMode(RunMode mode) { setValue(VALUE_RUN_MODE, mode); }
    void setFirmwareVersion(unsigned major, unsigned minor, unsigned patch) {
        setValue(VALUE_FIRMWARE_VERSION, packVersion(major, minor, patch));
    }
    uint32_t firmwareVersion() const { return value(VALUE_FIRMWARE_VERSION); }
    void setName(const std::string& name) { setString(STRING_NAME, name); }
    // Whether the firmware and run mode offer a value or string at all.
    bool offersValue(uint16_t id) const;
    bool offersString(uint16_t id) const;

    // ---- Value table: GET_VALUE of an id not in it (or not offered) is
    // refused; SET_VALUE stores any id.
    bool hasValue(uint16_t id) const { return values_.count(id) != 0; }
    uint32_t value(uint16_t id) const;
    void setValue(uint16_t id, uint32_t value) { values_[id] = value; }
    void removeValue(uint16_t id) { values_.erase(id); }

    // ---- String table: GET_STRING of an unknown id is refused.
    bool hasString(uint16_t id) const { return strings_.count(id) != 0; }
    std::vector<uint8_t> string(uint16_t id) const;
    void setString(uint16_t id, const std::vector<uint8_t>& bytes) { strings_[id] = bytes; }
    void setString(uint16_t id, const std::string& text) { strings_[id].assign(text.begin(), text.end()); }
    void removeString(uint16_t id) { strings_.erase(id); }

    // ---- Long values: byte blocks read and written at offsets; port names
    // (52, 53) are indexed by direction * 16 + port instead.
    void setLong(uint16_t id, const std::vector<uint8_t>& bytes) { longs_[id] = bytes; }
    std::vector<uint8_t> longValue(uint16_t id) const;
    void setDefaultPortName(int index, const std::string& name);
    void setPresetPortName(int index, const std::string& name);
    std::string defaultPortName(int index) const;
    std::string presetPortName(int index) const;

    // ---- Microtunings: pitches in cents, sent as 64-bit fixed point (15 bits).
    struct Tuning {
        std::string name;
        std::vector<float> cents;
    };
    void setTuning(int slot, const Tuning& tuning);
    Tuning tuning(int slot) const;

    // ---- The live image
    engine::MidiPipes& live() { return live_; }
    engine::MidiMappings& liveMappings() { return mappings_; }
    const engine::pipe_t& pipe(engine::pipe_id_t id) const { return records_[id]; }
    uint8_t head(unsigned chain) const { return live_.head(chain); }
    // The validation status the device keeps in value 8.
    uint8_t validate();
    // Records changed on the device since the editor last read the bitmap.
    std::vector<uint8_t> changedRecords() const;

    // ---- Device-side changes, reported back through the bitmap
    void deviceSetPipe(engine::pipe_id_t id, const engine::pipe_t& record);
    void deviceSetParam(engine::pipe_id_t id, int param, int value);
    void deviceSetHead(unsigned chain, engine::pipe_id_t first);
    // Builds on the live image as a user would on the device (records found
    // changed afterwards are reported like any other device change).
    engine::PipesBuilder& builder() { return builder_; }
    // The user picks another preset: value 27 changes, the stored preset
    // (empty when none) becomes the live image, and runs as stored (value 21 is 0).
    void switchPreset(uint8_t preset);
    // Stores the live image and texts into a slot (sets its bit in value 48);
    // a slot stored without any pipeline is empty again.
    void storePreset(uint8_t preset);
    bool hasPreset(uint8_t preset) const { return presets_.count(preset) != 0; }
    // Whether a preset stored by request becomes the one the device runs
    // (value 27 names the slot; what runs is what was stored). Off by default.
    void setStoreSelectsSlot(bool selects) { storeSelectsSlot_ = selects; }

    // ---- Running MIDI (SimDeviceProbe.cpp)
    // One event arriving on a port (its cable number), run through the live
    // image as the device does; what leaves through ports 0-7 is kept in midiOut.
    // A Program Change on the program-change port (value 29) selects that
    // preset instead, as stored.
    void midiIn(engine::midi_event_t event);
    // The Program Change that selects `preset` from the program-change port,
    // as a controller there sends it; 0 while that port is disabled.
    engine::midi_event_t presetChangeEvent(uint8_t preset) const;
    // One tick of the timed and generating pipes at the clock's time.
    void tick();
    const std::vector<engine::midi_event_t>& midiOut() const { return midiOut_; }
    void clearMidiOut() { midiOut_.clear(); }
    // The validation status of the running pipeline (0 when it runs).
    uint8_t runStatus();
    // The probe stream not yet read by the editor.
    const std::vector<uint8_t>& probeStream() const { return probe_; }
    // Device time in ticks of 1/3125 s.
    uint32_t ticks() const;

    // ---- Behaviour hooks for tests.
    // Mute: every message is dropped unread, as by a device that hangs.
    void setMuted(bool muted) { muted_ = muted; }
    bool muted() const { return muted_; }
    // The next `times` requests of the command are answered with error `code`.
    void failCommand(uint8_t command, uint8_t code, int times = 1);
    // Requests of the command are answered by f instead of the model (a hostile
    // or broken device); f gets the request message and answers through the
    // responder, returning false to refuse. An empty f restores the model.
    using Answer = std::function<bool(DevCom::IResponder& r, const std::vector<uint8_t>& request)>;
    void answerCommand(uint8_t command, Answer f);
    // Called with every request received, before the endpoint decodes it.
    void setRequestObserver(std::function<void(uint8_t command, const uint8_t* message, size_t length)> f) {
        observer_ = std::move(f);
    }

    // Every message received (after muting), in order.
    const std::vector<std::vector<uint8_t>>& received() const { return received_; }
    void clearReceived() { received_.clear(); }
    // Count of received requests by command number.
    int requestCount(uint8_t command) const;
    // A request in words, e.g. "SET_VALUE 12 1", "SET_PIPE_PARAM 5 3 64",
    // "GET_STRING 33"; for logs and for tests of request order.
    static std::string describe(const uint8_t* message, size_t length);
    // describe() of every request received since the last clearReceived.
    std::vector<std::string> requestLog() const;

    // ---- Bootloader (SimDeviceBootloader.cpp)
    // REBOOT restarts the device: it leaves the bus unanswered for the reboot
    // delay and comes back in the mode asked for (0 its bootloader, with the
    // "fw_" USB serial; any other its application, when one is installed). In
    // the bootloader, value 1 is the bootloader's own version. There it erases
    // the application (acknowledged after the erase delay, armed with value
    // 18 = 1) and takes an image armed with 18 = 2: FLASH_BEGIN (the padded
    // length), the payload block in chunks, FLASH_END (the block's length),
    // then page after page of chunks, each closed by FLASH_CONFIRM. A chunk
    // is value 17 (a bulk write, or a string on the first bootloader, 1.0.0)
    // of exactly the chunk size, placed by the chunk index (value 16). Leaving
    // the bus keeps the flash session but loses the chunks of an unconfirmed page.
    static constexpr uint16_t VALUE_FLASH_ARMING = 18;
    static constexpr uint16_t FIRMWARE_CHUNK = 17;
    void setRebootDelayMs(int64_t ms) { rebootDelayMs_ = ms; }
    void setEraseDelayMs(int64_t ms) { eraseDelayMs_ = ms; }
    // Leaves the bus now for ms, as when the cable is pulled and put back.
    void leaveBus(int64_t ms);
    bool onBus() const { return nowMs() >= offBusUntilMs_; }
    // How often it has left the bus: a transport closes its port on each departure.
    uint32_t busDepartures() const { return busDepartures_; }
    // The version the application reports once a flashed image runs (0: the
    // version the image names, see SimFirmware.h, else the one it had before).
    void setFlashedFirmwareVersion(unsigned major, unsigned minor, unsigned patch) {
        flashedVersion_ = packVersion(major, minor, patch);
    }
    // The last flash as the device holds it: the block taken before FLASH_END
    // and the image of FLASH_BEGIN's length, 0xFF where no page was confirmed.
    const std::vector<uint8_t>& flashedBlock() const { return flash_.block; }
    const std::vector<uint8_t>& flashedImage() const { return flash_.image; }
    uint32_t confirmedPages() const;
    // Every page of the last flash confirmed: the image is the application now.
    bool flashComplete() const;
    bool hasApplication() const { return hasApplication_; }
    // Faults. The page's first chunk is acknowledged but not kept the next
    // `times` times it arrives (-1: always), so its confirm is refused.
    void losePage(uint32_t page, int times = 1) { losePages_[page] = times; }
    // The page's confirm is refused the next `times` times though the page is whole.
    void failConfirm(uint32_t page, int times = 1) { failConfirms_[page] = times; }
    // When that chunk of that page arrives the device leaves the bus for awayMs
    // without answering it (once).
    void dropOffDuringPage(uint32_t page, uint32_t chunk, int64_t awayMs) {
        dropOff_ = DropOff{true, page, chunk, awayMs};
    }
    // A delay the link adds to the next reply; taking it clears it.
    int64_t takeReplyDelayMs() {
        const int64_t ms = replyDelayMs_;
        replyDelayMs_ = 0;
        return ms;
    }

    // ---- IRequestHandler: the modelled requests.
    // Identity, values and strings (SimDevice.cpp).
    bool onGetValue(DevCom::IResponder& r, uint16_t id) override;
    bool onGetValueArg(DevCom::IResponder& r, uint16_t id, uint32_t arg) override;
    bool onSetValue(DevCom::IResponder& r, uint16_t id, uint32_t value) override;
    bool onGetString(DevCom::IResponder& r, uint16_t id) override;
    bool onSetString(DevCom::IResponder& r, uint16_t id, const uint8_t* bytes, uint8_t n) override;
    // Live image and presets (SimDeviceImage.cpp).
    bool onGetPipe(DevCom::IResponder& r, uint8_t index) override;
    bool onSetPipe(DevCom::IResponder& r, uint8_t index, const engine::pipe_t& record) override;
    bool onSetPipeParam(DevCom::IResponder& r, uint8_t index, uint8_t param, uint32_t value) override;
    bool onGetChainHead(DevCom::IResponder& r, uint8_t chain) override;
    bool onSetChainHead(DevCom::IResponder& r, uint8_t chain, uint8_t first) override;
    bool onSetPipeOrder(DevCom::IResponder& r, uint8_t pipe, uint8_t order) override;
    bool onGetMappingHead(DevCom::IResponder& r, uint8_t bucket) override;
    bool onSetMappingHead(DevCom::IResponder& r, uint8_t bucket, uint16_t first) override;
    bool onGetMappingNode(DevCom::IResponder& r, uint16_t index) override;
    bool onSetMappingNode(DevCom::IResponder& r, uint16_t index, const engine::ParamMapping& node) override;
    bool onResetTable(DevCom::IResponder& r, uint8_t selector) override;
    bool onRunAction(DevCom::IResponder& r, uint16_t action, uint32_t arg) override;
    // Long values and tunings (SimDeviceNames.cpp).
    bool onReadLong(DevCom::IResponder& r, uint16_t id, uint16_t offset) override;
    bool onWriteLong(DevCom::IResponder& r, uint16_t id, uint16_t offset, const uint8_t* bytes, uint8_t n) override;
    bool onGetTuning(DevCom::IResponder& r, uint8_t slot, uint8_t index) override;
    bool onSetTuning(DevCom::IResponder& r, uint8_t index, uint64_t v0, uint64_t v1) override;
    // Bootloader (SimDeviceBootloader.cpp).
    bool onWriteBulk(DevCom::IResponder& r, uint16_t id, const uint8_t* bytes, uint16_t n) override;
    bool onEraseFirmware(DevCom::IResponder& r) override;
    bool onFlashBegin(DevCom::IResponder& r, uint32_t length) override;
    bool onFlashConfirm(DevCom::IResponder& r, uint16_t page) override;
    bool onFlashEnd(DevCom::IResponder& r, uint16_t length) override;
    bool onReboot(DevCom::IResponder& r, uint8_t mode) override;

    // ---- Preset texts, stored presets, settings and learning (SimDevicePresets.cpp)
    enum : uint16_t {
        VALUE_MODIFIED = 21,
        VALUE_BUTTON_ACTION = 22,
        VALUE_BUTTON_PORTS = 23,
        VALUE_BUTTON_MESSAGE_CAPACITY = 24,
        VALUE_INPUT_PORT_CHANNEL = 29,
        VALUE_LEARNED_MESSAGE = 32,
        VALUE_TEXT_WRITE = 38,
        VALUE_TEXT_LENGTH = 39,
        LONG_PRESET_TEXT = 40,
        STRING_NAME_LENGTHS = 54,
        LONG_COMMENTS = 56,
    };
    static constexpr uint8_t LIVE_TEXTS = 255;
    // Bytes the button's custom message may hold (string 25).
    static constexpr uint32_t BUTTON_MESSAGE_CAPACITY = 24;
    static constexpr size_t TEXT_BYTES_MAX = 1024;
    // The comments blob is read back as a block of this many bytes.
    static constexpr size_t COMMENTS_BYTES = 1024;

    // What a preset keeps besides its image. The live preset has its own set,
    // copied into a slot when the slot is stored and back when it is loaded.
    struct PresetTexts {
        std::vector<uint8_t> description;
        std::string portNames[32];  // direction * 16 + port
        std::vector<uint8_t> comments;
    };
    // A slot's texts, or the live preset's for LIVE_TEXTS; long values 40, 52
    // and 56 address the one in value 44.
    PresetTexts& presetTexts(uint8_t preset);
    const PresetTexts& presetTexts(uint8_t preset) const;

    // Faults in the data the device returns, for the editor's checks of it.
    struct DataFaults {
        size_t longReadExtra = 0;  // the last piece of a long value runs this many bytes past its end
        size_t longReadPiece = 0;  // long reads carry at most this many bytes (0: the usual 100)
        int64_t tuningCount = -1;  // GET_TUNING index 0 reports this count (-1: the true one)
    };
    void setDataFaults(const DataFaults& faults) { dataFaults_ = faults; }
    const DataFaults& dataFaults() const { return dataFaults_; }

private:
    struct Failure {
        uint8_t code;
        int times;
    };
    // Installed on the endpoint: answers armed failures, forwards the rest to the model.
    class Gate;
    friend class Gate;

    struct Preset {
        std::vector<engine::pipe_t> records;
        std::vector<uint8_t> heads;
        std::vector<engine::ParamMapping> nodes;
        std::vector<uint16_t> buckets;
    };

    // Answers an armed failCommand or answerCommand; true when the request was
    // answered so (*refused then tells whether the answer was a refusal).
    bool injectedError(DevCom::IResponder& r, uint8_t command, bool* refused);
    // Values the device computes when asked.
    void refreshComputedValues();
    void applyParam(engine::pipe_id_t id, int param, int value);
    // A host write of a record is not a change made on the device.
    void forgetChange(engine::pipe_id_t id);
    // After the image changed as a whole: rebuild the runner and the builder.
    void imageReplaced();
    Preset capture() const;
    void restore(const Preset& preset);
    // Value 50: the pipe whose events stream out; 0 stops the stream.
    void setProbe(engine::pipe_id_t pipe);

    // IPipeMonitor: each report becomes one record of the probe stream.
    void onPipeEvent(engine::pipe_id_t id, engine::midi_event_t input, engine::EventSpan out1,
                     engine::EventSpan out2) override;
    void onTickOutput(engine::pipe_id_t id, engine::EventSpan out1, engine::EventSpan out2) override;
    void onMappedOutput(engine::pipe_id_t id, engine::midi_event_t trigger, engine::EventSpan out1,
                        engine::EventSpan out2) override;
    void onParamOutput(engine::pipe_id_t id, int param, int value, engine::EventSpan out1,
                       engine::EventSpan out2) override;
    void onMappedDrop(engine::pipe_id_t id, engine::midi_event_t event) override;
    // Opens a record (escape, code, timestamp) when the buffer has room;
    // false when it had none and the record is dropped.
    bool beginProbeRecord(uint8_t code);
    void probeWord(engine::midi_event_t word);
    void probeSpans(engine::EventSpan out1, engine::EventSpan out2);
    // The runner works on a pipeline validated after the last change.
    void ensureRunning();

    // What leaves the device through its MIDI and USB ports.
    class MidiOutput : public engine::IMidiEventTransport {
    public:
        explicit MidiOutput(SimDevice& d) : d_(d) {}
        void send(engine::midi_event_t e) override { d_.midiOut_.push_back(e); }

    private:
        SimDevice& d_;
    };

    std::unique_ptr<Gate> gate_;
    DevCom::Responder endpoint_;
    SerialNumber serial_;
    std::map<uint16_t, uint32_t> values_;
    std::map<uint16_t, std::vector<uint8_t>> strings_;
    std::map<uint16_t, std::vector<uint8_t>> longs_;
    std::string defaultPortNames_[32];
    Tuning tunings_[TUNING_SLOTS];
    std::map<uint8_t, Failure> failures_;
    std::map<uint8_t, Answer> answers_;
    std::vector<uint8_t> request_;  // the message being handled
    std::map<uint8_t, int> requestCounts_;
    std::vector<std::vector<uint8_t>> received_;
    std::function<void(uint8_t, const uint8_t*, size_t)> observer_;
    const SimClock* clock_ = nullptr;
    int clockDriftPpm_ = 0;
    bool muted_ = false;
    bool storeSelectsSlot_ = false;

    // The live image over storage of its own, with run-time states as the device keeps them.
    engine::pipe_t records_[PIPE_CAPACITY] = {};
    engine::PipeState states_[PIPE_CAPACITY] = {};
    engine::ParamMapping nodes_[MAPPING_CAPACITY];
    uint16_t buckets_[engine::MAPPING_BUCKETS] = {};
    uint8_t nodeValues_[MAPPING_CAPACITY] = {};
    engine::MidiPipes live_;
    engine::MidiMappings mappings_;
    engine::PipesBuilder builder_;
    std::map<uint8_t, Preset> presets_;

    std::unique_ptr<MidiOutput> output_;
    engine::MidiPipeline pipeline_;
    bool pipelineStale_ = true;
    engine::midi_event_t ringStorage_[256] = {};
    engine::EventRing ring_;
    uint32_t paramNumbers_[16][16] = {};
    std::vector<engine::midi_event_t> midiOut_;
    std::vector<uint8_t> probe_;
    bool probeOverflow_ = false;

    // ---- Bootloader
    struct FlashSession {
        bool begun = false;  // taking chunks: from FLASH_BEGIN to the next restart
        bool blockEnded = false;
        std::vector<uint8_t> block;
        std::vector<bool> blockChunks;
        std::vector<uint8_t> image;
        std::vector<bool> confirmed;
        std::vector<uint8_t> page;  // chunks of the page being sent
        std::vector<bool> pageChunks;
    };
    struct DropOff {
        bool armed = false;
        uint32_t page = 0;
        uint32_t chunk = 0;
        int64_t awayMs = 0;
    };
    // A chunk (value 17) of either carrier.
    bool onFirmwareChunk(DevCom::IResponder& r, const uint8_t* bytes, size_t n, bool bulk);
    uint32_t chunkSize() const;
    // The page the next chunks belong to: the first one not confirmed.
    uint32_t currentPage() const;
    void clearPageBuffer();
    bool armedFor(uint32_t level) const { return value(VALUE_FLASH_ARMING) == level; }

    FlashSession flash_;
    DropOff dropOff_;
    std::map<uint32_t, int> losePages_;
    std::map<uint32_t, int> failConfirms_;
    int64_t rebootDelayMs_ = 1500;
    int64_t eraseDelayMs_ = 2000;
    int64_t replyDelayMs_ = 0;
    int64_t offBusUntilMs_ = INT64_MIN;
    uint32_t busDepartures_ = 0;
    uint32_t applicationVersion_ = 0;  // while the bootloader runs; 0 unknown
    uint32_t flashedVersion_ = 0;
    bool hasApplication_ = true;
    // Preset texts, slot addressing and learning (SimDevicePresets.cpp).
    // The stored preset value 44 addresses, null for the live image.
    const Preset* addressedPreset() const;
    // Value 44 names a slot that holds no preset, or no slot at all.
    bool addressesEmptySlot() const;
    // The texts value 44 addresses; null when it names no slot.
    PresetTexts* addressedTexts();
    bool setTextLength(uint32_t length);
    bool readPresetLong(DevCom::IResponder& r, uint16_t id, uint16_t offset);
    bool writePresetLong(DevCom::IResponder& r, uint16_t id, uint16_t offset, const uint8_t* bytes, uint8_t n);
    // A parameter as the device's engine reports it, run-time state included.
    int liveParam(engine::pipe_id_t id, int param);
    // A long read reply of block[offset...] shaped by the data faults.
    void sendLongPiece(DevCom::IResponder& r, uint16_t id, uint16_t offset, const std::vector<uint8_t>& block);
    // A Note or CC arriving while value 32 is clear is what the device learns.
    void learn(engine::midi_event_t event);
    // A Program Change on the program-change port: the preset it names runs.
    bool selectsPreset(engine::midi_event_t event);
    bool emptyImage(const Preset& preset) const;

    PresetTexts liveTexts_;
    std::map<uint8_t, PresetTexts> slotTexts_;
    DataFaults dataFaults_;
};
