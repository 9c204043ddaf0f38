#pragma once
// What a fuzz target and the regression test of its findings share: a check
// takes one input, runs a parser over it and tells whether every property held.
// The fuzzer aborts on a failed check; the tests report it. Crashes, reads out
// of bounds and undefined behaviour are left to the sanitizers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzcheck {

// Empty failure text: every property held.
struct Result {
    std::string failure;
    bool ok() const { return failure.empty(); }
};

inline Result fail(const char* file, int line, const std::string& what) {
    return Result{std::string(file) + ":" + std::to_string(line) + ": " + what};
}

using CheckFn = Result (*)(const uint8_t* data, size_t size);

// One fuzz target: its name (the corpus and fixture folders carry it) and its check.
struct Target {
    const char* name;
    CheckFn check;
};

// Reads an input from the front. Past its end every read gives zeros, so any
// input is a valid program for a structured target.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

    bool empty() const { return pos_ >= size_; }
    size_t left() const { return size_ - pos_; }
    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() { return uint16_t(u8() << 8 | u8()); }
    uint32_t u32() { return uint32_t(u16()) << 16 | u16(); }
    uint64_t u64() { return uint64_t(u32()) << 32 | u32(); }
    bool flag() { return (u8() & 1) != 0; }
    // Up to n bytes; fewer at the end of the input.
    std::vector<uint8_t> bytes(size_t n) {
        size_t k = n < left() ? n : left();
        std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + k);
        pos_ += k;
        return out;
    }
    std::vector<uint8_t> rest() { return bytes(left()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A small deterministic generator for choices that should not eat input bytes
// (how a stream is cut into reads).
class Splitter {
public:
    explicit Splitter(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    // 1..limit
    size_t next(size_t limit) {
        state_ = state_ * 1103515245u + 12345u;
        return 1 + (state_ >> 8) % (limit ? limit : 1);
    }

private:
    uint32_t state_;
};

// Appends the bytes as two-digit hex, separated by blanks.
inline void appendHex(std::string& s, const uint8_t* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    if (n == 0) return;
    const size_t at = s.size();
    s.resize(at + n * 3 - 1, ' ');
    char* out = &s[at];
    for (size_t i = 0; i < n; ++i, out += 3) {
        out[0] = digits[data[i] >> 4];
        out[1] = digits[data[i] & 15];
    }
}
inline std::string hex(const uint8_t* data, size_t n) {
    std::string s;
    s.reserve(n * 3);
    appendHex(s, data, n);
    return s;
}
inline std::string hex(const std::vector<uint8_t>& v) { return hex(v.data(), v.size()); }

}  // namespace fuzzcheck

// Returns the failure from the enclosing check when the condition does not hold.
#define FUZZ_EXPECT(cond, what)                                            \
    do {                                                                   \
        if (!(cond)) return ::fuzzcheck::fail(__FILE__, __LINE__, (what)); \
    } while (0)

// Passes a failed sub-check on.
#define FUZZ_TRY(expr)                             \
    do {                                           \
        ::fuzzcheck::Result fuzzResult_ = (expr);  \
        if (!fuzzResult_.ok()) return fuzzResult_; \
    } while (0)
