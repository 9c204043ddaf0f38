#include "ports/text/MicrotuningText.h"

#include <QStringRef>

#include <algorithm>
#include <cmath>

QString microtuningToString(const std::vector<float>& values) {
    QString out = QString::number(values.size()) + QLatin1Char('\n');
    for (float v : values) out += QString::number(double(v), 'f', 6) + QLatin1Char('\n');
    return out;
}

std::vector<float> microtuningFromString(const QString& text) {
    // Lines are read in place: a data file holds a text of a hundred lines per slot.
    std::vector<float> values;
    uint count = 0;
    bool first = true;
    for (int at = 0; at < text.size();) {
        int end = text.indexOf(QLatin1Char('\n'), at);
        if (end < 0) end = text.size();
        const QStringRef line = text.midRef(at, end - at);
        at = end + 1;
        if (line.isEmpty()) continue;
        bool ok = false;
        if (first) {
            first = false;
            count = line.toUInt(&ok, 10);
            if (!ok || count == 0) return {};
            // The count is the file's word; reserve no more than a slot takes.
            values.reserve(std::min<size_t>(count, 128));
            continue;
        }
        const float v = line.toFloat(&ok);
        // The device's fixed-point pitch has no infinity.
        if (!ok || !std::isfinite(v)) return {};
        values.push_back(v);
    }
    if (values.size() != count) return {};
    return values;
}
