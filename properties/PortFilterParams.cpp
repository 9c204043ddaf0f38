// Input and Output pipes and the filters.

#include <algorithm>

#include "engine/FilterPipes.h"
#include "engine/InOutPipes.h"
#include "engine/PipeFields.h"
#include "properties/IPipeModelActions.h"
#include "properties/ParamEdits.h"
#include "properties/PipeCatalogue.h"
#include "properties/PipeParams.h"
#include "properties/RangeText.h"

using engine::pipe_t;

// ---- Input, Output

namespace {

// The port-name button has no engine parameter: it only asks the window.
constexpr ParamIndex IO_PARAM_NAME = 2;

// Both port pipes share these rows. The getter and the direction are template arguments, so the
// lambdas reach them without capturing anything.
template <auto GetPort, bool Input>
RowTable portRows(const char* portName) {
    RowTable t;
    t.rows = {
        ParamRow(engine::IO_PARAM_PORT, portName)
            .reads([](const RowContext& c) { return portVariant(GetPort(c.pipe)); })
            .shows(
                [](const RowContext& c) -> QVariant { return portLabel(c.ui.nameProvider(), GetPort(c.pipe), Input); })
            .writes([](const RowContext& c, const QVariant& v) {
                // An invalid variant would convert to 0 below and pass for port 0, so it is turned
                // down first.
                if (!v.isValid()) return emptyParamChange;
                // A write carries either a PortValue or a plain number, of which the low eight
                // bits are used.
                const unsigned port =
                    v.userType() == registerPortValue() ? v.value<PortValue>().port : (v.toUInt() & 0xFF);
                // Ports run from 0 to 15. Choosing the port already set gives the empty change as
                // well, so it does not count as an edit.
                if (port > 15 || port == unsigned(GetPort(c.pipe))) return emptyParamChange;
                return ParamChange(c.paramIndex(), uint8_t(port));
            }),
        ParamRow(IO_PARAM_NAME, "Name")
            .withFlags(PARAM_UNMAPPABLE)
            .reads([](const RowContext&) { return buttonVariant("Edit..."); })
            .writes([](const RowContext& c, const QVariant& v) {
                // The delegate also reports the release; only the press asks for the dialog.
                bool pressed = false;
                if (!edits::boolean(v, &pressed) || !pressed) return emptyParamChange;
                // The value list is empty: this change sets no parameter and carries only the
                // action.
                ParamChange change{ParamChange::Values{}};
                // The port is read now and captured by value, so the action holds no reference to
                // the row context or the pipe when it is run.
                const uint16_t pnid = c.uiAs<IOPipe>().port(c.pipe);
                change.action = [pnid](IPipeModelActions& actions) { actions.editPortName(pnid); };
                return change;
            }),
    };
    return t;
}

}  // namespace

const RowTable& InputPipe::rowTable() {
    // Built on the first call and kept for the rest of the run, because each InputPipe hands the
    // table's address to TableHandler.
    static const RowTable table = portRows<engine::inputGetPort, true>("Source");
    return table;
}

// IOPipe appends the parameters.
InputPipe::InputPipe() : TableHandler(this, &rowTable()) {}

const RowTable& OutputPipe::rowTable() {
    static const RowTable table = portRows<engine::outputGetPort, false>("Destination");
    return table;
}

OutputPipe::OutputPipe() : TableHandler(this, &rowTable()) {}

// ---- Mask filters

namespace {

// Parameter 1 stands for bit 0. The rows below turn an index into a bit by subtracting a literal
// 1, so this constant and those shifts must change together.
constexpr ParamIndex FIRST_MASK_PARAM = 1;

// Check boxes of one bit each of a mask, by the parameter's index.
template <auto GetMask>
ParamRow maskRow(ParamIndex index, const char* name) {
    // The lambdas work out the bit from the index when they are called, so one pair serves the
    // whole mask: index 4 reads and writes bit 3, which is 0x08.
    return ParamRow(index, name)
        .reads(
            [](const RowContext& c) { return boolVariant((uint32_t(GetMask(c.pipe)) >> (c.param.index() - 1)) & 1); })
        .writes([](const RowContext& c, const QVariant& v) {
            bool on = false;
            if (!edits::boolean(v, &on)) return emptyParamChange;
            const uint32_t old = GetMask(c.pipe);
            const uint32_t bit = 1u << (c.param.index() - 1);
            // The new mask is built for this comparison only. With an old mask of 0x05, switching
            // index 2 on gives 0x07 and is a change, while switching index 1 on gives 0x05 again
            // and is none.
            if ((on ? old | bit : old & ~bit) == old) return emptyParamChange;
            // What goes out is the on or off state of this one parameter, not the combined mask.
            return ParamChange(c.paramIndex(), on);
        });
}

}  // namespace

const RowTable& FilterTypePipe::rowTable() {
    static const RowTable table = [] {
        // The order is that of the mask bits: names[0] labels bit 0. The loop below reads
        // FILTER_TYPE_BITS entries, so the list must be at least that long.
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
        RowTable t;
        for (int bit = 0; bit < FILTER_TYPE_BITS; ++bit)
            t.rows.push_back(maskRow<engine::filterTypeGetMask>(FIRST_MASK_PARAM + bit, names[bit]));
        return t;
    }();
    return table;
}

// The factory appends the parameters.
FilterTypePipe::FilterTypePipe()
    : InvertablePipe(FIRST_MASK_PARAM, FIRST_MASK_PARAM + FILTER_TYPE_BITS - 1), TableHandler(this, &rowTable()) {}

const RowTable& FilterChannelPipe::rowTable() {
    static const RowTable table = [] {
        RowTable t;
        for (int bit = 0; bit < 16; ++bit)
            t.rows.push_back(maskRow<engine::filterChannelGetMask>(FIRST_MASK_PARAM + bit, nullptr));
        // maskRow got no fixed name, so the label is made from the index when asked for. Parameter
        // 1, which is bit 0, reads as Channel 1.
        for (ParamRow& row : t.rows)
            row.nameOf = [](const RowContext& c) { return QStringLiteral("Channel %1").arg(c.paramIndex()); };
        return t;
    }();
    return table;
}

// The two bounds are the first and the last mask parameter, both included: 1 and 16 for the
// sixteen channels.
FilterChannelPipe::FilterChannelPipe()
    : InvertablePipe(FIRST_MASK_PARAM, FIRST_MASK_PARAM + 15), TableHandler(this, &rowTable()) {}

// ---- Note and CC range filters

namespace {

// Decodes the pipe's stored bytes anew at each call. The limits travel with the list: nine slots,
// values from 0 to 127, and whether to show them as notes.
RangeValue noteCcRanges(const RowContext& c) {
    const bool noteNames = c.uiAs<FilterRangePipe>().noteNames();
    uint8_t bytes[9];
    engine::filterRangeGetRanges(c.pipe, bytes);
    return RangeValue(9, 0, 127, noteNames, rangeBytesToRanges(bytes, engine::filterRangeGetRangeCount(c.pipe)));
}

// A variant of another type leaves out untouched and returns false, which the writers below turn
// into no change.
bool editedRanges(const QVariant& v, RangeValue* out) {
    if (v.userType() != registerRangeValue()) return false;
    *out = v.value<RangeValue>();
    return true;
}

// The whole list, which may not fit the cell.
QVariant textAsTip(const RowContext& c) { return c.param.valueText(c.pipe); }

}  // namespace

// The entry bytes have no rows of their own. The Ranges row sits on the count parameter and reads
// and writes count and entries together as one list.
const RowTable& FilterRangePipe::rowTable() {
    using namespace engine;
    static const RowTable table{{
        ParamRow(FR_PARAM_DROP_IN_RANGE, "Drop in range")
            .reads(rows::boolValue<filterRangeGetDropInRange>)
            .writes(rows::boolCompared<filterRangeGetDropInRange>)
            .tip(textAsTip),
        ParamRow(FR_PARAM_COUNT, "Ranges")
            .withFlags(PARAM_UNMAPPABLE)
            .reads([](const RowContext& c) { return rangeVariant(noteCcRanges(c)); })
            .shows([](const RowContext& c) -> QVariant {
                return rangesText(noteCcRanges(c).list, c.uiAs<FilterRangePipe>().noteNames());
            })
            .tip(textAsTip)
            .writes([](const RowContext&, const QVariant& v) {
                RangeValue ranges;
                if (!editedRanges(v, &ranges)) return emptyParamChange;
                std::vector<int> bytes;
                for (const RangeValue::Range& r : ranges.list) {
                    // The top bit of an entry marks the start of a range, so a bound above 127
                    // could not be told from that mark. One such bound refuses the whole edit.
                    if (r.first > 127 || r.second > 127) return emptyParamChange;
                    // A single value takes one byte and a range two, the first with its top bit
                    // set. So 60-72 becomes 188 and 72, and 64 alone stays 64. rangeBytesToRanges
                    // reads this same form back.
                    if (r.first == r.second) {
                        bytes.push_back(r.first);
                    } else {
                        bytes.push_back(r.first | 0x80);
                        bytes.push_back(r.second);
                    }
                }
                // Four ranges and one single value fill the nine slots exactly; five ranges need
                // ten. A list that does not fit is refused whole, not cut short.
                if (bytes.size() > 9) return emptyParamChange;
                // The count goes to 0 first, so the device never reads a half-written list.
                ParamChange::Values pairs{{FR_PARAM_COUNT, 0}};
                for (size_t i = 0; i < bytes.size(); ++i) pairs.emplace_back(FR_PARAM_FIRST_ENTRY + int(i), bytes[i]);
                // The true count must come last, once the entries are in place. For 60-72 and 64
                // the pairs are count 0, entries 188, 72 and 64, then count 3.
                pairs.emplace_back(FR_PARAM_COUNT, int(bytes.size()));
                return ParamChange(std::move(pairs));
            }),
    }};
    return table;
}

// This constructor appends its parameters itself. It does so in the body, after noteNames_ has
// been set.
FilterRangePipe::FilterRangePipe(bool noteNames) : TableHandler(this, &rowTable()), noteNames_(noteNames) {
    rowTable().addParamsTo(*this);
}

// ---- Channel range filter

namespace {
RangeValue::Ranges channelRanges(const pipe_t& pipe) {
    return channelMaskToRanges(engine::filterRangeChannelsGetMask(pipe));
}
}  // namespace

const RowTable& FilterRangeChannelPipe::rowTable() {
    using namespace engine;
    static const RowTable table{{
        ParamRow(FRC_PARAM_DROP_IN_RANGE, "Drop in range")
            .reads(rows::boolValue<filterRangeChannelsGetDropInRange>)
            .writes(rows::boolCompared<filterRangeChannelsGetDropInRange>),
        ParamRow(FRC_PARAM_MASK, "Ranges")
            .withFlags(PARAM_UNMAPPABLE)
            .reads(
                [](const RowContext& c) { return rangeVariant(RangeValue(16, 1, 16, false, channelRanges(c.pipe))); })
            .shows([](const RowContext& c) -> QVariant { return rangesText(channelRanges(c.pipe), false); })
            .writes([](const RowContext& c, const QVariant& v) {
                RangeValue ranges;
                if (!editedRanges(v, &ranges)) return emptyParamChange;
                // Ranges that overlap need no merging here, as their bits simply coincide: 1-3 and
                // 3-5 give 0x1F. An empty list leaves the mask at 0.
                uint32_t mask = 0;
                for (const RangeValue::Range& r : ranges.list) {
                    // The ends may come in either order.
                    const int lo = std::min(r.first, r.second);
                    const int hi = std::max(r.first, r.second);
                    // Tested before the loop, because channel 0 would shift by a negative amount
                    // and channel 17 would set a bit beyond the sixteen. Within the limits, 2-4
                    // sets bits 1 to 3, or 0x0E.
                    if (lo < 1 || hi > 16) return emptyParamChange;
                    for (int ch = lo; ch <= hi; ++ch) mask |= 1u << (ch - 1);
                }
                return edits::pair(c.paramIndex(), int(mask), filterRangeChannelsGetMask(c.pipe), true);
            }),
    }};
    return table;
}

// The factory appends the parameters.
FilterRangeChannelPipe::FilterRangeChannelPipe() : TableHandler(this, &rowTable()) {}
