#pragma once
// One text form for the device's live preset and a document, so that what
// each holds can be compared, and the requests that changed what the device
// holds or runs.
//
//   deviceText(device) == documentText(*doc)
//   writesTo(device).empty()               // nothing written since clearReceived
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "device/CommentsBlob.h"
#include "engine/MidiMappings.h"
#include "engine/Pipe.h"
#include "pipeline/PipelineModel.h"
#include "tests/support/sim/SimDevice.h"

inline std::string hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// A preset as lines of text: records, chain heads, mappings, comments and
// preset port names, in one form for the device's live preset and the document.
struct PresetText {
    std::vector<std::string> lines;
    void record(unsigned id, const engine::pipe_t& p) {
        static const engine::pipe_t none{};
        if (id != 0 && std::memcmp(&p, &none, sizeof p) != 0)
            lines.push_back("pipe " + std::to_string(id) + " " + hex(p.bytes, 10) + hex(&p.type, 2));
    }
    void head(unsigned h, unsigned first) {
        if (first) lines.push_back("head " + std::to_string(h) + " " + std::to_string(first));
    }
    void mappings(const engine::MidiMappings& m, unsigned id) {
        for (const auto& info : m.mappingsOf(engine::pipe_id_t(id)))
            lines.push_back("map " + std::to_string(info.number) + " " + hex(info.mapping.bytes, 8));
    }
    void comments(const CommentsMap& map) {
        for (const auto& c : map) lines.push_back("comment " + std::to_string(c.first) + " " + c.second.toStdString());
    }
    void name(int i, const QString& text) {
        if (!text.isEmpty()) lines.push_back("name " + std::to_string(i) + " " + text.toStdString());
    }
    std::string str() {
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (const std::string& l : lines) out += l + "\n";
        return out;
    }
};

inline std::string deviceText(SimDevice& d) {
    PresetText t;
    for (unsigned id = 0; id < engine::MAX_PIPES; ++id) {
        t.record(id, d.pipe(engine::pipe_id_t(id)));
        t.mappings(d.liveMappings(), id);
    }
    for (unsigned h = 0; h < engine::CHAIN_COUNT; ++h) t.head(h, d.head(h));
    const SimDevice::PresetTexts& texts = d.presetTexts(SimDevice::LIVE_TEXTS);
    const std::vector<uint8_t>& blob = texts.comments;
    t.comments(decodeComments(QByteArray(reinterpret_cast<const char*>(blob.data()), int(blob.size())), nullptr));
    for (int i = 0; i < 32; ++i) t.name(i, QString::fromStdString(texts.portNames[i]));
    return t.str();
}

inline std::string documentText(const PipelineModel& doc) {
    PresetText t;
    for (unsigned id = 0; id < engine::MAX_PIPES; ++id) {
        t.record(id, *doc.pipes().pipe(engine::pipe_id_t(id)));
        t.mappings(doc.mappings(), id);
    }
    for (unsigned h = 0; h < engine::CHAIN_COUNT; ++h) t.head(h, doc.pipes().head(h));
    t.comments(doc.comments());
    for (int i = 0; i < 32; ++i) t.name(i, doc.portName(0, i / 16, i % 16));
    return t.str();
}

// The requests that change what the device holds or runs (the probe and
// every read are not).
inline std::vector<std::string> writesTo(SimDevice& d) {
    static const char* const writes[] = {"SET_PIPE",      "SET_CHAIN_HEAD", "SET_PIPE_ORDER",   "RESET_TABLE",
                                         "SET_STRING",    "RUN_ACTION",     "SET_MAPPING_NODE", "SET_MAPPING_HEAD",
                                         "SET_TUNING",    "WRITE_LONG",     "WRITE_BULK",       "SET_VALUE 21 ",
                                         "SET_VALUE 12 ", "SET_VALUE 34 "};
    std::vector<std::string> out;
    for (const std::string& r : d.requestLog())
        for (const char* w : writes)
            if (r.rfind(w, 0) == 0) out.push_back(r);
    return out;
}
