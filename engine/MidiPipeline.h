#pragma once
// A validated image and the event runner over it. Validation is a pure check of
// the record graph; the runner does nothing unless the image was found sound.

#include <cstdint>

#include "engine/IMidiProcessor.h"
#include "engine/IPipe.h"
#include "engine/MidiEvent.h"
#include "engine/Pipe.h"

namespace engine {

class MidiPipes;
class MidiMappings;
class EventRing;
class IPipeMonitor;

class MidiPipeline : public IMidiEventTransport, public IMidiProcessor {
public:
    // In the order the checks run; the first failing one decides.
    enum Status : uint8_t {
        OK = 0,
        NO_IMAGE = 1,
        NO_PIPES = 2,
        FIRST_NOT_EMPTY = 4,
        LINK_OUT_OF_RANGE = 3,
        OUTPUT_NOT_LAST = 6,
        WRONG_MEMBER = 5,
        LINK_CYCLE = 7,
        NEXT_CYCLE = 8,
        PORT_FEEDBACK = 9,
    };

    // Per port and channel, the selected RPN and NRPN numbers.
    using ParamNumberTable = uint32_t[PORT_COUNT][16];

    MidiPipeline() = default;
    // Binds and validates.
    MidiPipeline(MidiPipes* image, MidiMappings* mappings, IPipeHost* host = nullptr,
                 ParamNumberTable* paramNumbers = nullptr)
        : image_(image), mappings_(mappings), host_(host), paramNumbers_(paramNumbers) {
        validate();
    }
    virtual ~MidiPipeline() = default;
    MidiPipeline(const MidiPipeline&) = default;
    MidiPipeline& operator=(const MidiPipeline&) = default;

    // Builds a pipeline over the image, validates it and hands it out.
    static Status create(MidiPipeline& out, MidiPipes* image, MidiMappings* mappings, IPipeHost* host = nullptr,
                         ParamNumberTable* paramNumbers = nullptr) {
        out = MidiPipeline(image, mappings, host, paramNumbers);
        return out.status_;
    }
    // Checks the bound image and keeps the result.
    Status validate() { return status_ = validateImage(image_); }
    // The same check on any image; never changes it and never reads past its records.
    static Status validateImage(MidiPipes* image);

    Status status() const { return status_; }
    MidiPipes* image() const { return image_; }
    IPipeHost* host() const { return host_; }
    ParamNumberTable* paramNumbers() const { return paramNumbers_; }
    void setMappings(MidiMappings* mappings) { mappings_ = mappings; }
    MidiMappings* mappings() const { return mappings_; }
    void setMonitor(pipe_id_t watched, IPipeMonitor* monitor) {
        watched_ = watched;
        monitor_ = monitor;
    }
    pipe_id_t watchedPipe() const { return watched_; }
    IPipeMonitor* monitor() const { return monitor_; }

    // Runner entry points; each does nothing unless the status is OK.
    void input(IMidiEventTransport* output, EventRing* ring, midi_event_t event);
    void tick(IMidiEventTransport* output, EventRing* ring, uint32_t time);
    void setParam(IMidiEventTransport* output, EventRing* ring, pipe_id_t id, int param, int value);
    // The clock operation of one pipe whose class has it; true when it changed the record.
    bool clockPipe(pipe_id_t id, pipe_t* record, midi_event_t argument);

    void send(midi_event_t event) override;
    void process(int kind, uint32_t arg0, uint32_t arg1, pipe_id_t id, uint16_t count) override;

private:
    // Where a run down one pipeline stands: the pipe it started at, the next
    // pipe to run, the last one run, and the events between them: one held
    // in hand, or n in the ring (in front for the first pipe, at the back
    // after that). stepsLeft bounds the run.
    struct Place {
        pipe_id_t first;
        pipe_id_t next;
        const pipe_t* last;
        uint16_t n;
        midi_event_t inHand;  // 0: the events are in the ring
        unsigned stepsLeft;
    };

    // The image's storage as bound for one call: the runner reads records and
    // states here instead of through the image for each pipe.
    struct Bound {
        pipe_t* records = nullptr;
        uint16_t count = 0;
        // A pipe's state is at stateBase + id * stateStride (both 0: none).
        uintptr_t stateBase = 0;
        uintptr_t stateStride = 0;
        // The watched pipe while a monitor watches it, else 0.
        pipe_id_t watched = 0;
        PipeState* state(unsigned id) const { return reinterpret_cast<PipeState*>(stateBase + id * stateStride); }
        // A record id, 1..count-1, in one comparison.
        bool isRecordId(unsigned id) const { return id - 1u < count - 1u; }
    };

    void dispatchInput(uint16_t n);
    // One event to every Input of its port.
    void dispatchEvent(midi_event_t event);
    // n events from the front of the ring down the pipeline from id on; or
    // the one event in hand (not in the ring) when `inHand` is not 0.
    void runFrom(pipe_id_t id, uint16_t n, midi_event_t inHand = 0);
    // n events from the front of the ring through one pipe; answers how many
    // it emitted, now at the back of the ring.
    uint16_t runPipe(pipe_id_t id, uint16_t n);
    // Runs the event in hand pipe after pipe from at.next while each sends on
    // exactly one event, and leaves `at` where it stopped. Checked as
    // walkNeedsChecks says.
    template <bool Checked>
    __attribute__((noinline)) void walkInHand(Place& at);
    // Whether the walk must test every id it goes to against the table and
    // the watched pipe. Not over a full table, where every id names a record
    // and an empty record 0 ends a pipeline by having no pass, while no pipe
    // is watched.
    bool walkNeedsChecks() const;
    // process for a type whose pass handed the event back, what it sends
    // caught by the sink's hold; answers as a pass does.
    pass_t processInHand(pipe_id_t id, pipe_t* record, midi_event_t event);
    // Whether the pipeline from id ends. Validation rules out a loop of next
    // links only where a chain leads; a pipe no chain reaches, run by a
    // parameter change or a mapping, may stand in one.
    bool pipelineEnds(pipe_id_t id) const;
    void outputStage(uint16_t n);
    void outputEvent(midi_event_t e, uint16_t& pending);
    void loopBack(uint16_t& pending);
    void clockToBpm(midi_event_t event);
    // The context of a pipe run in place: this pipeline is its transport.
    PipeContext context(pipe_id_t id);
    // Takes the image's storage for one call.
    void bindStorage();

    // The ring bound for the current call, with the events it refused in the
    // current step and those sent since the current pipe started.
    EventSink sink_;
    MidiPipes* image_ = nullptr;
    MidiMappings* mappings_ = nullptr;
    IPipeHost* host_ = nullptr;
    Status status_ = NO_IMAGE;
    IMidiEventTransport* output_ = nullptr;  // bound during one call only
    EventRing* ring_ = nullptr;              // bound during one call only
    pipe_id_t watched_ = 0;
    IPipeMonitor* monitor_ = nullptr;
    ParamNumberTable* paramNumbers_ = nullptr;
    Bound bound_;
    // The context every pipe run by runFrom gets, its fixed part filled once
    // per call: a run only writes the pipe's own fields.
    PipeContext runCtx_;
    // Loop-backs through virtual ports nested in the current call. A path of
    // the port graph meets each of the eight virtual ports once, but a mapping
    // applied on the way may send its pipe's events down a second path from
    // within the first; deeper still, a port changed while running has closed
    // a loop.
    static constexpr unsigned MAX_LOOP_BACK_DEPTH = 16;
    unsigned loopDepth_ = 0;
    // The virtual ports (bit = port - 8) whose looped-back events are being
    // run by the enclosing loop-backs. An event sent to one of them again has
    // gone round a loop, which no sound image holds.
    uint8_t loopPorts_ = 0;
    // Events the current call may still send round a loop: as many as its
    // work ring holds. Through a pipe that sends several events for one, a
    // loop multiplies them at every turn; the depth alone would not end it in
    // time.
    uint32_t loopTurnsLeft_ = 0;
};

}  // namespace engine
