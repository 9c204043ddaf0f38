#pragma once
// The maker's identity code: a product prefix and seven Crockford base32
// characters carrying a 35-bit code (3-bit variant, 32-bit number). The device
// reports it as string 2 and its USB serial number carries the same text.

#include <cstddef>
#include <cstdint>

enum SerialKind : uint8_t {
    SERIAL_KIND_NONE = 0,
    SERIAL_KIND_VELMORA = 1,   // "VL-", this device
    SERIAL_KIND_RN = 2,        // "RN-"
    SERIAL_KIND_RNV = 3,       // "RNV-"
    SERIAL_KIND_RV = 4,        // "RV-"
    SERIAL_KIND_VELMORA2 = 5,  // "VL2-"
    SERIAL_KIND_DN = 6,        // "DN-"
};
constexpr uint8_t SERIAL_KIND_COUNT = 6;
constexpr size_t SERIAL_TEXT_SIZE = 12;  // longest text (11) and its NUL

class SerialNumber {
public:
    SerialNumber() = default;  // the invalid record: empty text, all zero
    SerialNumber(const SerialNumber& o);
    SerialNumber& operator=(const SerialNumber& o);

    // A text of 12 or more characters, or one that does not parse, gives the
    // invalid record; otherwise the canonical (upper-case) form.
    static SerialNumber fromText(const char* text);
    // For device replies: at most 12 bytes, a 12-byte run must end in NUL.
    static SerialNumber fromBytes(const uint8_t* bytes, size_t count);
    // A new record with a random non-zero number; invalid for a bad kind or variant.
    static SerialNumber generate(uint8_t kind, uint8_t variant);

    const char* text() const { return text_; }
    uint8_t kind() const { return kind_; }
    uint8_t variant() const { return variant_; }
    uint32_t number() const { return number_; }
    size_t textLength() const;
    bool isValid() const { return kind_ != 0 && variant_ < 8 && number_ != 0; }

    // Records compare by (kind, variant, number); the text takes no part.
    friend bool operator==(const SerialNumber& a, const SerialNumber& b) { return a.key() == b.key(); }
    friend bool operator!=(const SerialNumber& a, const SerialNumber& b) { return a.key() != b.key(); }
    friend bool operator<(const SerialNumber& a, const SerialNumber& b) { return a.key() < b.key(); }
    friend bool operator>(const SerialNumber& a, const SerialNumber& b) { return a.key() > b.key(); }
    friend bool operator<=(const SerialNumber& a, const SerialNumber& b) { return a.key() <= b.key(); }
    friend bool operator>=(const SerialNumber& a, const SerialNumber& b) { return a.key() >= b.key(); }

private:
    uint64_t key() const { return uint64_t(kind_) << 40 | uint64_t(variant_) << 32 | number_; }

    char text_[SERIAL_TEXT_SIZE] = {};
    uint8_t kind_ = 0;
    uint8_t variant_ = 0;
    uint32_t number_ = 0;
};

// Parses prefix and code of a text of the given length; false on any fault.
bool parseSerialText(const char* text, size_t length, uint8_t* kind, uint8_t* variant, uint32_t* number);
// Writes prefix, 7 code characters and NUL; returns the text length, 0 (nothing
// written) when variant > 7. kind must be 1..6.
size_t formatSerialText(char out[SERIAL_TEXT_SIZE], uint8_t kind, uint8_t variant, uint32_t number);
// The kind whose prefix begins the text, 0 when none does or the text is too short.
uint8_t serialKindOfText(const char* text, size_t length);
// Length of a text of the kind (prefix + 7), 0 for an unknown kind.
size_t serialTextLength(uint8_t kind);
const char* serialPrefix(uint8_t kind);
