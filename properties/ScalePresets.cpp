/*
 * Maps between twelve-degree patterns and scale names in both directions. Each preset's degrees
 * are packed into a 64-bit key; one map leads from key to name, and a second, derived from the
 * first, from name to key. A record is named by packing its degrees and looking the key up, while
 * a chosen name is turned back into degrees by unpacking its key. Both maps are built on first use
 * and handed out as const.
 */
#include "properties/ScalePresets.h"

#include "engine/PipeFields.h"

// The position is the source degree and the number its target: in Major, degree 1 goes to 0 and
// degree 3 to 2. Targets must stay below 16 to survive the four bits per degree of the key.
const ScalePreset scalePresets[SCALE_PRESET_COUNT] = {
    {"Chromatic", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {"Major", {0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11}},
    {"Minor", {0, 0, 2, 3, 3, 5, 5, 7, 8, 8, 10, 10}},
    {"Neapolitan Major", {0, 1, 1, 4, 4, 5, 5, 7, 7, 9, 9, 11}},
    {"Neapolitan Minor", {0, 1, 1, 3, 3, 5, 5, 7, 8, 8, 11, 11}},
    {"Neapolitan Dorian", {0, 1, 1, 3, 3, 5, 5, 7, 7, 9, 10, 10}},
    {"Neapolitan Mixolydian", {0, 1, 1, 4, 4, 5, 5, 7, 7, 9, 10, 10}},
    {"Oriental", {0, 1, 1, 4, 4, 5, 6, 6, 9, 9, 10, 10}},
    {"Arabian", {0, 0, 2, 2, 4, 5, 6, 6, 8, 8, 10, 10}},
    {"Algerian", {0, 0, 2, 3, 3, 5, 6, 7, 8, 8, 11, 11}},
    {"Egyptian", {0, 1, 1, 4, 4, 5, 5, 7, 8, 8, 11, 11}},
    {"Persian", {0, 1, 1, 4, 4, 5, 6, 6, 8, 8, 11, 11}},
    {"Syrian", {0, 1, 1, 4, 4, 5, 5, 8, 8, 8, 11, 11}},
    {"Jewish", {0, 1, 1, 4, 4, 5, 5, 7, 8, 8, 10, 10}},
    {"Hungarian Major", {0, 0, 3, 3, 4, 6, 6, 7, 7, 9, 10, 10}},
    {"Hungarian Minor", {0, 0, 2, 3, 3, 6, 6, 7, 8, 8, 11, 11}},
    {"Gypsy", {0, 0, 2, 3, 3, 6, 6, 7, 8, 8, 10, 10}},
    {"Mela Ramapriya", {0, 1, 1, 3, 3, 6, 6, 7, 7, 9, 10, 10}},
    {"Mela Rhisabhapriya", {0, 0, 2, 2, 4, 6, 6, 7, 8, 8, 10, 10}},
    {"Mela Sarasangi", {0, 0, 2, 2, 4, 5, 5, 7, 8, 8, 11, 11}},
    {"Mela Kosalam", {0, 0, 3, 3, 4, 6, 6, 7, 7, 9, 9, 11}},
    {"Blues Hexatonic", {0, 0, 3, 3, 5, 6, 7, 7, 7, 10, 10, 10}},
    {"Blues Seven-Note", {0, 0, 2, 3, 3, 5, 6, 7, 7, 10, 10, 10}},
    {"Blues Nine-Note", {0, 0, 2, 3, 3, 5, 6, 7, 7, 9, 10, 11}},
    {"Boogie-Woogie", {0, 0, 2, 3, 4, 5, 5, 7, 7, 9, 10, 11}},
    {"Jazz Minor", {0, 0, 2, 3, 3, 5, 5, 7, 7, 9, 9, 11}},
    {"Egyptian Pentatonic", {0, 1, 1, 1, 5, 5, 7, 7, 8, 8, 8, 8}},
    {"Hirajoshi Pentatonic", {0, 0, 2, 3, 3, 3, 7, 7, 8, 8, 8, 8}},
    {"Kokinjoshi Pentatonic", {0, 1, 1, 1, 1, 5, 5, 7, 7, 10, 10, 10}},
    {"Akebono Pentatonic", {0, 0, 2, 3, 3, 3, 7, 7, 7, 9, 9, 9}},
    {"Balinese Pentatonic", {0, 1, 1, 1, 1, 5, 5, 7, 8, 8, 8, 8}},
    {"Whole-Tone", {0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10}},
    {"Leading Whole-Tone", {0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 11}},
    {"Enigmatic", {0, 1, 1, 4, 4, 6, 6, 8, 8, 10, 10, 11}},
    {"Minor Locrian", {0, 0, 2, 3, 3, 5, 6, 6, 8, 8, 10, 10}},
    {"Mystic", {0, 0, 2, 2, 4, 6, 6, 7, 7, 10, 10, 10}},
};

// Twelve degrees of four bits fill the low 48 bits. Major packs to 0xB99775542200, with degree 0
// in the last hex digit. The widening cast has to precede the shift, which reaches 44 bits.
uint64_t scalePatternKey(const uint8_t degrees[12]) {
    uint64_t key = 0;
    for (int i = 0; i < 12; ++i) key |= uint64_t(degrees[i] & 0x0F) << (4 * i);
    return key;
}

void scalePatternDegrees(uint64_t key, uint8_t degrees[12]) {
    for (int i = 0; i < 12; ++i) degrees[i] = uint8_t((key >> (4 * i)) & 0x0F);
}

const std::map<uint64_t, QString>& scalePresetByPattern() {
    static const std::map<uint64_t, QString> table = [] {
        std::map<uint64_t, QString> t;
        // Of two presets with equal degrees the later one would keep the key, and the earlier name
        // would also be absent from scalePresetByName, which is built from this map.
        for (const ScalePreset& p : scalePresets) t[scalePatternKey(p.degrees)] = QString::fromLatin1(p.name);
        return t;
    }();
    return table;
}

const std::map<QString, uint64_t>& scalePresetByName() {
    static const std::map<QString, uint64_t> table = [] {
        std::map<QString, uint64_t> t;
        for (const auto& [key, name] : scalePresetByPattern()) t[name] = key;
        return t;
    }();
    return table;
}

QStringList scalePresetNames() {
    QStringList out;
    for (const auto& entry : scalePresetByName()) out << entry.first;
    return out;
}

QString scalePresetName(const uint8_t degrees[12]) {
    const auto& byPattern = scalePresetByPattern();
    const auto it = byPattern.find(scalePatternKey(degrees));
    return it == byPattern.end() ? QStringLiteral("Custom") : it->second;
}

QString scaleRemapScaleName(const engine::pipe_t& pipe) {
    uint8_t degrees[12];
    engine::scaleRemapGetDegrees(pipe, degrees);
    return scalePresetName(degrees);
}
