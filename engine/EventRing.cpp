/*
 * Implements the less frequent operations of a ring of event words, and packs selected RPN and
 * NRPN numbers into one word per channel. Entries are removed by zeroing them in place, so they
 * still count in size until a pop or squeezeBack gets rid of them. An EventSink may hold its first
 * event outside the ring, and pushToRing moves it in when another follows.
 */
#include "engine/EventRing.h"

namespace engine {

// Null storage gives capacity 0, which makes every push fail. The storage remains the caller's.
void EventRing::init(midi_event_t* storage, uint32_t capacity) {
    m_storage = storage;
    m_capacity = storage ? capacity : 0;
    m_head = m_tail = 0;
}

void EventSink::pushToRing(midi_event_t event) {
    if (hold != NOT_HOLDING) {
        // The held event goes in first, keeping the order they were sent in.
        const bool one = hold == HOLD_ONE;
        // Cleared before the recursive call, so that call goes straight to the ring. With A held
        // and B pushed, A then B enter and emitted ends at 2 if both fit.
        hold = NOT_HOLDING;
        emitted = 0;
        if (one) pushToRing(held);
    }
    if (ring && ring->pushBack(event))
        ++emitted;
    else
        ++dropped;
}

bool EventRing::lastSpans(uint32_t n, EventSpan& first, EventSpan& second) const {
    if (n > size()) return false;
    uint32_t start = m_tail >= n ? m_tail - n : m_tail + m_capacity - n;
    if (n == 0) {
        first = EventSpan{m_storage ? m_storage + start : nullptr, 0};
        second = EventSpan{};
        return true;
    }
    // With capacity 8, tail 2 and n 5, start is 5: the first span covers slots 5-7 and the second
    // slots 0-1.
    if (start + n <= m_capacity) {
        first = EventSpan{m_storage + start, n};
        second = EventSpan{};
    } else {
        uint32_t firstLen = m_capacity - start;
        first = EventSpan{m_storage + start, firstLen};
        second = EventSpan{m_storage, n - firstLen};
    }
    return true;
}

bool EventRing::peek(uint32_t i, midi_event_t& out) const {
    if (i >= size()) return false;
    out = m_storage[(m_head + i) % m_capacity];
    return true;
}

void EventRing::zeroAt(uint32_t i) {
    if (i < size()) m_storage[(m_head + i) % m_capacity] = 0;
}

void EventRing::squeezeBack(uint32_t n) {
    uint32_t held = size();
    if (n > held) n = held;
    // Capacity is added before n is subtracted so the unsigned value can't wrap; the divisor 1
    // covers a ring without storage.
    uint32_t read = (m_tail + m_capacity - n) % (m_capacity ? m_capacity : 1);
    uint32_t write = read;
    for (uint32_t k = 0; k < n; ++k) {
        midi_event_t e = m_storage[read];
        read = next(read);
        if (e != 0) {
            // write never overtakes read, so packing in place is possible: A, 0, B, 0 becomes A, B
            // and the tail moves back two.
            m_storage[write] = e;
            write = next(write);
        }
    }
    m_tail = write;
}

// Parameter-number table.

namespace {

constexpr unsigned partShift(int kind, int msbPart) { return (kind == PN_RPN ? 15u : 0u) + (msbPart ? 7u : 0u); }

unsigned partField(uint32_t word, int kind, int msbPart) { return (word >> partShift(kind, msbPart)) & 0x7F; }

void setPartField(uint32_t& word, int kind, int msbPart, uint8_t value) {
    unsigned shift = partShift(kind, msbPart);
    // 0 is stored as 1 and 126 as 127, so the field still fits seven bits.
    uint32_t field = (value & 0x7F) == 127 ? 0 : uint32_t((value & 0x7F) + 1);
    word = (word & ~(uint32_t(0x7F) << shift)) | field << shift;
}

}  // namespace

uint16_t paramNumberGet(const uint32_t* row, int kind, unsigned channel, bool* selected) {
    uint32_t w = row ? row[channel & 0x0F] : 0;
    unsigned msb = partField(w, kind, 1), lsb = partField(w, kind, 0);
    bool any = msb != 0 || lsb != 0;
    if (selected) *selected = any;
    if (!any) return PARAM_NUMBER_NONE;
    return uint16_t((msb ? msb - 1 : 127) << 7 | (lsb ? lsb - 1 : 127));
}

bool paramNumberPartSelected(const uint32_t* row, int kind, unsigned channel, int msbPart) {
    return row && partField(row[channel & 0x0F], kind, msbPart) != 0;
}

// Leaves bit 30 alone, unlike paramNumberSelect, so the last-selected kind survives.
void paramNumberSet(uint32_t* row, int kind, unsigned channel, uint16_t number) {
    if (!row) return;
    uint32_t& w = row[channel & 0x0F];
    setPartField(w, kind, 1, uint8_t((number >> 7) & 0x7F));
    setPartField(w, kind, 0, uint8_t(number & 0x7F));
}

bool paramNumberSelect(uint32_t* row, unsigned channel, uint8_t controller, uint8_t value) {
    if (!row || controller < 98 || controller > 101) return false;
    uint32_t& w = row[channel & 0x0F];
    int kind = controller >= 100 ? PN_RPN : PN_NRPN;
    int msbPart = (controller & 1) ? 1 : 0;  // 99 and 101 carry the MSB
    // Only the named part changes; the other half keeps its earlier selection.
    setPartField(w, kind, msbPart, value);
    if (kind == PN_RPN)
        w |= uint32_t(1) << 30;
    else
        w &= ~(uint32_t(1) << 30);
    return true;
}

}  // namespace engine
