#pragma once
// The runner's work ring and the small interfaces around it: the counting
// transport, the monitor of one watched pipe and the per-port table of
// selected RPN/NRPN numbers.

#include <cstdint>

#include "engine/IPipe.h"
#include "engine/MidiEvent.h"
#include "engine/Pipe.h"

namespace engine {

// A contiguous piece of ring storage; the runner reports events as two of them.
struct EventSpan {
    const midi_event_t* data = nullptr;
    uint32_t size = 0;
};

// A ring of event words over caller storage. It holds at most capacity - 1
// events; a word of 0 is a removed entry that pops skip.
class EventRing {
public:
    EventRing() = default;
    EventRing(midi_event_t* storage, uint32_t capacity) { init(storage, capacity); }

    void init(midi_event_t* storage, uint32_t capacity);
    void clear() { m_tail = m_head; }

    uint32_t capacity() const { return m_capacity; }
    uint32_t size() const { return m_tail >= m_head ? m_tail - m_head : m_tail + m_capacity - m_head; }
    bool isEmpty() const { return m_head == m_tail; }
    bool isFull() const { return m_capacity == 0 || next(m_tail) == m_head; }

    // The runner moves every event through these once per pipe: kept inline,
    // with the positions in locals (a store into the storage may alias them).
    bool pushBack(midi_event_t e) {
        const uint32_t tail = m_tail, after = next(tail);
        if (m_capacity == 0 || after == m_head) return false;
        m_storage[tail] = e;
        m_tail = after;
        return true;
    }
    bool pushFront(midi_event_t e) {
        if (isFull()) return false;
        const uint32_t head = prev(m_head);
        m_storage[head] = e;
        m_head = head;
        return true;
    }
    bool popFront(midi_event_t& out) {
        uint32_t head = m_head;
        const uint32_t tail = m_tail;
        while (head != tail) {
            const midi_event_t e = m_storage[head];
            head = next(head);
            if (e != 0) {
                m_head = head;
                out = e;
                return true;
            }
        }
        m_head = head;
        return false;
    }
    bool popBack(midi_event_t& out) {
        const uint32_t head = m_head;
        uint32_t tail = m_tail;
        while (head != tail) {
            tail = prev(tail);
            const midi_event_t e = m_storage[tail];
            if (e != 0) {
                m_tail = tail;
                out = e;
                return true;
            }
        }
        m_tail = tail;
        return false;
    }
    // Discard up to n events (zero words are skipped, not counted).
    void dropFront(uint32_t n) {
        midi_event_t e;
        while (n-- > 0 && popFront(e)) {
        }
    }
    void dropBack(uint32_t n) {
        midi_event_t e;
        while (n-- > 0 && popBack(e)) {
        }
    }
    // Moves the last n events to the front, keeping their order. Rotating the
    // whole content changes nothing but skips the work.
    void rotateBackToFront(uint32_t n) {
        if (n >= size()) return;
        midi_event_t e;
        // Popping one word frees the place the push needs, so this never fails.
        while (n-- > 0 && popBack(e)) pushFront(e);
    }
    // The last n entries as at most two contiguous pieces; false when fewer are held.
    bool lastSpans(uint32_t n, EventSpan& first, EventSpan& second) const;
    bool peek(uint32_t i, midi_event_t& out) const;
    void zeroAt(uint32_t i);
    // Packs the non-zero words among the last n entries and pulls the tail back.
    void squeezeBack(uint32_t n);

private:
    uint32_t next(uint32_t i) const { return i + 1 == m_capacity ? 0 : i + 1; }
    uint32_t prev(uint32_t i) const { return i == 0 ? m_capacity - 1 : i - 1; }

    uint32_t m_head = 0;
    uint32_t m_tail = 0;
    midi_event_t* m_storage = nullptr;
    uint32_t m_capacity = 0;
};

__attribute__((always_inline)) inline void EventSink::push(midi_event_t event) {
    if (__builtin_expect(hold == HOLD_EMPTY, 1)) {
        held = event;
        hold = HOLD_ONE;
        return;
    }
    pushToRing(event);
}

// Counts what passes through to its target.
class CountedEventTransport : public IMidiEventTransport {
public:
    explicit CountedEventTransport(IMidiEventTransport* target = nullptr) : m_target(target) {}
    void send(midi_event_t e) override {
        ++m_count;
        if (m_target) m_target->send(e);
    }
    uint16_t count() const { return m_count; }
    void reset() { m_count = 0; }
    IMidiEventTransport* target() const { return m_target; }

private:
    IMidiEventTransport* m_target;
    uint16_t m_count = 0;
};

// Observer of the one watched pipe of a running pipeline. Every operation gets
// the watched pipe's id; emitted events come as two spans of the work ring.
class IPipeMonitor {
public:
    virtual void onPipeEvent(pipe_id_t id, midi_event_t input, EventSpan out1, EventSpan out2) = 0;
    virtual void onTickOutput(pipe_id_t id, EventSpan out1, EventSpan out2) = 0;
    virtual void onMappedOutput(pipe_id_t id, midi_event_t trigger, EventSpan out1, EventSpan out2) = 0;
    virtual void onParamOutput(pipe_id_t id, int param, int value, EventSpan out1, EventSpan out2) = 0;
    virtual void onMappedDrop(pipe_id_t id, midi_event_t event) = 0;

protected:
    ~IPipeMonitor() = default;
};

// Parameter-number table: 16 ports x 16 channels of one word each.
//   bits 0-6 NRPN LSB + 1, bits 7-13 NRPN MSB + 1, bits 15-21 RPN LSB + 1,
//   bits 22-28 RPN MSB + 1 (0 = not selected), bit 30 last selection was an RPN.
constexpr unsigned PARAM_NUMBER_TABLE_WORDS = 16 * 16;
constexpr uint16_t PARAM_NUMBER_NONE = 0x3FFF;
enum ParamNumberKind : int { PN_NRPN = 0, PN_RPN = 1 };

inline bool paramNumberLastIsRpn(const uint32_t* row, unsigned channel) { return (row[channel & 0x0F] >> 30) & 1; }
// The selected number of a kind, an unselected part read as 127; PARAM_NUMBER_NONE
// (and false in *selected) when neither part is selected.
uint16_t paramNumberGet(const uint32_t* row, int kind, unsigned channel, bool* selected = nullptr);
// Whether the MSB (part 1) or LSB (part 0) of a kind is selected.
bool paramNumberPartSelected(const uint32_t* row, int kind, unsigned channel, int msbPart);
// Writes both parts; PARAM_NUMBER_NONE clears them, a part of 127 counts as not selected.
void paramNumberSet(uint32_t* row, int kind, unsigned channel, uint16_t number);
// Records one selector controller (98-101) with its value; other controllers
// are ignored (false). Also sets the last-kind bit.
bool paramNumberSelect(uint32_t* row, unsigned channel, uint8_t controller, uint8_t value);

}  // namespace engine
