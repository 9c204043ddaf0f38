#pragma once
// MIDI played into one input port of a SimDevice, as a keyboard and a clock
// would: MIDI Start, then clock at 24 pulses a quarter note, a loop of eighth
// notes and a controller sweeping up and down in sixteenths. Driven by the
// time the caller passes, so a test plays it on a clock of its own.
//
//   SimMidiPlayer player({0, 120});
//   player.play(device, clock.nowUs());   // every few milliseconds

#include <cstdint>
#include <vector>

#include "engine/MidiEvent.h"

class SimDevice;

class SimMidiPlayer {
public:
    struct Options {
        uint8_t port = 0;  // the input port (its cable number, 0-15)
        unsigned bpm = 120;
        bool notes = true;
        bool controller = true;
        bool clock = true;
        uint8_t channel = 0;
        uint8_t cc = 1;  // the controller that sweeps
    };
    static constexpr unsigned MIN_BPM = 20;
    static constexpr unsigned MAX_BPM = 300;

    explicit SimMidiPlayer(const Options& options);

    // The events due after the last call up to nowUs, in time order; the
    // first call starts the loop.
    std::vector<engine::midi_event_t> due(int64_t nowUs);
    // Feeds what is due into the device and runs its timed pipes once; what
    // the device sends out is not kept. A device off the bus or in its
    // bootloader misses what was due meanwhile.
    void play(SimDevice& device, int64_t nowUs);
    const Options& options() const { return options_; }

    // Something to watch what is played through: Input -> Output on the port
    // of a device that has no pipeline there. It is stored into the device's
    // current preset as well, so a backup of the device's memory (and the
    // restore after a firmware update) carries it.
    static void seedPipeline(SimDevice& device, uint8_t port);

private:
    engine::midi_event_t onPort(engine::midi_event_t e) const;
    // Microseconds of one clock pulse, note step and controller step.
    int64_t pulseUs() const;

    Options options_;
    bool started_ = false;
    int64_t startUs_ = 0;
    uint64_t pulses_ = 0;  // clock pulses sent
    uint64_t steps_ = 0;   // note steps begun
    uint64_t sweeps_ = 0;  // controller values sent
    bool noteHeld_ = false;
    uint8_t heldNote_ = 0;
};
