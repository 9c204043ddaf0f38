#include "tests/support/sim/SimMidiPlayer.h"

#include <algorithm>

#include "tests/support/sim/SimDevice.h"

namespace {

// One bar of eighths: an arpeggio up and down.
constexpr uint8_t LOOP[] = {60, 64, 67, 72, 76, 72, 67, 64};
constexpr uint64_t LOOP_STEPS = sizeof LOOP / sizeof LOOP[0];
// Pulses of a note step (an eighth) and of a controller step (a sixteenth).
constexpr uint64_t STEP_PULSES = 12;
constexpr uint64_t SWEEP_PULSES = 6;
// Up from 0 to 127 and down again in steps of 8.
uint8_t sweepValue(uint64_t n) {
    const uint64_t span = 32;  // values of one up and down
    const uint64_t k = n % span;
    const uint64_t v = k < span / 2 ? k * 8 : (span - k) * 8;
    return uint8_t(std::min<uint64_t>(v, 127));
}

}  // namespace

SimMidiPlayer::SimMidiPlayer(const Options& options) : options_(options) {
    options_.port &= 0x0F;
    options_.channel &= 0x0F;
    options_.cc &= 0x7F;
    options_.bpm = std::clamp(options_.bpm, MIN_BPM, MAX_BPM);
}

int64_t SimMidiPlayer::pulseUs() const { return 60000000 / (int64_t(options_.bpm) * 24); }

engine::midi_event_t SimMidiPlayer::onPort(engine::midi_event_t e) const {
    return engine::eventWithCable(e, options_.port);
}

std::vector<engine::midi_event_t> SimMidiPlayer::due(int64_t nowUs) {
    std::vector<engine::midi_event_t> out;
    if (!started_) {
        started_ = true;
        startUs_ = nowUs;
        if (options_.clock) out.push_back(onPort(engine::startEvent()));
    }
    // Everything on the pulse grid: a pulse at or before now is due.
    const int64_t pulse = pulseUs();
    const uint64_t upTo = uint64_t((nowUs - startUs_) / pulse);
    for (; pulses_ <= upTo; ++pulses_) {
        const uint64_t p = pulses_;
        if (options_.clock) out.push_back(onPort(engine::realtimeEvent(0xF8)));
        if (options_.notes && p % STEP_PULSES == STEP_PULSES / 2 && noteHeld_) {
            out.push_back(onPort(engine::noteOffEvent(options_.channel, heldNote_)));
            noteHeld_ = false;
        }
        if (options_.notes && p % STEP_PULSES == 0) {
            heldNote_ = LOOP[steps_++ % LOOP_STEPS];
            noteHeld_ = true;
            out.push_back(onPort(engine::noteOnEvent(options_.channel, heldNote_, 100)));
        }
        if (options_.controller && p % SWEEP_PULSES == 0)
            out.push_back(onPort(engine::controlChangeEvent(options_.channel, options_.cc, sweepValue(sweeps_++))));
    }
    return out;
}

void SimMidiPlayer::play(SimDevice& device, int64_t nowUs) {
    const std::vector<engine::midi_event_t> events = due(nowUs);
    // A restarting device or its bootloader hears nothing; the loop goes on without it.
    if (device.inBootloader() || !device.onBus()) return;
    for (engine::midi_event_t e : events) device.midiIn(e);
    device.tick();
    device.clearMidiOut();
}

void SimMidiPlayer::seedPipeline(SimDevice& device, uint8_t port) {
    port &= 0x0F;
    if (device.head(port) != 0) return;
    device.builder().addInput(port).appendOutput(port);
    device.live().clearDirtyMap();
    device.storePreset(uint8_t(device.value(SimDevice::VALUE_CURRENT_PRESET)));
}
