/*
 * Connects the synchroniser to a simulated device and checks what the connect sequence asks, in
 * which order, and what it leaves behind. A test first sets the device's versions, values or
 * faults, then connects, then compares the result with the device's request log, the reported
 * errors and statuses, and the cached device state. Refusals and lost links must end disconnected
 * with the port closed. The last two tests feed the cache directly, since it also has rules for
 * values a well-behaved device would not send.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/device/SyncRig.h"

using namespace DevCom;

namespace {

// Compares whole log lines, so \"GET_VALUE 4\" does not match a logged \"GET_VALUE 48\". The log
// is held in a local so that both iterators belong to the same object.
bool asked(const SimDevice& d, const std::string& request) {
    const auto log = d.requestLog();
    return std::find(log.begin(), log.end(), request) != log.end();
}

// One device as it presents itself, and what connecting to it should give.
struct FirmwareCase {
    const char* what;
    unsigned major, minor, patch;
    SimDevice::RunMode runMode;
    // 0 connects as the editor does, 1 as the firmware flasher, which accepts devices the editor
    // refuses.
    int mode;
    ConnectResult result;
    // The exact feature mask, compared as a whole: a feature too many fails as well as one
    // missing.
    uint32_t features;
    VelmoraSync::Status status;
};

void PrintTo(const FirmwareCase& c, std::ostream* os) { *os << c.what; }

class ConnectByFirmware : public ::testing::TestWithParam<FirmwareCase> {};

// The rows sit on both sides of the version steps: the mask grows from 0 at 1.11.11 to 1, 7, 15
// and finally 31 at 1.16.4. The run mode counts too: 1.14.0 gives 7 as an application but 1 as a
// bootloader. 1.10.0 appears twice, refused in mode 0 and accepted in mode 1.
const FirmwareCase firmwareCases[] = {
    {"app_1_16_4_all_features", 1, 16, 4, SimDevice::RUN_APPLICATION, 0, CONNECT_OK, 31, VelmoraSync::CONNECTED},
    {"app_1_16_3_old_param_query", 1, 16, 3, SimDevice::RUN_APPLICATION, 0, CONNECT_OK, 15, VelmoraSync::CONNECTED},
    // Minor in bits 8-15 and patch in 0-7: 1.16.2 is 1.16.2, not 1.2.16.
    {"app_1_16_2_is_not_1_2_16", 1, 16, 2, SimDevice::RUN_APPLICATION, 0, CONNECT_OK, 15, VelmoraSync::CONNECTED},
    {"app_1_16_0_comments", 1, 16, 0, SimDevice::RUN_APPLICATION, 0, CONNECT_OK, 15, VelmoraSync::CONNECTED},
    {"app_1_14_0_identity", 1, 14, 0, SimDevice::RUN_APPLICATION, 0, CONNECT_OK, 7, VelmoraSync::CONNECTED},
    {"app_1_12_1_names", 1, 12, 1, SimDevice::RUN_APPLICATION, 0, CONNECT_OK, 1, VelmoraSync::CONNECTED},
    {"app_1_11_11_no_mask", 1, 11, 11, SimDevice::RUN_APPLICATION, 0, CONNECT_OK, 0, VelmoraSync::CONNECTED},
    // Before 1.11.5 there is no protocol value to accept.
    {"app_1_10_0_refused", 1, 10, 0, SimDevice::RUN_APPLICATION, 0, CONNECT_INCOMPATIBLE_FIRMWARE, 0,
     VelmoraSync::DISCONNECTED},
    {"app_1_10_0_flasher", 1, 10, 0, SimDevice::RUN_APPLICATION, 1, CONNECT_OK, 0, VelmoraSync::CONNECTED},
    {"boot_1_14_0_names_only", 1, 14, 0, SimDevice::RUN_BOOTLOADER, 0, CONNECT_OK, 1, VelmoraSync::BOOTLOADER},
    {"boot_1_0_0", 1, 0, 0, SimDevice::RUN_BOOTLOADER, 1, CONNECT_OK, 0, VelmoraSync::BOOTLOADER},
};

TEST_P(ConnectByFirmware, ReadsWhatTheVersionOffersAndSetsFeatures) {
    const FirmwareCase& c = GetParam();
    SyncRig rig;
    rig.device.setFirmwareVersion(c.major, c.minor, c.patch);
    rig.device.setRunMode(c.runMode);
    rig.device.setName("Box");
    rig.device.setDefaultPortName(17, "Synth");

    EXPECT_EQ(rig.connect(c.mode), c.result);
    EXPECT_EQ(rig.sync.status(), c.status);
    EXPECT_EQ(rig.sync.features(), c.features);
    // A refused version is a result and not an error, so nothing is reported in the refused row
    // either.
    EXPECT_TRUE(rig.errors.empty());
    // The out values describe the device whatever the result.
    EXPECT_EQ(rig.firmware, version_info_t::of(uint8_t(c.major), uint8_t(c.minor), uint8_t(c.patch)));
    EXPECT_EQ(rig.hardware, version_info_t::of(1, 0, 0));
    EXPECT_EQ(rig.runMode, uint32_t(c.runMode));
    if (c.result != CONNECT_OK) {
        // A refusal closes the port again; the checks below need a connection.
        EXPECT_FALSE(rig.api.isOpen(rig.port));
        return;
    }
    EXPECT_EQ(rig.sync.serialNumber(), rig.device.serial());
    EXPECT_TRUE(rig.sync.isPingTimerActive());
    // The ping keeps running with a bootloader too, while the monitor belongs to a running
    // application.
    EXPECT_EQ(rig.sync.isMonitorTimerActive(), c.status == VelmoraSync::CONNECTED);
    const bool names = c.features & ISync::FEATURE_NAMES;
    EXPECT_EQ(rig.sync.deviceName(), names ? QString("Box") : QString());
    // Index 17 is the port named above. Older firmware must not even be asked for it.
    EXPECT_EQ(asked(rig.device, "READ_LONG 53 17"), names);
    if (c.runMode == SimDevice::RUN_APPLICATION) {
        // The limit is 1.11.12, so the 1.11.11 row misses it by one patch.
        const bool mask = SimDevice::atLeast(rig.device.firmwareVersion(), 1, 11, 12);
        EXPECT_EQ(asked(rig.device, "GET_VALUE 48"), mask);
        // Probing is switched off only where the firmware has the value.
        EXPECT_EQ(asked(rig.device, "SET_VALUE 50 0"), mask);
        EXPECT_TRUE(asked(rig.device, "SET_VALUE 38 0"));
        EXPECT_TRUE(asked(rig.device, "SET_VALUE 44 255"));
    } else {
        // Among the bootloader rows a minor of 0 picks out 1.0.0. It is not asked for value 41,
        // and the cached chunk size is then 16 instead of 64.
        const bool first = c.minor == 0;
        EXPECT_EQ(asked(rig.device, "GET_VALUE 41"), !first);
        EXPECT_EQ(rig.sync.cachedValue(VALUE_CHUNK_SIZE), first ? 16u : 64u);
        // In the bootloader, the version the device reports as its firmware is the bootloader's
        // own.
        EXPECT_EQ(rig.sync.bootloaderVersion(), rig.sync.firmwareVersion());
        EXPECT_FALSE(asked(rig.device, "SET_VALUE 44 255"));
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, ConnectByFirmware, ::testing::ValuesIn(firmwareCases),
                         [](const ::testing::TestParamInfo<FirmwareCase>& i) { return std::string(i.param.what); });

// The log is compared as a whole, 81 requests in all, so one that is added, dropped or moved fails
// here. A change to the sequence has to be made in this list too.
TEST(Connect, RequestOrderOfAnApplicationDevice) {
    SyncRig rig;
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    std::vector<std::string> expected = {"PING",        "GET_VALUE 3", "GET_VALUE 13",
                                         "GET_VALUE 0", "GET_VALUE 1", "GET_STRING 2"};
    for (int id : {9, 10, 11, 12, 8, 21, 22, 23, 24, 27, 28, 29, 30, 31, 35, 37, 42, 45, 46, 47, 48, 55})
        expected.push_back("GET_VALUE " + std::to_string(id));
    expected.push_back("GET_STRING 51");
    for (int i = 0; i < 32; ++i) expected.push_back("READ_LONG 53 " + std::to_string(i));
    expected.push_back("GET_STRING 25");
    // Per slot the first entry is read, then the name, whose offset grows by 8192 a slot: slot 3
    // is read at 24576.
    for (int slot = 0; slot < 8; ++slot) {
        expected.push_back("GET_TUNING " + std::to_string(slot) + " 0");
        expected.push_back("READ_LONG 36 " + std::to_string(slot * 8192));
    }
    // The writes come last, after everything has been read.
    for (const char* r : {"SET_VALUE 50 0", "SET_VALUE 38 0", "SET_VALUE 44 255"}) expected.push_back(r);
    EXPECT_EQ(rig.device.requestLog(), expected);
    // The status changes once, at the end, and not while the sequence is still running.
    EXPECT_EQ(rig.statuses, (std::vector<VelmoraSync::Status>{VelmoraSync::CONNECTED}));
}

TEST(Connect, RefusesIncompatibleDevices) {
    {
        SyncRig rig;
        rig.device.setValue(SimDevice::VALUE_PROTOCOL, 4);
        EXPECT_EQ(rig.connect(0), CONNECT_INCOMPATIBLE_FIRMWARE);
        EXPECT_EQ(rig.sync.status(), VelmoraSync::DISCONNECTED);
        // The version was read before the refusal, so the caller can still tell the user what is
        // connected.
        EXPECT_EQ(rig.firmware, version_info_t::of(1, 16, 4));
        // The firmware flasher tolerates another protocol.
        EXPECT_EQ(rig.connect(1), CONNECT_OK);
        EXPECT_EQ(rig.sync.connectMode(), 1);
    }
    {
        SyncRig rig;
        rig.device.setValue(SimDevice::VALUE_HARDWARE_VERSION, SimDevice::packVersion(2, 0, 0));
        EXPECT_EQ(rig.connect(), CONNECT_INCOMPATIBLE_HARDWARE);
        EXPECT_EQ(rig.hardware, version_info_t::of(2, 0, 0));
        EXPECT_FALSE(rig.api.isOpen(rig.port));
        // Value 9 is the first one read after the identity checks; its absence shows that the
        // sequence stopped there.
        EXPECT_FALSE(asked(rig.device, "GET_VALUE 9"));
    }
    // Values on both sides of what the sequence accepts. The device did answer, so the connect
    // fails without an error being reported, unlike a lost link.
    for (uint32_t bad : {0u, 3u}) {
        SyncRig rig;
        rig.device.setValue(SimDevice::VALUE_3, bad);
        EXPECT_EQ(rig.connect(), CONNECT_FAILED);
        EXPECT_TRUE(rig.errors.empty());
        EXPECT_EQ(rig.statuses, (std::vector<VelmoraSync::Status>{VelmoraSync::DISCONNECTED}));
    }
    {
        SyncRig rig;
        rig.device.setValue(SimDevice::VALUE_RUN_MODE, 3);
        EXPECT_EQ(rig.connect(), CONNECT_FAILED);
        EXPECT_TRUE(rig.errors.empty());
    }
}

TEST(Connect, ArgumentsAndPorts) {
    SyncRig rig;
    // Port 0 on one side, then a missing API: either one fails the connect, even though the other
    // side is valid.
    EXPECT_EQ(rig.sync.connectPorts(nullptr, nullptr, nullptr, 0, &rig.api, 0, &rig.api, rig.port), CONNECT_FAILED);
    EXPECT_EQ(rig.sync.connectPorts(nullptr, nullptr, nullptr, 0, nullptr, rig.port, &rig.api, rig.port),
              CONNECT_FAILED);
    rig.api.setOpenError(rig.port, "busy");
    EXPECT_EQ(rig.connect(), CONNECT_FAILED);
    rig.api.setOpenError(rig.port, "");
    // The same pair as input and output is opened (and resynchronised) once.
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    EXPECT_EQ(rig.api.resyncCount(rig.port), 1);
    // Connecting again on the connected pair runs the sequence without closing.
    rig.device.clearReceived();
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    EXPECT_EQ(rig.api.resyncCount(rig.port), 1);
    EXPECT_EQ(rig.device.requestLog().front(), "PING");
}

TEST(Connect, RepairsAHalfFinishedDeviceEdit) {
    SyncRig rig;
    // The state an interrupted editor leaves behind: an edit begun, an invalid pipeline, and slot
    // 3 still open for writing.
    rig.device.setValue(SimDevice::VALUE_EDIT_BRACKET, 2);
    rig.device.setValue(SimDevice::VALUE_PIPELINE_ERROR, 5);
    rig.device.setValue(SimDevice::VALUE_TUNING_WRITE_SLOT, 3);
    rig.device.setTuning(3, {"half", {1.0f, 2.0f}});
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    EXPECT_TRUE(asked(rig.device, "SET_VALUE 12 0"));
    EXPECT_TRUE(asked(rig.device, "RESET_TABLE 0"));
    // No slot is open. The device holds this as 32 set bits, the cache as 255, its form for every
    // slot number out of range.
    EXPECT_EQ(rig.device.value(SimDevice::VALUE_TUNING_WRITE_SLOT), 0xFFFFFFFFu);
    EXPECT_EQ(rig.sync.cachedValue(VALUE_PIPELINE_ERROR), 0u);
    EXPECT_EQ(rig.sync.cachedValue(VALUE_TUNING_WRITE_SLOT), 255u);
    // The open tuning write was closed with an empty tuning.
    EXPECT_TRUE(rig.device.tuning(3).cents.empty());
}

// Requests whose failures the sequence ignores still cost the link; the
// sequence must not end connected on closed ports.
TEST(Connect, ALinkLostLateInTheSequenceFailsTheConnect) {
    // Both belong to the last part of the sequence: the tunings are read near the end, and the
    // writes close it.
    for (uint8_t command : {uint8_t(CMD_GET_TUNING), uint8_t(CMD_SET_VALUE)}) {
        SyncRig rig;
        rig.link().faultReplyTo(command, FrameFault::drop(), 3);
        EXPECT_EQ(rig.connect(), CONNECT_FAILED) << int(command);
        EXPECT_EQ(rig.sync.status(), VelmoraSync::DISCONNECTED);
        // One loss, one report, however many requests were still to come.
        EXPECT_EQ(rig.errors, (std::vector<int>{SYNC_TIMEOUT}));
        EXPECT_FALSE(rig.api.isOpen(rig.port));
        EXPECT_FALSE(rig.sync.isPingTimerActive());
        // Nothing was asked after the loss.
        EXPECT_EQ(rig.device.requestLog().back(), "PING");
    }
}

TEST(Connect, ReadsTheTunings) {
    SyncRig rig;
    rig.device.setTuning(1, {"Just", {0.0f, 111.75f, 203.9f}});
    rig.device.setTuning(2, {"Eight chars name", {100.0f, 200.0f, 300.0f, 400.0f}});
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    ASSERT_EQ(rig.sync.microtuningCount(), 8);
    const microtuning_t* just = rig.sync.microtuning(1);
    ASSERT_NE(just, nullptr);
    EXPECT_EQ(just->name, "Just");
    ASSERT_EQ(just->values.size(), 3u);
    // Pitches with fractions are compared with a tolerance, while the whole numbers of the other
    // tuning must come back exactly.
    EXPECT_NEAR(just->values[1], 111.75f, 1e-3);
    EXPECT_NEAR(just->values[2], 203.9f, 1e-3);
    const microtuning_t* other = rig.sync.microtuning(2);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->name, "Eight chars name");
    EXPECT_EQ(other->values, (std::vector<float>{100.0f, 200.0f, 300.0f, 400.0f}));
    // An unused slot yields an empty tuning; a null pointer means that the slot does not exist, as
    // with 8 when there are eight slots.
    EXPECT_TRUE(rig.sync.microtuning(0)->values.empty());
    EXPECT_EQ(rig.sync.microtuning(8), nullptr);
}

TEST(Connect, AHostileTuningCountIsNotBelieved) {
    SyncRig rig;
    // A device claiming 2^31 pitches would otherwise be asked a billion times.
    rig.device.answerCommand(CMD_GET_TUNING, [](IResponder& r, const std::vector<uint8_t>& req) {
        r.sendTuning(req[2], req[3], 0x80000000u, 0);
        return true;
    });
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    // One request a slot: after the impossible count no further entry is read.
    EXPECT_EQ(rig.device.requestCount(CMD_GET_TUNING), 8);
    EXPECT_TRUE(rig.sync.microtuning(0)->values.empty());
    // Filled beforehand to show that a failed read empties the caller's vector instead of leaving
    // old pitches in it.
    std::vector<float> values{1.0f};
    EXPECT_FALSE(rig.sync.readTunings(&values, 4));
    EXPECT_TRUE(values.empty());
    EXPECT_FALSE(rig.sync.readTunings(&values, 8));
    // A refused count is no loss of the link.
    EXPECT_EQ(rig.sync.status(), VelmoraSync::CONNECTED);
}

TEST(Connect, DisconnectForgetsTheDevice) {
    SyncRig rig;
    rig.device.setName("Box");
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    // Drops the status reported by the connect, so that what follows counts the disconnects alone.
    rig.statuses.clear();
    rig.sync.disconnectPorts();
    EXPECT_EQ(rig.statuses, (std::vector<VelmoraSync::Status>{VelmoraSync::DISCONNECTED}));
    EXPECT_FALSE(rig.api.isOpen(rig.port));
    EXPECT_FALSE(rig.sync.isPingTimerActive());
    EXPECT_FALSE(rig.sync.isMonitorTimerActive());
    EXPECT_EQ(rig.sync.features(), 0u);
    EXPECT_TRUE(rig.sync.deviceName().isEmpty());
    EXPECT_FALSE(rig.sync.serialNumber().isValid());
    EXPECT_EQ(rig.sync.firmwareVersion(), version_info_t());
    EXPECT_EQ(rig.sync.microtuning(0), nullptr);
    // Safe again.
    rig.sync.disconnectPorts();
    // The second disconnect reports its status again, although nothing was connected any more.
    EXPECT_EQ(rig.statuses.size(), 2u);
}

TEST(DeviceCache, ValuesAreKeptInTheirForms) {
    DeviceState s;
    s.storeValue(VALUE_BUTTON_ACTION, 2);
    // Out of range, so the earlier 2 stays.
    s.storeValue(VALUE_BUTTON_ACTION, 4);
    EXPECT_EQ(s.value(VALUE_BUTTON_ACTION), 2u);
    s.storeValue(VALUE_TUNING_WRITE_SLOT, 7);
    EXPECT_EQ(s.value(VALUE_TUNING_WRITE_SLOT), 7u);
    // Slots run from 0 to 7. Unlike the button action, a number beyond them replaces the old
    // value, by 255.
    s.storeValue(VALUE_TUNING_WRITE_SLOT, 8);
    EXPECT_EQ(s.value(VALUE_TUNING_WRITE_SLOT), 255u);
    // Stored as a flag: anything but zero becomes 1. Keeping the low byte would have made 0x100 a
    // 0.
    s.storeValue(VALUE_MODIFIED, 0x100);
    EXPECT_EQ(s.value(VALUE_MODIFIED), 1u);
    // Here the low byte is what is kept: 0x1203 gives 3.
    s.storeValue(VALUE_CURRENT_PRESET, 0x1203);
    EXPECT_EQ(s.value(VALUE_CURRENT_PRESET), 3u);
    // Stored before the version, which then counts as the bootloader's as well.
    s.storeValue(VALUE_RUN_MODE, 1);
    s.storeValue(VALUE_FIRMWARE_VERSION, 0x010E00);
    EXPECT_EQ(s.value(VALUE_BOOTLOADER_VERSION), 0x010E00u);
    EXPECT_FALSE(DeviceState::isCached(VALUE_PARAM_QUERY));

    // The top bit is the flag, and below it lie 0x01, 0x10 and 0x02 for 1.16.2. raw() has to give
    // back the same bits, flag included.
    const version_info_t v = version_info_t::fromRaw(0x80011002u);
    EXPECT_EQ(v.major, 1);
    EXPECT_EQ(v.minor, 16);
    EXPECT_EQ(v.patch, 2);
    EXPECT_EQ(v.flag, 1);
    EXPECT_EQ(v.raw(), 0x80011002u);
    EXPECT_TRUE(v.atLeast(1, 16, 2));
    EXPECT_FALSE(v.atLeast(1, 16, 3));
    // Minor is compared before patch, so 1.2.16 is the older one.
    EXPECT_TRUE(version_info_t::of(1, 2, 16) < v);
}

TEST(DeviceCache, RepliesFillTheCache) {
    SyncRig rig;
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    const uint8_t longName[33] = {'x'};
    // Replies are handed in directly, as if the device had sent them. A name of 33 bytes is too
    // long and is not taken over.
    rig.sync.onString(1, STRING_DEVICE_NAME, longName, 33);
    EXPECT_TRUE(rig.sync.deviceName().isEmpty());
    rig.sync.onString(1, STRING_DEVICE_NAME, longName, 0);
    EXPECT_TRUE(rig.sync.deviceName().isEmpty());
    rig.sync.onValue(1, VALUE_TUNING_COUNT, 3);
    // With three tunings the valid indices are 0 to 2.
    EXPECT_EQ(rig.sync.microtuning(3), nullptr);
    EXPECT_NE(rig.sync.microtuning(2), nullptr);
    // A growing count adds empty tunings, so the new indices can be used before anything is read
    // into them.
    rig.sync.onValue(1, VALUE_TUNING_COUNT, 5);
    EXPECT_NE(rig.sync.microtuning(4), nullptr);
    EXPECT_TRUE(rig.sync.microtuning(4)->values.empty());
    // An empty mask is no feature, so it is not reported as present.
    EXPECT_FALSE(rig.sync.hasFeature(0));
    // Names show only while synchronised, and never for port 16.
    const uint8_t name[] = {'K', 'e', 'y', 's'};
    rig.sync.onLongRead(1, LONG_PRESET_PORT_NAME, 3, name, 4);
    EXPECT_EQ(rig.sync.portName(0, 3, "fallback"), "fallback");
    // The name given above is already stored; synchronising is what makes it visible.
    rig.synchronize();
    EXPECT_EQ(rig.sync.portName(0, 3, "fallback"), "Keys");
    EXPECT_EQ(rig.sync.portName(0, 16, "fallback"), "fallback");
}

}  // namespace
