/*
 * Feeds arbitrary bytes to the serial number and firmware header parsers and compares the answers
 * with rules worked out here. Serial bytes go through the raw parser, the byte reader and the text
 * reader in turn, and the records of the last two pass through one shared check of their form. For
 * firmware, the expected verdict is computed from the raw bytes first, then compared with the
 * parser's verdict for a full header record and for buffers of several sizes. The checks share no
 * state.
 */
#include <cstring>
#include <memory>
#include <string>

#include "device/FirmwareHeader.h"
#include "device/SerialNumber.h"
#include "fuzz/checks/device/DeviceChecks.h"

namespace fuzzcheck {

namespace {

// Builds the value byte by byte, so neither alignment nor the host's byte order matters: 01 02 00
// 00 gives 0x0201, or 513. The caller must have made sure that four bytes are there.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A record is either all zero or valid in form, and its text is the canonical
// text of its code, which parses back to the same record.
Result checkRecord(const SerialNumber& s, const std::string& from) {
    // Kind 0 marks an invalid record, so the other fields must be empty too.
    if (s.kind() == 0) {
        FUZZ_EXPECT(s.text()[0] == '\0' && s.variant() == 0 && s.number() == 0, "invalid record not zero: " + from);
        return {};
    }
    FUZZ_EXPECT(s.kind() <= SERIAL_KIND_COUNT && s.variant() < 8, "record out of range: " + from);
    // The bounded search stops at the field's end. A text without a terminator yields
    // SERIAL_TEXT_SIZE and fails the next check, before strcmp relies on the NUL.
    const size_t length = strnlen(s.text(), SERIAL_TEXT_SIZE);
    FUZZ_EXPECT(length < SERIAL_TEXT_SIZE && length == s.textLength(), "text length: " + from);
    char canonical[SERIAL_TEXT_SIZE];
    FUZZ_EXPECT(formatSerialText(canonical, s.kind(), s.variant(), s.number()) == length, "format: " + from);
    FUZZ_EXPECT(std::strcmp(canonical, s.text()) == 0, "text is not canonical: " + from);
    const SerialNumber again = SerialNumber::fromText(s.text());
    FUZZ_EXPECT(again == s && std::strcmp(again.text(), s.text()) == 0, "text does not read back: " + from);
    return {};
}

}  // namespace

Result checkSerialNumber(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const std::string shown = hex(data, size);

    // The raw parser over the exact bytes, whatever their length.
    uint8_t kind = 0, variant = 0;
    uint32_t number = 0;
    if (parseSerialText(text, size, &kind, &variant, &number)) {
        FUZZ_EXPECT(kind >= 1 && kind <= SERIAL_KIND_COUNT && variant < 8, "parsed code out of range: " + shown);
        FUZZ_EXPECT(serialKindOfText(text, size) == kind, "kind of text differs from the parse: " + shown);
        char out[SERIAL_TEXT_SIZE];
        const size_t n = formatSerialText(out, kind, variant, number);
        FUZZ_EXPECT(n == serialTextLength(kind), "formatted length: " + shown);
        uint8_t k2 = 0, v2 = 0;
        uint32_t n2 = 0;
        FUZZ_EXPECT(parseSerialText(out, n, &k2, &v2, &n2) && k2 == kind && v2 == variant && n2 == number,
                    "formatted text does not parse back: " + shown);
    }

    // As a device reply: at most 12 bytes.
    const size_t count = size < SERIAL_TEXT_SIZE ? size : SERIAL_TEXT_SIZE;
    const SerialNumber fromBytes = SerialNumber::fromBytes(data, count);
    FUZZ_TRY(checkRecord(fromBytes, "bytes " + shown));
    // Shorter runs gain a NUL from the zeroed padding, and a full run must bring its own in the
    // last byte. Only then can both readers be expected to agree. An empty run, or 12 bytes ending
    // in anything but zero, must give kind 0.
    if (count > 0 && (count < SERIAL_TEXT_SIZE || data[count - 1] == 0)) {
        char padded[SERIAL_TEXT_SIZE + 1] = {};
        std::memcpy(padded, data, count);
        const SerialNumber fromText = SerialNumber::fromText(padded);
        FUZZ_EXPECT(fromText == fromBytes && fromText.kind() == fromBytes.kind(),
                    "bytes and text of the same run differ: " + shown);
    } else {
        FUZZ_EXPECT(fromBytes.kind() == 0, "a 12-byte run without NUL was taken: " + shown);
    }

    // As a USB serial text: NUL-terminated, of any length.
    const std::string whole(text, size);
    FUZZ_TRY(checkRecord(SerialNumber::fromText(whole.c_str()), "text " + shown));

    // Copies keep the record and a terminated text.
    SerialNumber copy;
    copy = fromBytes;
    FUZZ_EXPECT(copy == fromBytes && std::strcmp(copy.text(), fromBytes.text()) == 0, "copy differs: " + shown);
    return {};
}

Result checkFirmwareHeader(const uint8_t* data, size_t size) {
    const std::string shown = hex(data, size < 32 ? size : 32);

    // What a sound file is, read once more from the bytes.
    const bool hasFields = size >= FW_HEADER_V1_SIZE;
    // Short input gives version 0, hence header size 0, and is never sound; no field is read
    // beyond its end.
    const uint32_t version = hasFields ? le32(data + 4) : 0;
    const uint32_t headerSize = version == 1 ? FW_HEADER_V1_SIZE : version == 2 ? FW_HEADER_V2_SIZE : 0;
    const bool known = hasFields && le32(data) == FW_HEADER_MAGIC && headerSize != 0;
    // The size test comes first so that the subtraction cannot wrap. The payload length must be
    // strictly below what follows the header: with 100 bytes there, 99 is sound and 100 is not.
    const bool sound = known && size > headerSize && le32(data + 12) < size - headerSize && le32(data + 8) < 7;

    // The usual call with the whole header record.
    {
        fw_header_t h;
        // The filler makes any field the parser leaves untouched show up as nonzero after a
        // refusal.
        std::memset(&h, 0xA5, sizeof h);
        uint32_t got = 0xDEADBEEF;
        const bool ok = parseFirmwareHeader(&h, &got, data, size);
        // The file must also be larger than the full record, even when its own version has a
        // smaller header.
        FUZZ_EXPECT(ok == (sound && size > sizeof(fw_header_t)), "header accepted wrongly: " + shown);
        if (ok) {
            FUZZ_EXPECT(got == headerSize, "header size: " + shown);
            FUZZ_EXPECT(h.magic == FW_HEADER_MAGIC && h.headerVersion == version && h.deviceKind == le32(data + 8) &&
                            h.payloadLength == le32(data + 12),
                        "fields differ from the file: " + shown);
            // Version 1 has no such field, so it must read as 0.
            FUZZ_EXPECT(h.minEditorVersion == (version == 2 ? le32(data + 16) : 0u), "editor version: " + shown);
        } else {
            FUZZ_EXPECT(h.magic == 0 && h.headerVersion == 0 && h.deviceKind == 0 && h.payloadLength == 0 &&
                            h.minEditorVersion == 0,
                        "a refused header left fields behind: " + shown);
        }
    }

    // Buffers of other sizes, exactly that large, so a write past them shows.
    for (uint32_t capacity : {0u, 4u, 16u, 20u, 24u}) {
        // Capacity 0 still gets one byte, so the parser receives a real pointer.
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity ? capacity : 1]);
        std::memset(buffer.get(), 0xA5, capacity);
        // Carries the capacity in and, on success, the header size out, so it is set afresh for
        // each size.
        uint32_t io = capacity;
        const bool ok = parseFirmwareHeader(buffer.get(), &io, data, size);
        // A 24-byte file is refused for a 24-byte buffer, even if its header would fit.
        const bool expected = sound && size > capacity && headerSize <= capacity;
        FUZZ_EXPECT(ok == expected, "buffer of " + std::to_string(capacity) + ": accepted wrongly: " + shown);
        if (ok) {
            FUZZ_EXPECT(io == headerSize && std::memcmp(buffer.get(), data, headerSize) == 0,
                        "buffer of " + std::to_string(capacity) + ": header not copied: " + shown);
            for (uint32_t i = headerSize; i < capacity; ++i)
                FUZZ_EXPECT(buffer[i] == 0, "buffer tail not zeroed: " + shown);
        } else {
            for (uint32_t i = 0; i < capacity; ++i)
                FUZZ_EXPECT(buffer[i] == 0, "buffer of " + std::to_string(capacity) + " not zeroed: " + shown);
        }
    }
    return {};
}

}  // namespace fuzzcheck
