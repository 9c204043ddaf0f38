// Input and Output pipes and the filters.

#include "engine/PipeFields.h"
#include "properties/IPipeModelActions.h"
#include "properties/ParamEdits.h"
#include "properties/PipeCatalogue.h"
#include "properties/PipeParams.h"
#include "properties/RangeText.h"

using engine::pipe_t;

// ---- Input, Output

QString IOPortPipe::name(const pipe_t&, const IParam& param) const {
    switch (param.paramIndex()) {
    case 1:
        return isInput() ? QStringLiteral("Source") : QStringLiteral("Destination");
    case 2:
        return QStringLiteral("Name");
    default:
        return QString();
    }
}

QVariant IOPortPipe::value(const pipe_t& pipe, const IParam& param) const {
    switch (param.paramIndex()) {
    case 1:
        return portVariant(isInput() ? engine::inputGetPort(pipe) : engine::outputGetPort(pipe));
    case 2:
        return buttonVariant("Edit...");
    default:
        return QVariant();
    }
}

QVariant IOPortPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() == 1) {
        const engine::port_t port = isInput() ? engine::inputGetPort(pipe) : engine::outputGetPort(pipe);
        return portLabel(nameProvider(), port, isInput());
    }
    return value(pipe, param);
}

ParamChange IOPortPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    if (param.paramIndex() == 1) {
        if (!v.isValid()) return emptyParamChange;
        const unsigned port = v.userType() == registerPortValue() ? v.value<PortValue>().port : (v.toUInt() & 0xFF);
        const unsigned current = isInput() ? engine::inputGetPort(pipe) : engine::outputGetPort(pipe);
        if (port > 15 || port == current) return emptyParamChange;
        return ParamChange(1, uint8_t(port));
    }
    if (param.paramIndex() == 2) {
        // The delegate also reports the release; only the press asks for the dialog.
        bool pressed = false;
        if (!edits::boolean(v, &pressed) || !pressed) return emptyParamChange;
        ParamChange change{ParamChange::Values{}};
        const uint16_t pnid = this->port(pipe);
        change.action = [pnid](IPipeModelActions& actions) { actions.editPortName(pnid); };
        return change;
    }
    return emptyParamChange;
}

// ---- Mask filters

QVariant MaskPipe::value(const pipe_t& pipe, const IParam& param) const {
    const int i = param.index();
    if (i < 1 || i > lastInvertableParam()) return QVariant();
    return boolVariant((mask(pipe) >> (i - 1)) & 1);
}

ParamChange MaskPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    const int i = param.index();
    bool on = false;
    if (i < 1 || i > lastInvertableParam() || !edits::boolean(v, &on)) return emptyParamChange;
    const uint32_t old = mask(pipe);
    const uint32_t updated = on ? old | (1u << (i - 1)) : old & ~(1u << (i - 1));
    if (updated == old) return emptyParamChange;
    return ParamChange(param.paramIndex(), on);
}

QString FilterTypePipe::name(const pipe_t&, const IParam& param) const {
    static const char* const names[] = {"Note On",
                                        "Note Off",
                                        "Channel Pressure",
                                        "Control Change",
                                        "Program Change",
                                        "Pitch Bend",
                                        "Poly Aftertouch",
                                        "Sysex",
                                        "MIDI Timecode",
                                        "Song Position Pointer",
                                        "Song Select",
                                        "Tune Request",
                                        "Clock",
                                        "Start",
                                        "Continue",
                                        "Stop",
                                        "Active Sensing",
                                        "Reset"};
    const int i = param.index();
    return i >= 1 && i <= 18 ? QString::fromLatin1(names[i - 1]) : QString();
}

uint32_t FilterTypePipe::mask(const pipe_t& pipe) const { return engine::filterTypeGetMask(pipe); }

QString FilterChannelPipe::name(const pipe_t&, const IParam& param) const {
    const int i = param.paramIndex();
    return i >= 1 && i <= 16 ? QStringLiteral("Channel %1").arg(i) : QString();
}

uint32_t FilterChannelPipe::mask(const pipe_t& pipe) const { return engine::filterChannelGetMask(pipe); }

// ---- Note and CC range filters

namespace {

RangeValue noteCcRanges(const pipe_t& pipe, bool noteNames) {
    uint8_t bytes[9];
    engine::filterRangeGetRanges(pipe, bytes);
    return RangeValue(9, 0, 127, noteNames, rangeBytesToRanges(bytes, engine::filterRangeGetRangeCount(pipe)));
}

bool editedRanges(const QVariant& v, RangeValue* out) {
    if (v.userType() != registerRangeValue()) return false;
    *out = v.value<RangeValue>();
    return true;
}

QString dropName(int paramIndex) {
    switch (paramIndex) {
    case 1:
        return QStringLiteral("Drop in range");
    case 2:
        return QStringLiteral("Ranges");
    default:
        return QString();
    }
}

}  // namespace

FilterRangePipe::FilterRangePipe(bool noteNames) : noteNames_(noteNames) {
    addParam(1, 0, 1);
    addParam(2, PARAM_UNMAPPABLE, 2);
}

QString FilterRangePipe::name(const pipe_t&, const IParam& param) const { return dropName(param.paramIndex()); }

QVariant FilterRangePipe::value(const pipe_t& pipe, const IParam& param) const {
    switch (param.paramIndex()) {
    case 1:
        return boolVariant(engine::filterRangeGetDropInRange(pipe));
    case 2:
        return rangeVariant(noteCcRanges(pipe, noteNames_));
    default:
        return QVariant();
    }
}

QVariant FilterRangePipe::valueText(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() == 2) return rangesText(noteCcRanges(pipe, noteNames_).list, noteNames_);
    return value(pipe, param);
}

QVariant FilterRangePipe::toolTip(const pipe_t& pipe, const IParam& param) const {
    // The whole list, which may not fit the cell.
    const QVariant text = valueText(pipe, param);
    if (text.isValid()) return text;
    return BaseParamHandler::toolTip(pipe, param);
}

ParamChange FilterRangePipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    if (param.paramIndex() == 1) {
        bool on = false;
        if (!edits::boolean(v, &on)) return emptyParamChange;
        return edits::pair(1, on, engine::filterRangeGetDropInRange(pipe), true);
    }
    RangeValue ranges;
    if (param.paramIndex() != 2 || !editedRanges(v, &ranges)) return emptyParamChange;
    std::vector<int> bytes;
    for (const RangeValue::Range& r : ranges.list) {
        if (r.first > 127 || r.second > 127) return emptyParamChange;
        if (r.first == r.second) {
            bytes.push_back(r.first);
        } else {
            bytes.push_back(r.first | 0x80);
            bytes.push_back(r.second);
        }
    }
    if (bytes.size() > 9) return emptyParamChange;
    // The count goes to 0 first, so the device never reads a half-written list.
    ParamChange::Values pairs{{2, 0}};
    for (size_t i = 0; i < bytes.size(); ++i) pairs.emplace_back(3 + int(i), bytes[i]);
    pairs.emplace_back(2, int(bytes.size()));
    return ParamChange(std::move(pairs));
}

// ---- Channel range filter

QString FilterRangeChannelPipe::name(const pipe_t&, const IParam& param) const { return dropName(param.paramIndex()); }

QVariant FilterRangeChannelPipe::value(const pipe_t& pipe, const IParam& param) const {
    switch (param.paramIndex()) {
    case 1:
        return boolVariant(engine::filterRangeChannelsGetDropInRange(pipe));
    case 2:
        return rangeVariant(
            RangeValue(16, 1, 16, false, channelMaskToRanges(engine::filterRangeChannelsGetMask(pipe))));
    default:
        return QVariant();
    }
}

QVariant FilterRangeChannelPipe::valueText(const pipe_t& pipe, const IParam& param) const {
    if (param.paramIndex() == 2)
        return rangesText(channelMaskToRanges(engine::filterRangeChannelsGetMask(pipe)), false);
    return value(pipe, param);
}

ParamChange FilterRangeChannelPipe::setValue(const pipe_t& pipe, const IParam& param, const QVariant& v) const {
    if (param.paramIndex() == 1) {
        bool on = false;
        if (!edits::boolean(v, &on)) return emptyParamChange;
        return edits::pair(1, on, engine::filterRangeChannelsGetDropInRange(pipe), true);
    }
    RangeValue ranges;
    if (param.paramIndex() != 2 || !editedRanges(v, &ranges)) return emptyParamChange;
    uint32_t mask = 0;
    for (const RangeValue::Range& r : ranges.list) {
        const int lo = std::min(r.first, r.second);
        const int hi = std::max(r.first, r.second);
        if (lo < 1 || hi > 16) return emptyParamChange;
        for (int ch = lo; ch <= hi; ++ch) mask |= 1u << (ch - 1);
    }
    return edits::pair(2, int(mask), engine::filterRangeChannelsGetMask(pipe), true);
}
