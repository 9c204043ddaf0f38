#pragma once
// Names and limits of writing a firmware image through the device's
// bootloader: the steps a failure is recorded at, why a file or device was
// refused before anything was sent, and the bounds the flash works within.

#include <cstdint>

#include "velmora/Version.h"

// The step a flash was at; a failed flash leaves the synchroniser's stage here.
enum FlashStage : int {
    FLASH_STAGE_CHECKS = 0,
    FLASH_STAGE_BEGIN = 1,
    FLASH_STAGE_BLOCK_INDEX = 2,
    FLASH_STAGE_BLOCK_CHUNK = 3,
    FLASH_STAGE_END = 4,
    FLASH_STAGE_PAGE_INDEX = 5,
    FLASH_STAGE_PAGE_CHUNK = 6,
    FLASH_STAGE_CONFIRM = 7,
    FLASH_STAGE_REBOOT = 8,
};

// Why the checks before the first request refused a flash.
enum FlashRefusal : int {
    FLASH_ACCEPTED = 0,
    FLASH_BAD_HEADER = 1,       // not a firmware file, or a truncated one
    FLASH_WRONG_DEVICE = 2,     // the file is for another product
    FLASH_EDITOR_TOO_OLD = 3,   // the file asks for a newer editor
    FLASH_NOT_BOOTLOADER = 4,   // the device does not run its bootloader
    FLASH_BAD_GEOMETRY = 5,     // page or chunk size the flash cannot work with
    FLASH_IMAGE_TOO_LARGE = 6,  // more pages than the device takes, or a block too long
};

// Levels of the device's arming value around a flash and an erase.
enum FlashArming : uint32_t { FLASH_DISARMED = 0, FLASH_ARMED_ERASE = 1, FLASH_ARMED_WRITE = 2 };

// Modes of CMD_REBOOT.
enum RebootMode : uint8_t { REBOOT_TO_BOOTLOADER = 0, REBOOT_TO_APPLICATION = 2 };

// This editor's version as firmware files name it: major << 16 | minor << 8 | patch.
// The application checks a file against the same value before it gets here.
constexpr uint32_t EDITOR_FIRMWARE_VERSION = velmora::VERSION_PACKED;
// The chunk buffer of the block phase; larger chunks are not supported.
constexpr uint32_t FLASH_CHUNK_BUFFER = 1024;
// Chunk size of the first bootloader, which does not report one.
constexpr uint32_t FIRST_BOOTLOADER_CHUNK_SIZE = 16;
// Reconnects allowed per page, and how long each waits for the device to return.
constexpr int FLASH_RECONNECTS = 4;
constexpr int FLASH_RECONNECT_WAIT_MS = 5000;
constexpr int FLASH_RECONNECT_POLL_MS = 50;
constexpr int FLASH_REQUEST_TIMEOUT_MS = 1000;
// An erase answers within ERASE_WAITS waits of ERASE_WAIT_MS each, one progress step per wait.
constexpr int ERASE_WAITS = 20;
constexpr int ERASE_WAIT_MS = 500;
// Value and string ids of the flash.
constexpr uint16_t VALUE_FLASH_ARMING = 18;
