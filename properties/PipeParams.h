#pragma once
// The UI pipe of every pipe type. Each holds its type's row table (rowTable):
// which rows it shows and how each reads the record and turns an edit into the
// raw values to write; TableHandler answers from it. The factory in
// ModelPipe.cpp makes them by type id.

#include "properties/ModelPipe.h"
#include "properties/RowTable.h"

// ---- Ports and filters

class InputPipe : public IOPipe, public TableHandler {
public:
    InputPipe();
    static const RowTable& rowTable();
};

class OutputPipe : public IOPipe, public TableHandler {
public:
    OutputPipe();
    static const RowTable& rowTable();
};

// The message types the type filter passes or drops, one bit each.
constexpr int FILTER_TYPE_BITS = 18;

class FilterTypePipe : public InvertablePipe, public TableHandler {
public:
    FilterTypePipe();
    static const RowTable& rowTable();
};

class FilterChannelPipe : public InvertablePipe, public TableHandler {
public:
    FilterChannelPipe();
    static const RowTable& rowTable();
};

class FilterRangePipe : public BasePipe, public TableHandler {
public:
    // Note names for the note range filter, numbers for the CC one.
    explicit FilterRangePipe(bool noteNames);
    static const RowTable& rowTable();
    bool noteNames() const { return noteNames_; }

private:
    bool noteNames_;
};

class FilterRangeChannelPipe : public BasePipe, public TableHandler {
public:
    FilterRangeChannelPipe();
    static const RowTable& rowTable();
};

// ---- Remaps, transposer, harmonizer, scale remap, micro scale

class RemapPipe : public BasePipe, public TableHandler {
public:
    // 0 note, 1 channel, 2 CC.
    explicit RemapPipe(int mode);
    static const RowTable& rowTable();
    int mode() const { return mode_; }

private:
    int mode_;
};

class TransposePipe : public BasePipe, public TableHandler {
public:
    TransposePipe();
    static const RowTable& rowTable();
};

class HarmonizerPipe : public BasePipe, public TableHandler {
public:
    HarmonizerPipe();
    static const RowTable& rowTable();
};

class ScaleRemapPipe : public BasePipe, public TableHandler {
public:
    ScaleRemapPipe();
    static const RowTable& rowTable();
};

class MicroScalePipe : public InvertablePipe, public TableHandler {
public:
    MicroScalePipe();
    static const RowTable& rowTable();

    // "1: name" ... for every tuning slot the device has (8 "None" without one).
    QStringList scaleItems() const;
};

// ---- Velocity amplifier, limiter, rescaler, equalizer, randomizer

class VelocityAmpPipe : public BasePipe, public TableHandler {
public:
    VelocityAmpPipe();
    static const RowTable& rowTable();
};

class LimiterPipe : public BasePipe, public TableHandler {
public:
    LimiterPipe();
    static const RowTable& rowTable();
};

class RescalePipe : public BasePipe, public TableHandler {
public:
    RescalePipe();
    static const RowTable& rowTable();
};

class EqualizerPipe : public BasePipe, public TableHandler {
public:
    EqualizerPipe();
    static const RowTable& rowTable();
};

class RandomizerPipe : public BasePipe, public TableHandler {
public:
    RandomizerPipe();
    static const RowTable& rowTable();
};

// ---- Clock generator and clock shaping

class BPMPipe : public BasePipe, public TableHandler {
public:
    // No row depends on whether the clock is a modifier.
    explicit BPMPipe(bool modifier);
    static const RowTable& rowTable();
};

class TempoDividerPipe : public BasePipe, public TableHandler {
public:
    TempoDividerPipe();
    static const RowTable& rowTable();
};

class TempoDelayPipe : public BasePipe, public TableHandler {
public:
    TempoDelayPipe();
    static const RowTable& rowTable();
};

class SyncShiftMsPipe : public BasePipe, public TableHandler {
public:
    SyncShiftMsPipe();
    static const RowTable& rowTable();
};

// ---- LFOs

class LFOSourcePipe : public BasePipe, public TableHandler {
public:
    // The list is built only with buildList.
    explicit LFOSourcePipe(bool buildList);
    static const RowTable& rowTable();
    // Rows that do not apply to the record's waveform (and mode) read "N/A".
    virtual bool isParamApplicable(const engine::pipe_t& pipe, const IParam& param) const;

protected:
    // A derived type's table and list.
    explicit LFOSourcePipe(const RowTable* table);
};

class LFOModifierPipe : public LFOSourcePipe {
public:
    LFOModifierPipe();
    static const RowTable& rowTable();
};

// ---- Note timing: repeater, arpeggiator, delay, note length, sustain

class NoteRepeaterPipe : public BasePipe, public TableHandler {
public:
    NoteRepeaterPipe();
    static const RowTable& rowTable();

protected:
    // A derived type's table, which holds the repeater's rows too.
    explicit NoteRepeaterPipe(const RowTable* table);
};

class ArpeggiatorPipe : public NoteRepeaterPipe {
public:
    ArpeggiatorPipe();
    static const RowTable& rowTable();
};

class DelayPipe : public BasePipe, public TableHandler {
public:
    DelayPipe();
    static const RowTable& rowTable();
};

class NoteLengthPipe : public BasePipe, public TableHandler {
public:
    NoteLengthPipe();
    static const RowTable& rowTable();
};

class SustainPipe : public BasePipe, public TableHandler {
public:
    SustainPipe();
    static const RowTable& rowTable();
};

// ---- Chance and dispatcher

class ChancePipe : public BasePipe, public TableHandler {
public:
    ChancePipe();
    static const RowTable& rowTable();
};

class DispatcherPipe : public InvertablePipe, public TableHandler {
public:
    DispatcherPipe();
    static const RowTable& rowTable();
};

// ---- Controllers

class CCBankPipe : public BasePipe, public TableHandler {
public:
    CCBankPipe();
    static const RowTable& rowTable();

    // The live row of a slot 0-7.
    LiveParam* liveParam(int slot) const { return slot >= 0 && slot < 8 ? live_[slot] : nullptr; }

private:
    LiveParam* live_[8] = {};
};

// The RPN and NRPN pipes; CCPipe shows the same without the parameter-number rows.
class CCNRPNPipe : public BasePipe, public TableHandler {
public:
    CCNRPNPipe();
    static const RowTable& rowTable();
    void init(const engine::pipe_t& pipe) override;

    // The live row of channel 1-16 (k + 1 for the triple k), or null.
    LiveParam* channelLive(int channel) const;
    LiveParam* selectedLive() const { return selectedLive_; }

protected:
    explicit CCNRPNPipe(const RowTable* table);
    virtual bool isCC() const { return false; }

private:
    LiveParam* selectedLive_ = nullptr;
    LiveParam* live_[16] = {};
};

class CCPipe : public CCNRPNPipe {
public:
    CCPipe();
    static const RowTable& rowTable();

protected:
    bool isCC() const override { return true; }
};

// ---- Transform

class TransformPipe : public BasePipe, public TableHandler {
public:
    TransformPipe();
    static const RowTable& rowTable();
};
