/*
 * Builds a repeatable memory for a given version number and checks what comes back after that
 * memory was written and read. sampleMemory takes its pipelines from samplePipes, and the version
 * also decides which mapping bytes they carry. expectSameMemory compares field by field and
 * flattens pipelines and mappings into byte rows first, so two images compare by content and
 * order, not by where their nodes lie.
 */
#pragma once
// A whole device memory with something in every field, for the data file and
// flasher tests, and a comparison that knows which fields a version keeps.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>

#include <memory>
#include <vector>

#include "app/core/DataFile.h"
#include "device/DeviceMemory.h"
#include "engine/MidiMappings.h"
#include "engine/MidiPipes.h"
#include "engine/PipesBuilder.h"

namespace fixtures {

// A memory as a data file holds it.
inline QByteArray memoryBytes(const device_memory_t& m) {
    // The buffer writes into an array of its own, which is returned by value and so outlives it.
    // Two memories can then be compared as whole files.
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    VelmoraMemoryHandler h;
    h.saveMemory(&b, m);
    return b.data();
}

// Pipelines of types whose records read the same in every layout, and a
// mapping whose bytes the older mapping layout keeps as they are.
inline std::shared_ptr<engine::HeapPipes> samplePipes(int variant, bool currentMappingLayout) {
    auto pipes = std::make_shared<engine::HeapPipes>(256, 512);
    engine::PipesBuilder builder;
    builder.open(&pipes->image());
    // The mask keeps the number within 0 to 7. Variant 2 gives input 2, a transpose of 4, output 3
    // and, in the second pipeline, an amp value of 302.
    auto input = builder.addInput(uint8_t(variant & 7));
    auto transpose = input.appendTranspose(int8_t(2 + variant));
    transpose.appendOutput(uint8_t((variant + 1) & 7));
    builder.addInput(9).appendVelocityAmp(uint16_t(300 + variant)).appendOutput(10);
    const uint8_t mode = currentMappingLayout ? 1 : 0, kind = currentMappingLayout ? 1 : 0;
    engine::ParamMapping m(1, 2, transpose.id(), 0, mode, kind, false);
    // Filed under 20 plus the variant, so variant 2 lands in list 22, inside the 0 to 127 that
    // mappingBytes walks.
    pipes->mappings().add(transpose.id(), 20 + unsigned(variant), m);
    return pipes;
}

inline device_memory_t sampleMemory(uint32_t version) {
    device_memory_t m;
    m.valid = 1;
    m.memoryVersion = version;
    m.settings.buttonAction = 3;
    m.settings.buttonPorts = 0x81;
    m.settings.buttonMessage = {0xF0, 0x7D, 0x01, 0xF7};
    m.settings.channel = 15;
    m.settings.port = 15;
    m.settings.setting46 = 200;
    m.settings.setting47 = 2;
    m.settings.usbVendorId = 0xABCD;
    m.settings.usbProductId = 0x8001;
    m.name = QString::fromUtf8("B\xC3\xBChne");
    // Every third port, from 0 to 15, stays unnamed, so empty and filled names lie side by side.
    for (int d = 0; d < 2; ++d)
        for (int p = 0; p < 16; ++p) m.defaultPortNames[d][p] = p % 3 ? QString("Port %1.%2").arg(d).arg(p) : QString();
    for (int i = 0; i < 3; ++i) {
        preset_memory_t preset;
        // Preset 1 keeps a null pipes pointer, the case for which expectSameMemory wants an
        // existing but empty image back.
        if (i != 1) preset.pipes = samplePipes(i, version >= 276);
        preset.description = QString("Preset %1").arg(i);
        preset.portNames[1][i] = QString("Out %1").arg(i);
        preset.comments = {{uint16_t(0x0100 + i), QString("Note %1").arg(i)}};
        m.presets.push_back(std::move(preset));
    }
    m.tunings.push_back({"Just", {0.0f, 111.731f, 701.955f}});
    // No name and no values: an empty tuning must still count as an entry.
    m.tunings.push_back({QString(), {}});
    return m;
}

// Records of every pipeline in chain order, without their link bytes.
inline std::vector<std::vector<uint8_t>> pipelineRecords(const engine::MidiPipes& image) {
    // One row per pipeline, chain after chain. The chain number is not part of the row, and an
    // image without pipelines gives an empty result.
    std::vector<std::vector<uint8_t>> out;
    for (unsigned h = 0; h < engine::CHAIN_COUNT; ++h) {
        for (auto p = image.pipelinesFrom(image.head(h)); !p.atEnd(); ++p) {
            std::vector<uint8_t> row;
            for (auto q = image.pipesFrom(*p); !q.atEnd(); ++q) {
                // A copy, so clearing the link fields leaves the image untouched.
                engine::pipe_t r = *image.pipe(*q);
                r.bytes[2] = 0;  // a source's link to the next pipeline
                r.next = 0;
                row.insert(row.end(), reinterpret_cast<const uint8_t*>(&r),
                           reinterpret_cast<const uint8_t*>(&r) + sizeof r);
            }
            out.push_back(row);
        }
    }
    return out;
}

// One row per mapping, list by list: the list number, then the record's bytes except bytes[1].
// Node 0 ends a list, and the limit of 1024 steps ends the walk even if the links form a loop.
inline std::vector<std::vector<uint8_t>> mappingBytes(const engine::MidiMappings& table) {
    std::vector<std::vector<uint8_t>> out;
    for (unsigned n = 0; n < 128; ++n)
        for (uint16_t node = table.head(n), steps = 0; node != 0 && steps < 1024; ++steps) {
            engine::ParamMapping m;
            // A node that the table cannot deliver ends this list only; the next number is still
            // read.
            if (!table.mapping(node, m)) break;
            out.push_back({uint8_t(n), m.bytes[0], m.bytes[2], m.bytes[3], m.bytes[4], m.bytes[5]});
            node = m.next();
        }
    return out;
}

// What a memory of that version reads back as; fields the version does not
// store come back empty or at their defaults.
inline void expectSameMemory(const device_memory_t& w, const device_memory_t& r, uint32_t version) {
    EXPECT_EQ(r.settings.buttonAction, w.settings.buttonAction);
    EXPECT_EQ(r.settings.buttonPorts, w.settings.buttonPorts);
    EXPECT_EQ(r.settings.buttonMessage, w.settings.buttonMessage);
    EXPECT_EQ(r.settings.channel, w.settings.channel);
    EXPECT_EQ(r.settings.port, w.settings.port);
    // Each field has its own threshold. A version 270 memory keeps these two settings and its
    // names, but has factory USB ids and no comments.
    EXPECT_EQ(r.settings.setting46, version >= 263 ? w.settings.setting46 : 0);
    EXPECT_EQ(r.settings.setting47, version >= 263 ? w.settings.setting47 : 0);
    EXPECT_EQ(r.settings.usbVendorId, version >= 272 ? w.settings.usbVendorId : FACTORY_USB_VENDOR_ID);
    EXPECT_EQ(r.settings.usbProductId, version >= 272 ? w.settings.usbProductId : FACTORY_USB_PRODUCT_ID);
    EXPECT_EQ(r.name, version >= 264 ? w.name : QString());
    for (int d = 0; d < 2; ++d)
        for (int p = 0; p < 16; ++p)
            EXPECT_EQ(r.defaultPortNames[d][p], version >= 264 ? w.defaultPortNames[d][p] : QString());
    // The loop below indexes both vectors by the size of w, so a mismatch must leave the function
    // here. The caller still carries on.
    ASSERT_EQ(r.presets.size(), w.presets.size());
    for (size_t i = 0; i < w.presets.size(); ++i) {
        SCOPED_TRACE(i);
        const preset_memory_t &a = w.presets[i], &b = r.presets[i];
        EXPECT_EQ(b.description, a.description);
        for (int d = 0; d < 2; ++d)
            for (int p = 0; p < 16; ++p) EXPECT_EQ(b.portNames[d][p], version >= 264 ? a.portNames[d][p] : QString());
        EXPECT_EQ(b.comments, version >= 276 ? a.comments : CommentsMap());
        // Required even where the written preset had no pipes, and both branches below dereference
        // it.
        ASSERT_TRUE(b.pipes);
        if (a.pipes) {
            EXPECT_EQ(pipelineRecords(b.pipes->image()), pipelineRecords(a.pipes->image()));
            EXPECT_EQ(mappingBytes(b.pipes->mappings()), mappingBytes(a.pipes->mappings()));
        } else {
            EXPECT_TRUE(pipelineRecords(b.pipes->image()).empty());
        }
    }
    ASSERT_EQ(r.tunings.size(), w.tunings.size());
    for (size_t i = 0; i < w.tunings.size(); ++i) {
        EXPECT_EQ(r.tunings[i].name, w.tunings[i].name);
        // Compared exactly, with no tolerance: storing must not change a value.
        EXPECT_EQ(r.tunings[i].values, w.tunings[i].values);
    }
}

}  // namespace fixtures
