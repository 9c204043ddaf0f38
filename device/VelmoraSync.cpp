/*
 * Holds the connection status and a cached copy of the device's state, and decides when to ping
 * and monitor. The status starts or stops two single-shot timers. Decoded replies arrive in the
 * on... handlers, which record them in last_ for whoever waits and copy the lasting ones into
 * state_, tunings_ or the button message. A preset change noticed in a reply is only flagged
 * there; the signal goes out when the outermost operation scope ends.
 */
#include "device/VelmoraSync.h"

#include <QMetaType>

#include <algorithm>
#include <utility>

#include "device/Utf8.h"

namespace {

void registerSyncMetaTypes() {
    // The static initialiser runs once per process, however many objects are built. Queued signals
    // can carry these types only after they are registered.
    static const bool done = [] {
        qRegisterMetaType<VelmoraSync::Status>("VelmoraSync::Status");
        qRegisterMetaType<engine::pipe_t>("engine::pipe_t");
        qRegisterMetaType<engine::pipe_id_t>("engine::pipe_id_t");
        qRegisterMetaType<engine::port_t>("engine::port_t");
        qRegisterMetaType<std::vector<ProbeDecoder::event_t>>("std::vector<ProbeDecoder::event_t>");
        return true;
    }();
    (void)done;
}

}  // namespace

VelmoraSync::VelmoraSync(QObject* parent, DeviceClock* clock)
    : QObject(parent), synchronizer_(*this), waits_(clock ? *clock : DeviceClock::steady()) {
    registerSyncMetaTypes();
    endpoint_.setTransport(&transport_);
    endpoint_.setListener(this);
    // Single-shot timers cannot fire again while a slow ping or pass is still running; they have
    // to be started anew each time.
    pingTimer_.setSingleShot(true);
    pingTimer_.setInterval(PING_INTERVAL_MS);
    monitorTimer_.setSingleShot(true);
    monitorTimer_.setInterval(MONITOR_INTERVAL_MS);
    connect(&pingTimer_, &QTimer::timeout, this, &VelmoraSync::ping);
    connect(&monitorTimer_, &QTimer::timeout, this, &VelmoraSync::monitor);
}

VelmoraSync::~VelmoraSync() {
    // Ports go first, while the endpoint still has its transport and listener.
    disconnectPorts();
    endpoint_.setTransport(nullptr);
    endpoint_.setListener(nullptr);
}

void VelmoraSync::setStatus(Status status) {
    // Stored before the timers change and the signal is emitted, so a slot that reads the status
    // sees the new one.
    status_ = status;
    switch (status) {
    case DISCONNECTED:
        pingTimer_.stop();
        monitorTimer_.stop();
        break;
    case BOOTLOADER:
        pingTimer_.start(PING_INTERVAL_MS);
        // In bootloader mode the link is still pinged, but the monitor stays off.
        monitorTimer_.stop();
        break;
    default:
        pingTimer_.start(PING_INTERVAL_MS);
        monitorTimer_.start(MONITOR_INTERVAL_MS);
        break;
    }
    emit statusChanged(status);
}

// A pass or ping that lost the link must not leave a timer behind it.
void VelmoraSync::startPingTimer() {
    if (status_ != DISCONNECTED) pingTimer_.start(PING_INTERVAL_MS);
}

void VelmoraSync::startMonitorTimer() {
    if (status_ != DISCONNECTED && status_ != BOOTLOADER) monitorTimer_.start(MONITOR_INTERVAL_MS);
}

version_info_t VelmoraSync::bootloaderVersion() const {
    // In run mode 1 the bootloader is the running firmware, so its version is the firmware version
    // value.
    const uint16_t id = runMode() == 1 ? VALUE_FIRMWARE_VERSION : VALUE_BOOTLOADER_VERSION;
    return version_info_t::fromRaw(state_.value(id));
}

const microtuning_t* VelmoraSync::microtuning(int i) const {
    // tunings_ is capped at TUNING_SLOTS_MAX, so the index is checked against its real size as
    // well as the count.
    if (i < 0 || i >= int(microtuningCount()) || size_t(i) >= tunings_.size()) return nullptr;
    return &tunings_[size_t(i)];
}

QString VelmoraSync::portName(int direction, int port, const QString& fallback) const {
    if (direction < 0 || direction > 1 || port < 0 || port >= 16 || !isSynchronized() || !hasFeature(FEATURE_NAMES))
        return fallback;
    // Names lie in two blocks of 16 by direction: direction 1, port 3 is entry 19.
    return state_.presetPortNames[direction * 16 + port];
}

QString VelmoraSync::defaultPortName(int direction, int port, const QString& fallback) const {
    if (direction < 0 || direction > 1 || port < 0 || port >= 16 || !isSynchronized() || !hasFeature(FEATURE_NAMES))
        return fallback;
    return state_.defaultPortNames[direction * 16 + port];
}

// ---- Replies: each is captured, then what the synchroniser keeps of it is stored.

void VelmoraSync::onError(uint8_t seq, uint8_t code) { last_.onError(seq, code); }

void VelmoraSync::onValue(uint8_t seq, uint16_t id, uint32_t value) {
    last_.onValue(seq, id, value);
    // Other values are left in last_ alone, for the request that asked.
    if (!DeviceState::isCached(id)) return;
    // Must come before storeValue: the comparison needs the old preset, which the store
    // overwrites.
    if (id == VALUE_CURRENT_PRESET) notePresetRead(uint8_t(value));
    state_.storeValue(id, value);
    // Follows the device's tuning count up to the cap; a smaller count drops the tunings beyond
    // it.
    if (id == VALUE_TUNING_COUNT) tunings_.resize(std::min<size_t>(state_.value(id), TUNING_SLOTS_MAX));
}

void VelmoraSync::onPipe(uint8_t seq, uint8_t index, const engine::pipe_t& record) { last_.onPipe(seq, index, record); }

void VelmoraSync::onChainHead(uint8_t seq, uint8_t chain, uint8_t first) { last_.onChainHead(seq, chain, first); }

void VelmoraSync::onString(uint8_t seq, uint16_t id, const uint8_t* bytes, uint8_t n) {
    last_.onString(seq, id, bytes, n);
    if (id == STRING_BUTTON_MESSAGE)
        buttonMessage_ = last_.string.bytes;
    else if (id == STRING_DEVICE_NAME)
        state_.deviceName = deviceNameText(bytes, n);
}

void VelmoraSync::onLongRead(uint8_t seq, uint16_t id, uint16_t offset, const uint8_t* bytes, uint8_t n) {
    last_.onLongRead(seq, id, offset, bytes, n);
    // For the two name ids the offset is an entry number, not a byte position, and must stay
    // within the 32 slots.
    if (offset >= 32) return;
    if (id == LONG_PRESET_PORT_NAME)
        state_.presetPortNames[offset] = deviceNameText(bytes, n);
    else if (id == LONG_DEFAULT_PORT_NAME)
        state_.defaultPortNames[offset] = deviceNameText(bytes, n);
}

void VelmoraSync::onMappingHead(uint8_t seq, uint8_t bucket, uint16_t first) {
    last_.onMappingHead(seq, bucket, first);
}

void VelmoraSync::onMappingNode(uint8_t seq, uint16_t index, const engine::ParamMapping& node) {
    last_.onMappingNode(seq, index, node);
}

void VelmoraSync::onTuning(uint8_t seq, uint8_t a, uint8_t b, uint64_t v0, uint64_t v1) {
    last_.onTuning(seq, a, b, v0, v1);
}

void VelmoraSync::notePresetRead(uint8_t preset) {
    // Without an expected preset, the cached one is the reference. With 3 cached and nothing
    // expected, reading 5 marks a switch; with 5 expected it does not.
    const uint8_t expected = expectedPreset_ >= 0 ? uint8_t(expectedPreset_) : currentPreset();
    // Both marks serve a single read and are cleared even when it turns out to be no switch, so
    // they cannot hide a later one.
    const int stored = std::exchange(storedPreset_, -1);
    expectedPreset_ = -1;
    if (connecting_ || preset == expected || int(preset) == stored) return;
    presetSwitched_ = true;
    // The device runs the preset it switched to as stored.
    state_.setValue(VALUE_MODIFIED, 0);
}

// Reading clears the flag, so one switch is signalled once.
bool VelmoraSync::takePresetSwitch() { return std::exchange(presetSwitched_, false); }

VelmoraSync::OperationScope::~OperationScope() {
    // Scopes nest, and the count is tested first, so an inner scope leaves the flag for the
    // outermost one. Slots therefore run after the whole operation, not in the middle of it.
    if (--sync_.operations_ == 0 && sync_.takePresetSwitch()) emit sync_.currentPresetChanged(sync_.currentPreset());
}
