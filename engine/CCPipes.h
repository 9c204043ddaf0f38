#pragma once
// Pipes that keep controller values and send them: the CC bank (eight
// controllers with a takeover rule for several mappings), the CC pipe (one
// 7- or 14-bit value per channel) and the RPN and NRPN pipes (one registered or
// non-registered parameter per channel, sent as selection plus data entry).

#include "engine/BasePipe.h"

namespace engine {

// ---- CC bank --------------------------------------------------------------

enum CCBankParam : int {
    CCBANK_PARAM_FIRST_CC = 1,
    CCBANK_PARAM_FIRST_VALUE = 9,
    CCBANK_PARAM_CHANNEL = 17,
    CCBANK_PARAM_MODE = 18,
};

// State: the mapping node that owns each slot (0 = none), then each slot's value.
struct CCBankState {
    uint16_t owners[8];
    uint8_t values[8];
};
static_assert(fitsPipeState<CCBankState>(), "the CC bank state lives in a state");

// Type 34. Passes every event on unchanged; sends a control change when a
// slot's value is set. Mode 0 "Takeover", 1 "Immediate".
class CCBank : public BasePipe {
public:
    CCBank();
    static const CCBank& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    int getParam(const PipeContext& ctx, int index) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    bool applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0, uint32_t word1,
                      uint8_t value) const override;

private:
    // Sends slot s as node n with value v; true when the stored value changed.
    static bool sendSlot(const PipeContext& ctx, unsigned slot, uint16_t node, uint8_t value);
};

// ---- CC, RPN and NRPN -----------------------------------------------------

enum CCNrpnParam : int {
    CCN_PARAM_MSB = 1,
    CCN_PARAM_LSB = 2,
    CCN_PARAM_14BIT = 3,
    CCN_PARAM_USE_INCOMING_CHANNEL = 4,
    CCN_PARAM_CHANNEL = 5,
    CCN_PARAM_MIN = 6,
    CCN_PARAM_MAX = 7,
    CCN_PARAM_COARSE_CC_ENABLED = 8,
    CCN_PARAM_COARSE_CC = 9,
    CCN_PARAM_FINE_CC_ENABLED = 10,
    CCN_PARAM_FINE_CC = 11,
    CCN_PARAM_UPDATE_ON = 12,
    CCN_PARAM_EMIT_SELECT = 13,
    CCN_PARAM_EMIT_BOTH = 14,
    CCN_PARAM_EMIT_END = 15,
    CCN_PARAM_RESOLUTION = 16,
    CCN_PARAM_LIVE_COARSE = 17,  // 17-19: the record's channel; 20 + 3k + part: channel k
    CCN_PARAM_LIVE_LAST = 67,
};

enum CCResolution : uint8_t { RES_7BIT_MSB = 0, RES_7BIT_LSB = 1, RES_14BIT = 2 };

// State of types 35-37. Value words: bit 15 known, bit 14 not available, bits 0-13 the value.
struct ControllerState {
    uint16_t sent[32];     // kind * 16 + channel: last sent or let pass
    uint16_t current[32];  // kind * 16 + channel: the pipe's own value
    uint8_t reserved;
    uint8_t lastChannel;  // channel last touched | 0x80
    uint8_t mapping;      // set while a mapped change is applied
    uint8_t incoming;     // set while an incoming control change is applied
    uint8_t coarse;       // the part last set from input or a mapping was the coarse one
};
static_assert(fitsPipeState<ControllerState>(), "the controller state lives in a state");

// Constants of one member of the family: the kind (1 RPN, 0 NRPN; the CC pipe
// uses 0) and the controllers that select a parameter number.
struct CCSharedData {
    constexpr CCSharedData(uint8_t kind, uint8_t msbController, uint8_t lsbController)
        : kind(kind), msbController(msbController), lsbController(lsbController) {}
    const uint8_t kind;
    const uint8_t msbController;
    const uint8_t lsbController;
};

// The controller pipes' live values: one per channel, kept in the state;
// setting one sends it, and so does a change of range or resolution.
class CCLivePipe : public BasePipe, public CCSharedData {
public:
    void setParam(const PipeContext& ctx, int index, int value) const override;
    int getParam(const PipeContext& ctx, int index) const override;
    bool applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0, uint32_t word1,
                      uint8_t value) const override;

protected:
    CCLivePipe(ParamTable params, uint8_t kind, uint8_t msbController, uint8_t lsbController)
        : BasePipe(params), CCSharedData(kind, msbController, lsbController) {}
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
    // Sends the parts of channel c (255: every known channel) that changed.
    virtual void sendChannel(const PipeContext& ctx, uint8_t channel) const = 0;
};

// Type 35.
class CCPipe : public CCLivePipe {
public:
    CCPipe();
    static const CCPipe& instance();
    bool process(const PipeContext& ctx, midi_event_t event) const override;

private:
    static void emitChannel(const PipeContext& ctx, uint8_t channel);

protected:
    void sendChannel(const PipeContext& ctx, uint8_t channel) const override { emitChannel(ctx, channel); }
};

// Base of the RPN and NRPN pipes.
class CCNRPNPipe : public CCLivePipe {
public:
    CCNRPNPipe(uint8_t kind, uint8_t msbController, uint8_t lsbController);
    bool process(const PipeContext& ctx, midi_event_t event) const override;

    // What the receiver on the channel has selected, as the runner recorded it
    // at the Output this pipe's pipeline ends in: kind 0 NRPN, 1 RPN, 2 unknown.
    struct Selection {
        int kind = 2;
        uint16_t number = 0xFFFF;
        bool msbSelected = false;
        bool lsbSelected = false;
    };
    static Selection selectionOf(const PipeContext& ctx, uint8_t channel);

private:
    void emitChannel(const PipeContext& ctx, uint8_t channel) const;
    void emitOne(const PipeContext& ctx, uint8_t channel) const;

protected:
    void sendChannel(const PipeContext& ctx, uint8_t channel) const override { emitChannel(ctx, channel); }
};

// Type 36 (K = 1, RPN: controllers 101 and 100) and 37 (K = 0, NRPN: 99 and 98).
template <int K>
class TCCNRPNPipe : public CCNRPNPipe {
public:
    TCCNRPNPipe() : CCNRPNPipe(uint8_t(K), K ? 101 : 99, K ? 100 : 98) {}
    static const TCCNRPNPipe& instance() {
        static const TCCNRPNPipe pipe;
        return pipe;
    }
};

using RPNPipe = TCCNRPNPipe<1>;
using NRPNPipe = TCCNRPNPipe<0>;

}  // namespace engine
