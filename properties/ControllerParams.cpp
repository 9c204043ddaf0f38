// CC bank, CC, RPN and NRPN pipes.

#include <algorithm>

#include "engine/CCPipes.h"
#include "engine/PipeFields.h"
#include "properties/Enumerations.h"
#include "properties/ParamEdits.h"
#include "properties/PipeParams.h"

using engine::pipe_t;

// ---- CC bank

namespace {
constexpr int BANK_MODES = 2;
constexpr int BANK_SLOTS = 8;

// CC numbers have seven bits. A stored byte with the top bit set is no valid number and shows as
// 127, so 0x80 and 0xFF look the same.
int bankCC(const pipe_t& pipe, int slot) {
    const uint8_t cc = engine::ccBankGetCC(pipe, unsigned(slot));
    return cc & 0x80 ? 127 : cc;
}

// A bank has two runs of eight parameters, one for the CC numbers and one for the values. Each
// helper subtracts the start of its own run, so it gives a slot from 0 to 7 only for rows of that
// run.
int slotOfId(const RowContext& c) { return c.paramIndex() - engine::CCBANK_PARAM_FIRST_CC; }
int slotOfValue(const RowContext& c) { return c.paramIndex() - engine::CCBANK_PARAM_FIRST_VALUE; }

// A live row's value is the one the pane last read from the device.
int liveValueOf(const RowContext& c) { return static_cast<const LiveParam&>(c.param).liveValue(); }

// Live edits go to the engine only, without an undo entry.
template <int Max>
ParamChange livePreview(const RowContext& c, const QVariant& v) {
    int n = 0;
    return edits::integer(v, 0, Max, &n) ? edits::preview(c.paramIndex(), n) : emptyParamChange;
}
}  // namespace

// The positions given with atIndex fit together: the eight values take 1 to 8, the channel 9 and
// the mode 10. The CC number rows set no position.
const RowTable& CCBankPipe::rowTable() {
    static const RowTable table = [] {
        using namespace engine;
        RowTable t;
        t.rows = {
            ParamRow(CCBANK_PARAM_CHANNEL, "Channel")
                .atIndex(9)
                .reads([](const RowContext& c) {
                    // Channels are stored from 0 and shown from 1. A stored value above 15 shows
                    // as 16.
                    return integerVariant(std::min(ccBankGetChannel(c.pipe) + 1, 16), 1, 16);
                })
                .writes([](const RowContext& c, const QVariant& v) {
                    int n = 0;
                    return edits::integer(v, 1, 16, &n) ? ParamChange(c.paramIndex(), int32_t(n - 1))
                                                        : emptyParamChange;
                }),
            ParamRow(CCBANK_PARAM_MODE, "Mode")
                .atIndex(10)
                .reads([](const RowContext& c) {
                    return edits::choiceValue(bankSwitchModes(BANK_MODES), ccBankGetMode(c.pipe));
                })
                .writes([](const RowContext& c, const QVariant& v) {
                    int n = 0;
                    // The choice is checked against the number of modes before it is written, so a
                    // position outside the list changes nothing.
                    if (!edits::choice(v, &n) || n < 0 || n >= BANK_MODES) return emptyParamChange;
                    return ParamChange(c.paramIndex(), int32_t(n));
                }),
        };
        // The callbacks can't capture the slot, so all eight rows share them and work the slot out
        // from the parameter index at the time of the call.
        for (int slot = 0; slot < BANK_SLOTS; ++slot)
            t.rows.push_back(
                ParamRow(CCBANK_PARAM_FIRST_CC + slot, [](const RowContext& c) {
                    return QStringLiteral("%1 CC Id").arg(edits::ordinal(c.param.index()));
                }).reads([](const RowContext& c) {
                      return integerVariant(bankCC(c.pipe, slotOfId(c)), 0, 127);
                  }).writes([](const RowContext& c, const QVariant& v) {
                    int n = 0;
                    if (!edits::integer(v, 0, 127, &n)) return emptyParamChange;
                    // The stored number is passed as it is, not through bankCC. Otherwise a stored
                    // 0x80, which shows as 127, would look equal to a typed 127.
                    return edits::pair(c.paramIndex(), n, ccBankGetCC(c.pipe, unsigned(slotOfId(c))), true);
                }));
        for (int slot = 0; slot < BANK_SLOTS; ++slot)
            t.rows.push_back(ParamRow(CCBANK_PARAM_FIRST_VALUE + slot,
                                      [](const RowContext& c) {
                                          // The name follows the CC number now set for the slot,
                                          // so editing the number renames the value row: with 7 in
                                          // the slot it reads "CC 7 Value".
                                          return QStringLiteral("CC %1 Value").arg(bankCC(c.pipe, slotOfValue(c)));
                                      })
                                 .atIndex(slot + 1)
                                 .asLive()
                                 .reads([](const RowContext& c) {
                                     return integerVariant(std::clamp(liveValueOf(c), 0, 127), 0, 127);
                                 })
                                 .writes(livePreview<127>));
        return t;
    }();
    return table;
}

// The parameters must be added before the lookup, which would otherwise have nothing to find. The
// cast gives null for a parameter that is not a LiveParam.
CCBankPipe::CCBankPipe() : TableHandler(this, &rowTable()) {
    rowTable().addParamsTo(*this);
    for (int slot = 0; slot < BANK_SLOTS; ++slot)
        live_[slot] = dynamic_cast<LiveParam*>(paramByIndex(engine::CCBANK_PARAM_FIRST_VALUE + slot));
}

// ---- CC, RPN, NRPN

namespace {

using engine::CCN_PARAM_CHANNEL;
using engine::CCN_PARAM_LIVE_COARSE;
using engine::CCN_PARAM_LIVE_LAST;

// The live rows of channel k start here, three a channel.
constexpr ParamIndex FIRST_CHANNEL_LIVE = CCN_PARAM_LIVE_COARSE + 3;

constexpr int RESOLUTIONS = 3;
constexpr int NUMBER_PARTS = 3;
// The order within each group of three live parameters. livePart gets it as a remainder and
// partName uses it as an array index, so these values, the names and the parameter indexes must
// keep the same order.
enum LivePart { PART_COARSE = 0, PART_FINE = 1, PART_14BIT = 2 };

// Works for the selected channel's group and the sixteen others alike, since the groups follow
// each other without a gap: offset 5 is part 2, the 14-bit value of channel 1.
int livePart(const RowContext& c) { return (c.paramIndex() - CCN_PARAM_LIVE_COARSE) % 3; }
QString partName(int part) {
    static const char* const names[] = {"Coarse", "Fine", "14bit"};
    return QString::fromLatin1(names[part]);
}

// In the MSB-only resolution a bound is stored in 14-bit form but shown as its upper seven bits:
// 12800 shows as 100. The other resolutions show the stored number.
int minMaxValue(const pipe_t& pipe, uint16_t stored) {
    return engine::ccNrpnGetResolution(pipe) == engine::RES_7BIT_MSB ? stored >> 7 : stored;
}
int minMaxTop(const pipe_t& pipe) { return engine::ccNrpnGetResolution(pipe) >= engine::RES_14BIT ? 16383 : 127; }

// Builds the row for one end of the value range. Its scale and upper limit depend on the
// resolution the pipe has at the time of the call, so changing the resolution changes how the same
// stored bound reads.
template <uint16_t (*Get)(const pipe_t&)>
ParamRow boundRow(ParamIndex index, const char* name) {
    return ParamRow(index, name)
        .reads(
            [](const RowContext& c) { return integerVariant(minMaxValue(c.pipe, Get(c.pipe)), 0, minMaxTop(c.pipe)); })
        .writes([](const RowContext& c, const QVariant& v) {
            int n = 0;
            if (!edits::integer(v, 0, minMaxTop(c.pipe), &n)) return emptyParamChange;
            const bool msb = engine::ccNrpnGetResolution(c.pipe) == engine::RES_7BIT_MSB;
            // In the MSB-only resolution 100 is written as 12800. The stored bound is passed in
            // full: 12850 also shows as 100, but its lower bits still make it differ from 12800.
            return edits::pair(c.paramIndex(), msb ? n * 128 : n, Get(c.pipe), true);
        });
}

template <auto Get>
ParamRow numberRow(ParamIndex index, const char* name) {
    return ParamRow(index, name)
        .reads([](const RowContext& c) { return integerVariant(Get(c.pipe), 0, 127); })
        .writes(rows::integerCompared<0, 127, Get>);
}

template <auto Get>
ParamRow checkRow(ParamIndex index, const char* name) {
    return ParamRow(index, name).reads(rows::boolValue<Get>).writes(rows::boolCompared<Get>);
}

// A choice whose text is the typed value itself.
template <QStringList (*Names)(int), int Count, auto Get>
ParamRow comboRow(ParamIndex index, const char* name) {
    ParamRow row = rows::choice<Names, Count, Get, true>(index, name);
    row.text = nullptr;
    return row;
}

// The bit is a template argument, so each flag gets a getter of its own in the form that checkRow
// expects. Flags of 5 mean that bits 0 and 2 are set.
template <int Bit>
int emitFlag(const pipe_t& pipe) {
    return (engine::ccNrpnGetEmitFlags(pipe) >> Bit) & 1;
}

// Joins the two seven-bit halves into one number: MSB 3 and LSB 5 give 389. The largest result,
// 16383, is the limit of the row that shows it.
int paramNumber(const pipe_t& pipe) { return engine::ccNrpnGetParamMsb(pipe) * 128 + engine::ccNrpnGetParamLsb(pipe); }

// The live rows: the selected channel's three, then three for each channel.
QVariant liveValue(const RowContext& c) {
    const pipe_t& pipe = c.pipe;
    const int i = c.paramIndex();
    // The selected channel is stored from 0, hence the + 1. For the other rows the channel follows
    // from the index: offset 4 past FIRST_CHANNEL_LIVE is channel 2.
    const int channel = i < FIRST_CHANNEL_LIVE ? engine::ccNrpnGetChannel(pipe) + 1 : (i - FIRST_CHANNEL_LIVE) / 3 + 1;
    // The coarse, fine and 14-bit rows of a channel all read this one live parameter and cut their
    // part out of it. Rows of the selected channel use that channel's parameter as well.
    const LiveParam* live = c.uiAs<CCNRPNPipe>().channelLive(channel);
    int l = live ? uint16_t(live->liveValue()) : 0;
    const uint16_t from = engine::ccNrpnGetValueFrom(pipe);
    const uint16_t to = engine::ccNrpnGetValueTo(pipe);
    // The range may be stored with its start above its end, so the two are put in order before any
    // part is taken.
    int lo = std::min(from, to);
    int hi = std::max(from, to);
    const int r = engine::ccNrpnGetResolution(pipe);
    const int part = livePart(c);
    if (part == PART_COARSE) {
        // The coarse part is the upper seven bits of value and bounds: 8192 becomes 64.
        l >>= 7;
        lo >>= 7;
        hi >>= 7;
    } else if (part == PART_FINE) {
        // This resolution has no fine part. The row shows a fixed 0, and liveEnabled turns it off.
        if (r == engine::RES_7BIT_MSB) {
            l = 0;
            lo = 0;
            hi = 127;
        } else if (r == engine::RES_7BIT_LSB) {
            l &= 127;
        } else {
            l &= 127;
            // A bound counts for the fine part only if it fits in seven bits; otherwise that side
            // opens to its limit. A range of 100 to 5000 gives 100 to 127, and 200 to 300 gives 0
            // to 127.
            lo = lo < 128 ? lo : 0;
            hi = hi < 128 ? hi : 127;
        }
    }
    return integerVariant(std::clamp(l, std::min(lo, hi), std::max(lo, hi)), lo, hi);
}

// In the two seven-bit resolutions just one part is enabled, and the 14-bit row is off. The
// tooltip relies on the same test to explain a disabled row.
bool liveEnabled(const RowContext& c) {
    const int r = engine::ccNrpnGetResolution(c.pipe);
    if (r == engine::RES_7BIT_MSB) return livePart(c) == PART_COARSE;
    if (r == engine::RES_7BIT_LSB) return livePart(c) == PART_FINE;
    return true;
}

QString liveName(const RowContext& c) {
    const QString part = partName(livePart(c));
    const int i = c.paramIndex();
    if (i < FIRST_CHANNEL_LIVE) {
        // The channel as the "Channel" row shows it.
        registerIntegerValueConverter();
        const IParam* channelRow = c.ui.paramByIndex(CCN_PARAM_CHANNEL);
        const QVariant channel = channelRow ? channelRow->valueText(c.pipe) : QVariant();
        return QStringLiteral("Selected Ch. %1 Value %2").arg(channel.toString(), part);
    }
    return QStringLiteral("Ch. %1 Value %2").arg((i - FIRST_CHANNEL_LIVE) / 3 + 1).arg(part);
}

// Both pipe classes use these rows; only the captions of the two number halves differ.
RowTable controllerRows(const char* msbName, const char* lsbName) {
    using namespace engine;
    RowTable t;
    // Which of these rows a pipe shows is the list of ccParamList, by class and
    // by the record's modifier bit.
    t.rows = {
        numberRow<ccNrpnGetParamMsb>(CCN_PARAM_MSB, msbName),
        numberRow<ccNrpnGetParamLsb>(CCN_PARAM_LSB, lsbName),
        ParamRow(CCN_PARAM_14BIT, "Param 14bit")
            .withFlags(PARAM_UNMAPPABLE)
            .reads([](const RowContext& c) { return integerVariant(paramNumber(c.pipe), 0, 16383); })
            .writes(rows::integerCompared<0, 16383, paramNumber>),
        checkRow<ccNrpnGetUseIncomingChannel>(CCN_PARAM_USE_INCOMING_CHANNEL, "Use Incoming Ch."),
        ParamRow(CCN_PARAM_CHANNEL, "Channel")
            .reads(
                [](const RowContext& c) { return integerVariant(std::min(ccNrpnGetChannel(c.pipe) + 1, 16), 1, 16); })
            .writes([](const RowContext& c, const QVariant& v) {
                int n = 0;
                if (!edits::integer(v, 1, 16, &n)) return emptyParamChange;
                // The stored channel is passed uncapped, so a stored value above 15 that shows as
                // 16 still differs from a typed 16, which is written as 15.
                return edits::pair(c.paramIndex(), n - 1, ccNrpnGetChannel(c.pipe), true);
            }),
        boundRow<ccNrpnGetValueFrom>(CCN_PARAM_MIN, "Min").withFlags(PARAM_UNMAPPABLE | PARAM_NO_PREVIEW),
        boundRow<ccNrpnGetValueTo>(CCN_PARAM_MAX, "Max").withFlags(PARAM_UNMAPPABLE | PARAM_NO_PREVIEW),
        checkRow<ccNrpnGetCoarseCCEnabled>(CCN_PARAM_COARSE_CC_ENABLED, "Value Coarse CC Enabled"),
        numberRow<ccNrpnGetCoarseCC>(CCN_PARAM_COARSE_CC, "Value Coarse CC"),
        checkRow<ccNrpnGetFineCCEnabled>(CCN_PARAM_FINE_CC_ENABLED, "Value Fine CC Enabled"),
        numberRow<ccNrpnGetFineCC>(CCN_PARAM_FINE_CC, "Value Fine CC"),
        comboRow<parameterNumberParts, NUMBER_PARTS, ccNrpnGetUpdateOn>(CCN_PARAM_UPDATE_ON, "Update On"),
        checkRow<emitFlag<0>>(CCN_PARAM_EMIT_SELECT, "Always Emit Param Select"),
        checkRow<emitFlag<1>>(CCN_PARAM_EMIT_BOTH, "Always Emit Both MSB and LSB"),
        checkRow<emitFlag<2>>(CCN_PARAM_EMIT_END, "Always Emit End"),
        comboRow<controllerResolutions, RESOLUTIONS, ccNrpnGetResolution>(CCN_PARAM_RESOLUTION, "Resolution")
            .withFlags(PARAM_UNMAPPABLE | PARAM_NO_PREVIEW),
    };
    // All live rows share one set of callbacks, which tell channel and part from the parameter
    // index.
    for (int i = CCN_PARAM_LIVE_COARSE; i <= CCN_PARAM_LIVE_LAST; ++i) {
        ParamRow row = ParamRow(i, liveName)
                           .reads(liveValue)
                           .writes(livePreview<16383>)
                           .enabledWhen(liveEnabled)
                           .tip([](const RowContext& c) -> QVariant {
                               if (liveEnabled(c)) return QVariant();
                               return QStringLiteral("Not applicable for %1 resolution.")
                                   .arg(enumerationName(NameList::ControllerResolutions, ccNrpnGetResolution(c.pipe)));
                           });
        // Coarse and fine need a device; the 14-bit value is the live one.
        if ((i - CCN_PARAM_LIVE_COARSE) % 3 == PART_14BIT)
            row.withFlags(PARAM_UNMAPPABLE).asLive();
        else
            row.withFlags(PARAM_NEEDS_DEVICE);
        t.rows.push_back(row);
    }
    return t;
}

}  // namespace

const RowTable& CCNRPNPipe::rowTable() {
    static const RowTable table = controllerRows("Param MSB", "Param LSB");
    return table;
}

CCNRPNPipe::CCNRPNPipe() : CCNRPNPipe(&rowTable()) {}

// Adds no parameters, because the list depends on the pipe's record, which only init() receives.
CCNRPNPipe::CCNRPNPipe(const RowTable* table) : TableHandler(this, table) {}

// Adds the parameters that ccParamList names for this record and class. Live ones are also
// remembered: those below FIRST_CHANNEL_LIVE as the selected channel's, the rest by channel, so
// offset 5 goes to live_[1], which is channel 2.
void CCNRPNPipe::init(const pipe_t& pipe) {
    for (const ParamSpec& s : ccParamList(pipe, !isCC())) {
        if (s.live) {
            LiveParam* live = addLiveParam(s.index, s.flags, s.paramIndex, this);
            if (s.paramIndex < FIRST_CHANNEL_LIVE)
                selectedLive_ = live;
            else
                live_[(s.paramIndex - FIRST_CHANNEL_LIVE) / 3] = live;
        } else {
            addParam(s.index, s.flags, s.paramIndex, this);
        }
    }
}

// Channels count from 1 here and the array from 0. A channel outside 1 to 16 gives null, which
// liveValue shows as 0.
LiveParam* CCNRPNPipe::channelLive(int channel) const {
    return channel >= 1 && channel <= 16 ? live_[channel - 1] : nullptr;
}

// A separate static table is needed because the captions are part of the rows.
const RowTable& CCPipe::rowTable() {
    static const RowTable table = controllerRows("CC MSB", "CC LSB");
    return table;
}

CCPipe::CCPipe() : CCNRPNPipe(&rowTable()) {}
