#pragma once
// One microtuning slot of the device: its name and its pitches in cents. An
// unused slot has no values.

#include <QString>

#include <vector>

struct microtuning_t {
    QString name;
    std::vector<float> values;
};
