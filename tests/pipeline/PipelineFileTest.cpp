// The pipelines file: hand-made files of each layout read field by field,
// record upgrades between layouts, round trips, refusals that leave the
// document untouched, and the pipes-and-mappings block on its own.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QSignalSpy>

#include <functional>

#include "FileBytes.h"
#include "PipelineTestSupport.h"
#include "engine/DefaultPipes.h"
#include "fuzz/checks/FuzzFiles.h"
#include "pipeline/PipelineFile.h"

using namespace pipelinetest;
using namespace engine;
using Table = MidiPipelineTableModel;

namespace {

// A fresh stream starts at offset zero on each call, so one byte array can be loaded several
// times. The result is just load's yes or no; the reason for a refusal stays in the model's
// lastFileError, which the tests read afterwards.
bool loadBytes(PipelineModel& m, const QByteArray& bytes) {
    QDataStream in(bytes);
    return m.load(in);
}

QByteArray saveBytes(PipelineModel& m) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and so does not
    // compile in a function that returns a QByteArray. A failed save is recorded and the bytes
    // written so far still come back.
    EXPECT_TRUE(m.save(out));
    return bytes;
}

// Callers name a cell as row, then column, while pipeIdAt takes the column first; the swap happens
// here, so keep the two orders apart when calling either. Id 0 means that the cell holds no pipe.
// The result refers to the record inside the document, so read it before the document changes.
const pipe_t& at(Doc& d, int row, int column) {
    const pipe_id_t id = d->table().pipeIdAt(column, row);
    EXPECT_NE(id, 0) << "row " << row << " column " << column;
    return *d->pipes().pipe(id);
}

// Takes row before column like at(), and swaps them for pipeIdAt. Each entry pairs the mapping's
// number with its bytes, which is how the tests check that both survived a load.
std::vector<MidiMappings::param_info_t> mappingsAt(Doc& d, int row, int column) {
    return d->mappings().mappingsOf(d->table().pipeIdAt(column, row));
}

// Content that a refused load must leave as it was.
void fillDocument(Doc& d) {
    d.pipeline({rec::input(5), rec::transpose(3), rec::output(1)});
    d.pipeline({rec::lfo(false)});
    d.comments({{0x0000, "kept"}});
    d->setDescription("before");
    QString names[32];
    for (int i = 0; i < 32; ++i) names[i] = QString("old %1").arg(i);
    d->setPortNamesDirect(0, names);
    // The mapping has to come after the comment. Key 0x0000 puts "kept" on row 0 and moves the
    // first pipeline to row 1, so column 1 of row 1 is its transpose. Before the comment was set,
    // that cell would lie in the one-pipe LFO row and hold nothing.
    d->mappings().add(d->table().pipeIdAt(1, 1), 7, ccMapping(1));
}

// Every kind of record and mapping, comments, names and a description.
void fillFull(Doc& d) {
    // The six pipelines hold 4, 2, 1, 4, 1 and 2 pipes, 14 in all, and carry three mappings. The
    // block tests below expect exactly these numbers, so a pipe or mapping added here must be
    // counted there too.
    const pipe_id_t a = d.pipeline({rec::input(2), rec::transpose(-5), rec::filterType(0x1234), rec::output(9)});
    d.pipeline({rec::bpm(false), rec::output(3)});
    d.pipeline({rec::lfo(false)});
    const pipe_id_t c = d.pipeline({rec::input(9), rec::lfo(true), rec::chance(), rec::delay()});
    d.pipeline({rec::ccBank(false)});
    d.pipeline({rec::nrpn(false), rec::transform()});
    d->mappings().add(a, 10, ccMapping(1, 3));
    // Mapping number 10 is used twice, on the Input and on the transpose behind it. A number is
    // therefore not unique in a document, and a load that looked at numbers without their pipe
    // would mix the two up.
    d->mappings().add(d->pipes().pipe(a)->next, 10, ccMapping(2));
    // Number 127 is the top of the seven-bit range, and this mapping differs from the other two in
    // its mode and kind, so that a round trip does not only see plain controller mappings.
    d->mappings().add(c, 127, ParamMapping(1, 2, 0, 3, MM_TOGGLE, MK_MAP_NOTE_ON, true));
    d.comments({{0x0000, "first"}, {0x0100, "Über"}, {0xFFFF, "end"}});
    d->setDescription("A *full* document");
    QString names[32];
    // Each of the two port tables gets 32 names of its own text, such as "t1 p5", so a name that
    // lands in the wrong table or slot shows up.
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < 32; ++i) names[i] = QString("t%1 p%2").arg(t).arg(i);
        d->setPortNamesDirect(t, names);
    }
}

}  // namespace

// ---- Files of each layout

TEST(PipelineFileVersions, Version256HasOldRecordsAndNoNamesCommentsOrMappings) {
    Doc d;
    // The document starts with names, comments and a mapping, none of which a version 256 file can
    // store. The empty results expected below therefore prove that the load cleared them, not that
    // they were never there.
    fillDocument(d);
    FileBytes f;
    f.header(256).str("Old file");
    f.u32(2);
    // The head 2 is the port of the Input that follows. The count 3 is the number of records
    // stored in the file; the loaded row has four pipes because the filter record is split in two.
    f.pipeline(2, 3);
    f.oldRec(0x0001, {2, 0, 0, 0, 0, 0, 0, 0});
    // Filter by type, bypassed through the type word's high byte; the old mask
    // holds channels 0 and 2 in bits 16-31 and type bits 0 and 6.
    f.oldRec(0x8004, {0x41, 0x00, 0x05, 0x00, 0, 0, 0, 0});
    f.oldRec(0x0002, {4, 0, 0, 0, 0, 0, 0, 0});
    f.pipeline(16, 1);
    // A started clock on ports 0 and 2: port mask in byte 6, started in byte 7.
    f.oldRec(0x000D, {0, 0, 0, 0, 0x00, 0x0F, 0x05, 0x01});
    ASSERT_TRUE(loadBytes(*d, f.b)) << pipelinefile::errorText(d->lastFileError());

    EXPECT_EQ(d->description(), "Old file");
    // Index i runs over the 32 ports of one table: i / 16 is the group and i % 16 the port within
    // it, so 17 is port 1 of group 1.
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 32; ++i) EXPECT_TRUE(d->portName(t, i / 16, i % 16).isEmpty());
    EXPECT_TRUE(d->comments().empty());
    EXPECT_EQ(d->mappings().count(), 0);
    const Table& t = d->table();
    ASSERT_EQ(t.rowCount(), 2);
    ASSERT_EQ(t.rowPipeCount(0), 4) << "the channel bits became a pipe of their own";
    EXPECT_EQ(t.rows()[0].chainHead, 2);
    EXPECT_EQ(inputGetPort(at(d, 0, 0)), 2);
    EXPECT_EQ(pipeTypeId(at(d, 0, 1)), PT_FILTER_CHANNEL);
    // The filter's mask bytes 41 00 05 00 read low byte first give 0x00050041. The upper half,
    // 0x0005, becomes the channel filter's mask, and the lower half goes to the type filter behind
    // it.
    EXPECT_EQ(filterChannelGetMask(at(d, 0, 1)), 0x0005);
    EXPECT_TRUE(pipeGetBypass(at(d, 0, 1)));
    EXPECT_EQ(pipeTypeId(at(d, 0, 2)), PT_FILTER_TYPE);
    // Old type bit 0 stays bit 0, while old bit 6 spreads over the new bits 7 to 11: 0x001 + 0xF80
    // = 0xF81. The bypass of the one stored record must reach both pipes made from it, or half of
    // the old filter would start to act.
    EXPECT_EQ(filterTypeGetMask(at(d, 0, 2)), 0xF81u);
    EXPECT_TRUE(pipeGetBypass(at(d, 0, 2)));
    EXPECT_EQ(outputGetPort(at(d, 0, 3)), 4);
    const pipe_t& clock = at(d, 1, 0);
    EXPECT_EQ(pipeTypeId(clock), PT_BPM);
    // Tempo is stored low byte first in bytes 4 and 5: 0x00 and 0x0F give 0x0F00, which is 3840.
    EXPECT_EQ(bpmGetTempo(clock), 3840);
    EXPECT_EQ(bpmGetPortMask(clock), 0x0005);
    EXPECT_TRUE(bpmGetStarted(clock)) << "a started clock stays started";
    // The measure of 4 and the beat duration code 2 are not in the record, whose remaining bytes
    // are zero; the upgrade fills them in.
    EXPECT_EQ(bpmGetMeasureLength(clock), 4u);
    EXPECT_EQ(bpmGetBeatDuration(clock), 2);
    // Both source records store zeros, so the orders 0 and 1 come from the position of the
    // pipelines in the file.
    EXPECT_EQ(sourceGetOrder(at(d, 0, 0)), 0);
    EXPECT_EQ(sourceGetOrder(clock), 1);
}

// Old mappings name a parameter by the number it had in their version. When the upgrade rebuilds a
// record with other parameter numbers, the mapping has to move along, or it would steer a
// different parameter. The Transform is such a record; the test checks its upgraded fields first
// and then the mapping that points at it.
TEST(PipelineFileVersions, Version258AddsOldMappingsThatFollowUpgradedParameters) {
    Doc d;
    FileBytes f;
    f.header(258).str(QString());
    f.u32(1);
    f.pipeline(0, 2);
    f.oldRec(0x0001, {0, 0, 0, 0, 0, 0, 0, 0});
    // The oldest Transform: what 1, into 3, mode on, argument 5.
    f.oldRec(0x0014, {1, 3, 1, 0x85, 0, 0, 0, 0});
    // The first field of a mapping is the ordinal of its pipe, counted from 1 in file order.
    // Ordinal 2 is thus the Transform. Ordinal 9 has no pipe behind it, which drops that mapping
    // but does not refuse the file.
    f.u32(2);
    // On the Transform's old parameter 3; the old mode byte has bits 6 and 7.
    f.mapping(2, 7, {0x12, 0x00, 0x85, 0xFF, 0xC0, 3, 0x34, 0x92});
    f.mapping(9, 8, {0, 0, 0, 0x7F, 0, 1, 0, 0});  // names no stored pipe
    ASSERT_TRUE(loadBytes(*d, f.b)) << pipelinefile::errorText(d->lastFileError());

    const pipe_t& t = at(d, 0, 1);
    EXPECT_EQ(pipeTypeId(t), PT_TRANSFORM);
    // The upgrade renumbers the choices: what 1 becomes 0, into 3 becomes 4 and mode 1 becomes 2.
    // Argument byte 0x85 keeps its low seven bits, 5. The argument sources 4 and 3 have no byte of
    // their own in the old record.
    EXPECT_EQ(transformGetWhat(t), 0);
    EXPECT_EQ(transformGetInto(t), 4);
    EXPECT_EQ(transformGetMode(t), 2);
    EXPECT_EQ(transformGetArg1(t), 5);
    EXPECT_EQ(transformGetArg2(t), 0);
    EXPECT_EQ(transformGetArg1Source(t), 4);
    EXPECT_EQ(transformGetArg2Source(t), 3);
    EXPECT_TRUE(transformGetPrioritizeRealTime(t));
    EXPECT_EQ(transformGetChannelSource(t), 5);
    EXPECT_TRUE(transformGetAnyChannel(t));
    EXPECT_EQ(transformGetFirstRange(t).first, 0);
    EXPECT_EQ(transformGetFirstRange(t).second, 127);

    EXPECT_EQ(d->mappings().count(), 1) << "the mapping of no stored pipe is dropped";
    const auto maps = mappingsAt(d, 0, 1);
    ASSERT_EQ(maps.size(), 1u);
    const ParamMapping& m = maps[0].mapping;
    EXPECT_EQ(maps[0].number, 7);
    EXPECT_EQ(m.bytes[0], 0x12);
    // Bytes 2 and 3 lose their high bit: 0x85 becomes 0x05 and 0xFF becomes 0x7F. In byte 4 the
    // old bit 6 moves to bit 1 and bit 7 to bit 5, so 0xC0 becomes 0x22.
    EXPECT_EQ(m.bytes[2], 0x05);
    EXPECT_EQ(m.bytes[3], 0x7F);
    EXPECT_EQ(m.bytes[4], 0x22);
    EXPECT_EQ(m.param(), 6) << "old parameter 3 of the Transform is parameter 6";
}

// From this layout on a record is one type byte followed by ten data bytes. Several pipes here
// carry values that mean something else, or nothing, in the old version; the test tells which of
// them the upgrade keeps and which it replaces.
TEST(PipelineFileVersions, Version260StoresTheTypeByteAndBytes8And9) {
    Doc d;
    FileBytes f;
    f.header(260).str("v260");
    f.u32(1);
    f.pipeline(1, 5);
    f.rec(0x01, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // LFO modifier synchronised to the clock at the old rate 64, one shot set.
    f.rec(0x0F, {0x83, 0, 0, 0, 0x40, 0x00, 0x40, 0x28, 0x24, 0x24});
    f.rec(0x15, {0xFF, 0xFF, 0, 0x03, 0, 0, 0, 0, 0, 0});  // dispatcher
    f.rec(0x13, {10, 100, 0, 0, 0x05, 0, 0, 0, 0, 0});     // limiter with id 5
    f.rec(0x02, {8, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    f.u32(1);
    f.mapping(4, 100, {0x00, 0x00, 0x00, 0x7F, 0x40, 1, 0, 0});
    ASSERT_TRUE(loadBytes(*d, f.b)) << pipelinefile::errorText(d->lastFileError());

    ASSERT_EQ(d->table().rowPipeCount(0), 5);
    const pipe_t& lfo = at(d, 0, 1);
    EXPECT_EQ(pipeTypeId(lfo), PT_LFO_MODIFIER);
    // The synchronised rate is converted between tables, so 64 comes out as 144. The sync flag
    // stays, but the stored one-shot flag is dropped.
    EXPECT_EQ(lfoGetRate(lfo), 144) << "64 is 144, not 128";
    EXPECT_TRUE(lfoGetSyncToBpm(lfo));
    EXPECT_FALSE(lfoGetOneShot(lfo));
    EXPECT_EQ(lfoGetDepth(lfo), 0x40);
    const pipe_t& dispatcher = at(d, 0, 2);
    // Only the channel mask of the dispatcher is taken from the file. The stored algorithm 3 is
    // reset to 0, and the surplus channel -1 and grace period 156 are filled in, although their
    // bytes were zero.
    EXPECT_EQ(dispatcherGetChannelMask(dispatcher), 0xFFFF);
    EXPECT_EQ(dispatcherGetAlgorithm(dispatcher), 0);
    EXPECT_EQ(dispatcherGetSurplusChannel(dispatcher), -1);
    EXPECT_EQ(dispatcherGetChordGracePeriod(dispatcher), 156);
    const pipe_t& limiter = at(d, 0, 3);
    EXPECT_EQ(limiterGetMinimum(limiter), 10);
    EXPECT_EQ(limiterGetMaximum(limiter), 100);
    // The stored id 5 is discarded for id 0 with "any id" set, while the range of 10 to 100 in the
    // same record is kept.
    EXPECT_EQ(limiterGetId(limiter), 0);
    EXPECT_TRUE(limiterGetAnyId(limiter));
    EXPECT_EQ(outputGetPort(at(d, 0, 4)), 8);
    // Ordinal 4 is the limiter in column 3, because ordinals count from 1 and columns from 0. Its
    // old mode byte 0x40 has just bit 6 set, which becomes 0x02.
    const auto maps = mappingsAt(d, 0, 3);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].number, 100);
    EXPECT_EQ(maps[0].mapping.bytes[4], 0x02);
}

TEST(PipelineFileVersions, Version264AddsPortNamesAndPacksTheTransform) {
    Doc d;
    fillDocument(d);
    FileBytes f;
    f.header(264).str("named");
    // The 64 names are the two tables of 32 one after the other. Entry 17 is table 0, group 1,
    // port 1; entry 63 is 32 + 16 + 15, so table 1, group 1, port 15.
    for (int i = 0; i < 64; ++i) f.str(i == 17 ? QString("Pörta") : QString("n%1").arg(i));
    f.u32(1);
    f.pipeline(3, 2);
    f.rec(0x01, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // what 5, into 3, mode 1, argument sources 2 and 3 packed into bytes 0-1.
    f.rec(0x14, {0xDB, 0x28, 0x91, 0x89, 0x72, 0x8A, 0x94, 30, 40, 0});
    f.u32(0);
    ASSERT_TRUE(loadBytes(*d, f.b)) << pipelinefile::errorText(d->lastFileError());

    EXPECT_EQ(d->portName(0, 0, 0), "n0");
    EXPECT_EQ(d->portName(0, 1, 1), "Pörta");
    EXPECT_EQ(d->portName(1, 1, 15), "n63");
    EXPECT_TRUE(d->comments().empty());
    EXPECT_EQ(d->mappings().count(), 0);
    const pipe_t& t = at(d, 0, 1);
    EXPECT_EQ(transformGetWhat(t), 5);
    EXPECT_EQ(transformGetInto(t), 3);
    EXPECT_EQ(transformGetMode(t), 1);
    // The stored argument sources 2 and 3 load as 3 and 4, one higher, while what, into and mode
    // keep their values in this version.
    EXPECT_EQ(transformGetArg1Source(t), 3);
    EXPECT_EQ(transformGetArg2Source(t), 4);
    // The argument and range bytes carry their value in the low seven bits: 0x91 is 17, 0x89 is 9,
    // 0x8A is 10 and 0x94 is 20. Byte 0x72 holds two values, channel argument 2 in the low half
    // and channel 7 in the high half.
    EXPECT_EQ(transformGetArg1(t), 17);
    EXPECT_EQ(transformGetChannelSource(t), 5);
    EXPECT_EQ(transformGetArg2(t), 9);
    EXPECT_TRUE(transformGetAnyChannel(t));
    EXPECT_EQ(transformGetChannelArgument(t), 2);
    EXPECT_EQ(transformGetChannel(t), 7);
    EXPECT_TRUE(transformGetPrioritizeRealTime(t));
    EXPECT_EQ(transformGetFirstRange(t).first, 10);
    EXPECT_EQ(transformGetFirstRange(t).second, 20);
    EXPECT_TRUE(transformGetFirstRangeOutside(t));
    EXPECT_EQ(transformGetSecondRange(t).first, 30);
    EXPECT_EQ(transformGetSecondRange(t).second, 40);
    EXPECT_FALSE(transformGetSecondRangeOutside(t));
}

TEST(PipelineFileVersions, Version276AddsCommentsAndKeepsMappingBytes) {
    Doc d;
    fillDocument(d);
    FileBytes f;
    f.header(276).str("current").emptyNames();
    // The blob starts with the number of comments. Each comment is its UTF-8 text, the byte 0xFF
    // and a two-byte key. 0xFF never occurs in UTF-8, so it ends the text without a length field.
    f.blob(
        QByteArray::fromHex("02"
                            "c39c626572"
                            "ff0000"
                            "54776f"
                            "ff0100"));
    f.u32(2);
    f.pipeline(0, 1);
    f.rec(0x01, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    f.pipeline(16, 1);
    f.rec(0x0E, {0x83, 0, 0, 0, 0x00, 0x84, 0x40, 0x28, 0x18, 0x24});
    f.u32(1);
    f.mapping(2, 5, {0x21, 0x00, 0x85, 0xFF, 0x41, 2, 0, 0});
    ASSERT_TRUE(loadBytes(*d, f.b)) << pipelinefile::errorText(d->lastFileError());

    const Table& t = d->table();
    // Two comments and two pipelines make four rows. Key 0x0000 puts "Über" above everything and
    // key 0x0100 puts "Two" below the first pipeline, so the pipelines end up on rows 1 and 3.
    // Mapping ordinal 2 still means the LFO, since ordinals count pipes and not rows.
    ASSERT_EQ(t.rowCount(), 4);
    EXPECT_EQ(t.commentText(0), "Über");
    EXPECT_EQ(pipeTypeId(at(d, 1, 0)), PT_INPUT);
    EXPECT_EQ(t.commentText(2), "Two");
    EXPECT_EQ(pipeTypeId(at(d, 3, 0)), PT_LFO_SOURCE);
    const auto maps = mappingsAt(d, 3, 0);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].mapping.bytes[2], 0x85) << "the current layout is taken as it is";
    EXPECT_EQ(maps[0].mapping.bytes[4], 0x41);
    EXPECT_EQ(d.sync.writtenComments.back(), d->comments()) << "the device gets the file's comments";
}

// ---- Record upgrades between the layout versions

TEST(PipelineFileUpgrades, RecordsOfEachVersionTakeTheChangesOfLaterOnes) {
    // Starts from the LFO source's default bytes and just changes the type id, so the modifier
    // differs from a stored default in sync and rate alone.
    auto lfoSynced = [](uint16_t rate) {
        pipe_t p = makeLFOSourcePipe();
        pipeSetTypeId(p, PT_LFO_MODIFIER);
        lfoSetSyncToBpm(p, true);
        lfoSetRate(p, rate);
        return p;
    };
    auto bpmWith = [](int beats, int code) {
        pipe_t p = makeBPMPipe(false);
        bpmSetMeasureLength(p, beats);
        bpmSetBeatDuration(p, code);
        return p;
    };
    auto oldTransform = [](std::array<uint8_t, 6> b) {
        pipe_t p{};
        p.type = PT_TRANSFORM;
        for (size_t i = 0; i < 6; ++i) p.bytes[i] = b[i];
        return p;
    };
    struct Case {
        // A record can become more than one, so a check receives the whole result: the records,
        // their count and the list of parameter remaps. An ASSERT inside a check leaves that
        // lambda only; the following cases still run.
        const char* name;
        pipe_t stored;
        quint16 version;
        std::function<void(const pipelinefile::UpgradedPipe&)> check;
    };
    const Case cases[] = {
        {"synchronised LFO rate at 274", lfoSynced(64), 274,
         [](const auto& u) { EXPECT_EQ(lfoGetRate(u.records[0]), 144); }},
        {"synchronised LFO rate at 275", lfoSynced(64), 275,
         [](const auto& u) { EXPECT_EQ(lfoGetRate(u.records[0]), 64); }},
        {"rate outside the table", lfoSynced(5), 270, [](const auto& u) { EXPECT_EQ(lfoGetRate(u.records[0]), 5); }},
        {"free-running LFO", makeLFOSourcePipe(), 270,
         [](const auto& u) { EXPECT_EQ(lfoGetRate(u.records[0]), 1024); }},
        {"clock measure at 273", bpmWith(7, 4), 273,
         [](const auto& u) {
             // The stored measure of 7 with code 4 is ignored up to version 273 and replaced by 4
             // and 2. From 274 on the stored values count.
             EXPECT_EQ(bpmGetMeasureLength(u.records[0]), 4u);
             EXPECT_EQ(bpmGetBeatDuration(u.records[0]), 2);
         }},
        {"clock measure at 274", bpmWith(7, 4), 274,
         [](const auto& u) { EXPECT_EQ(bpmGetMeasureLength(u.records[0]), 7u); }},
        {"transform of 262", oldTransform({3, 8, 2, 0x90, 0x85, 0x13}), 262,
         [](const auto& u) {
             const pipe_t& t = u.records[0];
             // What 3 becomes 4 and into 8 becomes 10, while mode 2 stays. Argument bytes 0x90 and
             // 0x85 drop their high bit to 0x10 and 5, and byte 5, 0x13, yields the sources 1 and
             // 3. No remap is needed, unlike at version 261.
             EXPECT_EQ(transformGetWhat(t), 4);
             EXPECT_EQ(transformGetInto(t), 10);
             EXPECT_EQ(transformGetMode(t), 2);
             EXPECT_EQ(transformGetArg1(t), 0x10);
             EXPECT_EQ(transformGetArg2(t), 5);
             EXPECT_TRUE(transformGetPrioritizeRealTime(t));
             EXPECT_EQ(transformGetArg1Source(t), 1);
             EXPECT_EQ(transformGetArg2Source(t), 3);
             EXPECT_EQ(u.remapCount, 0);
         }},
        {"transform of 261 keeps its mappings' meaning", oldTransform({9, 2, 0, 3, 0, 0}), 261,
         [](const auto& u) {
             const pipe_t& t = u.records[0];
             EXPECT_EQ(transformGetWhat(t), 0);
             EXPECT_EQ(transformGetInto(t), 3);
             EXPECT_EQ(transformGetMode(t), 0);
             EXPECT_EQ(transformGetArg1Source(t), 0) << "into 2 chooses sources 0 and 3";
             EXPECT_EQ(transformGetArg2Source(t), 3);
             ASSERT_EQ(u.remapCount, 4);
             // Each remap says which stored parameter number turns into which current one. Here
             // old parameter 4 is now parameter 1, and mappings read later from the same file are
             // moved by this list.
             EXPECT_EQ(u.remaps[3].storedParam, 4);
             EXPECT_EQ(u.remaps[3].param, 1);
         }},
        {"transform of 273 stays", oldTransform({0xDB, 0x28, 0, 0, 0, 0}), 273,
         [](const auto& u) { EXPECT_EQ(u.records[0].bytes[0], 0xDB); }},
        {"channels only", makeFilterTypePipe(0x3u << 15), 259,
         [](const auto& u) {
             // An old filter with channel bits but no type bits gives a single channel filter;
             // there is no empty type filter beside it. Bits 15 and 16 of the given mask become
             // channels 0 and 1, mask 3.
             ASSERT_EQ(u.count, 1);
             EXPECT_EQ(pipeTypeId(u.records[0]), PT_FILTER_CHANNEL);
             EXPECT_EQ(filterChannelGetMask(u.records[0]), 3);
         }},
        {"types only, bit 7", makeFilterTypePipe(0x81), 259,
         [](const auto& u) {
             ASSERT_EQ(u.count, 1);
             // Type bit 0 stays in place and bit 7 spreads over bits 12 to 17: 0x00001 + 0x3F000 =
             // 0x3F001.
             EXPECT_EQ(filterTypeGetMask(u.records[0]), 0x3F001u);
         }},
        {"filter type of 260 stays", makeFilterTypePipe(0x3u << 15 | 0x81), 260,
         [](const auto& u) { EXPECT_EQ(filterTypeGetMask(u.records[0]), 0x18081u); }},
        {"equalizer kind at 262",
         [] {
             pipe_t p = makeEqualizerPipe();
             equalizerSetKind(p, 2);
             return p;
         }(),
         262, [](const auto& u) { EXPECT_EQ(equalizerGetKind(u.records[0]), 0); }},
        {"equalizer kind at 263",
         [] {
             pipe_t p = makeEqualizerPipe();
             equalizerSetKind(p, 2);
             return p;
         }(),
         263, [](const auto& u) { EXPECT_EQ(equalizerGetKind(u.records[0]), 2); }},
        {"micro scale base at 262",
         [] {
             pipe_t p = makeMicroScalePipe(1, 2, 3);
             // The base note and frequency are set to zero as an old record has them, so that the
             // 60 and 261.62558 expected below can only come from the upgrade and not from the
             // function that made the pipe.
             p.bytes[8] = 0;
             pipeSetDword(p, 4, 0);
             return p;
         }(),
         262,
         [](const auto& u) {
             EXPECT_EQ(microScaleGetBaseNote(u.records[0]), 60);
             EXPECT_FLOAT_EQ(microScaleGetBaseFrequency(u.records[0]), 261.62558f);
         }},
        {"rescale id at 262", makeRescalePipeWith(0, 127, 0, 127, nullptr, 1), 262,
         [](const auto& u) {
             EXPECT_TRUE(limiterGetAnyId(u.records[0]));
             EXPECT_EQ(u.records[0].bytes[5], 1) << "the kind stays";
         }},
        {"dispatcher at 265 stays",
         [] {
             pipe_t p = makeDispatcherPipe();
             // A non-default algorithm is needed here: with 0, a record left alone and one wrongly
             // reset would look the same.
             dispatcherSetAlgorithm(p, 3);
             return p;
         }(),
         265, [](const auto& u) { EXPECT_EQ(dispatcherGetAlgorithm(u.records[0]), 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(pipelinefile::upgradeRecord(c.stored, c.version));
    }
}

// ---- Round trips

TEST(PipelineFileRoundTrip, SaveAndLoadGiveBackTheSameDocument) {
    Doc a;
    fillFull(a);
    const QByteArray bytes = saveBytes(*a);
    Doc b;
    ASSERT_TRUE(loadBytes(*b, bytes)) << pipelinefile::errorText(b->lastFileError());
    // Comparing the documents shows that nothing was lost, and comparing a second save byte for
    // byte shows that loading did not reorder or rewrite anything. Either check alone could miss a
    // change that the other sees.
    EXPECT_EQ(snapshot(*b), snapshot(*a));
    EXPECT_EQ(b->description(), a->description());
    EXPECT_EQ(b->mappings().count(), 3);
    EXPECT_EQ(saveBytes(*b), bytes) << "a loaded document writes the same file";
    // The first four bytes are the magic 0x44525656 and the next two the version, 0x0114, which is
    // 276. Raising the written version means changing this line.
    EXPECT_EQ(bytes.left(6), QByteArray::fromHex("445256560114"));
}

TEST(PipelineFileRoundTrip, PipesPast128KeepTheirMappings) {
    Doc a;
    pipe_id_t last = 0;
    // A hundred pipelines of two pipes make 200, so the transpose of the last one has ordinal 200.
    // That is above 127, where an ordinal read as a signed byte would turn into -56 and the
    // mapping would lose its pipe.
    for (int i = 0; i < 100; ++i) last = a.pipeline({rec::input(uint8_t(i % 8)), rec::transpose(int8_t(i % 12))});
    const pipe_id_t pipe200 = a->pipes().pipe(last)->next;
    ASSERT_EQ(a->mappings().add(pipe200, 64, ccMapping(1)), 1);
    const QByteArray bytes = saveBytes(*a);
    // The last mapping entry: ordinal 200, number 64, then its 8 bytes.
    EXPECT_EQ(quint8(bytes[bytes.size() - 10]), 200);
    Doc b;
    ASSERT_TRUE(loadBytes(*b, bytes)) << pipelinefile::errorText(b->lastFileError());
    const auto maps = mappingsAt(b, b->table().rowCount() - 1, 1);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].number, 64);
    EXPECT_EQ(snapshot(*b), snapshot(*a));
}

TEST(PipelineFileRoundTrip, TwoHundredFiftyFivePipesFitAndTheNextOneIsRefused) {
    // Builds one pipeline of the asked length: an Input followed by transposes with differing
    // amounts.
    auto file = [](int pipes) {
        FileBytes f;
        f.header(276).str(QString()).emptyNames().blob(QByteArray(1, 0));
        f.u32(1).pipeline(0, unsigned(pipes));
        f.rec(0x01, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        for (int i = 1; i < pipes; ++i) f.rec(0x05, {uint8_t(i), 0, 0, 0, 0, 0, 0, 0, 0, 0});
        f.u32(0);
        return f.b;
    };
    Doc d;
    ASSERT_TRUE(loadBytes(*d, file(255))) << pipelinefile::errorText(d->lastFileError());
    EXPECT_EQ(d->table().rowPipeCount(0), 255);
    // The count includes the reserved record 0, so 255 loaded pipes fill all 256 places. One pipe
    // more has no place left, and the file is refused before the document is touched.
    EXPECT_EQ(d->pipeCount(), 256);
    Doc e;
    fillDocument(e);
    const Snapshot before = snapshot(*e);
    EXPECT_FALSE(loadBytes(*e, file(256)));
    EXPECT_EQ(e->lastFileError(), pipelinefile::TOO_MANY_PIPES);
    EXPECT_EQ(snapshot(*e), before);
}

TEST(PipelineFileRoundTrip, CommentsThatDoNotFitTheBudgetFailTheSave) {
    Doc d;
    // One count byte, 14 bytes of text, a separator and a two-byte key need 18 bytes, far above
    // the budget of 8. The stream is made by hand here because saveBytes expects a save to
    // succeed.
    d->setCommentBudget(8);
    d.comments({{0, "a long comment"}});
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    EXPECT_FALSE(d->save(out)) << "never an empty blob reported as saved";

    // Made without the Doc helper and without a call to setCommentBudget, since the point is a
    // model nobody gave a budget. The comment goes straight into the table for the same reason.
    PipelineModel fresh(nullptr, &d.stack, 256, 512, nullptr, nullptr, &d.sync, nullptr);
    fresh.table().setComments({{0, "kept"}});
    QByteArray ok;
    QDataStream out2(&ok, QIODevice::WriteOnly);
    EXPECT_TRUE(fresh.save(out2)) << "a document that was never given a budget has one";
    Doc back;
    ASSERT_TRUE(loadBytes(*back, ok));
    EXPECT_EQ(back->comments(), (CommentsMap{{0, "kept"}}));
}

// ---- Refusals

TEST(PipelineFileRefusals, EveryTruncationIsRefusedWithTheDocumentUntouched) {
    Doc a;
    fillFull(a);
    const QByteArray bytes = saveBytes(*a);
    Doc d;
    fillDocument(d);
    // A version of its own makes a change visible if a refused load should write the version too.
    // The snapshots compared below contain it.
    d->setVersion(7);
    d.watch();
    const Snapshot before = snapshot(*d);
    // Equal content is not enough: a model that emptied and restored itself would still make views
    // drop their selection. The spy and the count of comment writes show that a refused load
    // neither resets the model nor sends anything to the device.
    QSignalSpy resets(d.model.get(), &QAbstractItemModel::modelReset);
    // The loop runs from the empty file to one byte short of the whole, so each field of the
    // format is cut at each of its bytes, including those in the final mapping entry.
    for (int n = 0; n < bytes.size(); ++n) {
        ASSERT_FALSE(loadBytes(*d, bytes.left(n))) << "cut at " << n;
        ASSERT_EQ(snapshot(*d), before) << "cut at " << n;
        ASSERT_EQ(d->description(), "before");
    }
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(d.sync.count("writeComments"), 0);
}

TEST(PipelineFileRefusals, DamagedFilesAreRefusedWithTheirReason) {
    // A good file of version 276 with one Input 0 pipeline of two pipes and
    // one mapping; each case damages one field.
    struct Parts {
        unsigned version = 276;
        quint32 magic = 0x44525656u;
        QByteArray comments = QByteArray(1, 0);
        qint32 pipelines = 1;
        int head = 0;
        int count = 2;
        unsigned firstType = 0x01;
        unsigned secondType = 0x05;
        qint32 mappings = 1;
        unsigned number = 3;
    };
    auto build = [](const Parts& p) {
        FileBytes f;
        f.u32(p.magic).u16(p.version).str("bad").emptyNames().blob(p.comments);
        f.u32(quint32(p.pipelines)).u8(unsigned(p.head)).u16(unsigned(p.count));
        f.rec(p.firstType, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        f.rec(p.secondType, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        f.u32(quint32(p.mappings)).mapping(2, p.number, {0, 0, 0, 0x7F, 0, 1, 0, 0});
        return f.b;
    };
    struct Case {
        const char* name;
        std::function<void(Parts&)> damage;
        int error;
    };
    const Case cases[] = {
        {"magic", [](Parts& p) { p.magic = 0x44525657u; }, pipelinefile::BAD_MAGIC},
        {"version 255", [](Parts& p) { p.version = 255; }, pipelinefile::BAD_VERSION},
        {"version 277", [](Parts& p) { p.version = 277; }, pipelinefile::BAD_VERSION},
        {"comments cut", [](Parts& p) { p.comments = QByteArray::fromHex("024142ff0001"); },
         pipelinefile::BAD_COMMENTS},
        {"comments missing", [](Parts& p) { p.comments = QByteArray(); }, pipelinefile::BAD_COMMENTS},
        {"negative pipeline count", [](Parts& p) { p.pipelines = -1; }, pipelinefile::BAD_PIPELINE_COUNT},
        {"256 pipelines", [](Parts& p) { p.pipelines = 256; }, pipelinefile::BAD_PIPELINE_COUNT},
        {"chain head 17", [](Parts& p) { p.head = 17; }, pipelinefile::BAD_CHAIN_HEAD},
        {"negative chain head", [](Parts& p) { p.head = 0xFF; }, pipelinefile::BAD_CHAIN_HEAD},
        {"no pipes", [](Parts& p) { p.count = 0; }, pipelinefile::BAD_PIPE_COUNT},
        {"negative pipe count", [](Parts& p) { p.count = 0xFFFF; }, pipelinefile::BAD_PIPE_COUNT},
        {"type 38", [](Parts& p) { p.secondType = 38; }, pipelinefile::BAD_RECORD},
        {"empty record", [](Parts& p) { p.secondType = 0x80; }, pipelinefile::BAD_RECORD},
        {"no source first", [](Parts& p) { p.firstType = 0x05; }, pipelinefile::NOT_A_SOURCE},
        {"a source inside", [](Parts& p) { p.secondType = 0x01; }, pipelinefile::NOT_A_SOURCE},
        {"pipe count past the records", [](Parts& p) { p.count = 3; }, pipelinefile::BAD_RECORD},
        {"mapping count past the table", [](Parts& p) { p.mappings = 512; }, pipelinefile::BAD_MAPPING_COUNT},
        {"negative mapping count", [](Parts& p) { p.mappings = -1; }, pipelinefile::BAD_MAPPING_COUNT},
        {"mapping number 200", [](Parts& p) { p.number = 200; }, pipelinefile::BAD_MAPPING},
    };
    // Checked first, because with a template that did not load, the cases below would be refused
    // for reasons that have nothing to do with their damage.
    Doc good;
    ASSERT_TRUE(loadBytes(*good, build(Parts()))) << pipelinefile::errorText(good->lastFileError());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parts p;
        c.damage(p);
        Doc d;
        fillDocument(d);
        const Snapshot before = snapshot(*d);
        EXPECT_FALSE(loadBytes(*d, build(p)));
        EXPECT_EQ(d->lastFileError(), c.error) << pipelinefile::errorText(d->lastFileError());
        EXPECT_EQ(snapshot(*d), before);
        EXPECT_EQ(d->description(), "before");
    }
}

TEST(PipelineFileRefusals, APipelineTheEditingLayerRefusesLeavesTheDocumentAsItWas) {
    struct Case {
        const char* name;
        // Writes the pipeline section alone; the loop below adds the header before it and an empty
        // mapping section after it.
        std::function<void(FileBytes&)> pipes;
        int error;
    };
    const Case cases[] = {
        {"output inside a pipeline",
         [](FileBytes& f) {
             f.u32(1).pipeline(0, 3);
             f.rec(0x01, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
             // Each record is valid by itself and the pipeline starts with a source, so reading
             // finds no fault. The refusal comes when the pipes are put together, because the
             // transpose would stand behind an Output.
             f.rec(0x02, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
             f.rec(0x05, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
         },
         pipelinefile::PIPE_REFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileBytes f;
        f.header(276).str("x").emptyNames().blob(QByteArray(1, 0));
        c.pipes(f);
        f.u32(0);
        Doc d;
        fillDocument(d);
        const Snapshot before = snapshot(*d);
        const int undoSteps = d.stack.count();
        EXPECT_FALSE(loadBytes(*d, f.b));
        EXPECT_EQ(d->lastFileError(), c.error) << pipelinefile::errorText(d->lastFileError());
        EXPECT_EQ(snapshot(*d), before);
        // An unchanged snapshot does not show whether steps were pushed and taken back, so the
        // length of the undo history is compared as well.
        EXPECT_EQ(d.stack.count(), undoSteps);
    }
}

TEST(PipelineFileLoad, AFeedbackLoopLoadsWithTheClosingOutputMarkedInvalid) {
    FileBytes f;
    f.header(276).str("x").emptyNames().blob(QByteArray(1, 0));
    // Input 8 goes to Output 9 and Input 9 back to Output 8. When the first pipeline is in place
    // there is no loop yet, so its Output stays valid; the second Output closes the circle and is
    // the one marked. The load itself succeeds.
    f.u32(2).pipeline(8, 2);
    f.rec(0x01, {8, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    f.rec(0x02, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    f.pipeline(9, 2);
    f.rec(0x01, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    f.rec(0x02, {8, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    f.u32(0);
    Doc d;
    ASSERT_TRUE(loadBytes(*d, f.b));
    EXPECT_FALSE(pipeGetInvalid(at(d, 0, 1)));
    EXPECT_TRUE(pipeGetInvalid(at(d, 1, 1))) << "as the editor marks it when the user closes the loop";
}

TEST(PipelineFileRefusals, CommentsLongerThanTheBudgetAreRefused) {
    FileBytes f;
    f.header(276).str(QString()).emptyNames().blob(
        QByteArray::fromHex("01"
                            "4142434445464748"
                            "ff0000"));
    f.u32(0).u32(0);
    Doc d;
    // The blob takes 1 + 8 + 1 + 2 = 12 bytes and the budget is 10. The comment set beforehand
    // needs 5 and fits, which is why it can be the content that must survive.
    d->setCommentBudget(10);
    d.comments({{5, "x"}});
    EXPECT_FALSE(loadBytes(*d, f.b));
    EXPECT_EQ(d->lastFileError(), pipelinefile::COMMENTS_TOO_LONG);
    EXPECT_EQ(d->comments(), (CommentsMap{{5, "x"}}));
}

TEST(PipelineFileLoad, ALoadReplacesEverythingAndClearsTheHistory) {
    Doc a;
    fillFull(a);
    const QByteArray bytes = saveBytes(*a);
    Doc d;
    fillDocument(d);
    // An edit made through the model puts a step on the undo stack, so the empty history expected
    // after the load means that the load cleared it.
    d->addNewPipe(rec::input(1), QModelIndex(), false);
    ASSERT_GT(d.stack.count(), 0);
    d.watch();
    QSignalSpy resets(d.model.get(), &QAbstractItemModel::modelReset);
    ASSERT_TRUE(loadBytes(*d, bytes));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(d.stack.count(), 0);
    EXPECT_EQ(d->lastFileError(), 0);
    Snapshot want = snapshot(*a);
    // The version is taken from the loaded document, which leaves it out of the comparison;
    // everything else in the snapshot has to match the source.
    want.version = d->version();
    EXPECT_EQ(snapshot(*d), want);
}

// ---- The block alone, as the data file uses it

TEST(PipesAndMappingsBlock, AllOrNothingOnATableAndOneHalfAtATime) {
    Doc a;
    fillFull(a);
    QByteArray block;
    {
        QDataStream out(&block, QIODevice::WriteOnly);
        ASSERT_TRUE(a->table().writePipesAndMappings(out));
    }
    HeapPipes image(256, 512);
    Table t;
    t.attach(&image.image(), &image.mappings(), nullptr);
    {
        QDataStream in(block);
        // Returns 0 on success and otherwise one of the file's error codes, while readPipes and
        // readMappings below return true on success. Take care not to mix up the two conventions.
        EXPECT_EQ(t.readPipesAndMappings(in, 276), 0);
    }
    EXPECT_EQ(image.mappings().count(), 3);
    const int rows = t.rowCount();
    EXPECT_EQ(rows, 6);

    // A cut block changes nothing.
    {
        // Three bytes less cuts the last mapping entry, behind all pipes and the other mappings.
        // The fault shows up as late as possible, and still nothing may have been replaced.
        QDataStream in(block.left(block.size() - 3));
        EXPECT_EQ(t.readPipesAndMappings(in, 276), pipelinefile::TRUNCATED);
    }
    EXPECT_EQ(t.rowCount(), rows);
    EXPECT_EQ(image.mappings().count(), 3);

    // The halves one by one, as before a data file's own checks.
    Table::OrdinalMap ordinals;
    Table::ParamRemap params;
    QDataStream in(block);
    // The two halves share one stream and must run in this order: readPipes leaves the stream at
    // the mapping count and fills the ordinals and parameter remaps that readMappings needs to
    // find its pipes. It also removes the old mappings, hence the count of 0 in between.
    ASSERT_TRUE(t.readPipes(ordinals, params, in, 276));
    EXPECT_EQ(ordinals.size(), 14u);
    EXPECT_EQ(image.mappings().count(), 0);
    ASSERT_TRUE(t.readMappings(in, 276, ordinals, params));
    EXPECT_EQ(image.mappings().count(), 3);
    QDataStream cut(block.left(block.size() - 3));
    EXPECT_FALSE(t.readPipes(ordinals, params, cut, 276) && t.readMappings(cut, 276, ordinals, params));
    EXPECT_EQ(t.rowCount(), 0) << "a refused half leaves an empty image";
    EXPECT_EQ(image.mappings().count(), 0);
}

// The halves go straight into the image: a fault met after some pipes or
// mappings were placed still leaves an empty image, never a part of the block.
TEST(PipesAndMappingsBlock, AHalfRefusedPartWayLeavesAnEmptyImage) {
    // Writes the mapping section with two entries, on pipes 1 and 2. The cases put the record in
    // front of it by passing f.rec(...) as the argument, which is evaluated, and so written,
    // before the body runs.
    const auto mappings = [](FileBytes& f, qint32 count, unsigned lastNumber) {
        f.u32(quint32(count)).mapping(1, 3, {0, 0, 0, 0x7F, 0, 1, 0, 0});
        f.mapping(2, lastNumber, {0, 0, 0, 0x7F, 0, 1, 0, 0});
    };
    struct Case {
        const char* name;
        std::function<void(FileBytes&)> rest;  // after the second pipeline's Input
    };
    const Case cases[] = {
        {"unknown type", [&](FileBytes& f) { mappings(f.rec(38, {}), 2, 3); }},
        {"a source inside", [&](FileBytes& f) { mappings(f.rec(0x01, {2}), 2, 3); }},
        {"cut in a record", [](FileBytes& f) { f.u8(0x05).u16(0); }},
        {"mapping number 200", [&](FileBytes& f) { mappings(f.rec(0x05, {}), 2, 200); }},
        {"more mappings than stored", [&](FileBytes& f) { mappings(f.rec(0x05, {}), 3, 3); }},
    };
    Doc a;
    fillFull(a);
    QByteArray good;
    {
        QDataStream out(&good, QIODevice::WriteOnly);
        ASSERT_TRUE(a->table().writePipesAndMappings(out));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileBytes f;
        f.u32(2).pipeline(0, 2).rec(0x01, {0}).rec(0x05, {});
        // The second pipeline announces two pipes and gets one here. The case supplies the other,
        // so three pipes have already been placed when a bad record is met.
        f.pipeline(1, 2).rec(0x01, {1});
        c.rest(f);

        HeapPipes image(256, 512);
        Table t;
        t.attach(&image.image(), &image.mappings(), nullptr);
        QDataStream full(good);
        // The image is filled with a good block first. Without that, the empty image expected at
        // the end could simply be the one the test started with.
        ASSERT_EQ(t.readPipesAndMappings(full, 276), 0);
        ASSERT_GT(t.rowCount(), 0);
        Table::OrdinalMap ordinals;
        Table::ParamRemap params;
        QDataStream in(f.b);
        EXPECT_FALSE(t.readPipes(ordinals, params, in, 276) && t.readMappings(in, 276, ordinals, params));
        EXPECT_EQ(t.rowCount(), 0);
        EXPECT_EQ(image.image().usedCount(), 1u) << "only the empty record 0";
        EXPECT_EQ(image.mappings().count(), 0);
    }
}

// The seeds of the file's fuzz target hold one small file of every version.
TEST(PipelineFileVersions, EveryVersionFrom256To276Loads) {
    const std::string dir = fuzzcheck::normalPath(VELMORA_TEST_DATA_DIR "/../../fuzz/corpus/pipelines_file") + "/";
    for (unsigned v = 256; v <= 276; ++v) {
        SCOPED_TRACE(v);
        const std::vector<uint8_t> bytes = fuzzcheck::readInput(dir + "v" + std::to_string(v));
        // Tells a seed that is absent or could not be read apart from one that the loader refuses.
        ASSERT_FALSE(bytes.empty());
        Doc d;
        ASSERT_TRUE(loadBytes(*d, QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()))))
            << pipelinefile::errorText(d->lastFileError());
        EXPECT_EQ(d->description(), QString("v%1").arg(v));
        // Row 0 can be a comment, as in version 276, so the pipeline is looked up from there
        // downwards. The numbers that follow mark where the format changed: the filter split ends
        // after 259, mappings start at 258, port names at 264 and comments at 276.
        EXPECT_EQ(d->table().rowPipeCount(d->table().pipeRowAtOrBelow(0)), v <= 259 ? 5 : 4)
            << "the channel bits of old files became a pipe";
        EXPECT_EQ(d->mappings().count(), v >= 258 ? 1 : 0);
        EXPECT_EQ(d->comments().size(), v >= 276 ? 1u : 0u);
        EXPECT_EQ(d->portName(0, 0, 1), v >= 264 ? "port 1" : "");
    }
}
