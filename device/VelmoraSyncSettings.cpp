// Device settings kept as plain values, and MIDI learning.

#include "device/UsbMidi.h"
#include "device/VelmoraSync.h"

using namespace DevCom;

namespace {

enum : uint16_t { ACTION_STORE_SETTINGS = 3 };
constexpr int LEARN_POLL_MS = 10;

}  // namespace

bool VelmoraSync::sendSetting(uint16_t id, uint32_t value) {
    if (executeStandard([id, value](Responder& e) { return e.requestSetValue(id, value); }) == 0) return false;
    state_.storeValue(id, value);
    return true;
}

bool VelmoraSync::setButtonAction(uint32_t action) {
    if (!isConnected() || action > 3) return false;
    return action == buttonAction() || sendSetting(VALUE_BUTTON_ACTION, action);
}

bool VelmoraSync::setButtonPorts(uint8_t ports) {
    if (!isConnected()) return false;
    return ports == buttonPorts() || sendSetting(VALUE_BUTTON_PORTS, ports);
}

bool VelmoraSync::setButtonMessage(const std::vector<uint8_t>& message) {
    if (!isConnected()) return false;
    if (message == buttonMessage_) return true;
    // The device could never take a longer one: sending it would only cost the
    // retries and the link.
    if (message.size() > MAX_STRING || sysexPackedSize(uint16_t(5 + message.size())) > MAX_PACKED_MESSAGE) return false;
    if (executeStandard([message](Responder& e) {
            return e.requestSetString(STRING_BUTTON_MESSAGE, message.data(), uint8_t(message.size()));
        }) == 0)
        return false;
    buttonMessage_ = message;
    return true;
}

bool VelmoraSync::setInputPortChannel(uint8_t portChannel) {
    if (!isConnected()) return false;
    return portChannel == inputPortChannel() || sendSetting(VALUE_INPUT_PORT_CHANNEL, portChannel);
}

bool VelmoraSync::setSetting46(uint8_t value) {
    if (!isConnected()) return false;
    return value == setting46() || sendSetting(VALUE_SETTING_46, value);
}

bool VelmoraSync::setModified(bool modified) {
    if (!isConnected()) return false;
    return modified == isModified() || sendSetting(VALUE_MODIFIED, modified ? 1 : 0);
}

bool VelmoraSync::storeSettings() {
    if (!isConnected()) return false;
    return executeLong([](Responder& e) { return e.requestRunAction(ACTION_STORE_SETTINGS, 0); }) != 0;
}

bool VelmoraSync::learnMessage(uint32_t* out) {
    // Learning tells a switch itself, and ends on it.
    const OperationScope scope(*this);
    // From inside another wait it would clear that operation's abort flag.
    if (waits_.busy()) return false;
    abort_ = false;
    if (!isConnected()) return false;
    executeTimed([](Responder& e) { return e.requestSetValue(VALUE_LEARNED_MESSAGE, 0); }, STANDARD_TIMEOUT_MS);
    monitorTimer_.stop();

    bool learned = false, switched = false;
    uint32_t message = 0;
    while (!abort_) {
        last_.value = ReplyCapture::Value();
        if (executeStandard([](Responder& e) { return e.requestGetValue(VALUE_LEARNED_MESSAGE); }) != 0 &&
            last_.value.id == VALUE_LEARNED_MESSAGE && last_.value.value != 0) {
            learned = true;
            message = last_.value.value;
            break;
        }
        if (executeStandard([](Responder& e) { return e.requestGetValue(VALUE_CURRENT_PRESET); }) != 0 &&
            takePresetSwitch()) {
            switched = true;
            break;
        }
        // The caller's dialog stays alive, and its cancel reaches abort.
        if (!waits_.pause(LEARN_POLL_MS, DeviceWait::EVENTS)) break;
    }
    // A Program Change that came with the learned message (a scene button)
    // switched presets before it was read: the pipe mapped is not in the preset
    // the device runs now.
    if (learned && !abort_ &&
        executeStandard([](Responder& e) { return e.requestGetValue(VALUE_CURRENT_PRESET); }) != 0 &&
        takePresetSwitch())
        switched = true;

    startMonitorTimer();
    if (switched) {
        emit currentPresetChanged(currentPreset());
        return false;
    }
    if (!learned || abort_) return false;
    if (out) *out = message;
    return true;
}
