/*
 * Converts raw device values to displayed units and back, builds the common value texts, and maps
 * clock counts to positions in choice tables. The integer conversions add a constant before
 * dividing to steer the rounding, so the two directions of a pair must be changed together.
 */
#include "properties/ParamConventions.h"

#include <algorithm>
#include <cmath>

#include "properties/Enumerations.h"

namespace units {

namespace {
uint16_t saturate16(double v) {
    // Written as a negated comparison so that NaN, which compares false, also ends up as 0.
    if (!(v > 0)) return 0;
    if (v >= 65535.0) return 65535;
    return uint16_t(v);
}
}  // namespace

float ticksToMs(uint32_t ticks) { return float(ticks) / 3.125f; }

uint16_t msToTicks(double ms, bool rounded) {
    const double ticks = ms * 3.125;
    return saturate16(rounded ? std::round(ticks) : ticks);
}

double periodTicksToMs(uint32_t ticks) { return double(ticks) / 3125.0 * 1000.0; }

uint16_t periodMsToTicks(double ms) { return saturate16(std::round(ms / 1000.0 * 3125.0)); }

int shareTo200(int raw) { return (raw * 200 + 127) / 255; }
// 50 % is 63.75 raw: the truncated form gives 63, the other (12750 + 127) / 200 = 64.
int shareFrom200(int percent, bool truncated) { return truncated ? percent * 255 / 200 : (percent * 255 + 127) / 200; }
int shareTo100(int raw) { return (raw * 100 + 127) / 255; }
int shareFrom100(int percent) { return (percent * 255 + 50) / 100; }

int gainToPercent(int raw) { return raw * 100 / 256; }
// Rounding up undoes the truncation in gainToPercent: 1 % becomes 355 / 100 = 3, which shows as
// 300 / 256 = 1, whereas 2 would show as 0.
int gainFromPercent(int percent) { return (percent * 256 + 99) / 100; }

}  // namespace units

QString signedText(int value) {
    return QStringLiteral("%1%2").arg(value >= 0 ? QStringLiteral("+") : QString()).arg(value);
}

QString percentText(int value) { return QStringLiteral("%1%").arg(value); }
QString percentText(const QString& number) { return QStringLiteral("%1%").arg(number); }
QString msText(const QString& number) { return QStringLiteral("%1 ms").arg(number); }
QString hzText(const QString& number) { return QStringLiteral("%1 Hz").arg(number); }

int choiceIndex(const int* table, int size, int count) {
    // The binary search requires a table in ascending order. A count between two choices selects
    // the larger one.
    return int(std::lower_bound(table, table + size, count) - table);
}

ComboValue timeChoiceCombo(const int* table, int size, int count) {
    ComboValue c;
    for (int i = 0; i < size; ++i) c.items << timeDivisionName(table[i]);
    c.index = choiceIndex(table, size, count);
    return c;
}

bool choiceAt(const int* table, int size, int index, int* count) {
    if (index < 0 || index >= size) return false;
    if (count) *count = table[index];
    return true;
}

ParamChange choiceChange(ParamIndex paramIndex, const int* table, int size, int index, int currentCount, bool compare) {
    int count = 0;
    if (!choiceAt(table, size, index, &count)) return emptyParamChange;
    if (compare && count == currentCount) return emptyParamChange;
    return ParamChange(paramIndex, int32_t(count));
}
