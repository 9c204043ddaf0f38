#include "device/SerialNumber.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>

namespace {

struct PrefixEntry {
    const char* prefix;
    size_t length;
};

const PrefixEntry PREFIXES[SERIAL_KIND_COUNT] = {
    {"VL-", 3}, {"RN-", 3}, {"RNV-", 4}, {"RV-", 3}, {"VL2-", 4}, {"DN-", 3},
};

const char ALPHABET[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr unsigned CODE_CHARS = 7;

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Value of one code character, -1 for anything the alphabet refuses.
int codeValue(char c) {
    c = upper(c);
    if (c >= '0' && c <= '9') return c - '0';
    if (c < 'A' || c > 'Z') return -1;
    switch (c) {
    case 'I':
    case 'L':
        return 1;
    case 'O':
        return 0;
    case 'U':
        return -1;
    default:
        return int(std::strchr(ALPHABET, c) - ALPHABET);
    }
}

// Kind by prefix over the first four characters, 0 when none matches.
uint8_t matchPrefix(const char* text, size_t length) {
    if (text == nullptr || length < 4) return 0;
    char head[4];
    for (int i = 0; i < 4; ++i) head[i] = upper(text[i]);
    for (uint8_t k = 0; k < SERIAL_KIND_COUNT; ++k)
        if (std::memcmp(head, PREFIXES[k].prefix, PREFIXES[k].length) == 0) return uint8_t(k + 1);
    return 0;
}

}  // namespace

size_t serialTextLength(uint8_t kind) {
    if (kind == 0 || kind > SERIAL_KIND_COUNT) return 0;
    return PREFIXES[kind - 1].length + CODE_CHARS;
}

const char* serialPrefix(uint8_t kind) {
    if (kind == 0 || kind > SERIAL_KIND_COUNT) return "";
    return PREFIXES[kind - 1].prefix;
}

bool parseSerialText(const char* text, size_t length, uint8_t* kind, uint8_t* variant, uint32_t* number) {
    uint8_t k = matchPrefix(text, length);
    if (k == 0 || length < serialTextLength(k)) return false;
    uint64_t code = 0;
    size_t pos = PREFIXES[k - 1].length;
    for (unsigned read = 0; read < 8 && pos < length && text[pos] != '\0'; ++read, ++pos) {
        if (code >= (uint64_t(1) << 30)) return false;
        int v = codeValue(text[pos]);
        if (v < 0) return false;
        code = code * 32 + uint64_t(v);
    }
    if (kind) *kind = k;
    if (variant) *variant = uint8_t(code >> 32);
    if (number) *number = uint32_t(code);
    return true;
}

size_t formatSerialText(char out[SERIAL_TEXT_SIZE], uint8_t kind, uint8_t variant, uint32_t number) {
    if (variant > 7 || kind == 0 || kind > SERIAL_KIND_COUNT) return 0;
    const PrefixEntry& p = PREFIXES[kind - 1];
    std::memcpy(out, p.prefix, p.length);
    uint64_t code = uint64_t(variant) << 32 | number;
    for (unsigned i = 0; i < CODE_CHARS; ++i) out[p.length + i] = ALPHABET[(code >> (30 - 5 * i)) & 31];
    out[p.length + CODE_CHARS] = '\0';
    return p.length + CODE_CHARS;
}

uint8_t serialKindOfText(const char* text, size_t length) {
    uint8_t k = matchPrefix(text, length);
    return (k != 0 && length >= serialTextLength(k)) ? k : 0;
}

SerialNumber::SerialNumber(const SerialNumber& o) { *this = o; }

SerialNumber& SerialNumber::operator=(const SerialNumber& o) {
    std::memcpy(text_, o.text_, sizeof text_);
    text_[SERIAL_TEXT_SIZE - 1] = '\0';
    kind_ = o.kind_;
    variant_ = o.variant_;
    number_ = o.number_;
    return *this;
}

size_t SerialNumber::textLength() const { return serialTextLength(kind_); }

SerialNumber SerialNumber::fromText(const char* text) {
    SerialNumber s;
    if (text == nullptr) return s;
    size_t length = strnlen(text, SERIAL_TEXT_SIZE);
    if (length >= SERIAL_TEXT_SIZE) return s;
    uint8_t kind = 0, variant = 0;
    uint32_t number = 0;
    if (!parseSerialText(text, length, &kind, &variant, &number)) return s;
    if (formatSerialText(s.text_, kind, variant, number) == 0) return SerialNumber();
    s.kind_ = kind;
    s.variant_ = variant;
    s.number_ = number;
    return s;
}

SerialNumber SerialNumber::fromBytes(const uint8_t* bytes, size_t count) {
    if (bytes == nullptr || count == 0 || count > SERIAL_TEXT_SIZE) return SerialNumber();
    if (count == SERIAL_TEXT_SIZE && bytes[count - 1] != 0) return SerialNumber();
    char buffer[SERIAL_TEXT_SIZE] = {};
    std::memcpy(buffer, bytes, count);
    return fromText(buffer);
}

SerialNumber SerialNumber::generate(uint8_t kind, uint8_t variant) {
    if (kind == 0 || kind > SERIAL_KIND_COUNT || variant > 7) return SerialNumber();
    static std::mutex mutex;
    static std::mt19937 generator(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    uint32_t number = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        while (number == 0) number = generator();
    }
    SerialNumber s;
    formatSerialText(s.text_, kind, variant, number);
    s.kind_ = kind;
    s.variant_ = variant;
    s.number_ = number;
    return s;
}
