// Every read of the running preset (value 27) compares it with the preset the
// editor expects, so a switch on the device is told whichever request read it
// first: the monitor pass, a download of the live preset or of a stored slot,
// a memory read, a plain refresh. The editor's own Load expects its slot; the
// connect sequence expects nothing.
#include <gtest/gtest.h>

#include <functional>

#include "tests/device/SyncRig.h"

using namespace DevCom;

namespace {

struct Reader {
    const char* what;
    std::function<void(SyncRig&)> read;
};

const Reader readers[] = {
    {"a refresh of value 27", [](SyncRig& r) { r.sync.refreshValue(VALUE_CURRENT_PRESET); }},
    {"a download of the live preset",
     [](SyncRig& r) {
         int result = 0;
         r.sync.downloadPipeline(&result, -1);
     }},
    {"a download of a stored slot",
     [](SyncRig& r) {
         int result = 0;
         EXPECT_NE(r.sync.downloadPipeline(&result, 0), nullptr);
     }},
    {"a memory read", [](SyncRig& r) { EXPECT_TRUE(r.sync.readMemory().valid); }},
};

// Slot 1 stored, slot 3 running, connected and in sync, the device's modified flag set.
struct Running {
    Running() {
        rig.buildTransposeOnDevice(0, 2);
        rig.device.storePreset(0);
        rig.device.switchPreset(2);
        EXPECT_EQ(rig.connect(), CONNECT_OK);
        rig.synchronize();
        EXPECT_TRUE(rig.sync.setModified(true));
    }
    SyncRig rig;
};

TEST(PresetRead, EveryReaderTellsASwitchOnceTheOperationThatReadItHasEnded) {
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.what);
        Running r;
        SyncRig& rig = r.rig;
        EXPECT_TRUE(rig.presetChanges.empty()) << "the connect sequence expects nothing";
        rig.device.switchPreset(1);
        size_t requestsAtReport = 0;
        const auto counted = QObject::connect(&rig.sync, &VelmoraSync::currentPresetChanged,
                                              [&] { requestsAtReport = rig.device.received().size(); });
        reader.read(rig);
        QObject::disconnect(counted);
        EXPECT_EQ(rig.presetChanges, (std::vector<uint8_t>{1}));
        EXPECT_EQ(requestsAtReport, rig.device.received().size()) << "told after the operation's last request";
        // The device runs the preset it switched to as stored.
        EXPECT_FALSE(rig.sync.isModified());
        // Told once: the monitor finds nothing new.
        EXPECT_EQ(rig.sync.monitor() & ISync::CHANGE_PRESET_SWITCHED, 0);
        EXPECT_EQ(rig.presetChanges.size(), 1u);
        EXPECT_TRUE(rig.errors.empty());
    }
}

TEST(PresetRead, NoReaderTellsAPresetThatDidNotChange) {
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.what);
        Running r;
        reader.read(r.rig);
        EXPECT_TRUE(r.rig.presetChanges.empty());
        EXPECT_TRUE(r.rig.sync.isModified());
    }
}

// Load expects the slot it selected; a read that finds another tells a switch.
TEST(PresetRead, LoadExpectsTheSlotItSelected) {
    for (bool switchedAfterLoad : {false, true}) {
        SCOPED_TRACE(switchedAfterLoad ? "switched after the load" : "the loaded slot runs");
        Running r;
        SyncRig& rig = r.rig;
        rig.device.setRequestObserver([&](uint8_t command, const uint8_t*, size_t) {
            if (command == CMD_GET_VALUE && switchedAfterLoad && rig.device.value(SimDevice::VALUE_CURRENT_PRESET) == 0)
                rig.device.switchPreset(1);
        });
        ASSERT_TRUE(rig.sync.loadPreset(0));
        rig.sync.refreshValue(VALUE_CURRENT_PRESET);
        rig.device.setRequestObserver(nullptr);
        EXPECT_EQ(rig.presetChanges, switchedAfterLoad ? std::vector<uint8_t>{1} : std::vector<uint8_t>{});
        EXPECT_EQ(rig.sync.currentPreset(), switchedAfterLoad ? 1 : 0);
        // The expectation is the next read's alone.
        rig.sync.refreshValue(VALUE_CURRENT_PRESET);
        EXPECT_EQ(rig.presetChanges.size(), switchedAfterLoad ? 1u : 0u);
    }
}

// The read after a store takes the slot stored as no switch, since a device
// may run what it stored; the read after it expects the running preset again,
// so a later switch to that slot is told.
TEST(PresetRead, TheSlotStoredCountsAsNoSwitchAtTheNextReadAlone) {
    for (bool runsStored : {false, true}) {
        SCOPED_TRACE(runsStored ? "the device runs the slot it stored" : "the device runs on");
        Running r;
        SyncRig& rig = r.rig;
        rig.device.setStoreSelectsSlot(runsStored);
        ASSERT_TRUE(rig.sync.savePreset(0, false));
        rig.sync.refreshValue(VALUE_CURRENT_PRESET);
        EXPECT_TRUE(rig.presetChanges.empty());
        EXPECT_EQ(rig.sync.currentPreset(), runsStored ? 0 : 2);
        if (runsStored) {
            rig.device.switchPreset(2);
            rig.sync.refreshValue(VALUE_CURRENT_PRESET);
        }
        rig.device.switchPreset(0);
        rig.sync.refreshValue(VALUE_CURRENT_PRESET);
        EXPECT_EQ(rig.presetChanges, runsStored ? (std::vector<uint8_t>{2, 0}) : (std::vector<uint8_t>{0}));
    }
}

// A switch read before the link was lost belongs to the device that was left.
TEST(PresetRead, ALostLinkForgetsASwitchNotYetTold) {
    Running r;
    SyncRig& rig = r.rig;
    rig.device.switchPreset(1);
    // The memory read's value 27 finds the switch; a later request loses the link.
    rig.device.setRequestObserver([&](uint8_t command, const uint8_t*, size_t) {
        if (command == CMD_GET_CHAIN_HEAD) rig.device.setMuted(true);
    });
    rig.sync.readMemory();
    rig.device.setRequestObserver(nullptr);
    EXPECT_EQ(rig.sync.status(), VelmoraSync::DISCONNECTED);
    EXPECT_TRUE(rig.presetChanges.empty());
}

}  // namespace
