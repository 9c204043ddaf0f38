// Every type's catalogue entries pinned as digests: the icon in both drawings,
// the help page and the summary (with and without a device and a name
// provider, in two note styles), over the zero record, all ones, the
// representative records and seeded random bytes with random bypass and loop
// marks. The digests were taken from the catalogue written as one switch per
// question; describing the types as one table of records must keep them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "properties/PipeCatalogue.h"
#include "properties/PipeNameProvider.h"
#include "support/core/ShowTooltips.h"
#include "tests/properties/PipeParamsTestKit.h"
#include "tests/support/PinnedDigests.h"

namespace {

uint64_t typeDigest(unsigned typeId) {
    const std::vector<engine::pipe_t> records = seededRecords(typeId, 0x2545F491u ^ typeId, 9);
    FakeTunings tunings;
    tunings.names = {QStringLiteral("Just"), QString(), QStringLiteral("Werckmeister")};
    tunings.missing = {false, false, false, true};
    BasePipeNameProvider names;
    pinned::LineDigest f;
    auto text = [&f](const QString& s) { f.line(s.toStdString()); };
    for (engine::pipe_t p : records) {
        p.type = uint8_t((p.type & 0xC0) | typeId);
        text(pipeIconPath(p, false));
        text(pipeIconPath(p, true));
        text(pipeDocSlug(p));
        for (int style : {NoteValue::NOTE_NUMBER, NoteValue::MIDDLE_C4}) {
            NoteValue::setGlobalDisplayStyle(style);
            text(pipeSummary(p, nullptr, nullptr, false));
            text(pipeSummary(p, &tunings, &names, true));
        }
    }
    return f.h;
}

const pinned::Pin kPins[] = {
    {0, 0xce04883d0ad3af73ull},  {1, 0x495529fdde73ddecull},  {2, 0xe1167de148b3961aull},  {3, 0x3294386349ff4fcdull},
    {4, 0x71170a8401103283ull},  {5, 0x7d80429c71556a6cull},  {6, 0x8376c7d5f92372c9ull},  {7, 0x680065e539b45c62ull},
    {8, 0x2bd066ae2f4fe028ull},  {9, 0xa0cf0a0ec03f0d64ull},  {10, 0x5744c3f56d42d60aull}, {11, 0xb1c0ff88014c774dull},
    {12, 0xabf3b4909f46c894ull}, {13, 0x8e2766207b2ac1f0ull}, {14, 0x9f1abe8da3251bbfull}, {15, 0xaf33c971d06b1a89ull},
    {16, 0x7250eefea9876edeull}, {17, 0x7c1f6652660e8929ull}, {18, 0xda27bbdeeefea877ull}, {19, 0x1b69bdaf086f40b1ull},
    {20, 0xefb2f8b8c8899ff7ull}, {21, 0xab7b6d2b9892a324ull}, {22, 0x9864c64e461971b1ull}, {23, 0x7b7cb6d91a4686abull},
    {24, 0x69d3248f0115171bull}, {25, 0x535c735a4097472dull}, {26, 0x5c92339f2cb5076cull}, {27, 0x6fef44ccc8763beeull},
    {28, 0x6ba6051406d5cc9full}, {29, 0x2155b10f9e227cd2ull}, {30, 0x65f8d5d958f9803bull}, {31, 0x4c5dfed42e9f5da0ull},
    {32, 0x6d0ef21a0ec11682ull}, {33, 0x33667497bd6daff3ull}, {34, 0x30a406d5d5470b39ull}, {35, 0x6f3f1a2b52573cf5ull},
    {36, 0xca5c4e40c9a8256cull}, {37, 0x2b5904a5b05c2bdeull}, {38, 0xa973d95e313517bfull}, {39, 0xea6800189b50ef17ull},
    {40, 0xda53f70cee3f16d3ull}, {41, 0x2c72629c935b7ebfull}, {42, 0xd6adf1cfe1721adfull}, {43, 0xfbc73b539578c443ull},
    {44, 0x9a08c69b7b27c24full}, {45, 0xfee2b392207fa793ull}, {46, 0x279f6cc09634d01full}, {47, 0x8176f196da90cf23ull},
    {48, 0x2174571ec75ef047ull}, {49, 0x58806c7de0999017ull}, {50, 0x705fbc1b473bf89bull}, {51, 0x2b5d3ab25fd8b6cbull},
    {52, 0x3e8029ce7dbc5677ull}, {53, 0x625786d9796628dfull}, {54, 0x4581be6665c51727ull}, {55, 0x76df9b4521bf76f7ull},
    {56, 0xd045842ec02bd38bull}, {57, 0xac3168a6d192551bull}, {58, 0x27c233a7b8bc3557ull}, {59, 0x7e092103ffea748full},
    {60, 0x7d8831fb88f4aaa3ull}, {61, 0x75a1f08dc52845bfull}, {62, 0xae7640d94c0821b3ull}, {63, 0x8eb390f742096c97ull},
};

TEST(CatalogueDigest, EveryTypeHasItsIconHelpPageAndSummaryAsBefore) {
    registerParamValueTypes();
    const bool tips = showTooltips();
    const int style = NoteValue::globalDisplayStyle();
    setShowTooltips(true);
    std::vector<uint64_t> actual;
    for (unsigned t = 0; t < 64; ++t) actual.push_back(typeDigest(t));
    NoteValue::setGlobalDisplayStyle(style);
    setShowTooltips(tips);

    pinned::expectPins(kPins, actual, "type");
}

}  // namespace
