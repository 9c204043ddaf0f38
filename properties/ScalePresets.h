#pragma once
// The named patterns of the scale remap pipe: twelve target degrees, one per
// source degree, looked up by pattern and by name.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>

#include "engine/Pipe.h"

struct ScalePreset {
    const char* name;
    uint8_t degrees[12];
};

constexpr int SCALE_PRESET_COUNT = 36;
// In their stored order.
extern const ScalePreset scalePresets[SCALE_PRESET_COUNT];

// Degree i in bits 4i to 4i+3 (only the low four bits of each are kept).
uint64_t scalePatternKey(const uint8_t degrees[12]);
void scalePatternDegrees(uint64_t key, uint8_t degrees[12]);

// Pattern key -> name, built once from the presets.
const std::map<uint64_t, QString>& scalePresetByPattern();
// Name -> pattern key; iterates in the order of the "Preset" list (plain text order).
const std::map<QString, uint64_t>& scalePresetByName();
// The names in the order of scalePresetByName.
QStringList scalePresetNames();

// The name of the preset with exactly these degrees, or "Custom".
QString scalePresetName(const uint8_t degrees[12]);
// The scale name of a scale remap record.
QString scaleRemapScaleName(const engine::pipe_t& pipe);
