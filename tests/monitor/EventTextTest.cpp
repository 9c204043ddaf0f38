// What the monitor shows of an event: its text in both modes, the filter test,
// the proxy's roles and rows, and the CSV export read back.

#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <QTextStream>

#include "monitor/EventMonitorProxyModel.h"
#include "tests/monitor/MonitorTestSupport.h"

using namespace monitortest;
using P = EventMonitorProxyModel;

namespace {

// One event word and the two texts expected for it, with decoding on and off. For a MIDI packet
// the raw text has two lowercase hex digits per byte and leaves out the bytes its code index does
// not use.
struct TextCase {
    uint32_t word;
    const char* decoded;
    const char* raw;
};

// The first argument of makeEvent, the code index, sets how many bytes count, and the status byte
// sets how they are named: index 0x0C shows two bytes and 0x0F one. Where the two disagree, as in
// 0x02 with 0xC0, the decoded text falls back to the raw bytes.
TEST(EventText, ByCodeIndexInBothModes) {
    // Without this the notes would read in the current display style and not as the plain numbers
    // in the table.
    NoteNumbers numbers;
    // A pitch bend is the first data byte plus 128 times the second, less 8192, so 00 40 gives 0
    // and 7f 7f gives 8191. Song position 10 01 is 16 + 128 = 144 sixteenths, nine full bars of
    // 16, shown as 10:1 because bars and beats count from one. The notes-reset events take a
    // channel from 0, with 0xFF for all channels, and read the same in both modes.
    const TextCase cases[] = {
        {makeEvent(0x09, 0x90, 60, 100), "Ch. 1 Note On 60 100", "90 3c 64"},
        {makeEvent(0x09, 0x90, 60, 0), "Ch. 1 Note On 60 0", "90 3c 00"},
        {makeEvent(0x08, 0x8F, 64, 0x40), "Ch. 16 Note Off 64 64", "8f 40 40"},
        {makeEvent(0x0A, 0xA1, 60, 30), "Ch. 2 Aftertouch 60 30", "a1 3c 1e"},
        {makeEvent(0x0B, 0xB0, 7, 127), "Ch. 1 CC 7 127", "b0 07 7f"},
        {makeEvent(0x0C, 0xC2, 5, 0), "Ch. 3 PgmChg 5", "c2 05"},
        {makeEvent(0x0D, 0xD0, 100, 0), "Ch. 1 Pressure 100", "d0 64"},
        {makeEvent(0x0E, 0xE0, 0x00, 0x40), "Ch. 1 Pitch Bend 0", "e0 00 40"},
        {makeEvent(0x0E, 0xE0, 0x7F, 0x7F), "Ch. 1 Pitch Bend 8191", "e0 7f 7f"},
        {makeEvent(0x0E, 0xE0, 0x00, 0x00), "Ch. 1 Pitch Bend -8192", "e0 00 00"},
        {makeEvent(0x02, 0xF1, 0x35, 0), "MTC 3 5", "f1 35"},
        {makeEvent(0x02, 0xF3, 4, 0), "SongSel. 4", "f3 04"},
        {makeEvent(0x02, 0xC0, 1, 0), "c0 01", "c0 01"},
        {makeEvent(0x03, 0xF2, 0x10, 0x01), "SongPosPtr. 144 (10:1)", "f2 10 01"},
        {makeEvent(0x03, 0xB0, 1, 2), "b0 01 02", "b0 01 02"},
        {makeEvent(0x05, 0xF6, 0, 0), "Tune Req.", "f6"},
        {makeEvent(0x05, 0xF4, 0, 0), "f4", "f4"},
        {makeEvent(0x05, 0xF7, 0, 0), "SysEx f7", "f7"},
        {makeEvent(0x04, 0xF0, 0x7E, 0x01), "SysEx f0 7e 01", "f0 7e 01"},
        {makeEvent(0x06, 0x01, 0xF7, 0), "SysEx 01 f7", "01 f7"},
        {makeEvent(0x07, 0x01, 0x02, 0xF7), "SysEx 01 02 f7", "01 02 f7"},
        {makeEvent(0x0F, 0xF8, 0, 0), "Clock", "f8"},
        {makeEvent(0x0F, 0xFA, 0, 0), "Start", "fa"},
        {makeEvent(0x0F, 0xFB, 0, 0), "Continue", "fb"},
        {makeEvent(0x0F, 0xFC, 0, 0), "Stop", "fc"},
        {makeEvent(0x0F, 0xFE, 0, 0), "Active Sensing", "fe"},
        {makeEvent(0x0F, 0xFF, 0, 0), "Reset", "ff"},
        {makeEvent(0x0F, 0xF9, 0, 0), "Unknown f9", "f9"},
        {makeEvent(0x1F, 0xF8, 0, 0), "Clock", "f8"},  // any cable
        {makeEvent(0x00, 0x12, 0, 0), "", ""},
        {makeEvent(0x01, 0x12, 0, 0), "", ""},
        {engine::notesResetEvent(15), "All notes off on Ch. 16", "All notes off on Ch. 16"},
        {engine::notesResetEvent(0), "All notes off on Ch. 1", "All notes off on Ch. 1"},
        {engine::notesResetEvent(0xFF), "All notes off on all Ch.", "All notes off on all Ch."},
    };
    for (const TextCase& c : cases) {
        // The conversion to std::string makes this a comparison of contents with the const char*.
        // The word is printed in hex on a failure, so its bytes can be matched to the table.
        EXPECT_EQ(P::eventText(c.word, true).toStdString(), c.decoded) << std::hex << c.word;
        EXPECT_EQ(P::eventText(c.word, false).toStdString(), c.raw) << std::hex << c.word;
    }
}

TEST(EventText, NotesFollowTheApplicationWideDisplayStyle) {
    // Used here for its destructor: the test overwrites the global style several times, and this
    // puts back the one found at the start.
    NoteNumbers restore;
    struct Case {
        int style;
        const char* text;
    };
    for (const Case c :
         {Case{NoteValue::MIDDLE_C4, "Ch. 1 Note On C4 100"}, Case{NoteValue::MIDDLE_C5, "Ch. 1 Note On C5 100"},
          Case{NoteValue::MIDDLE_C3, "Ch. 1 Note On C3 100"}, Case{NoteValue::NOTE_NUMBER, "Ch. 1 Note On 60 100"}}) {
        NoteValue::setGlobalDisplayStyle(c.style);
        EXPECT_EQ(P::eventText(noteOn(0, 60, 100), true).toStdString(), c.text);
        // The raw text must not depend on the style, so it is checked under each one.
        EXPECT_EQ(P::eventText(noteOn(0, 60, 100), false), QStringLiteral("90 3c 64"));
    }
    // The loop ends in the number style, so a naming style has to be set again before the checks
    // of note names.
    NoteValue::setGlobalDisplayStyle(NoteValue::MIDDLE_C4);
    EXPECT_EQ(P::eventText(makeEvent(0x0A, 0xA0, 61, 1), true), QStringLiteral("Ch. 1 Aftertouch C#4 1"));
    // A data byte above 127 is named as note 127.
    EXPECT_EQ(P::eventText(makeEvent(0x08, 0x80, 0xFF, 0), true), P::eventText(makeEvent(0x08, 0x80, 127, 0), true));
}

// A set bit hides: bit n of the message mask hides kind n, and bit n of the channel mask hides
// channel n + 1. An event passes only if neither mask hits it, and events without a channel ignore
// the channel mask, even 0xFFFF.
TEST(EventFilter, ChannelMasksHideChannelVoiceKindsOnly) {
    struct Case {
        uint32_t word;
        uint32_t messages;
        uint16_t channels;
        bool passes;
    };
    // Traced for status 0xC2: the low half is 2, so channel bit 2, mask 0x0004, hides it. The
    // program change bit hides the same event with an empty channel mask.
    const Case cases[] = {
        {noteOn(0, 60, 100), 0, 0x0001, false},
        {noteOn(1, 60, 100), 0, 0x0001, true},
        {makeEvent(0x0C, 0xC2, 5, 0), 0, 0x0004, false},
        {makeEvent(0x0C, 0xC2, 5, 0), 1u << engine::MK_PROGRAM_CHANGE, 0, false},
        {engine::realtimeEvent(0xF8), 0, 0xFFFF, true},
        {makeEvent(0x04, 0xF0, 0x7E, 0x01), 0, 0xFFFF, true},
        {engine::realtimeEvent(0xF8), 1u << engine::MK_CLOCK, 0, false},
        // A note on with velocity 0 is a note off to the filter.
        {noteOn(0, 60, 0), 1u << engine::MK_NOTE_OFF, 0, false},
        {noteOn(0, 60, 0), 1u << engine::MK_NOTE_ON, 0, true},
        // The end of a SysEx goes with the SysEx bit and no other.
        {makeEvent(0x06, 0x01, 0xF7, 0), 1u << engine::MK_SYSEX, 0, false},
        {makeEvent(0x05, 0xF7, 0, 0), 1u << engine::MK_SYSEX, 0, false},
        {makeEvent(0x07, 0x01, 0x02, 0xF7), ~(1u << engine::MK_SYSEX), 0xFFFF, true},
        // No kind: never hidden.
        {makeEvent(0x00, 0x12, 0, 0), 0xFFFFFFFFu, 0xFFFF, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(P::passesFilter(c.word, c.messages, c.channels), c.passes)
            << std::hex << c.word << " m=" << c.messages << " c=" << c.channels;
}

// Timestamps count 3125 ticks to the second. The text has a leading blank unless the second
// argument is false, the form the CSV export uses.
TEST(EventFilter, TimestampTexts) {
    EXPECT_EQ(P::timestampText(0), QStringLiteral(" 00:00.000"));
    EXPECT_EQ(P::timestampText(3125), QStringLiteral(" 00:01.000"));
    // 192187 / 3125 is 61.49984 s. Milliseconds are cut off and not rounded, hence .499.
    EXPECT_EQ(P::timestampText(192187), QStringLiteral(" 01:01.499"));
    // Minutes wrap every hour.
    EXPECT_EQ(P::timestampText(3600u * 3125u + 125u, false), QStringLiteral("00:00.040"));
    // The largest tick value is 1374389.534 s, or 22906 minutes and 29.534 s, and 22906 modulo 60
    // leaves 46.
    EXPECT_EQ(P::timestampText(0xFFFFFFFFu, false), QStringLiteral("46:29.534"));
}

// A source model with the proxy on top, driven by adding events to the model and read back through
// the proxy. Both testers check the model rules on every change, and in Fatal mode a broken rule
// aborts the test program.
class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        proxy.setSourceModel(&model);
    }
    // Flattens the proxy to one string per row, "incoming | outgoing", with each child row after
    // its parent, indented by two blanks. A child contributes only column 3, the outgoing event.
    std::vector<std::string> visible() {
        std::vector<std::string> rows;
        for (int r = 0; r < proxy.rowCount(); ++r) {
            // Child rows hang under column 0, so the parent index has to be taken there and not at
            // the column being read.
            const QModelIndex top = proxy.index(r, 0);
            rows.push_back(proxy.index(r, 2).data().toString().toStdString() + " | " +
                           proxy.index(r, 3).data().toString().toStdString());
            for (int c = 0; c < proxy.rowCount(top); ++c)
                rows.push_back("  " + proxy.index(c, 3, top).data().toString().toStdString());
        }
        return rows;
    }
    // Declared first, so the number style is set before the other members exist and is restored
    // after they are gone.
    NoteNumbers numbers;
    EventModel model;
    EventMonitorProxyModel proxy;
    // The testers come after the models they watch and so are destroyed before them.
    QAbstractItemModelTester sourceTester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QAbstractItemModelTester tester{&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ProxyTest, IncomingChannelMaskHidesNotesButNotSystemMessages) {
    // An outgoing event with the stamp of the incoming one before it shares that row, so these
    // four events make three rows.
    model.addEvents({in(1, noteOn(0, 60, 100)), out(1, noteOn(0, 62, 100)), in(2, engine::realtimeEvent(0xF8)),
                     in(3, noteOn(1, 60, 100))});
    // Channel bit 0 hides the first row because of its incoming note, and the outgoing note 62 in
    // the same row goes with it.
    proxy.setMasks(true, 0, 0x0001);
    EXPECT_EQ(visible(), (std::vector<std::string>{"Clock | ", "Ch. 2 Note On 60 100 | "}));
    // Outgoing masks leave incoming events alone.
    proxy.setMasks(true, 0, 0);
    // Bit 1 is the channel of the last incoming note. That row has to stay, since this mask is for
    // outgoing events.
    proxy.setMasks(false, 0, 0x0002);
    EXPECT_EQ(proxy.rowCount(), 3);
    // New rows are filtered as they come.
    proxy.setMasks(true, 1u << engine::MK_CLOCK, 0);
    // Two rows are left once the clock is masked. The new clock is hidden and the new note shown,
    // which makes three.
    model.addEvents({in(4, engine::realtimeEvent(0xF8)), in(5, noteOn(0, 61, 1))});
    EXPECT_EQ(proxy.rowCount(), 3);
}

TEST_F(ProxyTest, OutgoingSysexEndHidesTheRowWithItsChildren) {
    const uint32_t sysexEnd = makeEvent(0x06, 0x01, 0xF7, 0);
    // At each time the first outgoing event fills the row of the incoming one and the next becomes
    // a child. The SysEx end is therefore in the top row at time 1 and in a child at time 2.
    model.addEvents({in(1, noteOn(0, 60, 100)), out(1, sysexEnd), out(1, noteOn(0, 61, 1)), in(2, noteOn(0, 62, 100)),
                     out(2, noteOn(0, 63, 1)), out(2, sysexEnd)});
    proxy.setMasks(false, 1u << engine::MK_SYSEX, 0);
    // The first row goes with its child; the second keeps its row but loses the SysEx child.
    EXPECT_EQ(visible(), (std::vector<std::string>{"Ch. 1 Note On 62 100 | Ch. 1 Note On 63 1"}));
}

TEST_F(ProxyTest, RolesAndTheDecodeSwitch) {
    QStandardItemModel properties;
    properties.appendRow({new QStandardItem(QStringLiteral("Semitones")), new QStandardItem(QStringLiteral("2"))});
    // The lookup returns a cell in column 1, yet the name must come from column 0 of that row. Any
    // parameter but 1 gets an invalid index, as when the pane does not show it.
    proxy.setParamRowLookup([&](int param) { return param == 1 ? properties.index(0, 1) : QModelIndex(); });
    model.addEvents({in(3125, makeEvent(0x0C, 0xC2, 5, 0)), out(3125, makeEvent(0x0C, 0xC2, 6, 0)),
                     ev(6250, EventModel::ET_PARAM_CHANGE, false, 1, 9),
                     ev(6251, EventModel::ET_PARAM_CHANGE, false, 7, 9)});
    // Read again after the decode switch, so the switch may change the texts but not the rows.
    const QModelIndex incoming = proxy.index(0, 2);
    EXPECT_EQ(proxy.index(0, 0).data(), QVariant(QStringLiteral(" 00:01.000")));
    EXPECT_EQ(proxy.index(0, 1).data(), QVariant(QStringLiteral("Event")));
    EXPECT_EQ(incoming.data(), QVariant(QStringLiteral("Ch. 3 PgmChg 5")));
    EXPECT_EQ(incoming.data(P::RawRole).value<MidiEventWord>().word, makeEvent(0x0C, 0xC2, 5, 0));
    proxy.setDecode(false);
    EXPECT_EQ(incoming.data(), QVariant(QStringLiteral("c2 05")));
    EXPECT_EQ(proxy.index(0, 3).data(), QVariant(QStringLiteral("c2 06")));
    // DecodedRole ignores the switch, which lets the export stay decoded while the display is raw.
    EXPECT_EQ(incoming.data(P::DecodedRole), QVariant(QStringLiteral("Ch. 3 PgmChg 5")));
    // Parameter changes are named by the properties pane's column 0, when it shows the parameter.
    EXPECT_EQ(proxy.index(1, 1).data(), QVariant(QStringLiteral("Param Chg.")));
    EXPECT_EQ(proxy.index(1, 2).data(), QVariant(QStringLiteral("Semitones")));
    // Parameter 7 has no row in the lookup, so its name is an empty string and still a valid
    // QVariant.
    EXPECT_EQ(proxy.index(2, 2).data(), QVariant(QString()));
    EXPECT_EQ(proxy.index(1, 3).data(), QVariant(QString()));
}

// A small CSV reader: fields split at commas, double quotes around fields with
// doubled quotes inside, lines ending in LF (CR LF taken too).
std::vector<QStringList> readCsv(const QString& text) {
    std::vector<QStringList> lines;
    QStringList fields;
    QString field;
    // While this is set, commas and line breaks belong to the field. It has to outlive a line
    // feed, or a quoted "a\nb" would be split into two rows.
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // The next character is looked at before the quote is taken as closing. In "say
            // ""hi""" the pairs each give one quote, and only the last single one ends the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields << field;
            field.clear();
        } else if (c == '\n') {
            // The last field of a line has no comma after it and is added here, even when empty,
            // so empty trailing columns are kept.
            fields << field;
            lines.push_back(fields);
            fields.clear();
            // A carriage return is dropped only outside quotes. Inside them it was kept above, as
            // the field "a\rb" needs.
            field.clear();
        } else if (c != '\r') {
            field += c;
        }
    }
    // Leftovers mean the text stopped in the middle of a line. That line is not in the result, so
    // the check fails the test here.
    EXPECT_TRUE(field.isEmpty() && fields.isEmpty()) << "the last line ends in a line feed";
    return lines;
}

TEST(Csv, RowsQuoteFieldsWithBlanksQuotesCommasAndLineBreaks) {
    const QStringList fields{QStringLiteral("Event"),
                             QStringLiteral("Ch. 1 CC 7 127"),
                             QStringLiteral("say \"hi\""),
                             QStringLiteral("a,b"),
                             QStringLiteral("a\nb"),
                             QStringLiteral("a\rb"),
                             QString(),
                             QStringLiteral("90")};
    QString text;
    QTextStream out(&text);
    P::writeCsvRow(out, fields);
    out.flush();
    // The empty field is written as nothing between two commas, and fields without special
    // characters stay bare.
    EXPECT_EQ(text, QStringLiteral("Event,\"Ch. 1 CC 7 127\",\"say \"\"hi\"\"\",\"a,b\",\"a\nb\",\"a\rb\",,90\n"));
    const auto back = readCsv(text);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], fields);
}

TEST_F(ProxyTest, CsvExportWritesTheVisibleRowsAndTheirChildren) {
    // The outgoing note at 3128 becomes a child of the row at 3125, although its stamp is three
    // ticks later.
    model.addEvents({in(3125, noteOn(2, 60, 100)), out(3125, noteOn(2, 62, 100)), out(3128, noteOn(2, 64, 90)),
                     ev(6250, EventModel::ET_TIMED, true, engine::realtimeEvent(0xF8)), in(9375, noteOn(5, 1, 1)),
                     ev(9400, EventModel::ET_PARAM_CHANGE, false, 3, 1)});
    proxy.setMasks(true, 0, 1u << 5);  // hides the note on channel 6
    proxy.setDecode(false);            // the export is decoded whatever the display shows
    QString text;
    QTextStream out(&text);
    proxy.writeCsv(out);
    out.flush();
    const auto lines = readCsv(text);
    // Channels are written from 1 and data bytes in hex, so velocity 90 reads 5a. A one-byte event
    // such as the clock has no channel and leaves its unused data fields empty. The last stamp is
    // 9400 / 3125 = 3.008 s, and its name is empty because no lookup was set.
    const std::vector<QStringList> expected = {
        {"Timestamp", "Event Type", "Incoming", "Outgoing", "Incoming Channel", "Incoming Data 0", "Incoming Data 1",
         "Incoming Data 2", "Outgoing Channel", "Outgoing Data 0", "Outgoing Data 1", "Outgoing Data 2"},
        {"00:01.000", "Event", "Ch. 3 Note On 60 100", "Ch. 3 Note On 62 100", "3", "92", "3c", "64", "3", "92", "3e",
         "64"},
        {"00:01.000", "", "", "Ch. 3 Note On 64 90", "", "", "", "", "3", "92", "40", "5a"},
        {"00:02.000", "Timed", "", "Clock", "", "", "", "", "", "f8", "", ""},
        {"00:03.008", "Param Chg.", "", "", "", "", "", "", "", "", "", ""},
    };
    EXPECT_EQ(lines, expected);
    // Only fields with blanks are quoted.
    EXPECT_TRUE(text.contains(QStringLiteral("00:01.000,Event,\"Ch. 3 Note On 60 100\"")));
}

// The export as a reader of the proxy sees it: every visible top-level row and
// its visible child rows, each field from the proxy's own roles.
QString exportThroughTheProxy(const EventMonitorProxyModel& proxy) {
    QString text;
    QTextStream out(&text);
    P::writeCsvRow(out, {"Timestamp", "Event Type", "Incoming", "Outgoing", "Incoming Channel", "Incoming Data 0",
                         "Incoming Data 1", "Incoming Data 2", "Outgoing Channel", "Outgoing Data 0", "Outgoing Data 1",
                         "Outgoing Data 2"});
    for (int r = 0; r < proxy.rowCount(); ++r) {
        const QModelIndex top = proxy.index(r, 0);
        // Column 0 gives the tick count in RawRole. It is taken from the top row once, so child
        // lines repeat the time of their parent.
        const QString time = P::timestampText(top.data(P::RawRole).toUInt(), false);
        auto line = [&](const QModelIndex& parent, int row, bool child) {
            QStringList fields{time, proxy.index(row, 1, parent).data().toString(),
                               proxy.index(row, 2, parent).data(P::DecodedRole).toString(),
                               proxy.index(row, 3, parent).data(P::DecodedRole).toString()};
            // Four text fields and four for each side make the 12 columns of the header. A child
            // has no incoming event, and an invalid QVariant yields empty fields for that side.
            fields << P::csvEventFields(child ? QVariant() : proxy.index(row, 2, parent).data(P::RawRole))
                   << P::csvEventFields(proxy.index(row, 3, parent).data(P::RawRole));
            P::writeCsvRow(out, fields);
        };
        line(QModelIndex(), r, false);
        for (int c = 0; c < proxy.rowCount(top); ++c) line(top, c, true);
    }
    out.flush();
    return text;
}

// A seeded stream of every event type, outgoing runs split across batches,
// the row cap dropping the oldest rows, and masks on both sides, set before
// the stream (the proxy follows each batch) or after it (the proxy filters
// again): the export writes exactly what the proxy shows, and the proxy shows
// the same rows either way.
TEST_F(ProxyTest, CsvExportOfASeededStreamIsWhatTheProxyShows) {
    std::vector<QString> exports;
    for (const bool masksFirst : {true, false}) {
        SCOPED_TRACE(masksFirst ? "masks first" : "masks after");
        // Models and seed are created anew in each pass, so both passes see the same stream and
        // differ only in when the masks are set.
        EventModel events;
        EventMonitorProxyModel shown;
        QAbstractItemModelTester tester{&shown, QAbstractItemModelTester::FailureReportingMode::Fatal};
        shown.setSourceModel(&events);
        events.setRowCap(400);
        shown.setParamRowLookup([&events](int param) { return param == 3 ? events.index(0, 0) : QModelIndex(); });
        // Incoming clocks and channel 10 are hidden, and outgoing SysEx and channel 3, so each
        // side has its own kind and channel to drop.
        auto setMasks = [&shown] {
            shown.setMasks(true, 1u << engine::MK_CLOCK, 1u << 9);
            shown.setMasks(false, 1u << engine::MK_SYSEX, 1u << 2);
        };
        if (masksFirst) setMasks();
        uint32_t seed = 7;
        // A linear generator that relies on unsigned wraparound. The shift drops the low bits,
        // which repeat after short periods. From seed 7 the first value is 13397077.
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
        const uint32_t words[] = {noteOn(2, 60, 100),          noteOn(9, 1, 0),
                                  engine::realtimeEvent(0xF8), engine::controlChangeEvent(4, 7, 99),
                                  0x040F0000 | 0xF07D01,       0x00800000 | 0x0100,
                                  engine::realtimeEvent(0xFE), 0x0EE21234};
        uint32_t time = 0;
        for (int batch = 0; batch < 40; ++batch) {
            std::vector<Event> batchEvents;
            for (int k = 0; k < 30; ++k) {
                // Steps of 0 to 2 ticks give many equal and close stamps. 1200 events add up to at
                // most 2400 ticks, under a second, so the time text never wraps.
                time += next() % 3;
                const uint32_t r = next();
                // Separate bits of one draw choose the type from 0 to 6, the direction, outgoing
                // for about one in three, and the word.
                batchEvents.push_back(ev(time, uint16_t(r % 7), (r >> 4) % 3 == 0, words[(r >> 8) % 8], 3));
            }
            events.addEvents(batchEvents);
        }
        if (!masksFirst) setMasks();
        QString text;
        QTextStream out(&text);
        shown.writeCsv(out);
        out.flush();
        // Guards against a match between two nearly empty exports.
        EXPECT_GT(text.count(QLatin1Char('\n')), 100);
        EXPECT_EQ(text, exportThroughTheProxy(shown));
        exports.push_back(text);
    }
    // Filtering batch by batch and filtering everything at the end must leave the same rows in the
    // same order.
    EXPECT_EQ(exports[0], exports[1]);
}

}  // namespace
