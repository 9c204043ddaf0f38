#pragma once
// The compact text form of a microtuning's values, as the data file stores a
// slot: the value count, then one value a line in cents with six decimals.

#include <QString>

#include <vector>

QString microtuningToString(const std::vector<float>& values);
// Empty on any fault: a count that is 0 or not a number, a value that is not
// a number, or fewer or more values than the count says.
std::vector<float> microtuningFromString(const QString& text);
