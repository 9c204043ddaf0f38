// Running MIDI through the live image, and the probe stream of the watched pipe.

#include "device/UsbMidi.h"
#include "tests/support/sim/SimDevice.h"

using engine::EventSpan;
using engine::midi_event_t;
using engine::pipe_id_t;

namespace {

enum ProbeCode : uint8_t {
    PROBE_MAPPED_DROP = 0x80,
    PROBE_EVENT = 0x81,
    PROBE_TIMED = 0x82,
    PROBE_MAPPING = 0x83,
    PROBE_PARAM = 0x84,
    PROBE_RAW_WORD = 0x87,
    PROBE_OVERFLOW = 0x8F,
    PROBE_ESCAPE = 0xFF,
};

}  // namespace

uint32_t SimDevice::ticks() const {
    if (!clock_) return 0;
    const int64_t us = clock_->nowUs();
    // 3125 ticks make a second. With a drift of 1000 ppm, one second becomes 1001000 microseconds
    // and 3128 ticks.
    return uint32_t((us + us * clockDriftPpm_ / 1000000) * 3125 / 1000000);
}

void SimDevice::ensureRunning() {
    if (!pipelineStale_) return;
    engine::MidiPipeline::create(pipeline_, &live_, &mappings_, nullptr, &paramNumbers_);
    // The watched pipe is set again after each build, from the value the host wrote.
    pipeline_.setMonitor(pipe_id_t(value(VALUE_PROBE_PIPE)), this);
    pipelineStale_ = false;
}

uint8_t SimDevice::runStatus() {
    ensureRunning();
    return uint8_t(pipeline_.status());
}

void SimDevice::midiIn(midi_event_t event) {
    // A message that switches the preset ends here: it is neither learned nor run through the new
    // image.
    if (selectsPreset(event)) return;
    learn(event);
    ensureRunning();
    pipeline_.input(output_.get(), &ring_, event);
}

void SimDevice::tick() {
    ensureRunning();
    pipeline_.tick(output_.get(), &ring_, ticks());
}

void SimDevice::setProbe(pipe_id_t pipe) {
    // Records of the pipe watched before are discarded, together with a pending overflow mark.
    probe_.clear();
    probeOverflow_ = false;
    pipeline_.setMonitor(pipe, this);
}

bool SimDevice::beginProbeRecord(uint8_t code) {
    // Room for a record of a few words; beyond that the stream marks the loss.
    if (probe_.size() + 64 > PROBE_BUFFER_BYTES) {
        probeOverflow_ = true;
        return false;
    }
    // The time keeps 15 bits, so its high byte stays below 0x80; it wraps after 32768 ticks, about
    // 10.5 seconds.
    const uint32_t t = ticks() & 0x7FFF;
    // One mark stands for all records lost since the last one that fitted, and it goes ahead of
    // the next record.
    if (probeOverflow_) {
        probe_.insert(probe_.end(), {PROBE_ESCAPE, PROBE_OVERFLOW, uint8_t(t >> 8), uint8_t(t)});
        probeOverflow_ = false;
    }
    probe_.insert(probe_.end(), {PROBE_ESCAPE, code, uint8_t(t >> 8), uint8_t(t)});
    return true;
}

// Channel messages go as their MIDI bytes, anything else as a raw word.
void SimDevice::probeWord(midi_event_t word) {
    const uint8_t cin = engine::eventCin(word);
    if (cin >= 0x8 && cin <= 0xE) {
        uint8_t bytes[3];
        const int n = usbMidiUnpack(word, bytes);
        probe_.insert(probe_.end(), bytes, bytes + n);
        return;
    }
    // The raw word goes low byte first, whereas times and parameter values go high byte first.
    probe_.insert(probe_.end(), {PROBE_ESCAPE, PROBE_RAW_WORD, uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                                 uint8_t(word >> 24)});
}

// The second output follows the first directly; the stream does not mark where one ends.
void SimDevice::probeSpans(EventSpan out1, EventSpan out2) {
    for (uint32_t i = 0; i < out1.size; ++i) probeWord(out1.data[i]);
    for (uint32_t i = 0; i < out2.size; ++i) probeWord(out2.data[i]);
}

void SimDevice::onPipeEvent(pipe_id_t, midi_event_t input, EventSpan out1, EventSpan out2) {
    if (!beginProbeRecord(PROBE_EVENT)) return;
    probeWord(input);
    probeSpans(out1, out2);
}

void SimDevice::onTickOutput(pipe_id_t, EventSpan out1, EventSpan out2) {
    // Ticks without output leave no record; the sizes are tested first because beginProbeRecord()
    // already writes the header.
    if (out1.size + out2.size == 0 || !beginProbeRecord(PROBE_TIMED)) return;
    probeSpans(out1, out2);
}

void SimDevice::onMappedOutput(pipe_id_t, midi_event_t trigger, EventSpan out1, EventSpan out2) {
    if (!beginProbeRecord(PROBE_MAPPING)) return;
    probeWord(trigger);
    probeSpans(out1, out2);
}

void SimDevice::onParamOutput(pipe_id_t, int param, int value, EventSpan out1, EventSpan out2) {
    if (!beginProbeRecord(PROBE_PARAM)) return;
    const uint32_t v = uint32_t(value);
    // The value takes four bytes and the parameter number follows: -1 for parameter 2 gives FF FF
    // FF FF 02.
    probe_.insert(probe_.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(param)});
    probeSpans(out1, out2);
}

// The record holds just the dropped event, as there is no output to add.
void SimDevice::onMappedDrop(pipe_id_t, midi_event_t event) {
    if (!beginProbeRecord(PROBE_MAPPED_DROP)) return;
    probeWord(event);
}
