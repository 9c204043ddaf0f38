/*
 * Pins down, by exact values, how serial numbers are parsed, formatted, compared and generated,
 * and how the header at the front of a firmware file is validated and copied out. The serial tests
 * go both ways: a text becomes a kind, variant and number, and that record is written back as one
 * canonical text, so different spellings can meet in one record. The header tests build their
 * files in memory and check the result, the reported header size and what a refusal leaves in the
 * output buffer. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/FirmwareHeader.h"
#include "device/SerialNumber.h"

namespace {

// A refused text expects zero in all three numbers and an empty canonical text, so a refusal must
// leave nothing half parsed.
struct TextCase {
    const char* text;
    uint8_t kind;  // 0: refused
    uint8_t variant;
    uint32_t number;
    const char* canonical;
};

TEST(SerialNumber, ParsesTextsIntoCanonicalRecords) {
    // The seven code characters are read left to right, most significant first. In 1A2B3C4 the
    // leading 1 gives variant 0 and number bit 30; then A (10) is shifted by 25, 2 by 20, B (11)
    // by 15, 3 by 10, C (12) by 5 and 4 by 0, which adds up to 0x54258D84. In RN-0000010 the 1 is
    // next to last, hence 1 << 5 = 32.
    const TextCase cases[] = {
        {"VL-0000001", 1, 0, 1, "VL-0000001"},
        {"vl-1a2b3c4", 1, 0, 0x54258D84, "VL-1A2B3C4"},
        {"VL-ZZZZZZZ", 1, 7, 0xFFFFFFFF, "VL-ZZZZZZZ"},
        {"VL-0000000", 1, 0, 0, "VL-0000000"},
        {"VL-I0000L0", 1, 0, (1u << 30) | (1u << 5), "VL-1000010"},  // I and L read as 1
        {"VL-O00000o", 1, 0, 0, "VL-0000000"},                       // O and o read as 0
        {"RN-0000010", 2, 0, 32, "RN-0000010"},
        {"RNV-0000002", 3, 0, 2, "RNV-0000002"},
        {"rv-0000003", 4, 0, 3, "RV-0000003"},
        {"VL2-0000004", 5, 0, 4, "VL2-0000004"},
        {"DN-0000005", 6, 0, 5, "DN-0000005"},
        {"VL-01234567", 1, 0, 0x443214C7, "VL-1234567"},  // leading zero char of 8
        {"VL-O1234567", 1, 0, 0x443214C7, "VL-1234567"},
        {"VL-11234567", 0, 0, 0, ""},  // 8 characters without a leading zero
        {"VL-123456", 0, 0, 0, ""},    // 9 characters: too short for kind 1
        {"VL-U000000", 0, 0, 0, ""},   // U is refused
        {"VL-u000000", 0, 0, 0, ""},
        {"VL-000-000", 0, 0, 0, ""},
        {"VL-00000\xC3\xA9", 0, 0, 0, ""},
        {"XX-0000000", 0, 0, 0, ""},
        {"VL2-000000", 0, 0, 0, ""},     // 10 characters for an 11-character kind
        {"VL-0000000000", 0, 0, 0, ""},  // 12 or more characters never parse
        {"", 0, 0, 0, ""},
        {"VL-", 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SerialNumber s = SerialNumber::fromText(c.text);
        EXPECT_EQ(s.kind(), c.kind);
        EXPECT_EQ(s.variant(), c.variant);
        EXPECT_EQ(s.number(), c.number);
        EXPECT_STREQ(s.text(), c.canonical);
        // Parsing and validity differ: VL-0000000 yields kind 1 and a canonical text, yet it is
        // not valid because its number is 0.
        EXPECT_EQ(s.isValid(), c.kind != 0 && c.number != 0);
    }
}

TEST(SerialNumber, CodeCharactersCarryVariantAndNumberBits) {
    // First character: variant * 4 + (number >> 30); the rest 5 bits each.
    SerialNumber s = SerialNumber::fromText("VL-D000001");  // D = 13 = variant 3, number bit 30
    EXPECT_EQ(s.variant(), 3);
    EXPECT_EQ(s.number(), (1u << 30) | 1u);
    char out[SERIAL_TEXT_SIZE];
    EXPECT_EQ(formatSerialText(out, 1, 3, (1u << 30) | 1u), 10u);
    EXPECT_STREQ(out, "VL-D000001");
    // Z is 31 = 7 * 4 + 3, so the first one holds variant 7 and the top two number bits, and six
    // more hold the other 30 bits.
    EXPECT_EQ(formatSerialText(out, 5, 7, 0xFFFFFFFF), 11u);
    EXPECT_STREQ(out, "VL2-ZZZZZZZ");
    // Filling the buffer first makes a write by the refused call visible. Variant 8 is refused
    // because only three bits remain for it beside the two number bits.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(formatSerialText(out, 1, 8, 1), 0u);
    EXPECT_EQ(out[0], 'x');
}

TEST(SerialNumber, ComparesByKindVariantNumberNotText) {
    SerialNumber a = SerialNumber::fromText("VL-1111111");
    SerialNumber b = SerialNumber::fromText("vl-ILlil1i");
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a != b);
    SerialNumber c = SerialNumber::fromText("VL-1111112");
    // Number 0 of kind 2 must still sort above c, whose number is far larger but whose kind is 1.
    SerialNumber d = SerialNumber::fromText("RN-0000000");
    EXPECT_LT(a, c);
    EXPECT_GT(d, c);  // kind orders first
    EXPECT_LE(a, b);
    EXPECT_GE(c, a);
    EXPECT_EQ(SerialNumber(), SerialNumber::fromText("garbage"));
}

TEST(SerialNumber, FromBytesTakesDeviceReplies) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* expected;
    };
    // The text ends at the first NUL, so the fifth row is read as VL-12, which is too short for
    // its kind.
    const Case cases[] = {
        {{'V', 'L', '-', '1', '2', '3', '4', '5', '6', '7'}, "VL-1234567"},
        {{'V', 'L', '-', '1', '2', '3', '4', '5', '6', '7', 0, 0}, "VL-1234567"},
        {{'V', 'L', '-', '1', '2', '3', '4', '5', '6', '7', 0, 'x'}, ""},   // 12 bytes not ending in NUL
        {{'V', 'L', '-', '1', '2', '3', '4', '5', '6', '7', 0, 0, 0}, ""},  // more than 12
        {{'V', 'L', '-', '1', '2', 0, '4', '5', '6', '7'}, ""},             // cut at the NUL
        {{}, ""},
    };
    for (const auto& c : cases) {
        SerialNumber s = SerialNumber::fromBytes(c.bytes.data(), c.bytes.size());
        EXPECT_STREQ(s.text(), c.expected);
    }
    EXPECT_FALSE(SerialNumber::fromBytes(nullptr, 4).isValid());
}

TEST(SerialNumber, KindOfTextNeedsTheWholeLength) {
    EXPECT_EQ(serialKindOfText("VL-1234567", 10), 1);
    EXPECT_EQ(serialKindOfText("vl2-1234567", 11), 5);
    EXPECT_EQ(serialKindOfText("VL-123456", 9), 0);
    EXPECT_EQ(serialKindOfText("QQ-1234567", 10), 0);
    EXPECT_EQ(serialKindOfText("VL-", 3), 0);
}

TEST(SerialNumber, GenerateGivesValidDistinctRecords) {
    SerialNumber a = SerialNumber::generate(1, 2), b = SerialNumber::generate(1, 2);
    EXPECT_TRUE(a.isValid());
    EXPECT_EQ(a.kind(), 1);
    EXPECT_EQ(a.variant(), 2);
    // Equal arguments must still give different records, so the number cannot follow from kind and
    // variant alone.
    EXPECT_NE(a, b);
    EXPECT_EQ(SerialNumber::fromText(a.text()), a);
    EXPECT_FALSE(SerialNumber::generate(0, 0).isValid());
    EXPECT_FALSE(SerialNumber::generate(7, 0).isValid());
    EXPECT_FALSE(SerialNumber::generate(1, 8).isValid());
    EXPECT_EQ(a.textLength(), 10u);
    EXPECT_EQ(SerialNumber().textLength(), 0u);
}

// Firmware files built by hand: header fields little-endian, then payload and image.
std::vector<uint8_t> firmwareFile(uint32_t version, uint32_t kind, uint32_t payload, size_t total,
                                  uint32_t minEditor = 0x011002, const char* magic = "DFW") {
    // The filler is nonzero, so a field that was not written does not pass for a zero one.
    std::vector<uint8_t> f(total, 0xEE);
    auto put = [&](size_t at, uint32_t v) {
        // The bound lets a file end inside its header: with a total of 8, the kind and payload
        // length are simply not written.
        for (int i = 0; i < 4 && at + size_t(i) < f.size(); ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // Four bytes are copied, so the magic includes the NUL that ends the three-letter string.
    for (int i = 0; i < 4 && size_t(i) < f.size(); ++i) f[size_t(i)] = uint8_t(magic[i]);
    put(4, version);
    put(8, kind);
    put(12, payload);
    if (version == 2) put(16, minEditor);
    return f;
}

TEST(FirmwareHeader, ValidatesFilesByTable) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool ok;
        uint32_t headerSize;
    };
    // A file needs its header, its payload and at least one image byte: 20 + 10 + 1 = 31 for
    // version 2 and 16 + 10 + 1 = 27 for version 1. The length near 2^32 guards the sum: in 32
    // bits, 20 + 0xFFFFFFFF wraps to 19, which would seem to fit into 40 bytes.
    const Case cases[] = {
        {"version 2", firmwareFile(2, 1, 10, 31), true, 20},
        {"version 1", firmwareFile(1, 1, 10, 27), true, 16},
        {"image of exactly 20 bytes", firmwareFile(1, 1, 0, 20), false, 0},
        {"payload leaves no image byte", firmwareFile(2, 1, 11, 31), false, 20},
        {"header version 3", firmwareFile(3, 1, 1, 40), false, 0},
        {"header version 0", firmwareFile(0, 1, 1, 40), false, 0},
        {"device kind 7", firmwareFile(2, 7, 1, 40), false, 20},
        {"device kind 6", firmwareFile(2, 6, 1, 40), true, 20},
        {"bad magic", firmwareFile(2, 1, 1, 40, 0, "DFX"), false, 0},
        {"payload length near 2^32", firmwareFile(2, 1, 0xFFFFFFFF, 40), false, 20},
        {"truncated", firmwareFile(2, 1, 1, 8), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fw_header_t h;
        // The pattern makes the zeros expected after a refusal prove that the parser cleared the
        // struct.
        std::memset(&h, 0xAA, sizeof h);
        uint32_t size = 0;
        EXPECT_EQ(parseFirmwareHeader(&h, &size, c.file.data(), c.file.size()), c.ok);
        // A headerSize of 0 in the table means the size is not checked. Files refused for their
        // kind or payload length still report 20.
        if (c.headerSize) {
            EXPECT_EQ(size, c.headerSize);
        }
        if (!c.ok) {
            EXPECT_EQ(h.magic, 0u);
            EXPECT_EQ(h.payloadLength, 0u);
        }
    }
}

TEST(FirmwareHeader, CopiesFieldsAndLeavesVersion1EditorVersionZero) {
    auto v2 = firmwareFile(2, 1, 5, 40, 0x011002);
    fw_header_t h;
    uint32_t size = 0;
    ASSERT_TRUE(parseFirmwareHeader(&h, &size, v2.data(), v2.size()));
    EXPECT_EQ(h.magic, FW_HEADER_MAGIC);
    EXPECT_EQ(h.headerVersion, 2u);
    EXPECT_EQ(h.deviceKind, 1u);
    EXPECT_EQ(h.payloadLength, 5u);
    EXPECT_EQ(h.minEditorVersion, 0x011002u);

    auto v1 = firmwareFile(1, 1, 5, 40);
    v1[16] = 0x77;  // the payload's first byte, not a header field
    // h and size still hold the version 2 results, so the 16 and the 0 below must come from this
    // call.
    ASSERT_TRUE(parseFirmwareHeader(&h, &size, v1.data(), v1.size()));
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(h.minEditorVersion, 0u);
}

TEST(FirmwareHeader, RefusesABufferSmallerThanTheHeader) {
    auto v2 = firmwareFile(2, 1, 5, 40);
    uint8_t buffer[24];
    std::memset(buffer, 0x55, sizeof buffer);
    // On entry this is the room the caller offers, four bytes less than a version 2 header needs.
    // The call fails, replaces it with the needed 20 and zeroes just the 16 bytes offered.
    uint32_t size = 16;
    EXPECT_FALSE(parseFirmwareHeader(buffer, &size, v2.data(), v2.size()));
    EXPECT_EQ(size, 20u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], 0) << i;
    EXPECT_EQ(buffer[16], 0x55);  // nothing written past the buffer the caller gave
}

}  // namespace
