#pragma once
// What the parameter handlers of all pipe types share: unit conversions with
// their roundings, the recurring value texts, and the choice tables of
// clock-synchronised times.

#include <QString>
#include <QStringList>

#include <cstdint>

#include "properties/ParamChange.h"
#include "properties/ParamValues.h"

namespace units {

// Device time in ticks of 1/3125 s, shown in milliseconds (single precision).
float ticksToMs(uint32_t ticks);
// Milliseconds to ticks, truncated toward zero (or rounded to nearest);
// negative and NaN give 0, the result saturates at 65535 (the fields hold 16 bits).
uint16_t msToTicks(double ms, bool rounded = false);

// The chance pipe's period: ticks shown as milliseconds, rounded back.
double periodTicksToMs(uint32_t ticks);
uint16_t periodMsToTicks(double ms);

// A share of 255 as 0-200 % (nearest integer) and back (nearest, or truncated).
int shareTo200(int raw);
int shareFrom200(int percent, bool truncated = false);
// A share of 255 as 0-100 % and back.
int shareTo100(int raw);
int shareFrom100(int percent);

// Velocity gain in 1/256 as a percentage (truncated) and back (rounded up).
int gainToPercent(int raw);
int gainFromPercent(int percent);

// Channels stored 0-15, shown 1-16.
inline int channelToDisplay(int raw) { return raw + 1; }
inline int channelFromDisplay(int shown) { return shown - 1; }

}  // namespace units

// "+5", "+0", "-5".
QString signedText(int value);
QString percentText(int value);
QString percentText(const QString& number);
QString msText(const QString& number);
QString hzText(const QString& number);

// Position of the first choice not below count (the table length when every
// choice is below it).
int choiceIndex(const int* table, int size, int count);
// The ComboValue of a time choice: the names of the table, the index of count.
ComboValue timeChoiceCombo(const int* table, int size, int count);
// The clock count at a selected index; false for an index outside the table
// (an editor may send back "no item").
bool choiceAt(const int* table, int size, int index, int* count);
// The change that writes the choice at index to a parameter: emptyParamChange
// for an index outside the table, or (with compare) when the record already
// holds that count.
ParamChange choiceChange(ParamIndex paramIndex, const int* table, int size, int index, int currentCount,
                         bool compare = true);
