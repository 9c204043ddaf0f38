#pragma once
// Pipelines files written by hand, field by field, in QDataStream's big-endian
// form, so the tests do not read back what the project's own writer wrote.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <initializer_list>

namespace pipelinetest {

struct FileBytes {
    QByteArray b;

    FileBytes& u8(unsigned v) {
        b.append(char(v & 0xFF));
        return *this;
    }
    FileBytes& u16(unsigned v) { return u8(v >> 8).u8(v); }
    FileBytes& u32(uint32_t v) { return u16(v >> 16).u16(v); }
    FileBytes& u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }
    // A QString: its byte count, then UTF-16 big-endian.
    FileBytes& str(const QString& s) {
        u32(uint32_t(s.size() * 2));
        for (QChar c : s) u16(c.unicode());
        return *this;
    }
    FileBytes& nullStr() { return u32(0xFFFFFFFFu); }
    FileBytes& blob(const QByteArray& bytes) {
        u32(uint32_t(bytes.size()));
        b.append(bytes);
        return *this;
    }
    FileBytes& raw(std::initializer_list<unsigned> bytes) {
        for (unsigned v : bytes) u8(v);
        return *this;
    }
    FileBytes& header(unsigned version) { return u32(0x44525656u).u16(version); }
    FileBytes& emptyNames() {
        for (int i = 0; i < 64; ++i) str(QString());
        return *this;
    }
    // A record of version 260 on: type byte, bytes 0-3, 4-7 and 8-9 as
    // little-endian values written big-endian.
    FileBytes& rec(unsigned type, std::array<uint8_t, 10> d) {
        u8(type);
        u32(uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24);
        u32(uint32_t(d[4]) | uint32_t(d[5]) << 8 | uint32_t(d[6]) << 16 | uint32_t(d[7]) << 24);
        return u16(unsigned(d[8]) | unsigned(d[9]) << 8);
    }
    // A record of versions up to 259: a type word, bytes 0-3 and 4-7.
    FileBytes& oldRec(unsigned typeWord, std::array<uint8_t, 8> d) {
        u16(typeWord);
        u32(uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24);
        return u32(uint32_t(d[4]) | uint32_t(d[5]) << 8 | uint32_t(d[6]) << 16 | uint32_t(d[7]) << 24);
    }
    FileBytes& pipeline(unsigned head, unsigned count) { return u8(head).u16(count); }
    // A mapping: ordinal, number, then the 8 node bytes as a little-endian 64-bit value.
    FileBytes& mapping(unsigned ordinal, unsigned number, std::array<uint8_t, 8> m) {
        u8(ordinal).u8(number);
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | m[size_t(i)];
        return u64(v);
    }
};

}  // namespace pipelinetest
