/*
 * Brings a device link up and tears it down. Connecting opens the two ports, hands them to the
 * transport and runs a fixed series of blocking requests, whose replies fill the cached state that
 * later steps of the same series decide on. Identity comes first, then the values of the run mode,
 * then the clean-up of leftover device state, and the ports count as connected only at the end.
 * Tearing down is the common way out of every failed sequence and returns the object to its
 * unconnected state.
 */
#include "device/VelmoraSync.h"

using namespace DevCom;

namespace {

// Rows are filtered by firmware version so that a device is not asked for a value it lacks, since
// one failed read ends the connect. Firmware 1.11.11, for example, is asked for VALUE_SETTING_46
// but not for VALUE_PRESET_MASK (1.11.12) or VALUE_USB_IDS (1.14.0).
struct VersionedValue {
    uint16_t id;
    uint8_t major, minor, patch;  // the first firmware that has it
};

// Values read at connect in application mode, in order.
const VersionedValue applicationValues[] = {
    {VALUE_RECORDS_USED, 1, 0, 0},   {VALUE_PIPE_CAPACITY, 1, 0, 0},        {VALUE_CHAIN_COUNT, 1, 0, 0},
    {VALUE_EDIT_BRACKET, 1, 0, 0},   {VALUE_PIPELINE_ERROR, 1, 0, 0},       {VALUE_MODIFIED, 1, 0, 0},
    {VALUE_BUTTON_ACTION, 1, 0, 0},  {VALUE_BUTTON_PORTS, 1, 0, 0},         {VALUE_SETTING_24, 1, 0, 0},
    {VALUE_CURRENT_PRESET, 1, 0, 0}, {VALUE_PRESET_COUNT, 1, 0, 0},         {VALUE_INPUT_PORT_CHANNEL, 1, 0, 0},
    {VALUE_MAPPINGS_USED, 1, 0, 0},  {VALUE_MAPPING_CAPACITY, 1, 0, 0},     {VALUE_TUNING_WRITE_SLOT, 1, 0, 0},
    {VALUE_TUNING_COUNT, 1, 0, 0},   {VALUE_BOOTLOADER_VERSION, 1, 0, 0},   {VALUE_PROTOCOL, 1, 11, 5},
    {VALUE_SETTING_46, 1, 11, 11},   {VALUE_LAST_STORED_PRESET, 1, 11, 11}, {VALUE_PRESET_MASK, 1, 11, 12},
    {VALUE_USB_IDS, 1, 14, 0},
};

// Values read at connect in bootloader mode.
const VersionedValue bootloaderValues[] = {
    {VALUE_CHUNK_INDEX, 1, 0, 0},
    {VALUE_PAGE_SIZE, 1, 0, 0},
    {VALUE_PAGE_LIMIT, 1, 0, 0},
};

}  // namespace

ConnectResult VelmoraSync::connectPorts(version_info_t* hardwareVersion, version_info_t* firmwareVersion,
                                        uint32_t* runMode, int mode, ICommAPI* inApi, uint32_t inPort, ICommAPI* outApi,
                                        uint32_t outPort) {
    const PortRef in{inApi, inPort}, out{outApi, outPort};
    // From inside another wait it would reset the link that wait reads.
    if (!in.isSet() || !out.isSet() || waits_.busy()) return CONNECT_FAILED;
    // Both members are set only after a successful connect, so this drops an earlier link on other
    // ports; connecting again on the same pair keeps it.
    if ((inputPort_.isSet() && inputPort_ != in) || (outputPort_.isSet() && outputPort_ != out)) disconnectPorts();
    if (!inApi->isOpen(inPort) && !inApi->open(inPort)) return CONNECT_FAILED;
    // One port may serve both directions; it is then opened once.
    if (out != in && !outApi->isOpen(outPort) && !outApi->open(outPort)) {
        // The transport does not hold the new ports yet, so the input is closed here directly.
        inApi->close(inPort);
        return CONNECT_FAILED;
    }
    // Values that older firmware is never asked for keep their reset state instead of a previous
    // device's reading.
    state_.reset();

    // Lets the executor send although the status may still be DISCONNECTED.
    connecting_ = true;
    const ConnectResult result = runConnectSequence(hardwareVersion, firmwareVersion, runMode, mode, in, out);
    connecting_ = false;
    // Also covers failures found without a failed request, such as an unknown run mode; after a
    // request failure the executor has already disconnected and this repeats it harmlessly.
    if (result != CONNECT_OK) disconnectPorts();
    return result;
}

// The order matters: later steps read the cache that earlier replies filled. Ports stay in the
// transport alone until the last lines, which is where disconnectPorts finds them if a step fails.
ConnectResult VelmoraSync::runConnectSequence(version_info_t* hardwareVersion, version_info_t* firmwareVersion,
                                              uint32_t* runModeOut, int mode, PortRef in, PortRef out) {
    probeBuffer_.clear();
    connectMode_ = mode;
    features_ = 0;
    // A failure or cancel() may have left this set, which would skip the tuning loop below and
    // fail the connect.
    abort_ = false;
    transport_.setReadPort(in);
    transport_.setWritePort(out);

    // Reports only whether a reply came; the value itself is then taken from the cache.
    auto getValue = [this](uint16_t id) {
        return executeStandard([id](Responder& e) { return e.requestGetValue(id); }) != 0;
    };
    auto setValue = [this](uint16_t id, uint32_t v) {
        return executeStandard([id, v](Responder& e) { return e.requestSetValue(id, v); }) != 0;
    };
    auto getString = [this](uint16_t id) {
        return executeStandard([id](Responder& e) { return e.requestGetString(id); }) != 0;
    };

    if (executeStandard([](Responder& e) { return e.requestPing(); }) == 0) return CONNECT_FAILED;
    for (uint16_t id : {VALUE_COMPATIBILITY, VALUE_RUN_MODE, VALUE_HARDWARE_VERSION, VALUE_FIRMWARE_VERSION})
        if (!getValue(id)) return CONNECT_FAILED;
    const uint32_t compatibility = state_.value(VALUE_COMPATIBILITY);
    if (compatibility != 1 && compatibility != 2) return CONNECT_FAILED;
    if (!getString(STRING_SERIAL)) return CONNECT_FAILED;
    // Copied because the next string reply replaces the captured one; a string with another id
    // counts as no serial number.
    const std::vector<uint8_t> serialBytes =
        last_.string.id == STRING_SERIAL ? last_.string.bytes : std::vector<uint8_t>();

    // Local copies, because disconnectPorts empties the cache these getters read. Each out pointer
    // may be null.
    const version_info_t hardware = this->hardwareVersion();
    const version_info_t firmware = this->firmwareVersion();
    const uint32_t mode13 = runMode();
    if (hardwareVersion) *hardwareVersion = hardware;
    if (firmwareVersion) *firmwareVersion = firmware;
    if (runModeOut) *runModeOut = mode13;
    if (hardware.major != 1) {
        disconnectPorts();
        return CONNECT_INCOMPATIBLE_HARDWARE;
    }
    serial_ = SerialNumber::fromBytes(serialBytes.data(), serialBytes.size());

    // Run mode 1 is the bootloader and 2 the application; any other value fails the connect.
    if (mode13 == 1) {
        for (const VersionedValue& v : bootloaderValues)
            if (firmware.atLeast(v.major, v.minor, v.patch) && !getValue(v.id)) return CONNECT_FAILED;
    } else if (mode13 == 2) {
        for (const VersionedValue& v : applicationValues)
            if (firmware.atLeast(v.major, v.minor, v.patch) && !getValue(v.id)) return CONNECT_FAILED;
    } else {
        return CONNECT_FAILED;
    }

    if (firmware.atLeast(1, 12, 1)) {
        if (!getString(STRING_DEVICE_NAME)) return CONNECT_FAILED;
        for (uint16_t index = 0; index < 32; ++index) {
            if (executeStandard([index](Responder& e) { return e.requestReadLong(LONG_DEFAULT_PORT_NAME, index); }) ==
                0)
                return CONNECT_FAILED;
        }
        // Set in either run mode, unlike the feature bits below, which only the application gets.
        features_ |= FEATURE_NAMES;
    }

    if (mode13 == 2) {
        // VALUE_PROTOCOL is read only from firmware 1.11.5 on; with older firmware the reset state
        // is compared.
        if (mode != 1 && state_.value(VALUE_PROTOCOL) != PROTOCOL_VERSION) {
            disconnectPorts();
            return CONNECT_INCOMPATIBLE_FIRMWARE;
        }
        // The thresholds add up: firmware 1.15.0 gets the device name and USB identity bits but
        // not FEATURE_COMMENTS.
        if (firmware.atLeast(1, 14, 0)) features_ |= FEATURE_WRITE_DEVICE_NAME | FEATURE_USB_IDENTITY;
        if (firmware.atLeast(1, 16, 0)) features_ |= FEATURE_COMMENTS;
        if (firmware.atLeast(1, 16, 4)) features_ |= FEATURE_NEW_PARAM_QUERY;

        // Still connected means a repeated connect on the same ports, where the device may be
        // probing and has to be told to stop.
        if (isConnected())
            setProbe(0);
        else
            resetProbe();

        if (!getString(STRING_BUTTON_MESSAGE)) return CONNECT_FAILED;
        // An edit bracket still open on the device is closed before anything else is edited.
        if (state_.value(VALUE_EDIT_BRACKET) != 0) {
            if (!setValue(VALUE_EDIT_BRACKET, 0)) return CONNECT_FAILED;
        }
        if (state_.value(VALUE_PIPELINE_ERROR) != 0) {
            if (executeStandard([](Responder& e) { return e.requestResetTable(0); }) == 0) return CONNECT_FAILED;
            state_.setValue(VALUE_PIPELINE_ERROR, 0);
        }
        // A write slot below the limit means a tuning write is still open; it is ended and the
        // slot deselected, and the cache is then set by hand to match.
        if (state_.value(VALUE_TUNING_WRITE_SLOT) < TUNING_SLOTS_MAX) {
            if (executeLong([](Responder& e) { return e.requestSetTuning(0, 0, 0); }) == 0) return CONNECT_FAILED;
            if (executeLong([](Responder& e) { return e.requestSetValue(VALUE_TUNING_WRITE_SLOT, 0xFFFFFFFFu); }) == 0)
                return CONNECT_FAILED;
            state_.setValue(VALUE_TUNING_WRITE_SLOT, NO_PRESET);
        }
        for (size_t i = 0; i < tunings_.size() && !abort_; ++i) {
            readTunings(&tunings_[i].values, int(i));
            if (!abort_) tunings_[i].name = readTuningData(int(i));
        }
        // Tuning failures are ignored, a lost link is not.
        if (abort_) return CONNECT_FAILED;
        setStatus(CONNECTED);
    } else {
        // Firmware 1.0.0 is not asked for its chunk size; 16 is assumed.
        if (firmware == version_info_t::of(1, 0, 0))
            state_.setValue(VALUE_CHUNK_SIZE, 16);
        else if (!getValue(VALUE_CHUNK_SIZE))
            return CONNECT_FAILED;
        setStatus(BOOTLOADER);
    }
    probedPipe_ = 0;

    if (status_ != BOOTLOADER) {
        if (firmware.atLeast(1, 11, 12)) setValue(VALUE_PROBE_PIPE, 0);
        executeLong([](Responder& e) { return e.requestSetValue(VALUE_TEXT_WRITE, 0); });
        setValue(VALUE_PRESET_SELECT, NO_PRESET);
        // Their results are ignored, but a link lost here leaves nothing to keep.
        if (status_ == DISCONNECTED) return CONNECT_FAILED;
    }
    // Recorded last, so set members always stand for a completed connect.
    inputPort_ = in;
    outputPort_ = out;
    return CONNECT_OK;
}

// Each distinct port is closed once, whether a finished connect recorded it or only the transport
// holds it from an unfinished one. With one port for both directions, w equals r and the second
// close is skipped.
void VelmoraSync::disconnectPorts() {
    auto closePort = [](PortRef p) {
        if (p.isSet()) p.api->close(p.id);
    };
    closePort(inputPort_);
    if (outputPort_ != inputPort_) closePort(outputPort_);
    const PortRef r = transport_.readPort(), w = transport_.writePort();
    if (r != inputPort_ && r != outputPort_) closePort(r);
    if (w != inputPort_ && w != outputPort_ && w != r) closePort(w);

    // Cleared only now, since the comparisons above need the old values.
    transport_.setReadPort(PortRef());
    transport_.setWritePort(PortRef());
    inputPort_ = outputPort_ = PortRef();

    state_.reset();
    buttonMessage_.clear();
    serial_ = SerialNumber();
    features_ = 0;
    tunings_.clear();
    resetProbe();
    // Without an anchor, the next probe data starts a new time base instead of continuing the old
    // device's clock.
    probeTimeBase_ = -1;
    probeQuietAt_ = -1;
    probeEmptiedAt_ = -1;
    // A switch of the device that was left is nobody's to tell.
    expectedPreset_ = -1;
    storedPreset_ = -1;
    presetSwitched_ = false;
    // Operations queued for the device that was just left must never reach
    // one connected and synchronised later.
    synchronizer_.clear();
    // The connect sequence unwinds like any other operation once the link is gone.
    connecting_ = false;
    // Comes last so that slots on statusChanged find the cache and ports already cleared.
    setStatus(DISCONNECTED);
}
