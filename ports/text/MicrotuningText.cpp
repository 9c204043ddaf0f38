#include "ports/text/MicrotuningText.h"

#include <QStringList>

#include <algorithm>

QString microtuningToString(const std::vector<float>& values) {
    QString out = QString::number(values.size()) + QLatin1Char('\n');
    for (float v : values) out += QString::number(double(v), 'f', 6) + QLatin1Char('\n');
    return out;
}

std::vector<float> microtuningFromString(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return {};
    bool ok = false;
    const uint count = parts.first().toUInt(&ok, 10);
    if (!ok || count == 0) return {};
    std::vector<float> values;
    // The count is the file's word; reserve no more than the lines there are.
    values.reserve(std::min<size_t>(count, size_t(parts.size()) - 1));
    for (int i = 1; i < parts.size(); ++i) {
        const float v = parts[i].toFloat(&ok);
        if (!ok) return {};
        values.push_back(v);
    }
    if (values.size() != count) return {};
    return values;
}
