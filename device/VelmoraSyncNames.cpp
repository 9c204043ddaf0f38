// Names, texts, comments and microtunings, read and written as long values.

#include <QByteArray>

#include <cmath>

#include "device/CommentsBlob.h"
#include "device/Utf8.h"
#include "device/VelmoraSync.h"

using namespace DevCom;

namespace {

// Reads find a slot's name at slot times this stride, so slot 2 starts at 16384. Writes count from
// 0, because the write slot is selected beforehand.
constexpr uint16_t TUNING_NAME_STRIDE = 8192;
constexpr int TUNING_NAME_PIECE = 8;
constexpr int TEXT_PIECE = 8;
constexpr int COMMENTS_PIECE = 100;
constexpr uint32_t TEXT_WRITE_ON = 1;
constexpr uint8_t EMPTY_NAME_LENGTH = 0xFF;

// Pitches travel as two's complement 64-bit numbers with 15 fraction bits.
float fixedToCents(uint64_t v) { return float(double(int64_t(v)) / 32768.0); }

uint64_t centsToFixed(float cents) {
    // Fractions finer than the format are cut toward zero: 100 cents become 3276800, and -0.00001
    // becomes 0.
    const double v = std::trunc(double(cents) * 32768.0);
    // Beyond what 64 bits hold, and NaN, have no fixed-point form.
    if (!(v > -9.2e18 && v < 9.2e18)) return 0;
    // The signed step is needed, as converting a negative double straight to an unsigned type is
    // undefined. -1 cent becomes 0xFFFFFFFFFFFF8000.
    return uint64_t(int64_t(v));
}

}  // namespace

// ---- Long values

VelmoraSync::LongRead VelmoraSync::readLongValue(QByteArray& out, int preset, uint16_t limit, uint16_t longId,
                                                 int lengthId) {
    out.clear();
    // NO_PRESET stands for the live preset, which needs no check for being in use.
    uint8_t slot = NO_PRESET;
    if (!isConnected() || !presetByte(preset, &slot)) return LongRead::FAILED;
    // reportFailure sets abort_, so a slot that could not be checked counts as a failure and not
    // as empty. writeSettings depends on that difference.
    if (slot != NO_PRESET && !presetUsed(slot)) return abort_ ? LongRead::FAILED : LongRead::EMPTY_SLOT;

    // The steps sit in a lambda so that every early exit still reaches releasePreset below.
    auto read = [&]() -> bool {
        if (!selectPreset(slot)) return false;
        // Without a length id the limit is the exact length, and the loop reads until that many
        // bytes have come.
        uint32_t length = limit;
        if (lengthId >= 0) {
            const uint16_t id = uint16_t(lengthId);
            last_.value = ReplyCapture::Value();
            if (executeStandard([id](Responder& e) { return e.requestGetValue(id); }) == 0 || last_.value.id != id)
                return false;
            // Only the low 16 bits count, and a set bit 15 is refused whatever the limit:
            // 0x00010020 reads as 32 bytes, 0xFFFF fails.
            length = last_.value.value & 0xFFFF;
            if ((length & 0x8000) != 0 || length > limit) return false;
        }
        // The device decides how much each reply holds, since the next offset is simply the number
        // of bytes gathered so far. A length of 0 sends no read and succeeds with an empty value.
        while (uint32_t(out.size()) < length) {
            const uint16_t offset = uint16_t(out.size());
            if (executeStandard([longId, offset](Responder& e) { return e.requestReadLong(longId, offset); }) == 0)
                return false;
            // An empty reply has to fail as well, or the loop would ask for the same offset for
            // ever.
            const std::vector<uint8_t>& bytes = last_.longRead.bytes;
            // A reply running past the length asked for is as wrong as one for another place.
            if (last_.longRead.id != longId || last_.longRead.offset != offset || bytes.empty() ||
                out.size() + bytes.size() > length)
                return false;
            out.append(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
        }
        return true;
    };
    const bool ok = read();
    releasePreset(slot);
    // Callers never see the first part of a value whose later pieces failed.
    if (!ok) out.clear();
    return ok ? LongRead::OK : LongRead::FAILED;
}

// An unused slot and a failed read both come out as false here; a caller that must tell them apart
// uses readLongValue.
bool VelmoraSync::readLong(QByteArray& out, int preset, uint16_t limit, uint16_t longId, int lengthId) {
    return readLongValue(out, preset, limit, longId, lengthId) == LongRead::OK;
}

QString VelmoraSync::readLongText(int preset) {
    QByteArray bytes;
    if (!readLong(bytes, preset, TEXT_BYTES_MAX, LONG_PRESET_TEXT, VALUE_TEXT_LENGTH)) return QString();
    return QString::fromUtf8(bytes);
}

CommentsMap VelmoraSync::readComments(int preset) {
    if (!hasFeature(FEATURE_COMMENTS)) return CommentsMap();
    QByteArray bytes;
    // The -1 says that no value holds the length, so the whole budget is read.
    if (!readLong(bytes, preset, DEVICE_COMMENTS_BUDGET, LONG_COMMENTS, -1)) return CommentsMap();
    bool complete = false;
    return decodeComments(bytes, &complete);
}

bool VelmoraSync::writeComments(const CommentsMap& comments) {
    // Having nowhere to put comments counts as success, so that saving to such a device can go on.
    if (!hasFeature(FEATURE_COMMENTS)) return true;
    const QByteArray blob = encodeComments(comments, DEVICE_COMMENTS_BUDGET);
    // A blob of 250 bytes goes out at offsets 0, 100 and 200, the last piece with 50 bytes. A
    // failure stops the loop but leaves the earlier pieces written.
    for (int offset = 0; offset < blob.size(); offset += COMMENTS_PIECE) {
        const QByteArray piece = blob.mid(offset, COMMENTS_PIECE);
        const uint16_t at = uint16_t(offset);
        // The piece is captured by value because the executor may run the request again on a
        // retry, and its bytes must still be there.
        if (executeStandard([at, piece](Responder& e) {
                return e.requestWriteLong(LONG_COMMENTS, at, reinterpret_cast<const uint8_t*>(piece.constData()),
                                          uint8_t(piece.size()));
            }) == 0)
            return false;
    }
    return true;
}

// ---- Port names

bool VelmoraSync::readPortNames(PortNameTable& names, int preset) {
    uint8_t slot = NO_PRESET;
    if (!isConnected() || !presetByte(preset, &slot)) return false;
    // This comes before the check for a used slot, so a device without names yields blank names
    // even for an unused preset.
    if (!hasFeature(FEATURE_NAMES)) {
        for (auto& direction : names)
            for (QString& name : direction) name.clear();
        return true;
    }
    if (slot != NO_PRESET && !presetUsed(slot)) return false;

    // The cache holds the live preset's names; a stored preset's only pass through it.
    QString live[32];
    std::copy(std::begin(state_.presetPortNames), std::end(state_.presetPortNames), live);
    auto read = [&]() -> bool {
        if (!selectPreset(slot)) return false;
        for (uint16_t index = 0; index < 32; ++index) {
            if (executeStandard([index](Responder& e) { return e.requestReadLong(LONG_PRESET_PORT_NAME, index); }) ==
                    0 ||
                last_.longRead.id != LONG_PRESET_PORT_NAME || last_.longRead.offset != index)
                return false;
            // The 32 names are numbered through both directions: index 18 is names[1][2]. The
            // table is filled as replies arrive, so after a failure it may hold a mix of new and
            // old names.
            names[index / 16][index % 16] = deviceNameText(last_.longRead.bytes.data(), last_.longRead.bytes.size());
        }
        return true;
    };
    const bool ok = read();
    releasePreset(slot);
    // Restored after a failed read too, since some of the 32 replies may already have replaced
    // live names in the cache.
    if (slot != NO_PRESET && isConnected()) std::copy(std::begin(live), std::end(live), state_.presetPortNames);
    return ok;
}

bool VelmoraSync::setPortName(int direction, int port, const QString& name) {
    if (direction < 0 || direction > 1 || port < 0 || port > 15) return false;
    const QByteArray bytes = name.toUtf8();
    // A name that is too long is refused here, whereas writeSettings shortens it. The limit counts
    // UTF-8 bytes, so an accented letter can take two.
    if (bytes.size() > PORT_NAME_BYTES_MAX) return false;
    // A device without names would refuse the write until the link drops;
    // an empty name loses nothing there.
    if (!hasFeature(FEATURE_NAMES)) return isConnected() && bytes.isEmpty();
    // Direction 1, port 3 gives index 19, the same numbering readPortNames uses.
    const uint16_t index = uint16_t(direction * 16 + port);
    if (executeStandard([index, bytes](Responder& e) {
            return e.requestWriteLong(LONG_PRESET_PORT_NAME, index, reinterpret_cast<const uint8_t*>(bytes.constData()),
                                      uint8_t(bytes.size()));
        }) == 0)
        return false;
    // The cache follows only after the device has taken the name, so a failed write leaves the old
    // one showing.
    state_.presetPortNames[index] = name;
    return true;
}

// ---- Settings texts

bool VelmoraSync::writeSettings(const PortNameTable& defaultNames) {
    QByteArray text;
    // A description that could not be read is kept on the device rather than
    // overwritten with an empty one.
    if (readLongValue(text, setting47(), TEXT_BYTES_MAX, LONG_PRESET_TEXT, VALUE_TEXT_LENGTH) == LongRead::FAILED)
        return false;
    // Only the default port names change: the text, device name and USB ids go back as they stand.
    // An unused slot arrives here with an empty text.
    return writeSettings(QString::fromUtf8(text), state_.deviceName, usbIds(), defaultNames);
}

bool VelmoraSync::writeSettings(const QString& text, const QString& name, uint32_t usbIds,
                                const PortNameTable& defaultNames) {
    if (!isConnected()) return false;
    const uint8_t slot = setting47();
    if (!selectPreset(slot)) return false;

    auto write = [&]() -> bool {
        const QByteArray bytes = utf8Truncated(text, TEXT_BYTES_MAX);
        const uint32_t length = uint32_t(bytes.size());
        // Text writing is switched on before anything else and off as the last step, and the
        // length goes ahead of the bytes it counts.
        if (executeLong([](Responder& e) { return e.requestSetValue(VALUE_TEXT_WRITE, TEXT_WRITE_ON); }) == 0 ||
            executeLong([length](Responder& e) { return e.requestSetValue(VALUE_TEXT_LENGTH, length); }) == 0)
            return false;
        for (int offset = 0; offset < bytes.size(); offset += TEXT_PIECE) {
            QByteArray piece = bytes.mid(offset, TEXT_PIECE);
            // Each piece is filled up to 8 bytes: a 10-byte text goes as one full piece and one
            // with 2 bytes and six of 0xFF. The length sent before tells text from filler.
            piece.append(QByteArray(TEXT_PIECE - piece.size(), char(0xFF)));
            const uint16_t at = uint16_t(offset);
            if (executeLong([at, piece](Responder& e) {
                    return e.requestWriteLong(LONG_PRESET_TEXT, at, reinterpret_cast<const uint8_t*>(piece.constData()),
                                              uint8_t(piece.size()));
                }) == 0)
                return false;
        }
        if (hasFeature(FEATURE_WRITE_DEVICE_NAME)) {
            const QByteArray n = utf8Truncated(name, PORT_NAME_BYTES_MAX);
            if (executeLong([n](Responder& e) {
                    return e.requestWriteLong(LONG_DEVICE_NAME, 0, reinterpret_cast<const uint8_t*>(n.constData()),
                                              uint8_t(n.size()));
                }) == 0)
                return false;
            // The cache takes the shortened name, so it matches what the device now holds.
            state_.deviceName = QString::fromUtf8(n);
        }
        if (hasFeature(FEATURE_USB_IDENTITY)) {
            if (executeLong([usbIds](Responder& e) { return e.requestSetValue(VALUE_USB_IDS, usbIds); }) == 0)
                return false;
            state_.setValue(VALUE_USB_IDS, usbIds);
        }
        // Devices without names have no default names to write either.
        if (hasFeature(FEATURE_NAMES)) {
            uint8_t lengths[32];
            for (uint16_t index = 0; index < 32; ++index) {
                const QByteArray n = utf8Truncated(defaultNames[index / 16][index % 16], PORT_NAME_BYTES_MAX);
                if (executeLong([index, n](Responder& e) {
                        return e.requestWriteLong(LONG_DEFAULT_PORT_NAME, index,
                                                  reinterpret_cast<const uint8_t*>(n.constData()), uint8_t(n.size()));
                    }) == 0)
                    return false;
                // Lengths are in bytes after shortening, and an empty name is marked 0xFF instead
                // of 0.
                lengths[index] = n.isEmpty() ? EMPTY_NAME_LENGTH : uint8_t(n.size());
                state_.defaultPortNames[index] = QString::fromUtf8(n);
            }
            // The lengths follow as one string once all 32 names are written, so a failed name
            // means no lengths are sent.
            if (executeLong([&lengths](Responder& e) {
                    return e.requestSetString(STRING_NAME_LENGTHS, lengths, uint8_t(sizeof lengths));
                }) == 0)
                return false;
        }
        // Failing to switch text writing off makes the whole save fail, even though everything
        // else was written.
        return executeLong([](Responder& e) { return e.requestSetValue(VALUE_TEXT_WRITE, 0); }) != 0;
    };
    const bool ok = write();
    releasePreset(slot);
    return ok;
}

// ---- Microtunings

bool VelmoraSync::readTunings(std::vector<float>* values, int slot) {
    // Cleared before the slot is checked, so a refused call does not leave an earlier tuning in
    // the caller's vector.
    if (values) values->clear();
    if (values == nullptr || slot < 0 || slot >= TUNING_SLOTS_MAX) return false;
    const uint8_t s = uint8_t(slot);
    // Index 0 carries the count and the first value; each later index carries two values.
    if (executeStandard([s](Responder& e) { return e.requestGetTuning(s, 0); }) == 0) return false;
    if (last_.tuning.a != s || last_.tuning.b != 0) return false;
    const uint64_t n = last_.tuning.v0;
    // A device tuning holds fewer than 128 values; a larger count is not believed.
    if (n > MAX_TUNING_VALUES) return false;
    if (n != 0) values->push_back(fixedToCents(last_.tuning.v1));
    // With 4 values, index 1 brings the second and third, and index 2 the fourth, whose spare half
    // is skipped by the size check. A count of 0 or 1 needs no further request.
    for (uint32_t k = 1; k <= n / 2; ++k) {
        const uint8_t index = uint8_t(k);
        if (executeStandard([s, index](Responder& e) { return e.requestGetTuning(s, index); }) == 0 ||
            last_.tuning.a != s || last_.tuning.b != index) {
            // A tuning is handed over whole or not at all.
            values->clear();
            return false;
        }
        values->push_back(fixedToCents(last_.tuning.v0));
        if (values->size() < n) values->push_back(fixedToCents(last_.tuning.v1));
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
        if (last_.longRead.id != LONG_TUNING_NAME || last_.longRead.offset != offset) return QString();
        const std::vector<uint8_t>& bytes = last_.longRead.bytes;
        bool zero = false;
        for (uint8_t b : bytes) {
            if (b == 0) {
                zero = true;
                break;
            }
            name.append(char(b));
        }
        // A zero byte, an empty reply or a total that is not a multiple of 8 ends the name. One of
        // exactly 8 bytes therefore needs a second request to find its end, and the cap at 512
        // stops a device that never sends one.
        if (zero || bytes.empty() || name.size() % 8 != 0 || name.size() >= 512) break;
    }
    // An overlong name is dropped rather than cut.
    if (name.size() > TUNING_NAME_BYTES_MAX) return QString();
    return QString::fromUtf8(name);
}

bool VelmoraSync::writeMicrotunings(int slot, const std::vector<float>& values, const QByteArray& name) {
    // Everything is checked before the first request, so bad arguments leave the device's tuning
    // untouched.
    if (slot < 0 || slot >= TUNING_SLOTS_MAX || values.size() > MAX_TUNING_VALUES ||
        name.size() > TUNING_NAME_BYTES_MAX)
        return false;
    const uint8_t s = uint8_t(slot);
    // The tuning and name messages below carry no slot number, so the slot must be selected before
    // them.
    if (executeLong([s](Responder& e) { return e.requestSetValue(VALUE_TUNING_WRITE_SLOT, s); }) == 0) return false;
    state_.setValue(VALUE_TUNING_WRITE_SLOT, s);

    const size_t n = values.size();
    const uint64_t first = n ? centsToFixed(values[0]) : 0;
    // Same layout as readTunings expects: the count and the first value share index 0, and an
    // empty tuning sends a count of 0.
    if (executeLong([n, first](Responder& e) { return e.requestSetTuning(0, n, first); }) == 0) return false;
    for (size_t g = 1; g < n; g += 2) {
        // Values 1 and 2 go to index 1, values 3 and 4 to index 2. With 4 values in all, the
        // second half of index 2 is sent as 0.
        const uint8_t index = uint8_t((g + 1) / 2);
        const uint64_t a = centsToFixed(values[g]);
        const uint64_t b = g + 1 < n ? centsToFixed(values[g + 1]) : 0;
        if (executeLong([index, a, b](Responder& e) { return e.requestSetTuning(index, a, b); }) == 0) return false;
    }
    if (!name.isEmpty()) {
        QByteArray bytes = name;
        // The closing zero is what readTuningData looks for. A name of 8 bytes grows to 9 and
        // takes a second piece made of zeros.
        bytes.append('\0');
        for (int offset = 0; offset < bytes.size(); offset += TUNING_NAME_PIECE) {
            QByteArray piece = bytes.mid(offset, TUNING_NAME_PIECE);
            piece.append(QByteArray(TUNING_NAME_PIECE - piece.size(), '\0'));
            const uint16_t at = uint16_t(offset);
            if (executeStandard([at, piece](Responder& e) {
                    return e.requestWriteLong(LONG_TUNING_NAME, at, reinterpret_cast<const uint8_t*>(piece.constData()),
                                              uint8_t(piece.size()));
                }) == 0)
                return false;
        }
    }
    // Ends the write by deselecting the slot. If this fails, the call fails and tunings_ keeps its
    // old entry.
    if (executeLong([](Responder& e) { return e.requestSetValue(VALUE_TUNING_WRITE_SLOT, 0xFFFFFFFFu); }) == 0)
        return false;
    state_.setValue(VALUE_TUNING_WRITE_SLOT, NO_PRESET);
    // The local copy changes only after the device has accepted every step; a slot beyond the
    // list's size is written to the device but not kept here.
    if (size_t(slot) < tunings_.size()) tunings_[size_t(slot)] = microtuning_t{QString::fromUtf8(name), values};
    return true;
}
