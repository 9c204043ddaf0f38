#pragma once
// What the synchroniser knows of the connected device: the device's value,
// string and long-value ids, version words, and the cache filled from replies.

#include <QString>

#include <cstdint>

#include "device/ISync.h"

// Device values (CMD_GET_VALUE, CMD_SET_VALUE, CMD_GET_VALUE_ARG).
enum DeviceValueId : uint16_t {
    VALUE_HARDWARE_VERSION = 0,
    VALUE_FIRMWARE_VERSION = 1,
    VALUE_COMPATIBILITY = 3,   // 1 or 2 on a device the editor may connect to
    VALUE_PIPELINE_ERROR = 8,  // 0: the live pipeline is consistent
    VALUE_RECORDS_USED = 9,
    VALUE_PIPE_CAPACITY = 10,
    VALUE_CHAIN_COUNT = 11,
    VALUE_EDIT_BRACKET = 12,  // 1 edit, 2 download, 0 closed
    VALUE_RUN_MODE = 13,      // 1 bootloader, 2 application
    VALUE_PAGE_SIZE = 14,
    VALUE_PAGE_LIMIT = 15,
    VALUE_CHUNK_INDEX = 16,
    VALUE_MODIFIED = 21,
    VALUE_BUTTON_ACTION = 22,
    VALUE_BUTTON_PORTS = 23,
    VALUE_SETTING_24 = 24,
    VALUE_CURRENT_PRESET = 27,
    VALUE_PRESET_COUNT = 28,
    VALUE_INPUT_PORT_CHANNEL = 29,
    VALUE_MAPPINGS_USED = 30,
    VALUE_MAPPING_CAPACITY = 31,
    VALUE_LEARNED_MESSAGE = 32,
    VALUE_EDIT_IN_PROGRESS = 34,
    VALUE_TUNING_WRITE_SLOT = 35,  // below 8 while a tuning write is open
    VALUE_TUNING_COUNT = 37,
    VALUE_TEXT_WRITE = 38,
    VALUE_TEXT_LENGTH = 39,
    VALUE_CHUNK_SIZE = 41,
    VALUE_BOOTLOADER_VERSION = 42,
    VALUE_PRESET_USED = 43,
    VALUE_PRESET_SELECT = 44,  // slot the long values 40, 52, 56 address; 255 none
    VALUE_PROTOCOL = 45,
    VALUE_SETTING_46 = 46,
    VALUE_LAST_STORED_PRESET = 47,
    VALUE_PRESET_MASK = 48,
    VALUE_PROBE_PIPE = 50,
    VALUE_USB_IDS = 55,
    VALUE_PARAM_QUERY = 57,
};

// Device strings (CMD_GET_STRING, CMD_SET_STRING).
enum DeviceStringId : uint16_t {
    STRING_SERIAL = 2,
    STRING_FIRMWARE_CHUNK = 17,
    STRING_BUTTON_MESSAGE = 25,
    STRING_CHANGED_RECORDS = 33,
    STRING_PROBE = 49,
    STRING_DEVICE_NAME = 51,
    STRING_NAME_LENGTHS = 54,
};

// Long values (CMD_READ_LONG, CMD_WRITE_LONG).
enum DeviceLongId : uint16_t {
    LONG_TUNING_NAME = 36,  // offset: slot * 8192 + position
    LONG_PRESET_TEXT = 40,
    LONG_DEVICE_NAME = 51,
    LONG_PRESET_PORT_NAME = 52,   // offset: direction * 16 + port
    LONG_DEFAULT_PORT_NAME = 53,  // offset: direction * 16 + port
    LONG_COMMENTS = 56,
};

constexpr uint32_t PROTOCOL_VERSION = 5;
constexpr uint8_t TUNING_SLOTS_MAX = 8;
constexpr uint8_t NO_PRESET = 255;

// A version word of the device: major in bits 16-23, minor in 8-15, patch in
// 0-7, and a flag in bit 31.
struct version_info_t {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t patch = 0;
    uint8_t flag = 0;

    static version_info_t fromRaw(uint32_t raw) {
        version_info_t v;
        v.major = uint8_t(raw >> 16);
        v.minor = uint8_t(raw >> 8);
        v.patch = uint8_t(raw);
        v.flag = uint8_t(raw >> 31);
        return v;
    }
    static version_info_t of(uint8_t major, uint8_t minor, uint8_t patch) { return {major, minor, patch, 0}; }
    uint32_t raw() const {
        return uint32_t(flag & 1) << 31 | uint32_t(major) << 16 | uint32_t(minor) << 8 | uint32_t(patch);
    }
    uint32_t key() const { return uint32_t(major) << 16 | uint32_t(minor) << 8 | uint32_t(patch); }
    bool atLeast(uint8_t a, uint8_t b, uint8_t c) const { return key() >= of(a, b, c).key(); }

    friend bool operator==(const version_info_t& a, const version_info_t& b) { return a.key() == b.key(); }
    friend bool operator!=(const version_info_t& a, const version_info_t& b) { return a.key() != b.key(); }
    friend bool operator<(const version_info_t& a, const version_info_t& b) { return a.key() < b.key(); }
};

// The value cache and the names learned from the device.
struct DeviceState {
    static constexpr uint16_t VALUE_SLOTS = 64;

    uint32_t values[VALUE_SLOTS] = {};
    QString deviceName;
    QString defaultPortNames[32];  // index direction * 16 + port
    QString presetPortNames[32];
    CommentsMap comments;

    // Whether the cache keeps a value of this id; replies of other ids only
    // reach the last-reply record.
    static bool isCached(uint16_t id);
    // Stores a reply's value in its cached form; under the bootloader's run mode
    // the firmware version is also the bootloader version.
    void storeValue(uint16_t id, uint32_t value);
    uint32_t value(uint16_t id) const { return id < VALUE_SLOTS ? values[id] : 0; }
    void setValue(uint16_t id, uint32_t value) {
        if (id < VALUE_SLOTS) values[id] = value;
    }
    void reset();
};
