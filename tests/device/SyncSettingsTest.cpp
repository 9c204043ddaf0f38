/*
 * Checks the short exchanges between synchroniser and device: changing a setting, learning a MIDI
 * message and asking for a live parameter value. The Settings fixture connects and then empties
 * the device's request log, so a test can compare the log with the exact requests its own calls
 * should cause. learnMessage blocks while it polls, so the learning tests act on the device from
 * its request observer, in the middle of a chosen poll. The parameter test builds its own rigs,
 * because the firmware version has to be set before connecting.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/MidiEvent.h"
#include "tests/device/SyncRig.h"

using namespace DevCom;

namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(rig.connect(), CONNECT_OK);
        rig.device.clearReceived();
    }
    std::vector<std::string> log() { return rig.device.requestLog(); }

    SyncRig rig;
};

// One setter call with what it must return, the exact requests it may cause and an optional look
// at both ends afterwards. A null after means there is nothing more to check.
struct SettingCase {
    const char* name;
    std::function<bool(VelmoraSync&)> call;
    bool ok;
    std::vector<std::string> requests;
    std::function<bool(VelmoraSync&, SimDevice&)> after;
};

// googletest finds this by name and prints the case name on a failure instead of the bytes of the
// struct.
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

// The log writes ids and values in decimal, so 0x2A sent to value 29 reads "SET_VALUE 29 42". An
// empty request list is as strict as a filled one: the call must send nothing.
const SettingCase settingCases[] = {
    {"ActionOutOfRange", [](VelmoraSync& s) { return s.setButtonAction(4); }, false, {}, nullptr},
    {"ActionUnchanged", [](VelmoraSync& s) { return s.setButtonAction(0); }, true, {}, nullptr},
    {"Action",
     [](VelmoraSync& s) { return s.setButtonAction(3); },
     true,
     {"SET_VALUE 22 3"},
     [](VelmoraSync& s, SimDevice& d) { return s.buttonAction() == 3 && d.value(22) == 3; }},
    {"Ports",
     [](VelmoraSync& s) { return s.setButtonPorts(0x0F); },
     true,
     {"SET_VALUE 23 15"},
     [](VelmoraSync& s, SimDevice& d) { return s.buttonPorts() == 0x0F && d.value(23) == 0x0F; }},
    {"PortAndChannel",
     [](VelmoraSync& s) { return s.setInputPortChannel(0x2A); },
     true,
     {"SET_VALUE 29 42"},
     [](VelmoraSync& s, SimDevice& d) { return s.inputPortChannel() == 0x2A && d.value(29) == 0x2A; }},
    {"Setting46",
     [](VelmoraSync& s) { return s.setSetting46(5); },
     true,
     {"SET_VALUE 46 5"},
     [](VelmoraSync& s, SimDevice&) { return s.setting46() == 5; }},
    {"ModifiedTwice",
     [](VelmoraSync& s) { return s.setModified(true) && s.setModified(true); },
     true,
     {"SET_VALUE 21 1"},
     [](VelmoraSync& s, SimDevice&) { return s.isModified(); }},
    {"StoreSettings", [](VelmoraSync& s) { return s.storeSettings(); }, true, {"RUN_ACTION 3 0"}, nullptr},
    {"MessageUnchanged", [](VelmoraSync& s) { return s.setButtonMessage({}); }, true, {}, nullptr},
    {"LongestMessage",
     [](VelmoraSync& s) { return s.setButtonMessage(std::vector<uint8_t>(103, 0x40)); },
     true,
     {"SET_STRING"},
     [](VelmoraSync& s, SimDevice& d) {
         return s.buttonMessage().size() == 103 && d.string(SimDevice::STRING_BUTTON_MESSAGE).size() == 103;
     }},
    // Refused before sending: the device could never take it, and the link stays.
    {"OverlongMessage",
     [](VelmoraSync& s) { return s.setButtonMessage(std::vector<uint8_t>(104, 0x40)); },
     false,
     {},
     [](VelmoraSync& s, SimDevice&) { return s.buttonMessage().empty(); }},
    {"MessageOfThreeHundredBytes",
     [](VelmoraSync& s) { return s.setButtonMessage(std::vector<uint8_t>(300, 1)); },
     false,
     {},
     nullptr},
};

class SettingValues : public Settings, public ::testing::WithParamInterface<SettingCase> {};

// The call runs a second time after the disconnect and must then return false. That includes
// ActionUnchanged and MessageUnchanged, which succeed without sending anything while the link is
// up.
TEST_P(SettingValues, AreSentOnlyWhenTheyChange) {
    EXPECT_EQ(GetParam().call(rig.sync), GetParam().ok);
    EXPECT_EQ(log(), GetParam().requests);
    if (GetParam().after) {
        EXPECT_TRUE(GetParam().after(rig.sync, rig.device));
    }
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_EQ(rig.sync.status(), VelmoraSync::CONNECTED);

    rig.sync.disconnectPorts();
    EXPECT_FALSE(GetParam().call(rig.sync));
}

INSTANTIATE_TEST_SUITE_P(Setters, SettingValues, ::testing::ValuesIn(settingCases),
                         [](const ::testing::TestParamInfo<SettingCase>& i) { return std::string(i.param.name); });

// ---- Learning

class Learn : public Settings {
protected:
    // Calls f at the n-th poll of the learned value.
    void atPoll(int n, std::function<void()> f) {
        // The length is checked before m[3] is read, and ++polls stands last in the condition so
        // that other requests are not counted. The observer runs before the device answers, so
        // what f does already shows in the reply to poll n.
        rig.device.setRequestObserver([this, n, f](uint8_t command, const uint8_t* m, size_t length) {
            if (command == CMD_GET_VALUE && length >= 4 && m[3] == VALUE_LEARNED_MESSAGE && ++polls == n) f();
        });
    }
    // Runs on across atPoll calls, so a test that learns twice has to set it back to 0 in between.
    int polls = 0;
};

TEST_F(Learn, TheFirstNoteOrControllerIsLearned) {
    const engine::midi_event_t noteOn = engine::makeEvent(0x29, 0x93, 60, 100);
    atPoll(3, [&] {
        rig.device.midiIn(engine::makeEvent(0x28, 0x83, 60, 0));  // a note off is not learned
        rig.device.midiIn(noteOn);
    });
    // The event arrives during poll 3 and is returned by that same poll, hence exactly three
    // polls.
    uint32_t learned = 0;
    ASSERT_TRUE(rig.sync.learnMessage(&learned));
    EXPECT_EQ(learned, noteOn);
    EXPECT_EQ(polls, 3);
    const auto l = log();
    EXPECT_EQ(l.front(), "SET_VALUE 32 0");
    // What was learned is checked against the preset the device runs.
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[l.size() - 2], "GET_VALUE 32");
    EXPECT_EQ(l.back(), "GET_VALUE 27");
    EXPECT_TRUE(rig.sync.isMonitorTimerActive());
}

// A scene button: a Program Change on the program-change port and a CC
// arrive between two polls. The CC is what the device learned, but the pipe
// it would map is not in the preset the device runs now.
TEST_F(Learn, AControllerThatCameWithAPresetSwitchIsNotLearned) {
    rig.device.setValue(SimDevice::VALUE_INPUT_PORT_CHANNEL, 0x12);  // MIDI B, channel 3
    // Built from the setting 0x12: port 1 gives the first byte 0x1C and channel 2, counted from 0,
    // gives the status 0xC2.
    const engine::midi_event_t select = rig.device.presetChangeEvent(5);
    ASSERT_EQ(select, engine::makeEvent(0x1C, 0xC2, 5, 0));
    atPoll(2, [&] {
        rig.device.midiIn(select);
        rig.device.midiIn(engine::makeEvent(0x1B, 0xB2, 74, 64));
    });
    // The 7 shows that a learn that fails leaves the caller's variable untouched.
    uint32_t learned = 7;
    EXPECT_FALSE(rig.sync.learnMessage(&learned));
    EXPECT_EQ(learned, 7u);
    EXPECT_EQ(rig.device.value(SimDevice::VALUE_CURRENT_PRESET), 5u);
    EXPECT_EQ(rig.presetChanges, (std::vector<uint8_t>{5}));
    EXPECT_TRUE(rig.sync.isMonitorTimerActive());
}

// The device selects a preset only by a Program Change on its port and
// channel, and not at all while that port is disabled.
TEST(SimProgramChange, SelectsAPresetOnlyFromItsPort) {
    SimDevice d(SerialNumber::fromText("VL-1A2B3C4"));
    d.setValue(SimDevice::VALUE_INPUT_PORT_CHANNEL, 0x12);
    const struct {
        engine::midi_event_t event;
        uint32_t preset;
    } cases[] = {
        {engine::makeEvent(0x1C, 0xC3, 1, 0), 0},   // another channel
        {engine::makeEvent(0x2C, 0xC2, 1, 0), 0},   // another port
        {engine::makeEvent(0x1C, 0xC2, 99, 0), 0},  // no such preset
        {engine::makeEvent(0x1C, 0xC2, 3, 0), 3},
    };
    // The cases share one device and run in order: the first three must leave preset 0 in place,
    // the last moves it to 3.
    for (const auto& c : cases) {
        d.midiIn(c.event);
        EXPECT_EQ(d.value(SimDevice::VALUE_CURRENT_PRESET), c.preset);
    }
    // 0x80 disables the port while port and channel stay in the lower bits, so the event that
    // would have matched before now leaves preset 3 selected.
    d.setValue(SimDevice::VALUE_INPUT_PORT_CHANNEL, 0x80 | 0x12);
    EXPECT_EQ(d.presetChangeEvent(1), 0u);
    d.midiIn(engine::makeEvent(0x1C, 0xC2, 1, 0));
    EXPECT_EQ(d.value(SimDevice::VALUE_CURRENT_PRESET), 3u);
}

TEST_F(Learn, APresetSwitchOnTheDeviceEndsIt) {
    atPoll(2, [&] { rig.device.switchPreset(4); });
    uint32_t learned = 7;
    EXPECT_FALSE(rig.sync.learnMessage(&learned));
    EXPECT_EQ(learned, 7u);
    EXPECT_EQ(rig.presetChanges, (std::vector<uint8_t>{4}));
    EXPECT_TRUE(rig.sync.isMonitorTimerActive());
}

TEST_F(Learn, CancelAndALostLinkEndIt) {
    // cancel is called while learnMessage is still waiting, and the count of 5 proves that no
    // further poll follows it.
    atPoll(5, [&] { rig.sync.cancel(); });
    uint32_t learned = 0;
    EXPECT_FALSE(rig.sync.learnMessage(&learned));
    EXPECT_EQ(polls, 5);

    polls = 0;
    // A muted device stops answering, so the learn ends through a lost link, which also leaves the
    // monitor timer stopped.
    atPoll(2, [&] { rig.device.setMuted(true); });
    EXPECT_FALSE(rig.sync.learnMessage(&learned));
    EXPECT_EQ(rig.sync.status(), VelmoraSync::DISCONNECTED);
    EXPECT_FALSE(rig.sync.isMonitorTimerActive());
    EXPECT_TRUE(rig.presetChanges.empty());
    EXPECT_FALSE(rig.sync.learnMessage(&learned));
}

// ---- Live parameter values

TEST(ParamQuery, TheOlderLayoutAsksOnlyWhatItCanAddress) {
    // Up to 1.16.3 the parameter number sits in the top five bits of the argument, which leaves
    // room for 0 to 31; the rig's default firmware takes it from bit 24 upwards.
    SyncRig older;
    older.device.setFirmwareVersion(1, 16, 3);
    const engine::pipe_id_t id = older.buildTransposeOnDevice(0, 5);
    ASSERT_EQ(older.connect(), CONNECT_OK);
    older.device.clearReceived();
    EXPECT_EQ(older.sync.paramValue(id, 31), 0u);
    EXPECT_EQ(older.device.requestLog(),
              (std::vector<std::string>{"GET_VALUE_ARG 57 " + std::to_string(31u << 27 | id)}));
    older.device.clearReceived();
    // 32 << 27 no longer fits: it would ask for parameter 0.
    EXPECT_EQ(older.sync.paramValue(id, 32), 0x0C0FEEFEu);
    // 68 is 2 * 32 + 4, so shifted by 27 it would ask for parameter 4. The fixed value comes back
    // without a request instead.
    EXPECT_EQ(older.sync.paramValue(id, 68), 0x0C0FEEFEu);
    EXPECT_TRUE(older.device.requestLog().empty());

    SyncRig newer;
    const engine::pipe_id_t t = newer.buildTransposeOnDevice(0, 5);
    ASSERT_EQ(newer.connect(), CONNECT_OK);
    newer.device.clearReceived();
    EXPECT_EQ(newer.sync.paramValue(t, 1), 5u);
    // The value itself doesn't matter here, just that 68 now fits: 68 << 24 is 0x44000000, with
    // the pipe id below it.
    newer.sync.paramValue(t, 68);
    EXPECT_EQ(newer.device.requestLog().back(), "GET_VALUE_ARG 57 " + std::to_string(68u << 24 | t));
    EXPECT_TRUE(newer.errors.empty());
}

}  // namespace
