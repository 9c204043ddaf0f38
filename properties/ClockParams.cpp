// Clock generator, tempo divider and delay, sync shift, and the LFOs.

#include <algorithm>
#include <cmath>

#include "engine/BPMPipe.h"
#include "engine/LFOPipes.h"
#include "engine/PipeFields.h"
#include "properties/Enumerations.h"
#include "properties/IPipeModelActions.h"
#include "properties/ParamConventions.h"
#include "properties/ParamEdits.h"
#include "properties/PipeParams.h"

using engine::pipe_t;

namespace {

// A transport button: its pair only while pressed, as a preview.
ParamChange pressed(const RowContext& c, const QVariant& v) {
    bool down = false;
    // A release and a value that edits::boolean rejects end the same way: no change is written.
    if (!edits::boolean(v, &down) || !down) return emptyParamChange;
    return edits::preview(c.paramIndex(), 1);
}

// Nudging lasts while the button is held: a preview on press and on release.
ParamChange held(const RowContext& c, const QVariant& v) {
    bool on = false;
    return edits::boolean(v, &on) ? edits::preview(c.paramIndex(), on ? 1 : 0) : emptyParamChange;
}

// The caption is a template argument, so each button gets a plain function that fits the row's
// reads slot without a capture. This is why the captions are constexpr arrays: a string literal
// can't be a template argument.
template <const char* Caption>
QVariant button(const RowContext&) {
    return buttonVariant(Caption);
}

}  // namespace

// ---- Clock generator

namespace {
constexpr int BEAT_DURATIONS = 5;
constexpr double MAX_BPM = 300;
constexpr double MIN_BPM = 0.1;

constexpr char START[] = "Start";
constexpr char CONTINUE[] = "Continue";
constexpr char STOP[] = "Stop";
constexpr char TAP[] = "Tap...";
constexpr char UP[] = "+";
constexpr char DOWN[] = "-";
}  // namespace

// The table is built on the first call and shared by all BPM pipes afterwards. Its callbacks
// capture nothing; they take the pipe and the parameter from the context they are given.
const RowTable& BPMPipe::rowTable() {
    using namespace engine;
    static const RowTable table{{
        ParamRow(BPM_TEMPO, "BPM")
            .reads([](const RowContext& c) {
                // The tempo is stored in steps of 1/32 BPM, so 3840 means 120 BPM. Only the editor
                // value is clamped; the text shows what is stored. A stored 0 thus gives 0.1 in
                // the editor and "0.0" as text.
                return realVariant(std::clamp(bpmGetTempo(c.pipe) * 0.03125, MIN_BPM, MAX_BPM), MIN_BPM, MAX_BPM, 1, 1);
            })
            .shows(
                [](const RowContext& c) -> QVariant { return QString::number(bpmGetTempo(c.pipe) * 0.03125, 'f', 1); })
            .writes([](const RowContext& c, const QVariant& v) {
                double bpm = 0;
                // Input outside the range is refused, not clamped to the nearest limit.
                if (!edits::number(v, &bpm) || bpm < MIN_BPM || bpm > MAX_BPM) return emptyParamChange;
                // The inverse of the 0.03125 factor used for reading: 120.5 BPM becomes 3856.
                return ParamChange(c.paramIndex(), bpm * 32);
            }),
        ParamRow(BPM_STARTED, "Started").reads(rows::boolValue<bpmGetStarted>).writes(rows::boolAlways),
        ParamRow(BPM_START, "Manual Start").reads(button<START>).writes(pressed),
        ParamRow(BPM_CONTINUE, "Manual Continue").reads(button<CONTINUE>).writes(pressed),
        ParamRow(BPM_STOP, "Manual Stop").reads(button<STOP>).writes(pressed),
        ParamRow(BPM_BEATS, "Measure Duration")
            .reads([](const RowContext& c) {
                // The clamp keeps the editor within its own range: a stored length of 0 shows as
                // 1.
                return integerVariant(std::clamp(int(bpmGetMeasureLength(c.pipe)), 1, 32), 1, 32);
            })
            .writes(rows::integerAlways<1, 32>),
        rows::choice<powersOfTwo, BEAT_DURATIONS, bpmGetBeatDuration, false>(BPM_BEAT_DURATION, "Beat Duration"),
        ParamRow(BPM_TAP, "Tap Tempo").withFlags(PARAM_NEEDS_DEVICE).reads(button<TAP>).writes(pressed),
        ParamRow(BPM_NUDGE_FASTER, "Nudge Up").withFlags(PARAM_NEEDS_DEVICE).reads(button<UP>).writes(held),
        ParamRow(BPM_NUDGE_SLOWER, "Nudge Down").withFlags(PARAM_NEEDS_DEVICE).reads(button<DOWN>).writes(held),
    }};
    return table;
}

BPMPipe::BPMPipe(bool) : TableHandler(this, &rowTable()) { rowTable().addParamsTo(*this); }

// ---- Tempo divider, tempo delay, sync shift

const RowTable& TempoDividerPipe::rowTable() {
    static const RowTable table{{
        ParamRow(SINGLE_PARAM, "Divide by")
            .reads([](const RowContext& c) {
                // A stored divisor of 0 shows as 1, the lowest value the editor offers. The text
                // applies the same limit, so the two agree.
                return integerVariant(std::max<int>(engine::tempoDividerGetDivisor(c.pipe), 1), 1, 65535);
            })
            .shows([](const RowContext& c) -> QVariant {
                return QString::number(std::max<int>(engine::tempoDividerGetDivisor(c.pipe), 1));
            })
            .writes(rows::integerCompared<1, 65535, engine::tempoDividerGetDivisor>),
    }};
    return table;
}

// The factory appends the parameter.
TempoDividerPipe::TempoDividerPipe() : TableHandler(this, &rowTable()) {}

namespace {
// The cast restores the sign of a 16-bit pattern: 0xFFE8 becomes -24. The editor, the text and the
// writer below all take the delay through this function, so they share one signed reading.
int tempoDelay(const pipe_t& pipe) { return int16_t(engine::tempoDelayGetDelay(pipe)); }
}  // namespace

// Both the editor and the text raise a stored delay below -24 to -24; the pipe itself keeps its
// value until an edit is written.
const RowTable& TempoDelayPipe::rowTable() {
    static const RowTable table{{
        ParamRow(SINGLE_PARAM, "Delay by")
            .reads([](const RowContext& c) { return integerVariant(std::max(tempoDelay(c.pipe), -24), -24, 32767); })
            .shows([](const RowContext& c) -> QVariant { return QString::number(std::max(tempoDelay(c.pipe), -24)); })
            .writes(rows::integerCompared<-24, 32767, tempoDelay>),
    }};
    return table;
}

TempoDelayPipe::TempoDelayPipe() : TableHandler(this, &rowTable()) {}

namespace {
constexpr double MAX_SYNC_SHIFT_MS = 1000;

// Converts the stored ticks to milliseconds and cuts them at the editor's upper limit. Editor and
// text both use the result, so a longer stored delay shows as 1000 ms in both.
double syncShiftMs(const pipe_t& pipe) {
    return std::min<double>(units::ticksToMs(engine::syncShiftMsGetDelay(pipe)), MAX_SYNC_SHIFT_MS);
}
}  // namespace

const RowTable& SyncShiftMsPipe::rowTable() {
    static const RowTable table{{
        ParamRow(SINGLE_PARAM, "Delay by")
            .reads([](const RowContext& c) { return realVariant(syncShiftMs(c.pipe), 0, MAX_SYNC_SHIFT_MS, 0.32, 2); })
            .shows([](const RowContext& c) -> QVariant { return msText(QString::number(syncShiftMs(c.pipe), 'f', 2)); })
            .writes([](const RowContext& c, const QVariant& v) {
                double ms = 0;
                if (!edits::number(v, &ms) || ms < 0 || ms > MAX_SYNC_SHIFT_MS) return emptyParamChange;
                // New and stored delay are both passed in ticks. The stored one doesn't come
                // through syncShiftMs, because its 1000 ms cap would hide how long the delay
                // really is.
                return edits::pair(c.paramIndex(), units::msToTicks(ms, true), engine::syncShiftMsGetDelay(c.pipe),
                                   true);
            }),
    }};
    return table;
}

SyncShiftMsPipe::SyncShiftMsPipe() : TableHandler(this, &rowTable()) {}

// ---- LFOs

namespace {

// The UI calls engine parameter 15 by what it does.
constexpr ParamIndex LFO_MANUAL_RETRIGGER = engine::LFO_RESTART;

constexpr int LFO_RATES = 4;
constexpr int LFO_WAVES = 8;
constexpr int LFO_MODES = 3;
constexpr int LFO_RETRIGGERS = 3;
// These three must equal what lfoGetWaveform returns for the waveforms in question. The rows below
// use them to decide whether phase, depth and duty cycle apply.
constexpr int WAVE_PWM = 4;
constexpr int WAVE_NOISE = 6;
constexpr int WAVE_SAMPLE_HOLD = 7;
// The rate is stored in steps of 1/1024 Hz, so the lower limit is exactly one step and the upper
// limit, 30720 steps, still fits in 16 bits.
constexpr double MIN_RATE_HZ = 1.0 / 1024;
constexpr double MAX_RATE_HZ = 30;
constexpr char RETRIGGER[] = "Retrigger";

// The phase divides by 256 because a full turn is the same as 0: step 64 is 90 degrees and the
// last step, 255, is about 358.6.
float phaseDegrees(uint8_t phase) { return float(phase) * 360.0f / 256.0f; }
// The duty cycle divides by 255, not 256, because both ends must be reachable: 0 is 0 % and 255 is
// 100 %.
float dutyPercent(uint8_t duty) { return float(duty) / 255.0f * 100.0f; }

// Returns the change with an action attached that resets the preview. It replaces any action the
// change already carried.
ParamChange withPreviewReset(ParamChange change) {
    change.action = [](IPipeModelActions& actions) { actions.resetPreview(); };
    return change;
}

// Builds the rows that both LFO pipes start from. The table is returned by value: LFOSourcePipe
// keeps one as its own, while LFOModifierPipe copies single rows out of another.
RowTable sourceRows() {
    using namespace engine;
    RowTable t;
    t.rows = {
        ParamRow(LFO_STARTED, "Started").reads(rows::boolValue<lfoGetStarted>).writes(rows::boolAlways),
        ParamRow(LFO_CC, "CC")
            .reads([](const RowContext& c) { return integerVariant(lfoGetCC(c.pipe), 0, 127); })
            .shows([](const RowContext& c) -> QVariant { return QString::number(lfoGetCC(c.pipe)); })
            .writes(rows::integerAlways<0, 127>),
        rows::choice<lfoOutputRates, LFO_RATES, lfoGetResolution, false>(LFO_RESOLUTION, "Resolution"),
        ParamRow(LFO_RATE, "Rate")
            .reads([](const RowContext& c) {
                // One stored number has two meanings. With BPM sync on it is matched to the list
                // of time divisions and edited in a combo box; with sync off it counts 1/1024 Hz,
                // so 2048 is 2 Hz. Reading, text and writing must all check the sync flag the same
                // way.
                const uint16_t rate = lfoGetRate(c.pipe);
                if (lfoGetSyncToBpm(c.pipe))
                    return QVariant::fromValue(timeChoiceCombo(syncTimeChoices, SYNC_TIME_CHOICE_COUNT, rate));
                // Only the editor value is clamped. A stored 40960 gives 30 here, while the text
                // still says 40.
                return realVariant(std::clamp(rate / 1024.0, MIN_RATE_HZ, MAX_RATE_HZ), MIN_RATE_HZ, MAX_RATE_HZ, 1, 3);
            })
            .shows([](const RowContext& c) -> QVariant {
                const uint16_t rate = lfoGetRate(c.pipe);
                if (lfoGetSyncToBpm(c.pipe)) return timeDivisionName(rate);
                return hzText(QString::number(rate / 1024.0, 'g', 6));
            })
            .writes([](const RowContext& c, const QVariant& v) {
                // The editor of the other mode may still send its value: nothing to write.
                int n = 0;
                if (lfoGetSyncToBpm(c.pipe)) {
                    if (!edits::isCombo(v) || !edits::choice(v, &n)) return emptyParamChange;
                    return choiceChange(c.paramIndex(), syncTimeChoices, SYNC_TIME_CHOICE_COUNT, n, lfoGetRate(c.pipe),
                                        false);
                }
                double hz = 0;
                if (edits::isCombo(v) || !edits::number(v, &hz) || hz < MIN_RATE_HZ || hz > MAX_RATE_HZ)
                    return emptyParamChange;
                // Back to steps of 1/1024 Hz: 1.5 Hz becomes 1536.
                return ParamChange(c.paramIndex(), hz * 1024);
            }),
        ParamRow(LFO_PHASE, "Phase")
            .appliesWhen([](const RowContext& c) { return lfoGetWaveform(c.pipe) != WAVE_NOISE; })
            .reads([](const RowContext& c) {
                // The highest stored phase is about 358.6 degrees, so it stays below the editor's
                // limit of 359.
                return realVariant(std::min(double(phaseDegrees(lfoGetPhase(c.pipe))), 359.0), 0, 359, 1, 1);
            })
            .shows([](const RowContext& c) -> QVariant {
                return QStringLiteral("%1%2").arg(QString::number(double(phaseDegrees(lfoGetPhase(c.pipe))), 'f', 1),
                                                  QChar(0x00B0));
            })
            .writes([](const RowContext& c, const QVariant& v) {
                double degrees = 0;
                if (!edits::number(v, &degrees) || degrees < 0 || degrees > 359) return emptyParamChange;
                // Rounds to the nearest of 256 steps: 90 degrees gives 64. The limit of 359
                // matters here, as it gives 255.3 and so 255, while 359.5 would round up to 256
                // and no longer fit in a byte.
                return ParamChange(c.paramIndex(), int32_t(std::lround(float(degrees) / 360.0f * 256.0f)));
            }),
        ParamRow(LFO_DEPTH, "Depth")
            .reads([](const RowContext& c) { return integerVariant(lfoGetDepth(c.pipe), 0, 255); })
            .shows([](const RowContext& c) -> QVariant { return QString::number(lfoGetDepth(c.pipe)); })
            .writes(rows::integerAlways<0, 255>),
        rows::choice<lfoWaveforms, LFO_WAVES, lfoGetWaveform, false>(LFO_WAVEFORM, "Waveform"),
        ParamRow(LFO_DUTY, "Duty Cycle")
            .appliesWhen([](const RowContext& c) {
                const int wave = lfoGetWaveform(c.pipe);
                return wave == WAVE_PWM || wave == WAVE_SAMPLE_HOLD;
            })
            .reads([](const RowContext& c) {
                return realVariant(double(dutyPercent(lfoGetDutyCycle(c.pipe))), 0, 100, 1, 2);
            })
            .shows([](const RowContext& c) -> QVariant {
                return percentText(QString::number(double(dutyPercent(lfoGetDutyCycle(c.pipe))), 'f', 2));
            })
            .writes([](const RowContext& c, const QVariant& v) {
                double percent = 0;
                if (!edits::number(v, &percent) || percent < 0 || percent > 100) return emptyParamChange;
                // Unlike the phase, the value is handed over unrounded: 50 % is passed on as
                // 127.5.
                return ParamChange(c.paramIndex(), double(float(percent) / 100.0f * 255.0f));
            }),
        ParamRow(LFO_OUTPUT, "Output Enabled").reads(rows::boolValue<lfoGetOutputEnabled>).writes(rows::boolAlways),
        ParamRow(LFO_MANUAL_RETRIGGER, "Manual Retrigger")
            .withFlags(PARAM_NEEDS_DEVICE)
            .reads(button<RETRIGGER>)
            .writes([](const RowContext& c, const QVariant& v) {
                bool on = false;
                // Follows the rule of pressed(), where a release writes nothing, but a press also
                // has to reset the preview, so the shared function isn't enough.
                if (!edits::boolean(v, &on) || !on) return emptyParamChange;
                return withPreviewReset(edits::preview(c.paramIndex(), 1));
            }),
        ParamRow(LFO_ONE_SHOT, "One Shot").reads(rows::boolValue<lfoGetOneShot>).writes(rows::boolAlways),
        ParamRow(LFO_14BIT, "14-Bit")
            .reads(rows::boolValue<lfoGet14Bit>)
            .writes([](const RowContext& c, const QVariant& v) {
                // The preview draws the curve at the output's resolution.
                bool on = false;
                return edits::boolean(v, &on) ? withPreviewReset(ParamChange(c.paramIndex(), on)) : emptyParamChange;
            }),
    };
    return t;
}

// A sample-and-hold that modulates shows its depth as 0-200 %; one that runs
// free has no depth.
bool depthInPercent(const pipe_t& pipe) {
    // Decides between the two depth scales for reading, text and writing in the modifier's table.
    // All three must ask it, or a value shown in percent would be written back as a raw step.
    return engine::lfoGetWaveform(pipe) == WAVE_SAMPLE_HOLD && engine::lfoGetMode(pipe) != 0;
}
// 127.5 steps are 100 %, so 255 gives 200 and 64 gives 50. The result is rounded to a whole
// percent, as the editor takes integers.
int depthPercent(uint8_t depth) { return std::min(int(std::lround(depth / 127.5 * 100)), 200); }

}  // namespace

const RowTable& LFOSourcePipe::rowTable() {
    static const RowTable table = sourceRows();
    return table;
}

// With buildList false the object knows its table but has no parameters added here.
LFOSourcePipe::LFOSourcePipe(bool buildList) : TableHandler(this, &rowTable()) {
    if (buildList) rowTable().addParamsTo(*this);
}

// For derived pipes that bring their own table. It adds the parameters of that table alone, so a
// derived pipe doesn't get the source's list first. The table is held by pointer, and the modifier
// passes a static one that outlives its pipes.
LFOSourcePipe::LFOSourcePipe(const RowTable* table) : TableHandler(this, table) { table->addParamsTo(*this); }

bool LFOSourcePipe::isParamApplicable(const pipe_t& pipe, const IParam& param) const { return rowApplies(pipe, param); }

const RowTable& LFOModifierPipe::rowTable() {
    // The lambda runs once, on the first call. It takes the shared rows from a fresh source table,
    // replaces the depth row and adds the rows for mode, retrigger, sync and SysCommon, which the
    // source doesn't have.
    static const RowTable table = [] {
        using namespace engine;
        const RowTable source = sourceRows();
        // Works on a copy, so the table it came from stays as it was. The index must belong to a
        // row of sourceRows(), because the result of find() is dereferenced at once.
        auto own = [&source](ParamIndex index) {
            ParamRow row = *source.find(index);
            return row.withFlags(0);
        };
        // Keeps the source's index and name; the condition and the three callbacks set next take
        // the place of the copied ones.
        ParamRow depth = own(LFO_DEPTH);
        depth
            .appliesWhen([](const RowContext& c) {
                return !(lfoGetWaveform(c.pipe) == WAVE_SAMPLE_HOLD && lfoGetMode(c.pipe) == 0);
            })
            .reads([](const RowContext& c) {
                // The stored depth runs from 0 to 255 on either scale; only its display differs. A
                // stored 64 shows as 50 % for a modulating sample-and-hold and as 64 for the rest.
                if (depthInPercent(c.pipe)) return integerVariant(depthPercent(lfoGetDepth(c.pipe)), 0, 200);
                return integerVariant(lfoGetDepth(c.pipe), 0, 255);
            })
            .shows([](const RowContext& c) -> QVariant {
                if (depthInPercent(c.pipe)) return percentText(depthPercent(lfoGetDepth(c.pipe)));
                return QString::number(lfoGetDepth(c.pipe));
            })
            .writes([](const RowContext& c, const QVariant& v) {
                // On the raw scale this is the same writer that the source's depth row uses.
                if (!depthInPercent(c.pipe)) return rows::integerAlways<0, 255>(c, v);
                int n = 0;
                if (!edits::integer(v, 0, 200, &n)) return emptyParamChange;
                // The inverse of depthPercent: 50 % is 63.75 and becomes 64, and 200 % becomes
                // 255. One percent is 1.275 steps, so every whole percent reads back as it was
                // typed.
                const int raw = int(std::lround(float(n) / 100.0f * 127.5f));
                return edits::pair(c.paramIndex(), raw, lfoGetDepth(c.pipe), true);
            });
        RowTable t;
        t.unknownName = "Unknown";
        t.rows = {
            own(LFO_STARTED),
            own(LFO_CC),
            own(LFO_RESOLUTION),
            own(LFO_RATE),
            own(LFO_PHASE),
            depth,
            own(LFO_WAVEFORM),
            own(LFO_DUTY),
            own(LFO_OUTPUT),
            rows::choice<lfoModifierModes, LFO_MODES, lfoGetMode, false>(LFO_MODE, "Mode"),
            rows::choice<lfoRetriggerModes, LFO_RETRIGGERS, lfoGetRetrigger, false>(LFO_RETRIGGER, "Retrigger"),
            ParamRow(LFO_SYNC, "Sync to BPM").reads(rows::boolValue<lfoGetSyncToBpm>).writes(rows::boolAlways),
            ParamRow(LFO_RETRIGGER_SYSCOMMON, "Retrigger on SysCommon")
                .reads(rows::boolValue<lfoGetRetriggerOnSysCommon>)
                .writes(rows::boolAlways),
            ParamRow(LFO_START_SYSCOMMON, "Start on SysCommon")
                .reads(rows::boolValue<lfoGetStartOnSysCommon>)
                .writes(rows::boolAlways),
            own(LFO_MANUAL_RETRIGGER),
            own(LFO_ONE_SHOT),
            own(LFO_14BIT),
        };
        return t;
    }();
    return table;
}

// Hands its own table to the base, which adds the parameters from it.
LFOModifierPipe::LFOModifierPipe() : LFOSourcePipe(&rowTable()) {}
