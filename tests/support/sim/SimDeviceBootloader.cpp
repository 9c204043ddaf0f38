// Restarting, erasing and taking a firmware image.

#include <algorithm>

#include "tests/support/sim/SimDevice.h"
#include "tests/support/sim/SimFirmware.h"

using namespace DevCom;

namespace {

// Counts down an armed fault; true when it fires. -1 fires for ever.
bool fire(std::map<uint32_t, int>& faults, uint32_t key) {
    auto it = faults.find(key);
    if (it == faults.end() || it->second == 0) return false;
    // A count of 2 fires on two calls: the first leaves 1, the second reaches 0 and erases the
    // entry, and a third finds nothing. The sign is tested before the decrement, so a negative
    // count never changes.
    if (it->second > 0 && --it->second == 0) faults.erase(it);
    return true;
}

}  // namespace

void SimDevice::leaveBus(int64_t ms) {
    // A negative delay counts as 0. A later departure overwrites the deadline, even with an
    // earlier one.
    offBusUntilMs_ = nowMs() + std::max<int64_t>(ms, 0);
    ++busDepartures_;
    // The host's half-sent chunks of a page die with the connection.
    clearPageBuffer();
}

uint32_t SimDevice::chunkSize() const {
    // The top byte of the version is masked off before the comparison. Version 1.0.0 gets 16
    // whatever the chunk size value says.
    if ((firmwareVersion() & 0xFFFFFF) == packVersion(1, 0, 0)) return 16;
    return value(VALUE_CHUNK_SIZE);
}

// Index of the first page not yet confirmed; with all pages confirmed it equals their number.
uint32_t SimDevice::currentPage() const {
    const auto& c = flash_.confirmed;
    return uint32_t(std::find(c.begin(), c.end(), false) - c.begin());
}

// Counts pages wherever they lie: confirmed flags 1, 0, 1 give 2 here but 1 from currentPage().
uint32_t SimDevice::confirmedPages() const {
    return uint32_t(std::count(flash_.confirmed.begin(), flash_.confirmed.end(), true));
}

bool SimDevice::flashComplete() const {
    // Without the empty test, 0 == 0 would report a complete flash before any FLASH_BEGIN.
    return !flash_.confirmed.empty() && confirmedPages() == flash_.confirmed.size();
}

void SimDevice::clearPageBuffer() {
    const uint32_t pageSize = value(VALUE_PAGE_SIZE);
    const uint32_t chunk = chunkSize();
    flash_.page.assign(pageSize, 0xFF);
    // The division rounds down: a 1024-byte page with 60-byte chunks gets 17 flags. A chunk size
    // of 0 gives no flags instead of a division by zero.
    flash_.pageChunks.assign(chunk ? pageSize / chunk : 0, false);
}

bool SimDevice::onReboot(IResponder&, uint8_t mode) {
    // It restarts at once: the request gets no answer.
    const bool toBootloader = mode == 0;
    if (toBootloader && !inBootloader()) {
        // Saved before the next line overwrites the version value; the way back to the application
        // restores it from here.
        applicationVersion_ = firmwareVersion();
        setValue(VALUE_FIRMWARE_VERSION, value(VALUE_BOOTLOADER_VERSION));
        setRunMode(RUN_BOOTLOADER);
    } else if (!toBootloader && inBootloader() && hasApplication_) {
        setValue(VALUE_FIRMWARE_VERSION, applicationVersion_ ? applicationVersion_ : packVersion(1, 16, 4));
        setRunMode(RUN_APPLICATION);
    }
    // The host has to arm flashing again after a restart, even when the run mode stayed the same.
    setValue(VALUE_FLASH_ARMING, 0);
    setValue(VALUE_CHUNK_INDEX, 0);
    // What was flashed stays readable for tests; a new flash starts with FLASH_BEGIN.
    flash_.begun = false;
    leaveBus(rebootDelayMs_);
    return true;
}

// Only the flag falls; the image bytes stay. Until a complete flash sets the flag again, a reboot
// to the application leaves the device in the bootloader.
bool SimDevice::onEraseFirmware(IResponder& r) {
    if (!inBootloader() || !armedFor(1)) return false;
    hasApplication_ = false;
    replyDelayMs_ = eraseDelayMs_;
    r.sendAck();
    return true;
}

bool SimDevice::onFlashBegin(IResponder& r, uint32_t length) {
    const uint32_t pageSize = value(VALUE_PAGE_SIZE);
    // The zero test comes before the modulo it protects. The page count must stay below the limit:
    // with 1024-byte pages and a limit of 64, the longest image is 63 pages, 64512 bytes.
    if (!inBootloader() || pageSize == 0 || length == 0 || length % pageSize != 0 ||
        length / pageSize >= value(VALUE_PAGE_LIMIT))
        return false;
    // Reached only after the checks, so a refused request leaves a running session as it was.
    flash_ = FlashSession();
    flash_.begun = true;
    flash_.image.assign(length, 0xFF);
    flash_.confirmed.assign(length / pageSize, false);
    clearPageBuffer();
    r.sendAck();
    return true;
}

bool SimDevice::onWriteBulk(IResponder& r, uint16_t id, const uint8_t* bytes, uint16_t n) {
    if (id != FIRMWARE_CHUNK) return false;
    return onFirmwareChunk(r, bytes, n, true);
}

// Chunks go to the block until FLASH_END and to the page buffer afterwards. The position comes
// from the chunk index value, which is not advanced here.
bool SimDevice::onFirmwareChunk(IResponder& r, const uint8_t* bytes, size_t n, bool bulk) {
    const uint32_t chunk = chunkSize();
    const bool firstBootloader = (firmwareVersion() & 0xFFFFFF) == packVersion(1, 0, 0);
    if (!inBootloader() || !flash_.begun || !armedFor(2) || chunk == 0 || n != chunk || (bulk && firstBootloader))
        return false;
    const uint32_t index = value(VALUE_CHUNK_INDEX);
    // In 32 bits, index 0x10000000 with 16-byte chunks would wrap to 0 and pass the range checks
    // below.
    const uint64_t at = uint64_t(index) * chunk;

    if (!flash_.blockEnded) {
        // FLASH_END carries the block's length in 16 bits.
        if (at + n > 0x10000) return false;
        // Chunks may come out of order: index 2 first, with 16-byte chunks, makes 48 bytes and
        // three flags, of which only the last is set.
        if (flash_.block.size() < at + n) {
            flash_.block.resize(size_t(at + n), 0xFF);
            flash_.blockChunks.resize(index + 1, false);
        }
        std::copy(bytes, bytes + n, flash_.block.begin() + long(at));
        flash_.blockChunks[index] = true;
        r.sendAck();
        return true;
    }

    if (at + n > flash_.page.size()) return false;
    const uint32_t page = currentPage();
    // Fires once. The chunk is neither stored nor acknowledged, and leaveBus() drops the chunks of
    // this page that came before it.
    if (dropOff_.armed && dropOff_.page == page && dropOff_.chunk == index) {
        dropOff_.armed = false;
        leaveBus(dropOff_.awayMs);
        return true;
    }
    // Acknowledged but not stored: the chunk's flag is not set, so onFlashConfirm() refuses the
    // page until the chunk is sent again.
    if (index == 0 && fire(losePages_, page)) {
        r.sendAck();
        return true;
    }
    std::copy(bytes, bytes + n, flash_.page.begin() + long(at));
    flash_.pageChunks[index] = true;
    r.sendAck();
    return true;
}

bool SimDevice::onFlashEnd(IResponder& r, uint16_t length) {
    if (!inBootloader() || !flash_.begun || flash_.blockEnded || !armedFor(2)) return false;
    const uint32_t chunk = chunkSize();
    // Rounds up: 100 bytes in 16-byte chunks need 7 chunks, and the resize below cuts their 112
    // bytes back to 100.
    const size_t chunks = chunk ? (size_t(length) + chunk - 1) / chunk : 0;
    if (flash_.blockChunks.size() < chunks ||
        !std::all_of(flash_.blockChunks.begin(), flash_.blockChunks.begin() + long(chunks), [](bool b) { return b; }))
        return false;
    flash_.block.resize(length);
    flash_.blockEnded = true;
    clearPageBuffer();
    r.sendAck();
    return true;
}

bool SimDevice::onFlashConfirm(IResponder& r, uint16_t page) {
    if (!inBootloader() || !flash_.begun || !flash_.blockEnded || !armedFor(2) || page >= flash_.confirmed.size())
        return false;
    // Tested before the page is copied or cleared, so the buffered chunks survive and a repeated
    // confirm can succeed.
    if (fire(failConfirms_, page)) return false;
    if (!std::all_of(flash_.pageChunks.begin(), flash_.pageChunks.end(), [](bool b) { return b; })) return false;
    const size_t pageSize = flash_.page.size();
    std::copy(flash_.page.begin(), flash_.page.end(), flash_.image.begin() + long(page * pageSize));
    flash_.confirmed[page] = true;
    // The next page starts with its chunks marked missing, so old data cannot be confirmed twice.
    clearPageBuffer();
    if (flashComplete()) {
        hasApplication_ = true;
        const uint32_t named = simfirmware::imageVersion(flash_.image);
        // A version set for the test wins over the one found in the image; with neither, the
        // previous version stays.
        if (flashedVersion_ != 0)
            applicationVersion_ = flashedVersion_;
        else if (named != 0)
            applicationVersion_ = named;
    }
    r.sendAck();
    return true;
}
