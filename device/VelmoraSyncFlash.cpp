#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "device/FirmwareHeader.h"
#include "device/SerialNumber.h"
#include "device/VelmoraSync.h"

using namespace DevCom;

namespace {

// Sets the device's arming value for as long as it lives. Both requests are
// best effort: after a lost link the disarm is simply not sent.
class Arming {
public:
    Arming(VelmoraSync& sync, uint32_t level) : sync_(sync) { send(level); }
    ~Arming() { release(); }
    Arming(const Arming&) = delete;
    Arming& operator=(const Arming&) = delete;

    void release() {
        if (!armed_) return;
        armed_ = false;
        send(FLASH_DISARMED);
    }

private:
    void send(uint32_t level) {
        sync_.executeStandard([level](Responder& e) { return e.requestSetValue(VALUE_FLASH_ARMING, level); });
    }

    VelmoraSync& sync_;
    bool armed_ = true;
};

struct Upgrading {
    explicit Upgrading(bool& flag) : flag_(flag) { flag_ = true; }
    ~Upgrading() { flag_ = false; }
    bool& flag_;
};

// Bootloaders after the first take chunks as bulk writes; the first only as strings.
bool takesBulkChunks(version_info_t bootloader) { return bootloader.key() > version_info_t::of(1, 0, 0).key(); }

uint32_t chunkCarrierLimit(bool bulk) { return uint32_t(bulk ? MAX_BULK : MAX_STRING); }

// A chunk must fit the chunk buffer and one message, and whole chunks must make a page.
bool usableGeometry(uint32_t pageSize, uint32_t chunkSize, bool bulk) {
    return pageSize != 0 && chunkSize != 0 && chunkSize <= FLASH_CHUNK_BUFFER && chunkSize <= chunkCarrierLimit(bulk) &&
           pageSize % chunkSize == 0;
}

}  // namespace

FlashRefusal VelmoraSync::checkFirmware(const uint8_t* data, uint32_t size, uint32_t* start, uint32_t* payload,
                                        uint32_t* padded) const {
    fw_header_t header;
    uint32_t headerSize = 0;
    if (data == nullptr || !parseFirmwareHeader(&header, &headerSize, data, size)) return FLASH_BAD_HEADER;
    // Another product's image would leave this device without a working firmware.
    if (header.deviceKind != SERIAL_KIND_VELMORA) return FLASH_WRONG_DEVICE;
    if (header.headerVersion >= 2 && header.minEditorVersion > EDITOR_FIRMWARE_VERSION) return FLASH_EDITOR_TOO_OLD;

    if (runMode() != 1 || status_ != BOOTLOADER) return FLASH_NOT_BOOTLOADER;
    const uint32_t pageSize = state_.value(VALUE_PAGE_SIZE);
    if (pageSize == 0) return FLASH_BAD_GEOMETRY;

    const uint64_t first = uint64_t(headerSize) + header.payloadLength;
    const uint64_t image = uint64_t(size) - first;
    const uint64_t rounded = (image + pageSize - 1) / pageSize * pageSize;
    const uint64_t pages = rounded / pageSize;
    if (pages >= state_.value(VALUE_PAGE_LIMIT)) return FLASH_IMAGE_TOO_LARGE;
    // Page numbers and the block length travel as 16-bit values, the image length as 32.
    if (pages > 0x10000 || header.payloadLength > 0xFFFF || rounded > 0xFFFFFFFFu) return FLASH_IMAGE_TOO_LARGE;
    const uint32_t chunkSize = state_.value(VALUE_CHUNK_SIZE);
    if (!usableGeometry(pageSize, chunkSize, takesBulkChunks(firmwareVersion())) || rounded % chunkSize != 0)
        return FLASH_BAD_GEOMETRY;

    *start = uint32_t(first);
    *payload = header.payloadLength;
    *padded = uint32_t(rounded);
    return FLASH_ACCEPTED;
}

bool VelmoraSync::flashFirmware(const uint8_t* data, uint32_t size) {
    // From inside another wait it would take over that operation's flags and link.
    if (waits_.busy()) return false;
    Upgrading upgrading(upgrading_);
    stage_ = FLASH_STAGE_CHECKS;
    recordedCode_ = SYNC_TIMEOUT;
    // Left over from an earlier flash it would keep failures of the block phase unrecorded.
    reconnectsLeft_ = 0;

    uint32_t start = 0, payload = 0, padded = 0;
    flashRefusal_ = checkFirmware(data, size, &start, &payload, &padded);
    if (flashRefusal_ != FLASH_ACCEPTED) return false;

    flashPageSize_ = state_.value(VALUE_PAGE_SIZE);
    flashChunkSize_ = state_.value(VALUE_CHUNK_SIZE);
    const uint32_t pages = padded / flashPageSize_;
    abort_ = false;
    // The executor's disconnect clears the connected pairs; reconnects need them.
    flashIn_ = inputPort_;
    flashOut_ = outputPort_;

    std::vector<uint8_t> image(padded, 0xFF);
    std::memcpy(image.data(), data + start, size - start);
    pingTimer_.stop();
    monitorTimer_.stop();

    auto timedEvents = [this](const Request& r) { return executeTimedEvents(r, FLASH_REQUEST_TIMEOUT_MS, true) != 0; };

    stage_ = FLASH_STAGE_BEGIN;
    if (!timedEvents([padded](Responder& e) { return e.requestFlashBegin(padded); })) {
        disconnectPorts();
        return false;
    }

    Arming arming(*this, FLASH_ARMED_WRITE);
    // Failures below close the link before the arming is released, so no disarm is sent.
    auto fail = [this] {
        disconnectPorts();
        return false;
    };
    emit maximumChanged(int(pages + 1));

    const uint8_t* block = data + (start - payload);
    uint8_t chunk[FLASH_CHUNK_BUFFER];
    uint32_t index = 0;
    for (uint32_t offset = 0; offset < payload; offset += flashChunkSize_, ++index) {
        if (abort_) return fail();
        stage_ = FLASH_STAGE_BLOCK_INDEX;
        if (!timedEvents([index](Responder& e) { return e.requestSetValue(VALUE_CHUNK_INDEX, index); })) return fail();
        std::memset(chunk, 0xFF, sizeof chunk);
        std::memcpy(chunk, block + offset, std::min(payload - offset, flashChunkSize_));
        stage_ = FLASH_STAGE_BLOCK_CHUNK;
        if (!sendFirmwareChunk(chunk, flashChunkSize_)) return fail();
    }

    stage_ = FLASH_STAGE_END;
    if (!timedEvents([payload](Responder& e) { return e.requestFlashEnd(uint16_t(payload)); })) return fail();

    int progress = 1;
    emit progressChanged(progress);
    reconnectsLeft_ = FLASH_RECONNECTS;
    uint32_t page = 0;
    for (uint32_t pos = 0; pos < padded;) {
        const uint32_t n = uploadChunks(page, image.data() + pos);
        if (n > 0) {
            pos += n;
            emit progressChanged(++progress);
            ++page;
            reconnectsLeft_ = FLASH_RECONNECTS;
            continue;
        }
        // A cancelled flash must not reconnect: the connect sequence clears the abort flag.
        if (reconnectsLeft_ == 0 || abort_) return fail();
        if (!reconnectForFlash()) return fail();
    }

    arming.release();
    stage_ = FLASH_STAGE_REBOOT;
    const bool sent = reboot(REBOOT_TO_APPLICATION);
    disconnectPorts();
    return sent;
}

uint32_t VelmoraSync::uploadChunks(uint32_t page, const uint8_t* pageBytes) {
    const uint32_t pageSize = state_.value(VALUE_PAGE_SIZE);
    const uint32_t chunkSize = state_.value(VALUE_CHUNK_SIZE);
    if (pageBytes == nullptr || page > 0xFFFF ||
        !usableGeometry(pageSize, chunkSize, takesBulkChunks(firmwareVersion())))
        return 0;

    uint32_t sent = 0, index = 0;
    int credit = 1;
    while (sent < pageSize) {
        if (abort_) return 0;
        stage_ = FLASH_STAGE_PAGE_INDEX;
        if (executeTimedEvents([index](Responder& e) { return e.requestSetValue(VALUE_CHUNK_INDEX, index); },
                               FLASH_REQUEST_TIMEOUT_MS, true) == 0) {
            if (credit == 0) return 0;
            retryChunk(2 - credit, false);
            --credit;
            continue;
        }
        stage_ = FLASH_STAGE_PAGE_CHUNK;
        if (sendFirmwareChunk(pageBytes + sent, chunkSize)) {
            ++index;
            sent += chunkSize;
            credit = 1;
        } else {
            retryChunk(1, true);
            credit = 0;
        }
    }

    stage_ = FLASH_STAGE_CONFIRM;
    const uint16_t p = uint16_t(page);
    for (int attempt = 0;; ++attempt) {
        if (executeTimedEvents([p](Responder& e) { return e.requestFlashConfirm(p); }, FLASH_REQUEST_TIMEOUT_MS,
                               true) != 0)
            return pageSize;
        if (attempt == 1) return 0;
        retryChunk(1, true);
    }
}

bool VelmoraSync::sendFirmwareChunk(const uint8_t* bytes, uint32_t n) {
    const Request request = takesBulkChunks(firmwareVersion())
                                ? Request([bytes, n](Responder& e) {
                                      return e.requestWriteBulk(STRING_FIRMWARE_CHUNK, bytes, uint16_t(n));
                                  })
                                : Request([bytes, n](Responder& e) {
                                      return e.requestSetString(STRING_FIRMWARE_CHUNK, bytes, uint8_t(n));
                                  });
    return executeTimedEvents(request, FLASH_REQUEST_TIMEOUT_MS, true) != 0;
}

void VelmoraSync::retryChunk(int attempt, bool processEvents) {
    std::fprintf(stderr, "Retrying %u %u/%u\n", unsigned(stage_), unsigned(attempt), 1u);
    const PortRef out = transport_.writePort();
    if (out.isSet()) out.api->resync(out.id);
    executeTimedEvents([](Responder& e) { return e.requestPing(); }, FLASH_REQUEST_TIMEOUT_MS, processEvents);
}

bool VelmoraSync::reconnectForFlash() {
    std::fprintf(stderr, "Trying to reconnect... %u %u/%u\n", unsigned(stage_),
                 unsigned(FLASH_RECONNECTS - reconnectsLeft_), unsigned(FLASH_RECONNECTS));
    --reconnectsLeft_;
    disconnectPorts();
    if (!waitForFlashPorts()) return false;
    if (connectPorts(nullptr, nullptr, nullptr, 1, flashIn_.api, flashIn_.id, flashOut_.api, flashOut_.id) !=
        CONNECT_OK)
        return false;
    pingTimer_.stop();
    monitorTimer_.stop();
    // Pages already confirmed were cut for this geometry; a device that came
    // back otherwise (or in its application) cannot take the rest.
    return status_ == BOOTLOADER && state_.value(VALUE_PAGE_SIZE) == flashPageSize_ &&
           state_.value(VALUE_CHUNK_SIZE) == flashChunkSize_;
}

bool VelmoraSync::waitForFlashPorts() {
    auto openPort = [](PortRef p) { return p.isSet() && (p.api->isOpen(p.id) || p.api->open(p.id)); };
    auto closePort = [](PortRef p) {
        if (p.isSet()) p.api->close(p.id);
    };
    const int64_t start = clock().nowMs();
    for (;;) {
        if (abort_) break;
        if (openPort(flashIn_) && (flashOut_ == flashIn_ || openPort(flashOut_))) return true;
        if (clock().nowMs() - start >= FLASH_RECONNECT_WAIT_MS) break;
        // A device that left the bus is listed again only by a fresh look at the ports.
        std::set<ICommAPI*> apis{flashIn_.api, flashOut_.api};
        for (ICommAPI* api : apis)
            if (api) api->refresh();
        if (!waits_.pause(FLASH_RECONNECT_POLL_MS, DeviceWait::EVENTS)) break;
    }
    closePort(flashIn_);
    if (flashOut_ != flashIn_) closePort(flashOut_);
    return false;
}

bool VelmoraSync::eraseFirmware() {
    if (status_ != BOOTLOADER || waits_.busy()) return false;
    Arming arming(*this, FLASH_ARMED_ERASE);
    if (status_ != BOOTLOADER) return false;
    emit maximumChanged(ERASE_WAITS);
    abort_ = false;
    pingTimer_.stop();
    monitorTimer_.stop();

    // One wait for the whole erase: no request may come between it and its answer.
    DeviceWait::Turn turn = waits_.enter(DeviceWait::EVENTS);
    const uint8_t seq = endpoint_.requestEraseFirmware();
    for (int attempt = 1; seq != 0 && attempt <= ERASE_WAITS && !abort_; ++attempt) {
        if (awaitReply(turn, seq, ERASE_WAIT_MS)) {
            pingTimer_.start(PING_INTERVAL_MS);
            return true;
        }
        // A refused erase sends no later reply.
        if (last_.error.seq == seq) break;
        emit progressChanged(attempt);
    }
    // The device may still be erasing: neither timer may poke it now.
    return false;
}

bool VelmoraSync::reboot(uint8_t mode) {
    pingTimer_.stop();
    monitorTimer_.stop();
    return endpoint_.requestReboot(mode) != 0;
}
