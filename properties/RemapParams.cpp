// Remaps, transposer, harmonizer, scale remap and micro scale.

#include <algorithm>
#include <cmath>

#include "engine/MicroScalePipe.h"
#include "engine/PipeFields.h"
#include "engine/RemapPipes.h"
#include "properties/ILiveDeviceInfo.h"
#include "properties/NoteText.h"
#include "properties/ParamConventions.h"
#include "properties/ParamEdits.h"
#include "properties/PipeParams.h"
#include "properties/ScalePresets.h"

using engine::pipe_t;

namespace {

// A signed byte of -127..127 as stored, a -128 shown as -127.
int signedAmount(int8_t stored) { return std::max<int>(stored, -127); }

}  // namespace

// ---- Remaps

namespace {

// Channel remaps are the one mode whose bytes are shifted for display: the record holds 0 to 15
// and the user sees 1 to 16. Mode 0 reads the note range, and every other mode takes the
// ccRemapGetRange path.
constexpr int MODE_CHANNEL = 1;

// The range byte of the parameter (in low, in high, out low, out high) by the
// pipe's mode.
int rangeByte(const RowContext& c) {
    const int mode = c.uiAs<RemapPipe>().mode();
    const engine::RemapRange r = mode == 0   ? engine::noteRemapGetRange(c.pipe)
                                 : mode == 1 ? engine::channelRemapGetRange(c.pipe)
                                             : engine::ccRemapGetRange(c.pipe);
    // The array order has to follow the REMAP_PARAM order, because the parameter's distance from
    // REMAP_PARAM_IN_LOW is the subscript; only the four rows made by remapRow may call this.
    const uint8_t bytes[] = {r.inLow, r.inHigh, r.outLow, r.outHigh};
    return bytes[c.paramIndex() - engine::REMAP_PARAM_IN_LOW];
}

// Row functions are plain function pointers, so these lambdas can capture nothing; mode and
// parameter are looked up through the context at each call. That is what lets one static table
// serve the pipes of every mode.
ParamRow remapRow(ParamIndex index, const char* name) {
    return ParamRow(index, name)
        .reads([](const RowContext& c) {
            const int mode = c.uiAs<RemapPipe>().mode();
            const int byte = rangeByte(c);
            if (mode == 0) return noteVariant(std::min(byte, 127), 0, 127, NoteValue::NOTE_NUMBER_KIND);
            // A stored 9 reads as 10, and the sum is capped so that a stored 200 reads as 16.
            if (mode == MODE_CHANNEL) return integerVariant(std::min(byte + 1, 16), 1, 16);
            return integerVariant(std::min(byte, 127), 0, 127);
        })
        .writes([](const RowContext& c, const QVariant& v) {
            int n = 0;
            if (c.uiAs<RemapPipe>().mode() == MODE_CHANNEL) {
                // The range check runs on the number as typed, before the shift: 16 becomes 15,
                // and 0 is refused instead of turning into -1.
                if (!edits::integer(v, 1, 16, &n)) return emptyParamChange;
                n -= 1;
            } else if (!edits::integer(v, 0, 127, &n)) {
                return emptyParamChange;
            }
            // The comparison uses the raw byte, not the limited one on display. A stored 200 reads
            // as 127 in note mode, and entering 127 still produces a change.
            return edits::pair(c.paramIndex(), n, rangeByte(c), true);
        });
}

}  // namespace

const RowTable& RemapPipe::rowTable() {
    using namespace engine;
    static const RowTable table{{
        remapRow(REMAP_PARAM_IN_LOW, "In Low"),
        remapRow(REMAP_PARAM_IN_HIGH, "In High"),
        remapRow(REMAP_PARAM_OUT_LOW, "Out Low"),
        remapRow(REMAP_PARAM_OUT_HIGH, "Out High"),
    }};
    return table;
}

// The shared table holds no mode. The rows read mode_ back through uiAs, so this number alone
// decides which getter, range and value type the four parameters use.
RemapPipe::RemapPipe(int mode) : TableHandler(this, &rowTable()), mode_(mode) { rowTable().addParamsTo(*this); }

// ---- Transposer

const RowTable& TransposePipe::rowTable() {
    static const RowTable table{{
        ParamRow(SINGLE_PARAM, "Semitones")
            .reads([](const RowContext& c) {
                // The limit applies to display only: a stored -128 reads as -127, but
                // integerCompared checks against the unlimited getter, so entering -127 still
                // writes.
                return integerVariant(signedAmount(engine::transposeGetSemitones(c.pipe)), -127, 127);
            })
            .shows([](const RowContext& c) -> QVariant {
                return signedText(signedAmount(engine::transposeGetSemitones(c.pipe)));
            })
            .writes(rows::integerCompared<-127, 127, engine::transposeGetSemitones>),
    }};
    return table;
}

// The factory appends the parameter.
TransposePipe::TransposePipe() : TableHandler(this, &rowTable()) {}

// ---- Harmonizer

namespace {

// Fetches all eight intervals to pick one, and returns it unlimited. The reading functions pass it
// through signedAmount, while the write compares with it directly, so a stored -128 can be
// replaced by -127.
int interval(const RowContext& c) {
    int8_t intervals[8];
    engine::harmonizerGetIntervals(c.pipe, intervals);
    return intervals[c.paramIndex() - engine::HARM_PARAM_FIRST_INTERVAL];
}

}  // namespace

const RowTable& HarmonizerPipe::rowTable() {
    // Some rows come from a loop, so a lambda called on the spot fills the table before the static
    // is set. Later calls return the same rows, shared by all pipes of this type.
    static const RowTable table = [] {
        using namespace engine;
        RowTable t;
        t.unknownName = "Unknown";
        // The loop counter exists only while the table is built. Each row's functions recover
        // their interval from the context by subtracting HARM_PARAM_FIRST_INTERVAL, so the eight
        // indices must stay consecutive.
        for (int i = 0; i < 8; ++i)
            t.rows.push_back(ParamRow(HARM_PARAM_FIRST_INTERVAL + i,
                                      [](const RowContext& c) {
                                          return QStringLiteral("%1 interval").arg(edits::ordinal(c.param.index()));
                                      })
                                 .reads([](const RowContext& c) {
                                     return integerVariant(signedAmount(int8_t(interval(c))), -127, 127);
                                 })
                                 .shows([](const RowContext& c) -> QVariant {
                                     return signedText(signedAmount(int8_t(interval(c))));
                                 })
                                 .writes([](const RowContext& c, const QVariant& v) {
                                     int n = 0;
                                     if (!edits::integer(v, -127, 127, &n)) return emptyParamChange;
                                     return edits::pair(c.paramIndex(), n, interval(c), true);
                                 }));
        t.rows.push_back(ParamRow(HARM_PARAM_PLAY_ROOT, "Play Root Note?")
                             .reads(rows::boolValue<harmonizerGetPlayRoot>)
                             .writes(rows::boolAlways));
        t.rows.push_back(ParamRow(HARM_PARAM_INVERSION, "Inversion")
                             .reads([](const RowContext& c) {
                                 return integerVariant(std::clamp<int>(harmonizerGetInversion(c.pipe), -16, 16), -16,
                                                       16);
                             })
                             .writes(rows::integerAlways<-16, 16>));
        return t;
    }();
    return table;
}

HarmonizerPipe::HarmonizerPipe() : TableHandler(this, &rowTable()) { rowTable().addParamsTo(*this); }

// ---- Scale remap

namespace {

// The preset list has no engine parameter: choosing writes the degrees.
constexpr ParamIndex SCALE_PRESET = 14;

// A target may be 0 to 12, one value more than there are source degrees; larger bytes read as 12.
QVariant degreeValue(const RowContext& c) {
    uint8_t degrees[12];
    engine::scaleRemapGetDegrees(c.pipe, degrees);
    return noteVariant(std::min<int>(degrees[c.paramIndex() - engine::SCALE_PARAM_FIRST_DEGREE], 12), 0, 12,
                       NoteValue::SCALE_DEGREE);
}

// The same lookup without the limit, for comparing edits: a stored 15 reads as 12, and entering 12
// must still count as a change.
int degree(const RowContext& c) {
    uint8_t degrees[12];
    engine::scaleRemapGetDegrees(c.pipe, degrees);
    return degrees[c.paramIndex() - engine::SCALE_PARAM_FIRST_DEGREE];
}

QVariant presetName(const RowContext& c) { return scaleRemapScaleName(c.pipe); }

}  // namespace

const RowTable& ScaleRemapPipe::rowTable() {
    static const RowTable table = [] {
        using namespace engine;
        RowTable t;
        t.unknownName = "Unknown";
        t.rows = {
            ParamRow(SCALE_PARAM_BASE, "Base")
                .reads([](const RowContext& c) {
                    return noteVariant(std::min<int>(scaleRemapGetBase(c.pipe), 11), 0, 11, NoteValue::PITCH_CLASS);
                })
                .writes(rows::integerCompared<0, 11, scaleRemapGetBase>),
            ParamRow(SCALE_PARAM_TRANSPOSE_TO_BASE, "Transpose C to Base")
                .reads(rows::boolValue<scaleRemapGetTransposeToBase>)
                .writes(rows::boolCompared<scaleRemapGetTransposeToBase>),
            ParamRow(SCALE_PRESET, "Preset")
                .withFlags(PARAM_UNMAPPABLE)
                .reads([](const RowContext& c) {
                    // "Custom" is not among the names, so indexOf gives -1 and no entry is
                    // selected, while the row's text still supplies the word.
                    const QStringList items = scalePresetNames();
                    return comboVariant(items, int(items.indexOf(presetName(c).toString())));
                })
                .shows(presetName)
                .tip(presetName)
                .writes([](const RowContext& c, const QVariant& v) {
                    int n = 0;
                    if (!edits::choice(v, &n)) return emptyParamChange;
                    // Escape sends a "Custom" record's index -1 back: nothing to look up.
                    const QStringList items = scalePresetNames();
                    if (n < 0 || n >= items.size()) return emptyParamChange;
                    const auto found = scalePresetByName().find(items[n]);
                    if (found == scalePresetByName().end()) return emptyParamChange;
                    uint8_t preset[12], degrees[12];
                    scalePatternDegrees(found->second, preset);
                    scaleRemapGetDegrees(c.pipe, degrees);
                    ParamChange::Values pairs;
                    // Only degrees that differ are written. Going from Chromatic to Major gives
                    // five pairs, for degrees 1, 3, 6, 8 and 10 counted from 0; choosing the
                    // preset already in force gives none.
                    for (int d = 0; d < 12; ++d)
                        if (preset[d] != degrees[d]) pairs.emplace_back(SCALE_PARAM_FIRST_DEGREE + d, preset[d]);
                    if (pairs.empty()) return emptyParamChange;
                    return ParamChange(std::move(pairs));
                }),
        };
        for (int d = 0; d < 12; ++d)
            t.rows.push_back(
                ParamRow(SCALE_PARAM_FIRST_DEGREE + d,
                         [](const RowContext& c) { return degreeName(c.param.index() - 1); })
                    .reads(degreeValue)
                    .shows([](const RowContext& c) -> QVariant { return degreeValue(c).value<NoteValue>().toString(); })
                    .writes([](const RowContext& c, const QVariant& v) {
                        int n = 0;
                        if (!edits::integer(v, 0, 12, &n)) return emptyParamChange;
                        return edits::pair(c.paramIndex(), n, degree(c), true);
                    }));
        return t;
    }();
    return table;
}

ScaleRemapPipe::ScaleRemapPipe() : TableHandler(this, &rowTable()) { rowTable().addParamsTo(*this); }

// ---- Micro scale

namespace {
// "Auto Frequency" has no engine parameter: pressing it writes the frequency.
constexpr ParamIndex MICRO_AUTO_FREQUENCY = 31;
constexpr double MIN_FREQUENCY = 0.1;
constexpr double MAX_FREQUENCY = 22000;

QVariant slotText(const RowContext& c) {
    // The slot is checked against the live count before its name is requested. Without a device,
    // beyond the count, or with a null or empty name, the text falls back to "None": slot 2 then
    // reads "3: None".
    const int slot = engine::microScaleGetScale(c.pipe);
    ILiveDeviceInfo* live = c.ui.liveDeviceInfo();
    const QString* slotName = live && slot < live->tuningSlotCount() ? live->tuningName(uint8_t(slot)) : nullptr;
    return QStringLiteral("%1: %2").arg(slot + 1).arg(slotName && !slotName->isEmpty() ? *slotName
                                                                                       : QStringLiteral("None"));
}

// Shared by the row's value and text so that both show the same limited number: 0 reads as 1 and
// 100 as 63.
int pitchBendDepth(const pipe_t& pipe) {
    return std::clamp<int>(int(engine::microScaleGetPitchBendDepth(pipe)), 1, 63);
}
}  // namespace

const RowTable& MicroScalePipe::rowTable() {
    static const RowTable table = [] {
        using namespace engine;
        RowTable t;
        // Rows with atIndex(1) share display index 1 and are told apart by ParamIndex, which is
        // what find searches. The channel rows added below leave the index unset and so use their
        // ParamIndex for it.
        t.rows = {
            ParamRow(MS_TUNING, "Scale")
                .atIndex(1)
                .reads([](const RowContext& c) {
                    return edits::choiceValue(c.uiAs<MicroScalePipe>().scaleItems(), microScaleGetScale(c.pipe));
                })
                .shows(slotText)
                .tip(slotText)
                .writes([](const RowContext& c, const QVariant& v) {
                    int n = 0;
                    // The bound is taken from the list as it is at the time of the edit, so it
                    // follows the live device's slot count, or 8 without one. The accepted index
                    // is stored as the slot number.
                    if (!edits::choice(v, &n) || n < 0 || n >= c.uiAs<MicroScalePipe>().scaleItems().size())
                        return emptyParamChange;
                    return ParamChange(c.paramIndex(), int32_t(n));
                }),
            ParamRow(MS_DEPTH, "Pitch Bend Depth")
                .atIndex(1)
                .reads([](const RowContext& c) { return integerVariant(pitchBendDepth(c.pipe), 1, 63); })
                .shows([](const RowContext& c) -> QVariant {
                    const int depth = pitchBendDepth(c.pipe);
                    return QStringLiteral("%1 semitone%2").arg(depth).arg(depth == 1 ? QString() : QStringLiteral("s"));
                })
                .writes(rows::integerAlways<1, 63>),
            ParamRow(MS_BASE_NOTE, "Base Note")
                .atIndex(1)
                .reads([](const RowContext& c) {
                    return noteVariant(microScaleGetBaseNote(c.pipe), 0, 127, NoteValue::NOTE_NUMBER_KIND);
                })
                .writes(rows::integerAlways<0, 127>),
            ParamRow(MS_BASE_FREQUENCY, "Base Frequency")
                .atIndex(1)
                .reads([](const RowContext& c) {
                    // The limit below is phrased as hz >= MIN_FREQUENCY because NaN fails that
                    // test and so takes the lower bound; testing hz < MIN_FREQUENCY instead would
                    // let NaN through.
                    const double hz = microScaleGetBaseFrequency(c.pipe);
                    // NaN and infinities in a record read as the nearest bound.
                    const double shown = hz >= MIN_FREQUENCY ? std::min(hz, MAX_FREQUENCY) : MIN_FREQUENCY;
                    return realVariant(shown, MIN_FREQUENCY, MAX_FREQUENCY, 1, 6);
                })
                .shows([](const RowContext& c) -> QVariant {
                    // The text shows the stored number without limits: 30000 reads "30000.000000"
                    // although the typed value is 22000.
                    return QString::number(double(microScaleGetBaseFrequency(c.pipe)), 'f', 6);
                })
                .writes([](const RowContext& c, const QVariant& v) {
                    double hz = 0;
                    if (!edits::number(v, &hz) || hz < MIN_FREQUENCY || hz > MAX_FREQUENCY) return emptyParamChange;
                    // The value travels as the bit pattern of the float, not as a rounded number:
                    // 440 becomes 0x43DC0000.
                    return ParamChange(c.paramIndex(), floatToIeeeBits(float(hz)));
                }),
            ParamRow(MICRO_AUTO_FREQUENCY, "Auto Frequency")
                .atIndex(1)
                .withFlags(PARAM_UNMAPPABLE)
                .reads([](const RowContext&) { return buttonVariant("Set"); })
                .writes([](const RowContext& c, const QVariant& v) {
                    bool on = false;
                    if (!edits::boolean(v, &on) || !on) return emptyParamChange;
                    // Equal temperament around note 69 at 440 Hz, with 1/12 as the factor. Note 60
                    // gives -0.75 and about 261.63 Hz; notes 0 to 127 span roughly 8.18 to
                    // 12543.85 Hz, inside the bounds of the "Base Frequency" row.
                    const float steps = float(int(microScaleGetBaseNote(c.pipe)) - 69) * 0.083333336f;
                    const float hz = 440.0f * std::pow(2.0f, steps);
                    return ParamChange(MS_BASE_FREQUENCY, floatToIeeeBits(hz));
                }),
            ParamRow(MS_ALWAYS_BEND, "Always Send Pitch Bend")
                .atIndex(1)
                .reads(rows::boolValue<microScaleGetAlwaysSendPitchBend>)
                .writes(rows::boolAlways),
        };
        for (int i = MS_CHANNEL_FIRST; i <= MS_CHANNEL_LAST; ++i)
            t.rows.push_back(ParamRow(i,
                                      [](const RowContext& c) {
                                          return QStringLiteral("Use Ch %1").arg(c.paramIndex() - MS_CHANNEL_FIRST + 1);
                                      })
                                 .reads([](const RowContext& c) {
                                     // Bit 0 stands for Ch 1, so a mask of 5 checks Ch 1 and Ch 3.
                                     // An edit sends this one parameter as 1 or 0, not a new mask.
                                     return boolVariant(
                                         (microScaleGetChannelMask(c.pipe) >> (c.paramIndex() - MS_CHANNEL_FIRST)) & 1);
                                 })
                                 .writes(rows::boolAlways));
        return t;
    }();
    return table;
}

MicroScalePipe::MicroScalePipe()
    : InvertablePipe(engine::MS_CHANNEL_FIRST, engine::MS_CHANNEL_LAST), TableHandler(this, &rowTable()) {
    rowTable().addParamsTo(*this);
}

// The list position equals the slot number, which the "Scale" row relies on when it stores the
// chosen index.
QStringList MicroScalePipe::scaleItems() const {
    ILiveDeviceInfo* live = liveDeviceInfo();
    // Without a live device eight slots are listed, "1: None" to "8: None", so a slot can still be
    // chosen.
    const int count = live ? live->tuningSlotCount() : 8;
    QStringList items;
    for (int i = 0; i < count; ++i) {
        // Uses the same fallback as slotText, so that list entry and displayed text agree for the
        // slots in the list.
        const QString* slotName = live ? live->tuningName(uint8_t(i)) : nullptr;
        items << QStringLiteral("%1: %2").arg(i + 1).arg(slotName && !slotName->isEmpty() ? *slotName
                                                                                          : QStringLiteral("None"));
    }
    return items;
}
