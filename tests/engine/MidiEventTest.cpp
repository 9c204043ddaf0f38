/*
 * Checks the helpers that build and read MIDI events packed into one 32-bit word. The first byte
 * holds the cable in its high half and the USB MIDI code index in its low half; status and two
 * data bytes follow. The helpers tested are plain functions of their arguments, so no test needs a
 * fixture or any order of calls.
 */
#include <gtest/gtest.h>

#include "engine/MidiEvent.h"

using namespace engine;

namespace {

struct KindCase {
    midi_event_t word;
    MessageKind kind;
};

TEST(MidiEvent, ClassifiesWordsIntoKinds) {
    // Code index 5 covers both a one-byte sysex end and a tune request, so the status has to
    // decide. The word with index 0 and status 0x80 counts as invalid here, though it is the same
    // 0x01008000 that isNotesResetEvent accepts below.
    const KindCase cases[] = {
        {makeEvent(0x09, 0x90, 60, 1), MK_NOTE_ON},
        {makeEvent(0x09, 0x90, 60, 0), MK_NOTE_OFF},
        {makeEvent(0x08, 0x80, 60, 64), MK_NOTE_OFF},
        {makeEvent(0x0D, 0xD3, 10, 0), MK_CHANNEL_PRESSURE},
        {makeEvent(0x0B, 0xB0, 7, 100), MK_CONTROL_CHANGE},
        {makeEvent(0x0C, 0xC0, 5, 0), MK_PROGRAM_CHANGE},
        {makeEvent(0x0E, 0xE0, 0, 64), MK_PITCH_BEND},
        {makeEvent(0x0A, 0xA0, 60, 3), MK_POLY_AFTERTOUCH},
        {makeEvent(0x04, 0xF0, 1, 2), MK_SYSEX},
        {makeEvent(0x06, 0x01, 0xF7, 0), MK_SYSEX_END},
        {makeEvent(0x07, 0x01, 0x02, 0xF7), MK_SYSEX_END},
        {makeEvent(0x05, 0xF7, 0, 0), MK_SYSEX_END},
        {makeEvent(0x02, 0xF1, 3, 0), MK_TIME_CODE},
        {makeEvent(0x03, 0xF2, 1, 2), MK_SONG_POSITION},
        {makeEvent(0x02, 0xF3, 1, 0), MK_SONG_SELECT},
        {makeEvent(0x05, 0xF6, 0, 0), MK_TUNE_REQUEST},
        {makeEvent(0x0F, 0xF8, 0, 0), MK_CLOCK},
        {makeEvent(0x0F, 0xFA, 0, 0), MK_START},
        {makeEvent(0x0F, 0xFB, 0, 0), MK_CONTINUE},
        {makeEvent(0x0F, 0xFC, 0, 0), MK_STOP},
        {makeEvent(0x0F, 0xFE, 0, 0), MK_ACTIVE_SENSING},
        {makeEvent(0x0F, 0xFF, 0, 0), MK_RESET},
        {makeEvent(0x0F, 0xF9, 0, 0), MK_INVALID},
        {makeEvent(0x0F, 0xFD, 0, 0), MK_INVALID},
        {makeEvent(0x00, 0x80, 0, 1), MK_INVALID},
        {makeEvent(0x01, 0x90, 0, 0), MK_INVALID},
        {makeEvent(0x02, 0xF4, 0, 0), MK_INVALID},
    };
    for (const auto& c : cases) EXPECT_EQ(eventKind(c.word), c.kind) << std::hex << c.word;
}

TEST(MidiEvent, SizesAndChannels) {
    const int sizes[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
    for (uint8_t cin = 0; cin < 16; ++cin) EXPECT_EQ(eventMidiSize(makeEvent(cin, 0, 0, 0)), sizes[cin]);
    // 0 stands for no fixed size: 0x40 is a data byte, and a sysex can have any length.
    EXPECT_EQ(statusMessageSize(0x40), 0);
    EXPECT_EQ(statusMessageSize(0xF0), 0);
    EXPECT_EQ(statusMessageSize(0xF1), 2);
    EXPECT_EQ(statusMessageSize(0xF2), 3);
    EXPECT_EQ(statusMessageSize(0xF8), 1);
    EXPECT_EQ(statusMessageSize(0xC5), 2);
    EXPECT_EQ(statusMessageSize(0x93), 3);
    // Realtime messages have no channel, and 0xFF says so, since 0 would be a real one.
    EXPECT_EQ(eventChannel(realtimeEvent(0xF8)), 0xFF);
    EXPECT_EQ(eventChannel(noteOffEvent(5, 60)), 5);
    EXPECT_EQ(eventCable(makeEvent(0x39, 0x90, 1, 1)), 3);
}

TEST(MidiEvent, NotesResetWords) {
    // A last byte of 1 means all channels. The channel in the status is then ignored, so
    // 0x01008000 also reads back as 0xFF and not as channel 0.
    EXPECT_EQ(notesResetEvent(0xFF), 0x01008F00u);
    EXPECT_EQ(notesResetEvent(3), 0x00008300u);
    uint8_t ch = 0;
    EXPECT_TRUE(isNotesResetEvent(0x01008F00u, &ch));
    EXPECT_EQ(ch, 0xFF);
    EXPECT_TRUE(isNotesResetEvent(0x01008000u, &ch));
    EXPECT_EQ(ch, 0xFF);
    EXPECT_TRUE(isNotesResetEvent(0x00008300u, &ch));
    EXPECT_EQ(ch, 3);
    EXPECT_TRUE(isAllNotesOffEvent(controlChangeEvent(4, 123, 0), &ch));
    EXPECT_EQ(ch, 4);
    EXPECT_FALSE(isAllNotesOffEvent(controlChangeEvent(4, 122, 0), &ch));
}

TEST(MidiEvent, BuildersAndStatusTests) {
    EXPECT_EQ(noteOffEvent(2, 0xFF), makeEvent(0x08, 0x82, 0x7F, 0));
    EXPECT_EQ(controlChangeEvent(1, 7, 200), makeEvent(0x0B, 0xB1, 7, 200 & 0x7F));
    // The 14-bit value is split into seven-bit halves, low half first: 8192 = 64 * 128 + 0.
    EXPECT_EQ(pitchBendEvent(0, 8192), makeEvent(0x0E, 0xE0, 0, 64));
    EXPECT_EQ(startEvent(), makeEvent(0x0F, 0xFA, 0, 0));
    EXPECT_TRUE(endsSysexStatus(0x80));
    EXPECT_TRUE(endsSysexStatus(0xF7));
    EXPECT_FALSE(endsSysexStatus(0xF0));
    // Realtime bytes may appear in the middle of a sysex, so they must not end it.
    EXPECT_FALSE(endsSysexStatus(0xF8));
    EXPECT_FALSE(endsSysexStatus(0x7F));
    EXPECT_TRUE(isSysexEvent(makeEvent(0x05, 0xF7, 0, 0)));
    EXPECT_FALSE(isSysexEvent(makeEvent(0x05, 0xF6, 0, 0)));
}

TEST(MidiEvent, MappedValueHelpers) {
    EXPECT_EQ(syncDivision(0), 2);
    EXPECT_EQ(syncDivision(127), 1536);
    EXPECT_EQ(chancePeriod(64), 32);
    EXPECT_EQ(chancePeriod(127), 6144);
    EXPECT_TRUE(mappedOn(0, 64));
    // With 0 as first argument the switch lies between 63 and 64, while the strict form accepts
    // only 127.
    EXPECT_FALSE(mappedOn(0, 63));
    EXPECT_FALSE(mappedOn(3, 127));
    EXPECT_TRUE(mappedOn(1, 1));
    EXPECT_FALSE(mappedOnStrict(0, 126));
    EXPECT_TRUE(mappedOnStrict(0, 127));
    uint8_t v = 120;
    // 120 + 8 = 128 does not fit seven bits, so the call fails and leaves v untouched instead of
    // clamping it. 120 + 7 just fits.
    EXPECT_FALSE(offsetValue(v, 8));
    EXPECT_EQ(v, 120);
    EXPECT_TRUE(offsetValue(v, 7));
    EXPECT_EQ(v, 127);
}

}  // namespace
