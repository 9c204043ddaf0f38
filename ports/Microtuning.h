#pragma once
// One microtuning slot of the device: its name and its pitches in cents. An
// unused slot has no name and no values. A plain record: the device layer
// reads and writes it; its text forms live in ports/text/.

#include <QString>

#include <vector>

struct microtuning_t {
    QString name;
    std::vector<float> values;

    void set(const QString& newName, const std::vector<float>& newValues) {
        name = newName;
        values = newValues;
    }
    bool isEmpty() const { return name.isEmpty() && values.empty(); }
};
