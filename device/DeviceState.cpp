/*
 * Holds values reported by a device in one array indexed by value id, next to its names and
 * comments. Incoming values pass through storeValue, which narrows, normalises or rejects them by
 * id and falls back on isCached for ids without a rule of their own. A reset empties the values
 * and the texts together.
 */
#include "device/DeviceState.h"

bool DeviceState::isCached(uint16_t id) {
    switch (id) {
    case VALUE_HARDWARE_VERSION:
    case VALUE_FIRMWARE_VERSION:
    case VALUE_COMPATIBILITY:
    case VALUE_PIPELINE_ERROR:
    case VALUE_RECORDS_USED:
    case VALUE_PIPE_CAPACITY:
    case VALUE_CHAIN_COUNT:
    case VALUE_EDIT_BRACKET:
    case VALUE_RUN_MODE:
    case VALUE_PAGE_SIZE:
    case VALUE_PAGE_LIMIT:
    case VALUE_CHUNK_INDEX:
    case VALUE_MODIFIED:
    case VALUE_BUTTON_ACTION:
    case VALUE_BUTTON_PORTS:
    case VALUE_SETTING_24:
    case VALUE_CURRENT_PRESET:
    case VALUE_PRESET_COUNT:
    case VALUE_INPUT_PORT_CHANNEL:
    case VALUE_MAPPINGS_USED:
    case VALUE_MAPPING_CAPACITY:
    case VALUE_TUNING_WRITE_SLOT:
    case VALUE_TUNING_COUNT:
    case VALUE_CHUNK_SIZE:
    case VALUE_BOOTLOADER_VERSION:
    case VALUE_PROTOCOL:
    case VALUE_SETTING_46:
    case VALUE_LAST_STORED_PRESET:
    case VALUE_PRESET_MASK:
    case VALUE_USB_IDS:
        return true;
    default:
        return false;
    }
}

void DeviceState::storeValue(uint16_t id, uint32_t v) {
    switch (id) {
    case VALUE_FIRMWARE_VERSION:
        values[id] = v;
        // Depends on the run mode already held: it must be stored before the version, as storing
        // it later does not copy the version over.
        if (values[VALUE_RUN_MODE] == 1) values[VALUE_BOOTLOADER_VERSION] = v;
        return;
    case VALUE_RECORDS_USED:
    case VALUE_PIPE_CAPACITY:
    case VALUE_MAPPINGS_USED:
    case VALUE_MAPPING_CAPACITY:
    case VALUE_CHUNK_SIZE:
        // Keeps the low 16 bits, so 0x10005 is stored as 5.
        values[id] = uint16_t(v);
        return;
    case VALUE_CHAIN_COUNT:
    case VALUE_BUTTON_PORTS:
    case VALUE_CURRENT_PRESET:
    case VALUE_PRESET_COUNT:
    case VALUE_INPUT_PORT_CHANNEL:
    case VALUE_TUNING_COUNT:
    case VALUE_SETTING_46:
    case VALUE_LAST_STORED_PRESET:
        values[id] = uint8_t(v);
        return;
    case VALUE_MODIFIED:
        values[id] = v != 0 ? 1 : 0;
        return;
    case VALUE_BUTTON_ACTION:
        // A value of 4 or more leaves the previous one in place.
        if (v < 4) values[id] = v;
        return;
    case VALUE_TUNING_WRITE_SLOT:
        values[id] = v < TUNING_SLOTS_MAX ? v : NO_PRESET;
        return;
    default:
        // Ids that isCached does not list are dropped silently.
        if (isCached(id)) values[id] = v;
        return;
    }
}

void DeviceState::reset() {
    for (uint32_t& v : values) v = 0;
    deviceName.clear();
    for (QString& n : defaultPortNames) n.clear();
    for (QString& n : presetPortNames) n.clear();
    comments.clear();
}
