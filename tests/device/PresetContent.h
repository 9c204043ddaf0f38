#pragma once
// Presets put on a simulated device as its user would have left them, and
// checks that an image read from it is the device's own, byte for byte.
//
//   fillFullPreset(device);            // 255 pipes, 511 mappings, every text at its limit
//   fillSmallPreset(device, 3);        // a few pipes, mappings and texts, varied by a seed
//   sameImage(*downloaded, device);    // records, chain heads, mapping heads and nodes

#include <QByteArray>
#include <QString>

#include <string>

#include "device/CommentsBlob.h"
#include "engine/MidiMappings.h"
#include "engine/PipesBuilder.h"
#include "tests/support/sim/SimDevice.h"

namespace preset_content {

inline std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
inline std::vector<uint8_t> bytesOf(const QByteArray& b) { return std::vector<uint8_t>(b.begin(), b.end()); }

// Names of exactly 32 bytes, the longest a port name may be.
inline std::string portName(int index, int seed) {
    std::string name = "Port " + std::to_string(index) + " of preset " + std::to_string(seed) + " ";
    name.resize(32, char('a' + index % 26));
    return name;
}

// 15 Input pipelines (ports 0-14) and an LFO source pipeline, 16 pipes each
// but the last (255 pipes, delays among them); then 511 mappings spread over
// the buckets.
inline void fullPipelines(engine::PipesBuilder& b, int seed) {
    for (uint8_t port = 0; port < 16; ++port) {
        auto c = port < 15 ? b.addInput(port) : b.addLFOSource();
        const int middle = port < 15 ? 14 : 13;
        for (int k = 0; k < middle; ++k) c = k == 7 ? c.appendDelay() : c.appendTranspose(int8_t(k - 6 + seed));
        c.appendOutput(port < 15 ? port : 0);
    }
}
inline void fullMappings(engine::MidiMappings& mappings) {
    for (unsigned i = 0; i < 511; ++i)
        mappings.addMapping(engine::pipe_id_t(1 + i % 255), i % 128, uint8_t(i % 16), uint8_t((i / 16) % 16),
                            uint8_t(1 + i % 4), uint8_t(i % 4), uint8_t(i % 3), i % 5 == 0);
}

inline CommentsMap fullComments(int seed) {
    CommentsMap comments;
    // 20 comments of 48 bytes: a blob of 1021 bytes, just inside the budget.
    for (uint16_t k = 0; k < 20; ++k) comments[uint16_t(k * 257 + seed)] = QString(48, QChar('A' + (k + seed) % 26));
    return comments;
}

}  // namespace preset_content

// The live preset of the device at every limit: 15 Input pipelines (ports
// 0-14) and an LFO source pipeline, 16 pipes each but the last (255 pipes,
// delays among them, so the portless chain holds timed pipes), 511 mappings
// spread over the buckets, every preset port name 32 bytes, a description of
// 1024 bytes and comments at the 1024-byte budget.
inline void fillFullPreset(SimDevice& device, int seed = 0) {
    using namespace preset_content;
    fullPipelines(device.builder(), seed);
    fullMappings(device.liveMappings());
    SimDevice::PresetTexts& texts = device.presetTexts(SimDevice::LIVE_TEXTS);
    for (int i = 0; i < 32; ++i) texts.portNames[i] = portName(i, seed);
    texts.description.assign(SimDevice::TEXT_BYTES_MAX, uint8_t('a' + seed % 26));
    texts.comments = bytesOf(encodeComments(fullComments(seed), DEVICE_COMMENTS_BUDGET));
    device.live().clearDirtyMap();
}

// A small live preset, told apart by its seed: a transpose and a delay on
// port seed % 8, an LFO source, two mappings, three port names, a
// description and two comments.
inline void fillSmallPreset(SimDevice& device, int seed) {
    using namespace preset_content;
    engine::PipesBuilder& b = device.builder();
    const uint8_t port = uint8_t(seed % 8);
    b.addInput(port).appendTranspose(int8_t(seed)).appendDelay().appendOutput(port);
    auto lfo = b.addLFOSource();
    lfo.appendOutput(uint8_t(4 + seed % 4));
    device.liveMappings().addMapping(lfo.id(), unsigned(seed), 0, 1, 2, 0, 0, false);
    device.liveMappings().addMapping(lfo.id(), unsigned(seed + 1), 1, 2, 3, 1, 2, true);
    SimDevice::PresetTexts& texts = device.presetTexts(SimDevice::LIVE_TEXTS);
    texts = SimDevice::PresetTexts();
    texts.portNames[port] = "In " + std::to_string(seed);
    texts.portNames[16 + port] = "Out " + std::to_string(seed);
    texts.portNames[31] = "Last";
    texts.description = bytesOf("Preset " + std::to_string(seed) + " \xC3\xA9t\xC3\xA9");
    CommentsMap comments{{uint16_t(seed), QString("first %1").arg(seed)}, {0x8001, QString::fromUtf8("\xC3\xBC")}};
    texts.comments = bytesOf(encodeComments(comments, DEVICE_COMMENTS_BUDGET));
    device.live().clearDirtyMap();
}

// The device's live image (or what is read of a stored one) against an image:
// every record, chain head, mapping head and node.
inline bool sameImage(const engine::HeapPipes& image, const std::vector<engine::pipe_t>& records,
                      const std::vector<uint8_t>& heads, const engine::MidiMappings& mappings) {
    const engine::MidiPipes& pipes = image;
    const engine::MidiMappings& table = image;
    if (pipes.size() != records.size() || table.capacity() != mappings.capacity()) return false;
    for (unsigned i = 0; i < records.size(); ++i)
        if (*pipes.pipe(engine::pipe_id_t(i)) != records[i]) return false;
    for (unsigned c = 0; c < engine::CHAIN_COUNT; ++c)
        if (pipes.head(c) != heads[c]) return false;
    for (unsigned b = 0; b < engine::MAPPING_BUCKETS; ++b)
        if (table.head(b) != mappings.head(b)) return false;
    for (uint16_t n = 0; n < mappings.capacity(); ++n) {
        engine::ParamMapping a, m;
        table.mapping(n, a);
        mappings.mapping(n, m);
        if (!std::equal(a.bytes, a.bytes + 8, m.bytes)) return false;
    }
    return true;
}

// A copy of the device's live image, to compare with what is read later.
struct ImageSnapshot {
    explicit ImageSnapshot(SimDevice& device) : mappings(1, SimDevice::MAPPING_CAPACITY) {
        for (unsigned i = 0; i < SimDevice::PIPE_CAPACITY; ++i) records.push_back(device.pipe(engine::pipe_id_t(i)));
        for (unsigned c = 0; c < engine::CHAIN_COUNT; ++c) heads.push_back(device.head(c));
        engine::MidiMappings& table = mappings;
        table.copyFrom(device.liveMappings());
    }
    bool matches(const engine::HeapPipes& image) const { return sameImage(image, records, heads, mappings); }

    std::vector<engine::pipe_t> records;
    std::vector<uint8_t> heads;
    engine::HeapPipes mappings;
};
