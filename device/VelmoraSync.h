#pragma once
// The editor's one link to a connected device. It owns the protocol endpoint,
// the transport over one input and one output port, a cache of device state
// filled from the device's replies, the edit mirror, the probe decoder and the
// ping and monitor timers. Every request is a blocking request and reply
// through one executor that retries, recovers the link and, after the last
// failed attempt, disconnects and emits errorOccured. GUI thread only.
//
// The work is split by topic: VelmoraSync.cpp (state, replies, getters),
// VelmoraSyncExecutor.cpp, VelmoraSyncConnect.cpp, VelmoraSyncMonitor.cpp,
// VelmoraSyncMirror.cpp (with VelmoraSynchronizer), VelmoraSyncLive.cpp (probe
// and live queries), VelmoraSyncNames.cpp (names, texts, tunings),
// VelmoraSyncSettings.cpp (settings values, learning),
// VelmoraSyncTransfers.cpp (pipeline and memory transfers) and
// VelmoraSyncFlash.cpp (firmware flashing, erasing, rebooting).

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "device/CommAPI.h"
#include "device/DevCom.h"
#include "device/DeviceClock.h"
#include "device/DeviceMemory.h"
#include "device/DeviceState.h"
#include "device/DeviceWait.h"
#include "device/EngineMetaTypes.h"
#include "device/FirmwareFlash.h"
#include "device/ISync.h"
#include "device/ProbeDecoder.h"
#include "device/ReplyCapture.h"
#include "device/SerialNumber.h"
#include "device/SyncResults.h"
#include "device/Transports.h"
#include "device/VelmoraSynchronizer.h"
#include "engine/ParamMapping.h"
#include "engine/Pipe.h"
#include "ports/Microtuning.h"

class VelmoraSync : public QObject, public DevCom::IListener, public ISync {
    Q_OBJECT

public:
    enum Status : int {
        DISCONNECTED = 0,
        CONNECTED = 1,
        SYNCHRONIZING = 2,
        SYNCHRONIZED = 3,
        BOOTLOADER = 4,
    };
    Q_ENUM(Status)

    // A request calls one encoder of the endpoint and returns its sequence
    // number, 0 when nothing was sent.
    using Request = std::function<uint8_t(DevCom::Responder&)>;

    static constexpr int STANDARD_TIMEOUT_MS = 1000;
    static constexpr int LONG_TIMEOUT_MS = 4000;
    static constexpr int RETRIES = 2;
    static constexpr int PING_INTERVAL_MS = 1000;
    static constexpr int MONITOR_INTERVAL_MS = 100;
    static constexpr int PING_TIMEOUT_MS = 100;
    static constexpr int PRESET_POLL_TIMEOUT_MS = 50;
    static constexpr int STRING_POLL_TIMEOUT_MS = 100;
    static constexpr int PROBE_REQUESTS = 4;
    // Probe stamps: 15 bits of 1/3125 s, and the margin for the two clocks'
    // drift around the host's estimate of the device's time.
    static constexpr uint32_t PROBE_STAMP_WRAP = 32768;
    static constexpr uint32_t PROBE_STAMP_SLACK = 3125;
    // Probe data read this soon after a pass that emptied the device's buffer
    // is live: its last stamp is the device's time now.
    static constexpr int PROBE_LIVE_MS = 500;
    static constexpr size_t MAX_TUNING_VALUES = 127;

    // The clock times every wait; null is the steady clock.
    explicit VelmoraSync(QObject* parent = nullptr, DeviceClock* clock = nullptr);
    ~VelmoraSync() override;
    VelmoraSync(const VelmoraSync&) = delete;
    VelmoraSync& operator=(const VelmoraSync&) = delete;

    // ---- Connecting (mode 0: the main window; 1: the firmware flasher, which
    // tolerates another protocol version). The out values are written once the
    // identity values were read, so they describe the device for every result
    // except an early CONNECT_FAILED.
    ConnectResult connectPorts(version_info_t* hardwareVersion, version_info_t* firmwareVersion, uint32_t* runMode,
                               int mode, ICommAPI* inApi, uint32_t inPort, ICommAPI* outApi, uint32_t outPort);
    // Closes the ports and forgets everything learned from the device; safe
    // when already disconnected.
    void disconnectPorts();

    // ---- Request executor
    // The sequence number of the answered request, 0 on failure. A request made
    // while disconnected (and not connecting), or from inside another request's
    // wait (a slot run by its event processing), returns 0 at once: nothing is
    // sent and nothing is reported. After each failed attempt the port is
    // resynchronised and pinged (the ping waits at least PING_AFTER_RESYNC_MS,
    // behind the resync's burst); after the last the link is closed and the
    // failure reported: the refusal's code when the device refused the
    // request itself, else SYNC_TIMEOUT.
    uint8_t execute(const Request& request, int timeoutMs, bool processEvents, int retries);
    uint8_t executeStandard(const Request& request) { return execute(request, STANDARD_TIMEOUT_MS, false, RETRIES); }
    uint8_t executeLong(const Request& request) { return execute(request, LONG_TIMEOUT_MS, false, RETRIES); }
    uint8_t executeTimed(const Request& request, int timeoutMs) { return execute(request, timeoutMs, false, RETRIES); }
    uint8_t executeTimedEvents(const Request& request, int timeoutMs, bool processEvents) {
        return execute(request, timeoutMs, processEvents, RETRIES);
    }
    // True only on the reply of the kind the request is answered with, carrying
    // seq; false at once from inside another wait.
    bool waitForReply(uint8_t seq, int timeoutMs, bool processEvents);
    // True while a wait is in progress: only a slot run by its event
    // processing sees it, and every device operation it starts is refused.
    bool isWaiting() const { return waits_.busy(); }

    // ---- Monitor
    void readChangedRecords(const uint8_t* bitmap, size_t n);
    void drainProbe();
    void startMonitor();
    void stopMonitor();

    // ---- Live queries
    bool setProbe(uint8_t pipeId);
    // Reads one value into the cache; a read of the current preset that finds
    // a switch reports it (currentPresetChanged) once it has ended.
    void refreshValue(uint16_t id);

    // ---- Tunings
    bool readTunings(std::vector<float>* values, int slot);
    QString readTuningData(int slot);

    // ---- Device memory, texts, settings and learning
    // (VelmoraSyncTransfers.cpp, VelmoraSyncNames.cpp, VelmoraSyncSettings.cpp)
    enum UploadResult : int {
        UL_NOT_CONNECTED = -1,
        UL_BRACKET_FAILED = -2,
        UL_FIRST_RECORD_FAILED = -21,
        UL_HEAD_FAILED = -3,
        UL_RECORD_FAILED = -4,
        UL_MAPPING_HEAD_FAILED = -5,
        UL_MAPPING_NODE_FAILED = -6,
        UL_CLOSE_FAILED = -7,
        UL_CHECK_FAILED = -8,
    };
    // Bits of writeMemory's result.
    enum MemoryWriteError : uint32_t {
        MEMORY_NOT_CONNECTED = 1,
        MEMORY_NOT_VALID = 2,
        MEMORY_SETTINGS_FAILED = 4,
        MEMORY_PRESET_FAILED = 8,
        MEMORY_TUNING_FAILED = 16,
    };
    static constexpr uint16_t TEXT_BYTES_MAX = 1024;
    static constexpr int PORT_NAME_BYTES_MAX = 32;
    static constexpr int TUNING_NAME_BYTES_MAX = 511;

    // The image becomes the device's live pipeline; SYNCHRONIZED on success.
    // result: 0, a negative UploadResult, or the device's pipeline error state.
    bool uploadPipeline(engine::MidiPipes& image, engine::MidiMappings& mappings, int* result);
    // Stores the live pipeline into a slot; empty tells that it holds no pipeline.
    bool savePreset(uint8_t preset, bool empty);
    // Makes a slot the live pipeline: the next read of the current preset
    // expects that slot.
    bool loadPreset(uint8_t preset);
    // Every slot, tuning and setting; an image with valid 0 when not connected.
    device_memory_t readMemory();
    // Attempts everything and collects the failures (MemoryWriteError bits).
    uint32_t writeMemory(std::set<uint8_t>& failedPresets, std::set<uint8_t>& failedTunings,
                         const device_memory_t& memory);

    // A long value of a stored preset, or of the live one for LIVE_PRESET or
    // NO_PRESET; its length is limit, or the value lengthId when that is not -1.
    bool readLong(QByteArray& out, int preset, uint16_t limit, uint16_t longId, int lengthId);
    // The live preset's description (to the slot stored last), the device name,
    // the USB identity override and the default port names.
    bool writeSettings(const QString& text, const QString& name, uint32_t usbIds, const PortNameTable& defaultNames);
    // name: UTF-8 bytes, without the terminating zero.
    bool writeMicrotunings(int slot, const std::vector<float>& values, const QByteArray& name);

    // Settings: a value equal to the cached one is accepted without a request.
    bool setButtonAction(uint32_t action);
    bool setButtonPorts(uint8_t ports);
    bool setButtonMessage(const std::vector<uint8_t>& message);
    bool setInputPortChannel(uint8_t portChannel);  // port << 4 | channel
    bool setSetting46(uint8_t value);
    bool setModified(bool modified);
    bool storeSettings();
    // Waits for a Note or CC message arriving at the device (event loop running);
    // false when cancelled, the link was lost or the device switched presets,
    // and at once from inside another request's wait.
    bool learnMessage(uint32_t* out);

    // ---- Cache
    Status status() const { return status_; }
    bool isConnected() const { return status_ == CONNECTED || status_ == SYNCHRONIZING || status_ == SYNCHRONIZED; }
    version_info_t hardwareVersion() const { return version_info_t::fromRaw(state_.value(VALUE_HARDWARE_VERSION)); }
    version_info_t firmwareVersion() const { return version_info_t::fromRaw(state_.value(VALUE_FIRMWARE_VERSION)); }
    version_info_t bootloaderVersion() const;
    uint32_t runMode() const { return state_.value(VALUE_RUN_MODE); }
    int connectMode() const { return connectMode_; }
    uint32_t features() const { return features_; }
    const SerialNumber& serialNumber() const { return serial_; }
    QString deviceName() const { return state_.deviceName; }
    uint8_t presetCount() const { return uint8_t(state_.value(VALUE_PRESET_COUNT)); }
    uint16_t pipeCapacity() const { return uint16_t(state_.value(VALUE_PIPE_CAPACITY)); }
    uint16_t mappingCapacity() const { return uint16_t(state_.value(VALUE_MAPPING_CAPACITY)); }
    uint8_t microtuningCount() const { return uint8_t(state_.value(VALUE_TUNING_COUNT)); }
    // The cached slot; null when i is not below the count.
    const microtuning_t* microtuning(int i) const;
    bool isModified() const { return state_.value(VALUE_MODIFIED) != 0; }
    uint32_t buttonAction() const { return state_.value(VALUE_BUTTON_ACTION); }
    uint8_t buttonPorts() const { return uint8_t(state_.value(VALUE_BUTTON_PORTS)); }
    std::vector<uint8_t> buttonMessage() const { return buttonMessage_; }
    uint8_t inputPortChannel() const { return uint8_t(state_.value(VALUE_INPUT_PORT_CHANNEL)); }
    uint32_t setting24() const { return state_.value(VALUE_SETTING_24); }
    uint8_t setting46() const { return uint8_t(state_.value(VALUE_SETTING_46)); }
    uint8_t setting47() const { return uint8_t(state_.value(VALUE_LAST_STORED_PRESET)); }
    uint32_t usbIds() const { return state_.value(VALUE_USB_IDS); }
    uint32_t cachedValue(uint16_t id) const { return state_.value(id); }
    bool isProbing() const { return probedPipe_ != 0; }
    uint8_t probedPipe() const { return probedPipe_; }
    bool isPingTimerActive() const { return pingTimer_.isActive(); }
    bool isMonitorTimerActive() const { return monitorTimer_.isActive(); }

    // The edit mirror, attached by the document to its image and mapping table.
    engine::MidiPipes::IListener* pipesListener() { return &synchronizer_; }
    engine::MidiMappings::IParamListener* paramListener() { return &synchronizer_; }
    VelmoraSynchronizer& synchronizer() { return synchronizer_; }

    const CommTransport& transport() const { return transport_; }
    CommTransport& transport() { return transport_; }
    DevCom::Responder& endpoint() { return endpoint_; }
    void setClock(DeviceClock* clock) { waits_.setClock(clock ? *clock : DeviceClock::steady()); }

    // ---- Firmware (VelmoraSyncFlash.cpp), while the device runs its bootloader.
    // Every wait processes events, with the ping and monitor timers stopped;
    // cancel() ends a flash or an erase at its next request. Neither starts
    // from inside another request's wait (false, nothing sent).
    // Writes a firmware file: the payload block chunk by chunk, then the image
    // page by page, reconnecting up to four times per page when the device is
    // lost. False on a refusal (flashRefusal() says why, nothing was sent) or a
    // failure (stage() and recordedCode() say where and what; the link is
    // closed). A successful flash restarts the device and closes the link.
    bool flashFirmware(const uint8_t* data, uint32_t size);
    // Erases the application firmware; false when the device did not answer
    // within ERASE_WAITS x ERASE_WAIT_MS (the timers then stay stopped).
    bool eraseFirmware();
    // Stops both timers and sends CMD_REBOOT without awaiting a reply; true
    // when it was sent. The device restarts and leaves the bus.
    bool reboot(uint8_t mode);
    // One page of the image (the cached page size long): its chunks, then its
    // confirmation. The page size on success, 0 when the page was lost.
    uint32_t uploadChunks(uint32_t page, const uint8_t* pageBytes);
    bool isUpgrading() const { return upgrading_; }
    int stage() const { return stage_; }
    int recordedCode() const { return recordedCode_; }
    int reconnectsLeft() const { return reconnectsLeft_; }
    FlashRefusal flashRefusal() const { return flashRefusal_; }

    // ---- ISync
    bool hasFeature(uint32_t mask) const override { return (features_ & mask) != 0; }
    int beginChange() override;
    void endChange() override;
    bool isSynchronized() const override { return status_ == SYNCHRONIZING || status_ == SYNCHRONIZED; }
    uint8_t currentPreset() const override { return uint8_t(state_.value(VALUE_CURRENT_PRESET)); }
    uint32_t presetMask() const override { return state_.value(VALUE_PRESET_MASK); }
    uint32_t paramValue(uint8_t pipeId, uint8_t param) override;
    std::shared_ptr<engine::HeapPipes> downloadPipeline(int* result, int preset) override;
    QString readLongText(int preset) override;
    bool readPortNames(PortNameTable& names, int preset) override;
    CommentsMap readComments(int preset) override;
    bool writeSettings(const PortNameTable& defaultNames) override;
    bool setPortName(int direction, int port, const QString& name) override;
    QString portName(int direction, int port, const QString& fallback) const override;
    QString defaultPortName(int direction, int port, const QString& fallback) const override;
    bool writeComments(const CommentsMap& comments) override;
    CommentsMap valueMap() const override { return state_.comments; }

    // ---- DevCom::IListener: every decoded reply lands here.
    void onError(uint8_t seq, uint8_t code) override;
    void onValue(uint8_t seq, uint16_t id, uint32_t value) override;
    void onPipe(uint8_t seq, uint8_t index, const engine::pipe_t& record) override;
    void onChainHead(uint8_t seq, uint8_t chain, uint8_t first) override;
    void onString(uint8_t seq, uint16_t id, const uint8_t* bytes, uint8_t n) override;
    void onLongRead(uint8_t seq, uint16_t id, uint16_t offset, const uint8_t* bytes, uint8_t n) override;
    void onMappingHead(uint8_t seq, uint8_t bucket, uint16_t first) override;
    void onMappingNode(uint8_t seq, uint16_t index, const engine::ParamMapping& node) override;
    void onTuning(uint8_t seq, uint8_t a, uint8_t b, uint64_t v0, uint64_t v1) override;

signals:
    void statusChanged(VelmoraSync::Status status);
    void progressChanged(int progress);
    void maximumChanged(int maximum);
    void errorOccured(int code, bool upgradingFw, int stage);
    void currentPresetChanged(uint8_t preset);
    void pipeChanged(engine::pipe_id_t pipeId, engine::pipe_t pipe);
    void pipelineChanged(engine::port_t portId, engine::pipe_id_t pipeId);
    void probedEvents(std::vector<ProbeDecoder::event_t> events);

public slots:
    void cancel() { abort_ = true; }
    // The executor's failure report, for callers that detect a failure themselves.
    void syncError(int code) { reportFailure(code); }
    void ping();
    // One monitor pass: 0x01 the current preset changed, 0x02 the device
    // reported changed records (signalled by then).
    int monitor();

protected:
    // Stores the status, starts or stops the timers to match and emits statusChanged.
    void setStatus(Status status);

private:
    friend class VelmoraSynchronizer;

    // Failure report: abort, then errorOccured (or the recorded code while a
    // flash runs; nothing while it may still reconnect).
    void reportFailure(int code);
    // waitForReply within a turn already held.
    bool awaitReply(const DeviceWait::Turn& turn, uint8_t seq, int timeoutMs);
    DeviceClock& clock() const { return waits_.clock(); }
    // A failed transaction of the edit mirror: disconnect, then report.
    void mirrorFailed(int code);
    ConnectResult runConnectSequence(version_info_t* hardwareVersion, version_info_t* firmwareVersion,
                                     uint32_t* runMode, int mode, PortRef in, PortRef out);
    int monitorPass(bool rearm);
    void startPingTimer();
    void startMonitorTimer();
    void resetProbe();
    // The device's tick count at host time ms, estimated from the anchor.
    uint32_t probeTicksAt(int64_t ms) const;
    // Ticks since the time base, added to the anchor: where event times start from.
    uint32_t probeTicksNow() const;

    // ---- Firmware
    FlashRefusal checkFirmware(const uint8_t* data, uint32_t size, uint32_t* start, uint32_t* payload,
                               uint32_t* padded) const;
    bool sendFirmwareChunk(const uint8_t* bytes, uint32_t n);
    // The retry note of a page: the diagnostic, a resync of the output port and a ping.
    void retryChunk(int attempt, bool processEvents);
    // Reopens the flash's own port pairs (the executor's disconnect clears the
    // connected ones) and runs the connect sequence in bootloader mode.
    bool reconnectForFlash();
    bool waitForFlashPorts();
    // ---- The running preset. Every read of value 27 passes through the reply
    // handler: a value other than the one the editor expects (the preset its
    // own Load selected, else the one it knew; the read after a store takes
    // the slot just stored too, as a device may run what it stored; the
    // connect sequence expects nothing) is a preset switch on the device. The
    // device clears its modified flag when it switches, and so does the
    // cache. The monitor pass and learning tell it themselves; every other
    // read, once the outermost operation that made it (a request, a download,
    // a memory read) has ended.
    void notePresetRead(uint8_t preset);
    // Whether a read noticed a switch since the last call; clears it.
    bool takePresetSwitch();
    class OperationScope {
    public:
        explicit OperationScope(VelmoraSync& sync) : sync_(sync) { ++sync_.operations_; }
        ~OperationScope();
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;

    private:
        VelmoraSync& sync_;
    };

    // ---- Memory transfers and texts (VelmoraSyncTransfers.cpp, VelmoraSyncNames.cpp)
    // The slot byte of a preset number; -1 and 255 both name the live preset.
    static bool presetByte(int preset, uint8_t* out);
    // Value 43 of the slot; a failed request also sets abort.
    bool presetUsed(uint8_t preset);
    // Value 44, the slot long values and downloads address; released back to 255.
    bool selectPreset(uint8_t preset);
    void releasePreset(uint8_t preset);
    enum class LongRead { OK, EMPTY_SLOT, FAILED };
    LongRead readLongValue(QByteArray& out, int preset, uint16_t limit, uint16_t longId, int lengthId);
    // One settings value through CMD_SET_VALUE, cached on success.
    bool sendSetting(uint16_t id, uint32_t value);

    Status status_ = DISCONNECTED;
    bool connecting_ = false;
    DevCom::Responder endpoint_;
    PortRef inputPort_, outputPort_;
    CommTransport transport_;
    int connectMode_ = 0;
    bool abort_ = false;
    DeviceState state_;
    std::vector<uint8_t> buttonMessage_;
    SerialNumber serial_;
    // The last reply of each kind; the handlers below add what the synchroniser keeps.
    ReplyCapture last_;
    std::vector<microtuning_t> tunings_;
    VelmoraSynchronizer synchronizer_;
    QTimer pingTimer_;
    QTimer monitorTimer_;
    bool upgrading_ = false;
    int stage_ = 0;
    int recordedCode_ = 0;
    int reconnectsLeft_ = 0;
    FlashRefusal flashRefusal_ = FLASH_ACCEPTED;
    PortRef flashIn_, flashOut_;
    uint32_t flashPageSize_ = 0;
    uint32_t flashChunkSize_ = 0;
    std::vector<uint8_t> probeBuffer_;
    ProbeDecoder probe_;
    uint32_t probeTickAnchor_ = 0;
    int64_t probeTimeBase_ = -1;  // host ms of the anchor; -1 until the first probe data
    uint32_t probeTickOffset_ = 0;
    // Host ms of the last pass that found the device's probe buffer empty and
    // left nothing undecoded here: the device stamped all later data after it.
    int64_t probeQuietAt_ = -1;
    // Host ms of the last pass when it found the device's probe buffer empty;
    // -1 when it left data there, and before the first.
    int64_t probeEmptiedAt_ = -1;
    uint8_t probedPipe_ = 0;
    uint32_t features_ = 0;
    // The preset a Load selected, which the next read of value 27 expects; -1 for none.
    int expectedPreset_ = -1;
    // The slot a store wrote, which the next read of value 27 may name instead; -1 for none.
    int storedPreset_ = -1;
    bool presetSwitched_ = false;
    int operations_ = 0;
    // Times every wait and keeps a second one from starting inside it.
    DeviceWait waits_;
};

Q_DECLARE_METATYPE(std::vector<ProbeDecoder::event_t>)
