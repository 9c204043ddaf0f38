// The simulated bootloader on its own: what it takes and refuses, and its
// port leaving and coming back when it restarts.

#include <gtest/gtest.h>

#include <memory>

#include "device/LinkClient.h"
#include "engine/PipeRegistry.h"
#include "tests/support/sim/SimCommAPI.h"
#include "tests/support/sim/SimDevice.h"

using namespace DevCom;

namespace {

// Adds up the ports reported over all calls and never resets, so a test must expect running
// totals.
class PortEvents : public ICommAPI::IListener {
public:
    void portsChanged(const std::vector<PortRef>& a, const std::vector<PortRef>& v) override {
        appeared += int(a.size());
        vanished += int(v.size());
    }
    int appeared = 0;
    int vanished = 0;
};

class SimBootloader : public ::testing::Test {
protected:
    // The comma expression registers the pipe types before the device is constructed. Members are
    // built in declaration order, so the clock and device exist before the api that uses them, and
    // the client, declared last, is destroyed first.
    SimBootloader() : device((engine::registerPipeTypes(), SerialNumber())), api(clock) {
        device.setRunMode(SimDevice::RUN_BOOTLOADER);
        device.setFirmwareVersion(1, 2, 0);
        // A page of 128 bytes and chunks of 64 make two chunks per page; the indexes and sizes in
        // the flash test rest on this.
        device.setValue(SimDevice::VALUE_PAGE_SIZE, 128);
        device.setValue(SimDevice::VALUE_CHUNK_SIZE, 64);
        id = api.addDevice(device);
        // A fatal ASSERT cannot be used in a constructor, as it returns from the function.
        EXPECT_TRUE(api.open(id));
        client = std::make_unique<LinkClient>(api, id);
    }
    Responder& e() { return client->endpoint; }
    bool ok(uint8_t seq) { return client->await(seq); }
    bool setValue(uint16_t id, uint32_t v) { return ok(e().requestSetValue(id, v)); }
    // The index goes ahead in a request of its own, and if that is refused the bytes are not sent.
    bool chunk(uint32_t index, const std::vector<uint8_t>& bytes) {
        return setValue(SimDevice::VALUE_CHUNK_INDEX, index) &&
               ok(e().requestWriteBulk(SimDevice::FIRMWARE_CHUNK, bytes.data(), uint16_t(bytes.size())));
    }

    ManualClock clock;
    SimDevice device;
    SimCommAPI api;
    uint32_t id = 0;
    std::unique_ptr<LinkClient> client;
};

TEST_F(SimBootloader, TakesOnlyWhatAFlashInOrderSends) {
    const std::vector<uint8_t> a(64, 0xA1), b(64, 0xB2), shortChunk(32, 0);
    EXPECT_FALSE(ok(e().requestFlashBegin(200)));  // not whole pages
    EXPECT_FALSE(chunk(0, a));                     // nothing begun
    // 256 bytes are two whole pages, so the confirmable pages are 0 and 1.
    ASSERT_TRUE(ok(e().requestFlashBegin(256)));
    EXPECT_FALSE(chunk(0, a));  // not armed
    ASSERT_TRUE(setValue(SimDevice::VALUE_FLASH_ARMING, 2));
    EXPECT_FALSE(chunk(0, shortChunk));
    ASSERT_TRUE(chunk(0, a));
    EXPECT_FALSE(ok(e().requestFlashEnd(65)));  // the block's second chunk never came
    // 40 bytes fit into the one chunk received, while 65 would need a second. Ending the block
    // also uses up chunk 0, which is why the confirm after chunk 1 finds it missing.
    ASSERT_TRUE(ok(e().requestFlashEnd(40)));
    ASSERT_TRUE(chunk(1, b));
    EXPECT_FALSE(ok(e().requestFlashConfirm(0)));  // chunk 0 of the page is missing
    ASSERT_TRUE(chunk(0, a));
    EXPECT_FALSE(chunk(2, a));  // beyond the page
    // The refused confirm kept chunk 1, so resending chunk 0 completes the page. The page number
    // is given only here, so the same chunks can land in page 1.
    ASSERT_TRUE(ok(e().requestFlashConfirm(1)));
    EXPECT_FALSE(ok(e().requestFlashConfirm(2)));  // beyond the image

    // Page 0 was never confirmed and stays 0xFF; page 1 holds chunk 0 at 128 to 191 and chunk 1 at
    // 192 to 255.
    std::vector<uint8_t> expected(256, 0xFF);
    std::fill(expected.begin() + 128, expected.begin() + 192, 0xA1);
    std::fill(expected.begin() + 192, expected.end(), 0xB2);
    EXPECT_EQ(device.flashedImage(), expected);
    EXPECT_EQ(device.flashedBlock(), std::vector<uint8_t>(40, 0xA1));
    EXPECT_EQ(device.confirmedPages(), 1u);
    EXPECT_FALSE(device.flashComplete());
    EXPECT_TRUE(device.hasApplication());

    device.setEraseDelayMs(0);
    EXPECT_FALSE(ok(e().requestEraseFirmware()));  // armed for writing, not for erasing
    ASSERT_TRUE(setValue(SimDevice::VALUE_FLASH_ARMING, 1));
    EXPECT_TRUE(ok(e().requestEraseFirmware()));
    EXPECT_FALSE(device.hasApplication());
}

TEST_F(SimBootloader, TheFirstBootloaderTakesChunksAsStringsOnly) {
    device.setFirmwareVersion(1, 0, 0);
    const std::vector<uint8_t> c(16, 7);
    ASSERT_TRUE(ok(e().requestFlashBegin(128)));
    ASSERT_TRUE(setValue(SimDevice::VALUE_FLASH_ARMING, 2));
    EXPECT_FALSE(ok(e().requestWriteBulk(SimDevice::FIRMWARE_CHUNK, c.data(), 16)));
    EXPECT_TRUE(ok(e().requestSetString(SimDevice::FIRMWARE_CHUNK, c.data(), 16)));
    // The block equals the 16 bytes exactly, so the refused bulk write left nothing in it.
    EXPECT_EQ(device.flashedBlock(), c);
}

TEST_F(SimBootloader, ARestartTakesThePortOffTheBusAndBringsItBackUnderItsId) {
    PortEvents events;
    api.setListener(&events);
    api.refresh();
    device.setRunMode(SimDevice::RUN_APPLICATION);
    device.setRebootDelayMs(800);
    EXPECT_EQ(api.usbSerial(id), device.serial().text());

    // The reply is not awaited, since the port goes away with the request. Presence changes at
    // once, but the listener hears of it only at the next refresh.
    e().requestReboot(0);
    EXPECT_FALSE(api.isOpen(id));
    EXPECT_FALSE(api.isPresent(id));
    EXPECT_FALSE(api.open(id));
    EXPECT_EQ(api.writeFrame(id, reinterpret_cast<const uint8_t*>("\x01\x01"), 2), -1);
    api.refresh();
    EXPECT_EQ(events.vanished, 1);

    clock.advance(800);
    EXPECT_TRUE(api.isPresent(id));
    // Coming back does not restore the open state; the caller must open the port again.
    EXPECT_FALSE(api.isOpen(id));
    api.refresh();
    // A running total: one report from before the restart and one from this refresh.
    EXPECT_EQ(events.appeared, 2);
    EXPECT_EQ(api.usbSerial(id), "fw_" + std::string(device.serial().text()));
    ASSERT_TRUE(api.open(id));
    // The client made before the restart still works, because the port kept its id.
    ASSERT_TRUE(ok(e().requestPing()));
    ASSERT_TRUE(ok(e().requestGetValue(SimDevice::VALUE_RUN_MODE)));
    EXPECT_EQ(client->value.value, uint32_t(SimDevice::RUN_BOOTLOADER));
    // The api belongs to the fixture and outlives the local listener, so it must not keep a
    // pointer to it.
    api.setListener(nullptr);
}

}  // namespace
