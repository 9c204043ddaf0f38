#pragma once
// Firmware files written by hand, and what a device holds after flashing them.
#include <QByteArray>

#include <cstdint>
#include <vector>

// A version-2 firmware file for a device kind, asking for at least editor
// version minEditor (major << 16 | minor << 8 | patch), carrying image.
inline QByteArray firmwareFile(uint32_t deviceKind, uint32_t minEditor, const QByteArray& image) {
    QByteArray out;
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.append(char(v >> (8 * i)));
    };
    const QByteArray payload = "PAYLOAD-PAYLOAD!";
    put32(0x00574644);
    put32(2);
    put32(deviceKind);
    put32(uint32_t(payload.size()));
    put32(minEditor);
    return out + payload + image;
}

// An image of size bytes that no two neighbouring pages share.
inline QByteArray firmwareImage(int size) {
    QByteArray out;
    for (int i = 0; i < size; ++i) out.append(char(i * 7 + 3));
    return out;
}

// The image as flash pages of pageSize hold it: the last page filled with 0xFF.
inline std::vector<uint8_t> padded(const QByteArray& bytes, uint32_t pageSize = 256) {
    std::vector<uint8_t> out(bytes.begin(), bytes.end());
    out.resize((out.size() + pageSize - 1) / pageSize * pageSize, 0xFF);
    return out;
}
