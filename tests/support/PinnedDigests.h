#pragma once
// Golden digests that pin what a piece of code produces, one per key (a type
// id, say), so that a reshaping can show it changed nothing, and a mismatch
// names the key. When a digest moves on purpose, the check prints the whole
// table to paste in place of the old one.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pinned {

// FNV-1a over lines of text.
struct LineDigest {
    uint64_t h = 1469598103934665603ull;
    void line(const std::string& text) {
        for (char c : text + '\n') {
            h ^= uint8_t(c);
            h *= 1099511628211ull;
        }
    }
};

// xorshift32: the same sequence on every platform.
struct Xorshift32 {
    uint32_t s;
    explicit Xorshift32(uint32_t seed) : s(seed ? seed : 1) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

struct Pin {
    unsigned key;
    uint64_t digest;
};

// actual[k] is the digest of key k; every key needs its pin.
template <size_t N>
void expectPins(const Pin (&pins)[N], const std::vector<uint64_t>& actual, const char* keyName) {
    bool same = N == actual.size();
    for (const Pin& p : pins) {
        ASSERT_LT(p.key, actual.size());
        EXPECT_EQ(actual[p.key], p.digest) << keyName << " " << p.key;
        same = same && actual[p.key] == p.digest;
    }
    EXPECT_EQ(N, actual.size()) << "a " << keyName << " without a pinned digest";
    if (!same) {
        std::printf("const pinned::Pin kPins[] = {\n");
        for (size_t k = 0; k < actual.size(); ++k)
            std::printf("    {%zu, 0x%016llxull},\n", k, (unsigned long long)actual[k]);
        std::printf("};\n");
    }
}

}  // namespace pinned
