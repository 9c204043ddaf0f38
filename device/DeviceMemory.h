#pragma once
// The whole memory of a device as the editor reads and writes it in one go:
// every preset slot with its texts, the microtunings, the settings, the device
// name and default port names. The data file stores it, and the firmware
// flasher backs a device up in it around a flash.

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "device/DeviceState.h"
#include "device/ISync.h"
#include "ports/Microtuning.h"

namespace engine {
class HeapPipes;
}

// The USB identity a device has without an override; reported for devices
// whose protocol has no override value.
constexpr uint16_t FACTORY_USB_VENDOR_ID = 0x1209;
constexpr uint16_t FACTORY_USB_PRODUCT_ID = 0x7E1A;

// One preset slot.
struct preset_memory_t {
    std::shared_ptr<engine::HeapPipes> pipes;  // null for an empty slot or a failed download
    QString description;
    PortNameTable portNames;  // [direction][port]
    CommentsMap comments;
};

struct device_settings_t {
    uint32_t buttonAction = 0;           // value 22, 0..3
    uint32_t buttonPorts = 0;            // value 23, low 8 bits used
    std::vector<uint8_t> buttonMessage;  // string 25; its size is the message length
    uint8_t channel = 0;                 // low nibble of value 29
    uint8_t port = 0;                    // high nibble of value 29
    uint8_t setting46 = 0;
    uint8_t setting47 = 0;      // the preset slot stored last
    uint16_t usbVendorId = 0;   // high half of value 55
    uint16_t usbProductId = 0;  // low half of value 55
};

struct device_memory_t {
    uint32_t valid = 0;  // 1 once filled from a device or a file
    std::vector<preset_memory_t> presets;
    std::vector<microtuning_t> tunings;
    device_settings_t settings;
    QString name;
    PortNameTable defaultPortNames;  // [direction][port]
    uint32_t memoryVersion = 0;
};

// The memory layout revision of a firmware version; 0 for firmware older than
// any the data file knows.
uint32_t memoryVersionFor(const version_info_t& firmware);

// The order in which writeMemory stores presets: 1, 2, ... count - 1 without
// the slot stored last, then 0, then that slot, so that it is stored last again.
std::vector<uint8_t> presetWriteOrder(uint8_t presetCount, uint8_t lastStored);
