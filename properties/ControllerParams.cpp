// CC bank, CC, RPN and NRPN pipes.

#include <algorithm>

#include "engine/PipeFields.h"
#include "properties/Enumerations.h"
#include "properties/ParamEdits.h"
#include "properties/PipeParams.h"

using engine::pipe_t;

// ---- CC bank

namespace {
constexpr ParamIndex BANK_CHANNEL = 17;
constexpr ParamIndex BANK_MODE = 18;
constexpr int BANK_MODES = 2;

int bankCC(const pipe_t& pipe, int slot) {
    const uint8_t cc = engine::ccBankGetCC(pipe, unsigned(slot));
    return cc & 0x80 ? 127 : cc;
}
}  // namespace

CCBankPipe::CCBankPipe() {
    addParam(9, 0, BANK_CHANNEL);
    addParam(10, 0, BANK_MODE);
    for (int slot = 0; slot < 8; ++slot) addParam(slot + 1, 0, slot + 1);
    for (int slot = 0; slot < 8; ++slot) live_[slot] = addLiveParam(slot + 1, 0, slot + 9);
}

QString CCBankPipe::name(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    if (i == BANK_CHANNEL) return QStringLiteral("Channel");
    if (i == BANK_MODE) return QStringLiteral("Mode");
    if (i >= 1 && i <= 8) return QStringLiteral("%1 CC Id").arg(edits::ordinal(param.index()));
    if (i >= 9 && i <= 16) return QStringLiteral("CC %1 Value").arg(bankCC(pipe, i - 9));
    return QString();
}

QVariant CCBankPipe::value(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    if (i == BANK_CHANNEL) return integerVariant(std::min(engine::ccBankGetChannel(pipe) + 1, 16), 1, 16);
    if (i == BANK_MODE) return edits::choiceValue(bankSwitchModes(BANK_MODES), engine::ccBankGetMode(pipe));
    if (i >= 1 && i <= 8) return integerVariant(bankCC(pipe, i - 1), 0, 127);
    if (i >= 9 && i <= 16) return integerVariant(std::clamp(live_[i - 9]->liveValue(), 0, 127), 0, 127);
    return QVariant();
}

ParamChange CCBankPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    const int i = param.paramIndex();
    int n = 0;
    if (i == BANK_CHANNEL)
        return edits::integer(v, 1, 16, &n) ? ParamChange(BANK_CHANNEL, int32_t(n - 1)) : emptyParamChange;
    if (i == BANK_MODE) {
        if (!edits::choice(v, &n) || n < 0 || n >= BANK_MODES) return emptyParamChange;
        return ParamChange(BANK_MODE, int32_t(n));
    }
    if (i >= 1 && i <= 8) {
        if (!edits::integer(v, 0, 127, &n)) return emptyParamChange;
        return edits::pair(i, n, engine::ccBankGetCC(pipe, unsigned(i - 1)), true);
    }
    if (i >= 9 && i <= 16) return edits::integer(v, 0, 127, &n) ? edits::preview(i, n) : emptyParamChange;
    return emptyParamChange;
}

// ---- CC, RPN, NRPN

namespace {

enum CcParam : ParamIndex {
    CC_MSB = 1,
    CC_LSB = 2,
    CC_14BIT = 3,
    CC_INCOMING = 4,
    CC_CHANNEL = 5,
    CC_MIN = 6,
    CC_MAX = 7,
    CC_COARSE_ON = 8,
    CC_COARSE = 9,
    CC_FINE_ON = 10,
    CC_FINE = 11,
    CC_UPDATE_ON = 12,
    CC_EMIT_SELECT = 13,
    CC_EMIT_BOTH = 14,
    CC_EMIT_END = 15,
    CC_RESOLUTION = 16,
    CC_FIRST_LIVE = 17,
    CC_FIRST_CHANNEL_LIVE = 20,
    CC_LAST_LIVE = 67,
};

constexpr int RESOLUTIONS = 3;
constexpr int NUMBER_PARTS = 3;
constexpr int RES_MSB = 0;
constexpr int RES_LSB = 1;
enum LivePart { PART_COARSE = 0, PART_FINE = 1, PART_14BIT = 2 };

bool isLiveRow(int i) { return i >= CC_FIRST_LIVE && i <= CC_LAST_LIVE; }
int livePart(int i) { return (i - CC_FIRST_LIVE) % 3; }
QString partName(int part) {
    static const char* const names[] = {"Coarse", "Fine", "14bit"};
    return QString::fromLatin1(names[part]);
}

int minMaxValue(const pipe_t& pipe, uint16_t stored) {
    const int r = engine::ccNrpnGetResolution(pipe);
    return r == RES_MSB ? stored >> 7 : stored;
}
int minMaxTop(const pipe_t& pipe) { return engine::ccNrpnGetResolution(pipe) >= 2 ? 16383 : 127; }

}  // namespace

void CCNRPNPipe::init(const pipe_t& pipe) {
    for (const ParamSpec& s : ccParamList(pipe, !isCC())) {
        if (s.live) {
            LiveParam* live = addLiveParam(s.index, s.flags, s.paramIndex, this);
            if (s.paramIndex == 19)
                selectedLive_ = live;
            else
                live_[(s.paramIndex - CC_FIRST_CHANNEL_LIVE) / 3] = live;
        } else {
            BaseParam* p = addParam(s.index, s.flags, s.paramIndex, this);
            if (s.paramIndex == CC_CHANNEL) channelParam_ = p;
        }
    }
}

LiveParam* CCNRPNPipe::channelLive(int channel) const {
    return channel >= 1 && channel <= 16 ? live_[channel - 1] : nullptr;
}

QString CCNRPNPipe::name(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    if (isLiveRow(i)) {
        const QString part = partName(livePart(i));
        if (i < CC_FIRST_CHANNEL_LIVE) {
            // The channel as the "Channel" row shows it.
            registerIntegerValueConverter();
            const QVariant channel = channelParam_ ? channelParam_->valueText(pipe) : QVariant();
            return QStringLiteral("Selected Ch. %1 Value %2").arg(channel.toString(), part);
        }
        return QStringLiteral("Ch. %1 Value %2").arg((i - CC_FIRST_CHANNEL_LIVE) / 3 + 1).arg(part);
    }
    switch (i) {
    case CC_MSB:
        return isCC() ? QStringLiteral("CC MSB") : QStringLiteral("Param MSB");
    case CC_LSB:
        return isCC() ? QStringLiteral("CC LSB") : QStringLiteral("Param LSB");
    case CC_14BIT:
        return QStringLiteral("Param 14bit");
    case CC_INCOMING:
        return QStringLiteral("Use Incoming Ch.");
    case CC_CHANNEL:
        return QStringLiteral("Channel");
    case CC_MIN:
        return QStringLiteral("Min");
    case CC_MAX:
        return QStringLiteral("Max");
    case CC_COARSE_ON:
        return QStringLiteral("Value Coarse CC Enabled");
    case CC_COARSE:
        return QStringLiteral("Value Coarse CC");
    case CC_FINE_ON:
        return QStringLiteral("Value Fine CC Enabled");
    case CC_FINE:
        return QStringLiteral("Value Fine CC");
    case CC_UPDATE_ON:
        return QStringLiteral("Update On");
    case CC_EMIT_SELECT:
        return QStringLiteral("Always Emit Param Select");
    case CC_EMIT_BOTH:
        return QStringLiteral("Always Emit Both MSB and LSB");
    case CC_EMIT_END:
        return QStringLiteral("Always Emit End");
    case CC_RESOLUTION:
        return QStringLiteral("Resolution");
    default:
        return QString();
    }
}

QVariant CCNRPNPipe::value(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    if (isLiveRow(i)) {
        const int channel =
            i < CC_FIRST_CHANNEL_LIVE ? engine::ccNrpnGetChannel(pipe) + 1 : (i - CC_FIRST_CHANNEL_LIVE) / 3 + 1;
        const LiveParam* live = channelLive(channel);
        int l = live ? uint16_t(live->liveValue()) : 0;
        const uint16_t from = engine::ccNrpnGetValueFrom(pipe);
        const uint16_t to = engine::ccNrpnGetValueTo(pipe);
        int lo = std::min(from, to);
        int hi = std::max(from, to);
        const int r = engine::ccNrpnGetResolution(pipe);
        switch (livePart(i)) {
        case PART_COARSE:
            l >>= 7;
            lo >>= 7;
            hi >>= 7;
            break;
        case PART_FINE:
            if (r == RES_MSB) {
                l = 0;
                lo = 0;
                hi = 127;
            } else if (r == RES_LSB) {
                l &= 127;
            } else {
                l &= 127;
                lo = lo < 128 ? lo : 0;
                hi = hi < 128 ? hi : 127;
            }
            break;
        default:
            break;
        }
        return integerVariant(std::clamp(l, std::min(lo, hi), std::max(lo, hi)), lo, hi);
    }
    const uint8_t emitFlags = engine::ccNrpnGetEmitFlags(pipe);
    switch (i) {
    case CC_MSB:
        return integerVariant(engine::ccNrpnGetParamMsb(pipe), 0, 127);
    case CC_LSB:
        return integerVariant(engine::ccNrpnGetParamLsb(pipe), 0, 127);
    case CC_14BIT:
        return integerVariant(engine::ccNrpnGetParamMsb(pipe) * 128 + engine::ccNrpnGetParamLsb(pipe), 0, 16383);
    case CC_INCOMING:
        return boolVariant(engine::ccNrpnGetUseIncomingChannel(pipe));
    case CC_CHANNEL:
        return integerVariant(std::min(engine::ccNrpnGetChannel(pipe) + 1, 16), 1, 16);
    case CC_MIN:
        return integerVariant(minMaxValue(pipe, engine::ccNrpnGetValueFrom(pipe)), 0, minMaxTop(pipe));
    case CC_MAX:
        return integerVariant(minMaxValue(pipe, engine::ccNrpnGetValueTo(pipe)), 0, minMaxTop(pipe));
    case CC_COARSE_ON:
        return boolVariant(engine::ccNrpnGetCoarseCCEnabled(pipe));
    case CC_COARSE:
        return integerVariant(engine::ccNrpnGetCoarseCC(pipe), 0, 127);
    case CC_FINE_ON:
        return boolVariant(engine::ccNrpnGetFineCCEnabled(pipe));
    case CC_FINE:
        return integerVariant(engine::ccNrpnGetFineCC(pipe), 0, 127);
    case CC_UPDATE_ON:
        return edits::choiceValue(parameterNumberParts(NUMBER_PARTS), engine::ccNrpnGetUpdateOn(pipe));
    case CC_EMIT_SELECT:
    case CC_EMIT_BOTH:
    case CC_EMIT_END:
        return boolVariant((emitFlags >> (i - CC_EMIT_SELECT)) & 1);
    case CC_RESOLUTION:
        return edits::choiceValue(controllerResolutions(RESOLUTIONS), engine::ccNrpnGetResolution(pipe));
    default:
        return QVariant();
    }
}

QVariant CCNRPNPipe::valueText(const pipe_t& pipe, const IParam& param) const { return value(pipe, param); }

bool CCNRPNPipe::isEnabled(const pipe_t& pipe, const IParam& param) const {
    const int i = param.paramIndex();
    if (!isLiveRow(i)) return true;
    const int r = engine::ccNrpnGetResolution(pipe);
    if (r == RES_MSB) return livePart(i) == PART_COARSE;
    if (r == RES_LSB) return livePart(i) == PART_FINE;
    return true;
}

QVariant CCNRPNPipe::toolTip(const pipe_t& pipe, const IParam& param) const {
    if (!isLiveRow(param.paramIndex()) || isEnabled(pipe, param)) return QVariant();
    return QStringLiteral("Not applicable for %1 resolution.")
        .arg(enumerationName(NameList::ControllerResolutions, engine::ccNrpnGetResolution(pipe)));
}

ParamChange CCNRPNPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    const int i = param.paramIndex();
    int n = 0;
    bool on = false;
    if (isLiveRow(i)) return edits::integer(v, 0, 16383, &n) ? edits::preview(i, n) : emptyParamChange;
    switch (i) {
    case CC_MSB:
    case CC_LSB:
    case CC_COARSE:
    case CC_FINE: {
        if (!edits::integer(v, 0, 127, &n)) return emptyParamChange;
        const int current = i == CC_MSB      ? engine::ccNrpnGetParamMsb(pipe)
                            : i == CC_LSB    ? engine::ccNrpnGetParamLsb(pipe)
                            : i == CC_COARSE ? engine::ccNrpnGetCoarseCC(pipe)
                                             : engine::ccNrpnGetFineCC(pipe);
        return edits::pair(i, n, current, true);
    }
    case CC_14BIT:
        if (!edits::integer(v, 0, 16383, &n)) return emptyParamChange;
        return edits::pair(i, n, engine::ccNrpnGetParamMsb(pipe) * 128 + engine::ccNrpnGetParamLsb(pipe), true);
    case CC_CHANNEL:
        if (!edits::integer(v, 1, 16, &n)) return emptyParamChange;
        return edits::pair(i, n - 1, engine::ccNrpnGetChannel(pipe), true);
    case CC_MIN:
    case CC_MAX: {
        if (!edits::integer(v, 0, minMaxTop(pipe), &n)) return emptyParamChange;
        const int stored = i == CC_MIN ? engine::ccNrpnGetValueFrom(pipe) : engine::ccNrpnGetValueTo(pipe);
        return edits::pair(i, engine::ccNrpnGetResolution(pipe) == RES_MSB ? n * 128 : n, stored, true);
    }
    case CC_INCOMING:
    case CC_COARSE_ON:
    case CC_FINE_ON:
    case CC_EMIT_SELECT:
    case CC_EMIT_BOTH:
    case CC_EMIT_END: {
        if (!edits::boolean(v, &on)) return emptyParamChange;
        bool current = false;
        if (i == CC_INCOMING)
            current = engine::ccNrpnGetUseIncomingChannel(pipe);
        else if (i == CC_COARSE_ON)
            current = engine::ccNrpnGetCoarseCCEnabled(pipe);
        else if (i == CC_FINE_ON)
            current = engine::ccNrpnGetFineCCEnabled(pipe);
        else
            current = (engine::ccNrpnGetEmitFlags(pipe) >> (i - CC_EMIT_SELECT)) & 1;
        return edits::pair(i, on, current, true);
    }
    case CC_UPDATE_ON:
    case CC_RESOLUTION: {
        const int count = i == CC_UPDATE_ON ? NUMBER_PARTS : RESOLUTIONS;
        if (!edits::choice(v, &n) || n < 0 || n >= count) return emptyParamChange;
        const int current = i == CC_UPDATE_ON ? engine::ccNrpnGetUpdateOn(pipe) : engine::ccNrpnGetResolution(pipe);
        return edits::pair(i, n, current, true);
    }
    default:
        return emptyParamChange;
    }
}
