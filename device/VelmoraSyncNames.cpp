#include <QByteArray>

#include "device/VelmoraSync.h"

using namespace DevCom;

namespace {

constexpr uint16_t TUNING_NAME_STRIDE = 8192;
constexpr int TUNING_NAME_MAX = 511;

float fixedToCents(uint64_t v) { return float(double(v) / 32768.0); }

}  // namespace

bool VelmoraSync::readTunings(std::vector<float>* values, int slot) {
    if (values) values->clear();
    if (values == nullptr || slot < 0 || slot >= TUNING_SLOTS_MAX) return false;
    const uint8_t s = uint8_t(slot);
    if (executeStandard([s](Responder& e) { return e.requestGetTuning(s, 0); }) == 0) return false;
    if (lastTuning_.a != s || lastTuning_.b != 0) return false;
    const uint32_t n = uint32_t(lastTuning_.v0);
    // A device tuning holds fewer than 128 values; a larger count is not believed.
    if (n > MAX_TUNING_VALUES) return false;
    if (n != 0) values->push_back(fixedToCents(lastTuning_.v1));
    for (uint32_t k = 1; k <= n / 2; ++k) {
        const uint8_t index = uint8_t(k);
        if (executeStandard([s, index](Responder& e) { return e.requestGetTuning(s, index); }) == 0 ||
            lastTuning_.a != s || lastTuning_.b != index) {
            values->clear();
            return false;
        }
        values->push_back(fixedToCents(lastTuning_.v0));
        if (values->size() < n) values->push_back(fixedToCents(lastTuning_.v1));
    }
    return true;
}

QString VelmoraSync::readTuningData(int slot) {
    if (slot < 0 || slot >= TUNING_SLOTS_MAX) return QString();
    QByteArray name;
    for (;;) {
        const uint16_t offset = uint16_t(slot * TUNING_NAME_STRIDE + name.size());
        if (executeStandard([offset](Responder& e) { return e.requestReadLong(LONG_TUNING_NAME, offset); }) == 0)
            return QString();
        if (lastLongRead_.id != LONG_TUNING_NAME || lastLongRead_.offset != offset) return QString();
        const std::vector<uint8_t>& bytes = lastLongRead_.bytes;
        bool zero = false;
        for (uint8_t b : bytes) {
            if (b == 0) {
                zero = true;
                break;
            }
            name.append(char(b));
        }
        if (zero || bytes.empty() || name.size() % 8 != 0 || name.size() >= 512) break;
    }
    if (name.size() > TUNING_NAME_MAX) return QString();
    return QString::fromUtf8(name);
}

// Texts, port names and comments of presets are read and written with the
// memory transfers; until then the device answers as one without them.

QString VelmoraSync::readLongText(int) { return QString(); }

bool VelmoraSync::readPortNames(PortNameTable&, int) { return false; }

CommentsMap VelmoraSync::readComments(int) { return CommentsMap(); }

bool VelmoraSync::writeSettings(const PortNameTable&) { return false; }

bool VelmoraSync::setPortName(int, int, const QString&) { return false; }

bool VelmoraSync::writeComments(const CommentsMap&) { return false; }
