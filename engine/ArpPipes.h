#pragma once
// Note repeater and arpeggiator: held notes replayed on a clock-synchronised
// grid, all at once or one at a time in one of fourteen orders.

#include "engine/BasePipe.h"
#include "engine/PipeState.h"

namespace engine {

struct RepeaterState {
    HeldNoteTable held;
    uint16_t clockPos;         // clocks modulo 1536
    uint16_t swingCountdown;   // ticks until a swung odd step plays
    uint16_t ticksSinceStep;   // since the last even step
    uint16_t lengthCountdown;  // clocks or ticks until the repeat ends
    uint8_t velocity;          // velocity of the repeats
    uint8_t flags;             // RS_ODD_STEP, RS_SOUNDING
};
constexpr uint8_t RS_ODD_STEP = 0x01;
constexpr uint8_t RS_SOUNDING = 0x02;  // notes this pipe started have not been stopped

struct ArpState {
    RepeaterState r;
    uint16_t stepPos;     // held-table position of the step + 1; 0 = before the first step
    uint8_t lastNote;     // the note last played
    uint8_t lastChannel;  // its channel + 1, 0 = none
    uint8_t repeatCountdown;
    int8_t octave;       // current octave offset
    uint8_t stepFlags;   // AS_ALTERNATE, AS_REVERSED, AS_RUNNING
    uint8_t sourceNote;  // the held note the last step played
    uint8_t sourceChannel;
};
constexpr uint8_t AS_ALTERNATE = 0x01;  // low/high alternation: the other note's turn
constexpr uint8_t AS_REVERSED = 0x02;   // moving against the order's starting direction
constexpr uint8_t AS_RUNNING = 0x80;

enum RepeaterParam : int {
    NR_DIVISION = 1,
    NR_LENGTH = 2,
    NR_QUANTIZE = 3,
    NR_SWING = 4,
    NR_ACCENT = 5,
    ARP_TYPE = 6,
    ARP_OCTAVES = 7,
    ARP_REPETITIONS = 8,
    ARP_RETRIGGER_OCTAVE = 9,
    ARP_RETRIGGER_REPETITIONS = 10,
};

enum ArpType : uint8_t {
    ARP_UP = 0,
    ARP_DOWN = 1,
    ARP_UP_DOWN = 2,
    ARP_DOWN_UP = 3,
    ARP_UP_DOWN_INCL = 4,
    ARP_DOWN_UP_INCL = 5,
    ARP_LOW_UP = 6,
    ARP_LOW_UP_DOWN = 7,
    ARP_HIGH_UP = 8,
    ARP_HIGH_UP_DOWN = 9,
    ARP_CHORDS = 10,
    ARP_RANDOM = 11,
    ARP_ENTIRELY_UP_DOWN = 12,
    ARP_ENTIRELY_DOWN_UP = 13,
};

class NoteRepeaterPipe : public BasePipe {
public:
    NoteRepeaterPipe();
    static const NoteRepeaterPipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    void tick(const PipeContext& ctx, uint32_t time) const override;

    // Clears the step timing (swing, ticks since the step, odd flag).
    virtual void resetSteps(const PipeContext& ctx) const;
    // Plays one step, accented on swung steps.
    virtual void playStep(const PipeContext& ctx, bool accent) const;
    // Ends what the last step started.
    virtual void stopNotes(const PipeContext& ctx) const;

    // The velocity of an accented step.
    static uint8_t accented(uint8_t velocity, uint8_t accent);

protected:
    explicit NoteRepeaterPipe(ParamTable params);
    void stopAndReset(const PipeContext& ctx) const;
};

class ArpeggiatorPipe : public NoteRepeaterPipe {
public:
    ArpeggiatorPipe();
    static const ArpeggiatorPipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0, uint32_t word1,
                      uint8_t value) const override;

    void resetSteps(const PipeContext& ctx) const override;
    void playStep(const PipeContext& ctx, bool accent) const override;
    void stopNotes(const PipeContext& ctx) const override;
};

}  // namespace engine
