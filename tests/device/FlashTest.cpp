// Firmware flashing, erasing and rebooting against the simulated bootloader:
// what the device holds afterwards is compared byte for byte with the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/FirmwareFlash.h"
#include "device/FirmwareHeader.h"
#include "device/VelmoraFinder.h"
#include "tests/device/SyncRig.h"
#include "tests/support/sim/SimFirmware.h"

using namespace DevCom;

namespace {

// Four chunks make one page. Literals further down, such as FLASH_BEGIN 1024 and a maximum of 5,
// are worked out from these sizes and the 1000-byte default image, so they have to change
// together.
constexpr uint32_t PAGE = 256;
constexpr uint32_t CHUNK = 64;

// Neighbouring bytes differ by 7 modulo 256, so data stored one byte too early or too late no
// longer matches. The seed moves the start: seed 1 gives 1, 8, 15 and seed 9 gives 9, 16, 23.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + seed);
    return v;
}

// Least significant byte first: 1000, or 0x3E8, goes out as E8 03 00 00. Request arguments run the
// other way round, see describeFlash().
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The defaults make a file the flash accepts, and a test changes the fields it is about. The
// payload is what the device later returns as flashedBlock(). The length field is taken from the
// payload, so a file that contradicts its own header has to be made by editing the result of
// bytes().
struct FirmwareFile {
    uint32_t headerVersion = 2;
    uint32_t kind = 1;
    uint32_t minEditor = EDITOR_FIRMWARE_VERSION;
    std::vector<uint8_t> payload = pattern(100, 1);
    std::vector<uint8_t> image = pattern(1000, 9);

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        put32(out, 0x00574644);
        put32(out, headerVersion);
        put32(out, kind);
        put32(out, uint32_t(payload.size()));
        // The header takes 16 bytes in version 1 and 20 with this field. The payload follows
        // without a gap, so a reader that assumes the wrong version is four bytes off.
        if (headerVersion >= 2) put32(out, minEditor);
        out.insert(out.end(), payload.begin(), payload.end());
        out.insert(out.end(), image.begin(), image.end());
        return out;
    }
    // The image as the device holds it: padded with 0xFF to whole pages.
    std::vector<uint8_t> padded(uint32_t pageSize = PAGE) const {
        // Rounds up to whole pages: (1000 + 255) / 256 is 4, so 1000 bytes become 1024 with 24
        // bytes of 0xFF at the end. An image that already fills its pages gets no padding.
        std::vector<uint8_t> out = image;
        out.resize((image.size() + pageSize - 1) / pageSize * pageSize, 0xFF);
        return out;
    }
};

// A request in words, with the arguments of the flash commands that the
// simulator's own log leaves out.
std::string describeFlash(const std::vector<uint8_t>& m) {
    // Reads n bytes at an offset as one number, most significant byte first. It stops at the end
    // of the message, so a request that was cut short prints the number formed by the bytes it
    // has.
    auto be = [&m](size_t at, size_t n) {
        uint32_t v = 0;
        for (size_t i = 0; i < n && at + i < m.size(); ++i) v = v << 8 | m[at + i];
        return std::to_string(v);
    };
    // The message must not be empty; log() passes on nothing shorter than two bytes. The bulk and
    // string writes print their target and length but not their data, so equal-sized chunks give
    // equal lines that can be counted.
    switch (m[0]) {
    case CMD_FLASH_BEGIN:
        return "FLASH_BEGIN " + be(2, 4);
    case CMD_FLASH_END:
        return "FLASH_END " + be(2, 2);
    case CMD_FLASH_CONFIRM:
        return "FLASH_CONFIRM " + be(2, 2);
    case CMD_WRITE_BULK:
        return "WRITE_BULK " + be(2, 2) + " " + be(4, 2);
    case CMD_SET_STRING:
        return "SET_STRING " + be(2, 2) + " " + be(4, 1);
    default:
        return SimDevice::describe(m.data(), m.size());
    }
}

// Tests fill this by position as page, chunk and limit, so the order of the members matters. The
// limit is a number of pages, the other two are bytes.
struct Geometry {
    uint32_t page = PAGE;
    uint32_t chunk = CHUNK;
    uint32_t limit = 64;
};

// A typical test calls connectBootloader(), prepares a fault on the simulated device, runs flash()
// and then compares what the device holds with what was seen on the way: requests through log(),
// signals in progress and maximum, and stderr output in diagnostics.
class Flash : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }

    // A new device and synchroniser, for tests that go through several cases.
    void fresh() {
        // Replacing the rig destroys the former device and synchroniser together with the signal
        // connections, which is why the two signals are connected again here. Faults and observers
        // set on the old device are gone too, so a test sets them after this call.
        rig = std::make_unique<SyncRig>();
        progress.clear();
        maximum.clear();
        QObject::connect(&rig->sync, &VelmoraSync::progressChanged, [this](int p) { progress.push_back(p); });
        QObject::connect(&rig->sync, &VelmoraSync::maximumChanged, [this](int m) { maximum.push_back(m); });
    }

    // The device runs its bootloader (1.2.0 unless said) with small pages; the
    // link is connected in mode 1.
    void connectBootloader(Geometry g = Geometry(), version_info_t bootloader = version_info_t::of(1, 2, 0)) {
        // The run mode, version and sizes are set before connecting, so the link finds them in
        // place from its first request.
        rig->device.setRunMode(SimDevice::RUN_BOOTLOADER);
        rig->device.setFirmwareVersion(bootloader.major, bootloader.minor, bootloader.patch);
        rig->device.setValue(SimDevice::VALUE_PAGE_SIZE, g.page);
        rig->device.setValue(SimDevice::VALUE_PAGE_LIMIT, g.limit);
        rig->device.setValue(SimDevice::VALUE_CHUNK_SIZE, g.chunk);
        // A failed ASSERT leaves this helper but not the test that called it, so the test still
        // runs on and may report further failures that follow from this one.
        ASSERT_EQ(rig->connect(1), CONNECT_OK);
        ASSERT_EQ(rig->sync.status(), VelmoraSync::BOOTLOADER);
        // Forgets the traffic and states of the connect itself. log() then starts with the first
        // request of the test, and a later BOOTLOADER entry in statuses can only come from a
        // reconnect.
        rig->device.clearReceived();
        rig->statuses.clear();
    }

    bool flash(const std::vector<uint8_t>& file) {
        // GoogleTest allows one stderr capture at a time, so this helper must not be entered again
        // while a flash is running. The capture is collected before returning, on success and on
        // failure alike, and replaces the text of the run before.
        testing::internal::CaptureStderr();
        const bool ok = rig->sync.flashFirmware(file.data(), uint32_t(file.size()));
        diagnostics = testing::internal::GetCapturedStderr();
        return ok;
    }

    std::vector<std::string> log() const {
        std::vector<std::string> out;
        // The device's record holds replies as well as requests. Messages with the reply bit are
        // left out, as are those too short to carry a command and its second byte.
        for (const auto& m : rig->device.received())
            if (m.size() >= 2 && !(m[0] & REPLY_BIT)) out.push_back(describeFlash(m));
        return out;
    }
    int count(const std::string& request) const {
        const auto l = log();
        return int(std::count(l.begin(), l.end(), request));
    }
    int mentions(const std::string& text) const {
        int n = 0;
        // The search goes on one character after the last hit. Callers that want an exact counter
        // end the text with a newline, so that "1/1" is not found inside a longer number.
        for (size_t at = diagnostics.find(text); at != std::string::npos; at = diagnostics.find(text, at + 1)) ++n;
        return n;
    }

    std::unique_ptr<SyncRig> rig;
    std::vector<int> progress, maximum;
    std::string diagnostics;
};

// ---- The whole procedure

TEST_F(Flash, FromApplicationThroughTheBootloaderAndBackWithTheNewFirmware) {
    rig->device.setValue(SimDevice::VALUE_PAGE_SIZE, PAGE);
    rig->device.setValue(SimDevice::VALUE_PAGE_LIMIT, 64);
    rig->device.setRebootDelayMs(1500);
    rig->device.setEraseDelayMs(1200);
    rig->device.setFlashedFirmwareVersion(1, 17, 0);
    ASSERT_EQ(rig->connect(1), CONNECT_OK);
    ASSERT_EQ(rig->sync.status(), VelmoraSync::CONNECTED);

    // Restarting into the bootloader: the device leaves the bus and comes back as "fw_".
    EXPECT_TRUE(rig->sync.reboot(REBOOT_TO_BOOTLOADER));
    EXPECT_FALSE(rig->sync.isPingTimerActive());
    EXPECT_FALSE(rig->sync.isMonitorTimerActive());
    EXPECT_FALSE(rig->api.isPresent(rig->port));
    EXPECT_FALSE(rig->api.isOpen(rig->port));
    rig->sync.disconnectPorts();
    // The restart runs on the simulated clock: the port comes back once the 1500 ms set above have
    // been advanced, without real waiting.
    rig->clock.advanceMs(1500);
    EXPECT_TRUE(rig->api.isPresent(rig->port));
    EXPECT_EQ(rig->api.usbSerial(rig->port), "fw_VL-1A2B3C4");
    {
        VelmoraFinder finder(&rig->api, &rig->clock);
        finder.refresh(true);
        ASSERT_EQ(finder.devices().size(), 1u);
        EXPECT_EQ(finder.devices()[0].runMode, 1u);
    }
    ASSERT_EQ(rig->connect(1), CONNECT_OK);
    ASSERT_EQ(rig->sync.status(), VelmoraSync::BOOTLOADER);
    EXPECT_EQ(rig->firmware, version_info_t::of(1, 2, 0));  // the bootloader's own version

    EXPECT_TRUE(rig->sync.eraseFirmware());
    EXPECT_FALSE(rig->device.hasApplication());

    FirmwareFile file;
    // The erase reported its progress through the same signals, so both lists are emptied to hold
    // the steps of the flash alone.
    progress.clear();
    maximum.clear();
    ASSERT_TRUE(flash(file.bytes()));
    EXPECT_EQ(rig->device.flashedBlock(), file.payload);
    EXPECT_EQ(rig->device.flashedImage(), file.padded());
    EXPECT_TRUE(rig->device.flashComplete());
    // One step for the payload block and one for each page: 1000 bytes pad to 1024, which is four
    // pages of 256, so the maximum is 1 + 4.
    EXPECT_EQ(maximum, std::vector<int>{5});
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(diagnostics.empty());
    EXPECT_TRUE(rig->errors.empty());
    EXPECT_FALSE(rig->sync.isUpgrading());
    // The device restarts into the new application; the link is closed.
    EXPECT_EQ(rig->sync.status(), VelmoraSync::DISCONNECTED);
    EXPECT_FALSE(rig->api.isPresent(rig->port));
    rig->clock.advanceMs(1500);
    EXPECT_EQ(rig->api.usbSerial(rig->port), "VL-1A2B3C4");
    ASSERT_EQ(rig->connect(0), CONNECT_OK);
    EXPECT_EQ(rig->firmware, version_info_t::of(1, 17, 0));
}

// The sample firmware the sample server offers: taken in the device's own
// geometry, and the application that runs afterwards reports its version.
TEST_F(Flash, TheSampleFirmwareRunsAsTheVersionItNames) {
    const std::vector<uint8_t> file = simfirmware::file(1, 17, 0);
    fw_header_t header{};
    uint32_t headerSize = 0;
    // The parser also returns the header's size. The image starts after that many bytes plus the
    // payload length, which is how it is cut out of the file further down.
    ASSERT_TRUE(parseFirmwareHeader(&header, &headerSize, file.data(), file.size()));
    EXPECT_EQ(header.deviceKind, uint32_t(SERIAL_KIND_VELMORA));
    EXPECT_EQ(header.minEditorVersion, EDITOR_FIRMWARE_VERSION);
    // The sizes are read from a device that was not configured, so the test follows the
    // simulator's defaults when they change.
    const SimDevice defaults;
    connectBootloader(Geometry{defaults.value(SimDevice::VALUE_PAGE_SIZE), defaults.value(SimDevice::VALUE_CHUNK_SIZE),
                               defaults.value(SimDevice::VALUE_PAGE_LIMIT)});
    ASSERT_TRUE(rig->sync.eraseFirmware());
    ASSERT_TRUE(flash(file));
    EXPECT_TRUE(rig->device.flashComplete());
    // A successful flash ends with a restart, so the clock has to move before the device can be
    // connected again.
    rig->clock.advanceMs(1500);
    ASSERT_EQ(rig->connect(0), CONNECT_OK);
    EXPECT_EQ(rig->firmware, version_info_t::of(1, 17, 0));
    EXPECT_EQ(
        simfirmware::imageVersion(std::vector<uint8_t>(file.begin() + headerSize + header.payloadLength, file.end())),
        SimDevice::packVersion(1, 17, 0));
    // An image too short to name a version answers 0.
    EXPECT_EQ(simfirmware::imageVersion({'V', 'L', 'F'}), 0u);
}

TEST_F(Flash, OnePageWithChunkSizeEqualToPageSize) {
    Geometry g;
    g.chunk = PAGE;
    connectBootloader(g);
    FirmwareFile file;
    file.payload = pattern(10, 4);
    file.image = pattern(PAGE, 5);
    ASSERT_TRUE(flash(file.bytes()));
    // The whole conversation for one page. The 10-byte block travels as a full chunk of 256, and
    // FLASH_END then gives its true length, so the device can keep the payload without the
    // filling. The page follows as index, data and confirm. Value 18 is set to 2 before the first
    // write and back to 0 before the restart.
    EXPECT_EQ(log(), (std::vector<std::string>{"FLASH_BEGIN 256", "SET_VALUE 18 2", "SET_VALUE 16 0",
                                               "WRITE_BULK 17 256", "FLASH_END 10", "SET_VALUE 16 0",
                                               "WRITE_BULK 17 256", "FLASH_CONFIRM 0", "SET_VALUE 18 0", "REBOOT 2"}));
    EXPECT_EQ(maximum, std::vector<int>{2});
    EXPECT_EQ(progress, (std::vector<int>{1, 2}));
    EXPECT_EQ(rig->device.flashedBlock(), file.payload);
    EXPECT_EQ(rig->device.flashedImage(), file.image);
}

TEST_F(Flash, TheFirstBootloaderTakesStringChunksOfSixteenBytesLaterOnesBulkWrites) {
    struct Case {
        unsigned minor;
        const char* chunk;
        uint32_t chunkSize;
    };
    // The device offers chunks of 64 in both cases, yet bootloader 1.0 is served with 16. That
    // makes 7 + 64 = 71 string writes for the first case, and 2 + 16 = 18 bulk writes for the
    // second.
    for (const Case& c : {Case{0, "SET_STRING 17 16", 16}, Case{2, "WRITE_BULK 17 64", 64}}) {
        SCOPED_TRACE(c.chunk);
        fresh();
        connectBootloader(Geometry(), version_info_t::of(1, c.minor, 0));
        FirmwareFile file;
        ASSERT_TRUE(flash(file.bytes()));
        const auto l = log();
        const int chunks = int(std::count(l.begin(), l.end(), std::string(c.chunk)));
        // 100 block bytes and four pages of 256, in whole chunks.
        EXPECT_EQ(chunks, int((100 + c.chunkSize - 1) / c.chunkSize + 4 * PAGE / c.chunkSize));
        EXPECT_EQ(rig->device.flashedBlock(), file.payload);
        EXPECT_EQ(rig->device.flashedImage(), file.padded());
    }
}

// ---- Checks before the first request

TEST_F(Flash, FilesThatAreNotForThisDeviceOrEditorAreRefusedBeforeAnyRequest) {
    connectBootloader();
    struct Case {
        const char* name;
        FirmwareFile file;
        std::vector<uint8_t> bytes;
        FlashRefusal refusal;
    };
    FirmwareFile base;
    std::vector<Case> cases;
    // Without explicit bytes the file is built from its fields. The last argument is for damage
    // the fields cannot express, such as a wrong magic or a file cut short.
    auto add = [&](const char* name, FirmwareFile f, FlashRefusal r, std::vector<uint8_t> bytes = {}) {
        cases.push_back(Case{name, f, bytes.empty() ? f.bytes() : bytes, r});
    };
    FirmwareFile f = base;
    f.kind = 2;
    add("another product", f, FLASH_WRONG_DEVICE);
    // The number 5 is a known kind and so is refused as another device, while 7 below is no kind
    // at all and makes the header itself invalid.
    f.kind = 5;
    add("the second model", f, FLASH_WRONG_DEVICE);
    f.kind = 7;
    add("kind out of the table", f, FLASH_BAD_HEADER);
    f = base;
    f.minEditor = EDITOR_FIRMWARE_VERSION + 1;
    add("needs a newer editor", f, FLASH_EDITOR_TOO_OLD);
    // The file still asks for a newer editor here. That the header is blamed shows that its
    // version is judged before the editor version.
    f.headerVersion = 3;
    add("header version 3", f, FLASH_BAD_HEADER);
    std::vector<uint8_t> badMagic = base.bytes();
    badMagic[0] = 'X';
    add("bad magic", base, FLASH_BAD_HEADER, badMagic);
    std::vector<uint8_t> noImage = base.bytes();
    // Keeps the 20 bytes of header and the 100 of payload, so the file ends exactly where the
    // image should begin.
    noImage.resize(20 + base.payload.size());
    add("no image after the payload", base, FLASH_BAD_HEADER, noImage);

    // One connected device serves the whole list, because a refusal must leave the link as it was:
    // no request sent, the ping still running and the state still BOOTLOADER.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(flash(c.bytes));
        EXPECT_EQ(rig->sync.flashRefusal(), c.refusal);
        EXPECT_EQ(rig->sync.stage(), FLASH_STAGE_CHECKS);
        EXPECT_TRUE(log().empty());
        EXPECT_EQ(rig->sync.status(), VelmoraSync::BOOTLOADER);
        EXPECT_TRUE(rig->sync.isPingTimerActive());
        EXPECT_FALSE(rig->sync.isUpgrading());
    }
    EXPECT_TRUE(rig->errors.empty());
}

TEST_F(Flash, TheNewestEditorVersionAFileMayAskForIsThisOne) {
    connectBootloader();
    FirmwareFile file;
    file.minEditor = EDITOR_FIRMWARE_VERSION;
    EXPECT_TRUE(flash(file.bytes()));
    // A first-version header has no such field: its bytes belong to the payload.
    fresh();
    connectBootloader();
    file.headerVersion = 1;
    // A reader that expected the editor field would take the first four of these bytes for version
    // 0xEEEEEEEE. It would also look for the payload four bytes too late, which the comparison of
    // the block would show.
    file.payload = std::vector<uint8_t>(8, 0xEE);
    EXPECT_TRUE(flash(file.bytes()));
    EXPECT_EQ(rig->device.flashedBlock(), file.payload);
}

TEST_F(Flash, PageAndChunkSizesTheFlashCannotWorkWithAreRefused) {
    struct Case {
        const char* name;
        uint32_t page, chunk, limit;
        size_t image;
        FlashRefusal refusal;
    };
    // The columns are page, chunk, limit and image size. For pages of 96, 150 bytes pad to 192,
    // which is three chunks of 64, while 1000 bytes pad to 1056, which is 16.5 chunks. In the last
    // row 1000 bytes make four pages of 256, and a limit of 4 already refuses them.
    const Case cases[] = {
        {"no page size", 0, 64, 64, 1000, FLASH_BAD_GEOMETRY},
        {"chunk size 0", 256, 0, 64, 1000, FLASH_BAD_GEOMETRY},
        {"chunk larger than the chunk buffer", 4096, 2048, 64, 1000, FLASH_BAD_GEOMETRY},
        {"chunk larger than a bulk write", 1800, 900, 64, 1000, FLASH_BAD_GEOMETRY},
        // Two pages of 96 are three whole chunks, but a page is not.
        {"page not a multiple of the chunk", 96, 64, 64, 150, FLASH_BAD_GEOMETRY},
        {"padded image not a multiple of the chunk", 96, 64, 64, 1000, FLASH_BAD_GEOMETRY},
        {"more pages than the device takes", 256, 64, 4, 1000, FLASH_IMAGE_TOO_LARGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        connectBootloader(Geometry{c.page, c.chunk, c.limit});
        FirmwareFile file;
        file.image = pattern(c.image, 3);
        EXPECT_FALSE(flash(file.bytes()));
        EXPECT_EQ(rig->sync.flashRefusal(), c.refusal);
        EXPECT_TRUE(log().empty());
        EXPECT_EQ(rig->sync.status(), VelmoraSync::BOOTLOADER);
    }
}

// The largest chunk each carrier message takes travels whole; one byte more is
// refused before FLASH_BEGIN, so no partial image is left in the bootloader.
TEST_F(Flash, AChunkOneMessageCannotCarryIsRefusedBeforeTheFirstRequest) {
    struct Case {
        const char* name;
        unsigned bootloaderMinor;
        uint32_t chunk;
        bool accepted;
    };
    const uint32_t bulkLimit = uint32_t(DevCom::MAX_BULK);
    const Case cases[] = {
        {"bulk chunk at the limit", 2, bulkLimit, true},
        {"bulk chunk one past the limit", 2, bulkLimit + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // A page is two chunks, so the page size stays a multiple of the chunk in both cases and
        // the chunk size alone decides. The image of three chunks pads to four, which is two
        // pages.
        connectBootloader(Geometry{c.chunk * 2, c.chunk, 64}, version_info_t::of(1, c.bootloaderMinor, 0));
        FirmwareFile file;
        file.image = pattern(c.chunk * 3, 5);
        EXPECT_EQ(flash(file.bytes()), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(rig->device.flashedBlock(), file.payload);
            EXPECT_EQ(rig->device.flashedImage(), file.padded(c.chunk * 2));
        } else {
            EXPECT_EQ(rig->sync.flashRefusal(), FLASH_BAD_GEOMETRY);
            EXPECT_TRUE(log().empty());
            EXPECT_EQ(rig->sync.status(), VelmoraSync::BOOTLOADER);
        }
    }
}

TEST_F(Flash, AnApplicationIsNotFlashed) {
    ASSERT_EQ(rig->connect(1), CONNECT_OK);
    rig->device.clearReceived();
    EXPECT_FALSE(flash(FirmwareFile().bytes()));
    EXPECT_EQ(rig->sync.flashRefusal(), FLASH_NOT_BOOTLOADER);
    EXPECT_TRUE(log().empty());
    // none
    EXPECT_EQ(rig->sync.status(), VelmoraSync::CONNECTED);
}

// ---- Losses, retries and reconnects

TEST_F(Flash, ALostPageIsSentAgainAfterAReconnect) {
    connectBootloader();
    // Page numbers start at 0, so this is the second of four pages. It is lost once, and the page
    // arrives after the reconnect.
    rig->device.losePage(1);
    FirmwareFile file;
    ASSERT_TRUE(flash(file.bytes()));
    EXPECT_EQ(rig->device.flashedImage(), file.padded());
    // The flash resumes at the lost page: a second FLASH_BEGIN would mean that it had started
    // over. The progress below likewise has no step twice.
    EXPECT_EQ(count("FLASH_BEGIN 1024"), 1);
    // Three refused confirms in the executor, the flash's own retry, one reconnect.
    EXPECT_EQ(count("FLASH_CONFIRM 1"), 4);
    EXPECT_EQ(mentions("Retrying 7 1/1\n"), 1);
    EXPECT_EQ(mentions("Trying to reconnect... 7 0/4\n"), 1);
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(rig->errors.empty());
    // The reconnect ran the whole connect sequence in bootloader mode.
    EXPECT_EQ(std::count(rig->statuses.begin(), rig->statuses.end(), VelmoraSync::BOOTLOADER), 1);
}

TEST_F(Flash, TheFifthLossOfTheSamePageEndsTheFlash) {
    connectBootloader();
    // With -1 the page is lost however often it is sent, which uses up the four reconnects
    // numbered 0 to 3. The loss after the last of them ends the flash.
    rig->device.losePage(2, -1);
    EXPECT_FALSE(flash(FirmwareFile().bytes()));
    EXPECT_EQ(rig->sync.stage(), FLASH_STAGE_CONFIRM);
    EXPECT_EQ(rig->sync.recordedCode(), int(CMD_FLASH_CONFIRM));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mentions("Trying to reconnect... 7 " + std::to_string(i) + "/4\n"), 1) << i;
    EXPECT_EQ(mentions("Trying to reconnect"), 4);
    // Pages 0 and 1 were confirmed before page 2 failed, and the reconnects have not undone them.
    EXPECT_EQ(rig->device.confirmedPages(), 2u);
    EXPECT_EQ(rig->sync.status(), VelmoraSync::DISCONNECTED);
    // Failures while upgrading are recorded for the flasher, never signalled.
    EXPECT_TRUE(rig->errors.empty());
    // The link was closed before the disarm, which is therefore not sent.
    EXPECT_EQ(count("SET_VALUE 18 0"), 0);
}

TEST_F(Flash, ARefusedConfirmIsRecoveredByTheRequestsOwnRetries) {
    connectBootloader();
    // Two refusals are followed by an accepted confirm, which makes three requests. The flash's
    // own retry is not reached, so nothing is written to stderr.
    rig->device.failConfirm(0, 2);
    FirmwareFile file;
    ASSERT_TRUE(flash(file.bytes()));
    EXPECT_EQ(count("FLASH_CONFIRM 0"), 3);
    EXPECT_TRUE(diagnostics.empty());
    EXPECT_EQ(rig->device.flashedImage(), file.padded());
}

TEST_F(Flash, ADeviceThatDropsOffDuringAPageIsWaitedForAndTheFlashGoesOn) {
    connectBootloader();
    // The device leaves during chunk 1 of page 2 and is away for 2500 ms. The flash has to wait
    // that long on the simulated clock before it can go on, which the time check below relies on.
    rig->device.dropOffDuringPage(2, 1, 2500);
    FirmwareFile file;
    const int64_t start = rig->clock.nowMs();
    ASSERT_TRUE(flash(file.bytes()));
    EXPECT_EQ(rig->device.flashedImage(), file.padded());
    EXPECT_EQ(rig->device.flashedBlock(), file.payload);
    EXPECT_EQ(rig->device.busDepartures(), 2u);  // the drop-off and the final restart
    EXPECT_EQ(mentions("Retrying 6 1/1\n"), 1);
    EXPECT_EQ(mentions("Trying to reconnect... 5 0/4\n"), 1);
    EXPECT_EQ(count("FLASH_BEGIN 1024"), 1);
    EXPECT_GE(rig->clock.nowMs() - start, 2500);
    EXPECT_TRUE(rig->errors.empty());
}

TEST_F(Flash, ADeviceThatStaysAwayEndsTheFlashAfterABoundedWait) {
    connectBootloader();
    // Ten simulated minutes away, far longer than the flash waits. It must give up before
    // FLASH_RECONNECT_WAIT_MS plus 7000 ms have passed.
    rig->device.dropOffDuringPage(1, 0, 600000);
    const int64_t start = rig->clock.nowMs();
    EXPECT_FALSE(flash(FirmwareFile().bytes()));
    // The device vanished during a chunk, but the stage names the step that failed last, which is
    // setting the page index.
    EXPECT_EQ(rig->sync.stage(), FLASH_STAGE_PAGE_INDEX);
    EXPECT_EQ(rig->sync.status(), VelmoraSync::DISCONNECTED);
    EXPECT_FALSE(rig->api.isOpen(rig->port));
    EXPECT_LT(rig->clock.nowMs() - start, 3 * 2000 + FLASH_RECONNECT_WAIT_MS + 1000);
}

TEST_F(Flash, ADeviceBackWithAnotherPageSizeIsNotFlashedFurther) {
    connectBootloader();
    rig->device.dropOffDuringPage(1, 0, 1000);
    // The device restarts with another layout while it is away.
    rig->device.setRequestObserver([this](uint8_t command, const uint8_t*, size_t) {
        if (command == CMD_WRITE_BULK && rig->device.confirmedPages() == 1)
            rig->device.setValue(SimDevice::VALUE_PAGE_SIZE, 512);
    });
    EXPECT_FALSE(flash(FirmwareFile().bytes()));
    // One reconnect and no more: the changed page size ends the flash at once instead of using up
    // the remaining attempts.
    EXPECT_EQ(mentions("Trying to reconnect"), 1);
    EXPECT_EQ(rig->device.confirmedPages(), 1u);
    EXPECT_EQ(rig->sync.status(), VelmoraSync::DISCONNECTED);
}

TEST_F(Flash, AFailureInTheBlockPhaseIsRecordedAlsoAfterAnEarlierFlash) {
    connectBootloader();
    ASSERT_TRUE(flash(FirmwareFile().bytes()));
    // The first flash left the device restarting into its application. It is given time to return
    // and is then put back into the bootloader by hand, since connectBootloader() would also reset
    // the sizes and the log.
    rig->clock.advanceMs(5000);
    rig->device.setRunMode(SimDevice::RUN_BOOTLOADER);
    rig->device.setFirmwareVersion(1, 2, 0);
    ASSERT_EQ(rig->connect(1), CONNECT_OK);
    // Three refusals use up the request's own retries, so the failure reaches the flash. Its stage
    // and code must be those of this run and not leftovers of the successful one.
    rig->device.failCommand(CMD_FLASH_END, CMD_FLASH_END, 3);
    EXPECT_FALSE(flash(FirmwareFile().bytes()));
    EXPECT_EQ(rig->sync.stage(), FLASH_STAGE_END);
    EXPECT_EQ(rig->sync.recordedCode(), int(CMD_FLASH_END));
    EXPECT_TRUE(rig->errors.empty());
}

// ---- Cancelling

TEST_F(Flash, CancellingEndsTheFlashAtTheNextChunkWithoutReconnecting) {
    struct Case {
        const char* name;
        uint8_t command;  // the request during which the user cancels
        int stage;
    };
    const Case cases[] = {
        {"during the block", CMD_WRITE_BULK, FLASH_STAGE_BLOCK_CHUNK},
        {"between pages", CMD_FLASH_CONFIRM, FLASH_STAGE_CONFIRM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        connectBootloader();
        // The observer stays on the device until the next fresh() or the end of the test, longer
        // than the loop variable lives, so it gets its own copy of the command.
        const uint8_t command = c.command;
        rig->device.setRequestObserver([this, command](uint8_t cmd, const uint8_t*, size_t) {
            if (cmd == command) rig->sync.cancel();
        });
        // The first bulk write belongs to the payload block and the first confirm to page 0, so
        // each case stops in a different phase. The cancel arrives while that request is being
        // handled, and the stage stays at it.
        EXPECT_FALSE(flash(FirmwareFile().bytes()));
        EXPECT_EQ(rig->sync.stage(), c.stage);
        EXPECT_EQ(mentions("Trying to reconnect"), 0);
        EXPECT_EQ(rig->sync.status(), VelmoraSync::DISCONNECTED);
        EXPECT_FALSE(rig->device.flashComplete());
        EXPECT_TRUE(rig->errors.empty());
    }
}

// ---- Erasing

TEST_F(Flash, AnEraseIsAnsweredWhenTheDeviceHasFinished) {
    connectBootloader();
    rig->device.setEraseDelayMs(1700);
    EXPECT_TRUE(rig->sync.eraseFirmware());
    EXPECT_EQ(log(), (std::vector<std::string>{"SET_VALUE 18 1", "ERASE_FIRMWARE", "SET_VALUE 18 0"}));
    EXPECT_EQ(maximum, std::vector<int>{ERASE_WAITS});
    // A step is signalled after a wait has passed without an answer. Three waits run out within
    // the 1700 ms and the answer comes during the fourth, so the progress stops well short of the
    // maximum.
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(rig->device.hasApplication());
    EXPECT_TRUE(rig->sync.isPingTimerActive());
    EXPECT_FALSE(rig->sync.isMonitorTimerActive());
}

TEST_F(Flash, AnEraseWithoutAnswerEndsAfterTwentyStepsWithTheTimersStopped) {
    connectBootloader();
    // Only the answer is lost on the link; the device itself receives the request.
    rig->link().faultReplyTo(CMD_ERASE_FIRMWARE, FrameFault::drop());
    const int64_t start = rig->clock.nowMs();
    EXPECT_FALSE(rig->sync.eraseFirmware());
    std::vector<int> steps(ERASE_WAITS);
    for (int i = 0; i < ERASE_WAITS; ++i) steps[size_t(i)] = i + 1;
    EXPECT_EQ(progress, steps);
    EXPECT_GE(rig->clock.nowMs() - start, ERASE_WAITS * ERASE_WAIT_MS);
    EXPECT_LT(rig->clock.nowMs() - start, ERASE_WAITS * ERASE_WAIT_MS + 500);
    // The device may still be erasing: neither the ping nor the monitor pokes it.
    EXPECT_FALSE(rig->sync.isPingTimerActive());
    EXPECT_FALSE(rig->sync.isMonitorTimerActive());
    EXPECT_EQ(rig->sync.status(), VelmoraSync::BOOTLOADER);
    EXPECT_EQ(log().back(), "SET_VALUE 18 0");
}

TEST_F(Flash, ARefusedOrImpossibleEraseEndsAtOnce) {
    connectBootloader();
    rig->device.failCommand(CMD_ERASE_FIRMWARE, CMD_ERASE_FIRMWARE);
    const int64_t start = rig->clock.nowMs();
    EXPECT_FALSE(rig->sync.eraseFirmware());
    // The refusal arrives during the first wait, so not even one step is signalled.
    EXPECT_TRUE(progress.empty());
    EXPECT_LT(rig->clock.nowMs() - start, ERASE_WAIT_MS);
    EXPECT_TRUE(rig->device.hasApplication());

    // A rig of its own, connected to a running application. The erase must be turned down there
    // without a single request.
    SyncRig application;
    ASSERT_EQ(application.connect(0), CONNECT_OK);
    application.device.clearReceived();
    EXPECT_FALSE(application.sync.eraseFirmware());
    EXPECT_TRUE(application.device.requestLog().empty());
}

// ---- Slots run while the flash or the erase waits

// Both run the event loop while they wait, and the erase signals its progress
// while its request is still unanswered. A request, a flash or an erase asked
// for from there is refused without traffic, and the outer one ends as usual.
TEST_F(Flash, DeviceWorkAskedForWhileItWaitsIsRefusedAndItGoesOn) {
    // The second file differs in block and image from the first, so the comparison with
    // file.padded() would show if any of it had reached the device.
    const FirmwareFile file, other{2, 1, EDITOR_FIRMWARE_VERSION, pattern(10, 3), pattern(300, 4)};
    const std::vector<uint8_t> bytes = file.bytes(), otherBytes = other.bytes();
    struct Outer {
        const char* name;
        bool fromProgress;  // asked from a progress slot, not from the event loop
        std::function<bool()> run;
    };
    const Outer outers[] = {
        {"flash", false, [&] { return flash(bytes) && rig->device.flashedImage() == file.padded(); }},
        {"erase", true, [&] { return rig->sync.eraseFirmware() && !rig->device.hasApplication(); }},
    };
    for (const Outer& outer : outers) {
        SCOPED_TRACE(outer.name);
        fresh();
        connectBootloader();
        // Delayed replies make the flash wait in the event loop, which is where the queued call
        // below gets its turn.
        rig->link().setReplyLatency(5);
        rig->device.setEraseDelayMs(1200);
        std::vector<bool> refused;
        size_t sent = 0;
        // Tries a request, a flash and an erase in turn. The device's record is measured before
        // and after, so traffic of the outer work is not counted as theirs.
        auto askForMore = [&] {
            const size_t before = rig->device.received().size();
            refused.push_back(
                rig->sync.executeStandard([](Responder& e) { return e.requestGetValue(VALUE_PAGE_SIZE); }) == 0);
            // Calls the synchroniser directly, because flash() would start a second stderr capture
            // while the outer one is open.
            refused.push_back(!rig->sync.flashFirmware(otherBytes.data(), uint32_t(otherBytes.size())));
            refused.push_back(!rig->sync.eraseFirmware());
            sent += rig->device.received().size() - before;
        };
        // The erase is interrupted at its first step only, so the three attempts are made once.
        // For the flash the call is queued before the run starts and can be delivered only by an
        // event loop that the flash itself runs.
        if (outer.fromProgress)
            QObject::connect(&rig->sync, &VelmoraSync::progressChanged, [&](int p) {
                if (p == 1) askForMore();
            });
        else
            QMetaObject::invokeMethod(&rig->sync, askForMore, Qt::QueuedConnection);
        EXPECT_TRUE(outer.run());
        // Exactly three entries also prove that the attempts were made: had the slot not run, the
        // list would be empty.
        EXPECT_EQ(refused, (std::vector<bool>{true, true, true}));
        EXPECT_EQ(sent, 0u);
        EXPECT_TRUE(rig->errors.empty());
        EXPECT_FALSE(rig->sync.isWaiting());
    }
}

TEST_F(Flash, RebootWithoutALinkSendsNothing) {
    EXPECT_FALSE(rig->sync.reboot(REBOOT_TO_BOOTLOADER));
    EXPECT_EQ(rig->device.busDepartures(), 0u);
}

}  // namespace
