#pragma once
// Run-time state of one pipe: a fixed 280-byte block beside its record. The
// engine allocates nothing while running, so every list a processor keeps is a
// fixed-capacity ring or table laid out inside this block. All zero is every
// type's initial state.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/MidiEvent.h"

namespace engine {

class IMidiEventTransport;

constexpr size_t PIPE_STATE_SIZE = 280;

struct alignas(4) PipeState {
    uint8_t bytes[PIPE_STATE_SIZE];

    void clear() { std::memset(bytes, 0, sizeof bytes); }

    // A type's layout over the block; the layout must fit and be plain bytes.
    template <class T>
    T& as();
    template <class T>
    const T& as() const;
};
static_assert(sizeof(PipeState) == PIPE_STATE_SIZE, "a pipe state is 280 bytes");

// Compile-time check every state layout passes: it fits into the block, needs no
// stricter alignment than the block, and may be zero-filled and copied bytewise.
template <class T>
constexpr bool fitsPipeState() {
    return sizeof(T) <= PIPE_STATE_SIZE && alignof(T) <= alignof(PipeState) && std::is_trivially_copyable<T>::value &&
           std::is_standard_layout<T>::value;
}

template <class T>
T& PipeState::as() {
    static_assert(fitsPipeState<T>(), "state layout does not fit the 280-byte block");
    return *reinterpret_cast<T*>(bytes);
}
template <class T>
const T& PipeState::as() const {
    static_assert(fitsPipeState<T>(), "state layout does not fit the 280-byte block");
    return *reinterpret_cast<const T*>(bytes);
}

// ---- Byte-wise access for fields that sit misaligned in a layout ----------

template <class T>
inline T loadBytes(const uint8_t* at) {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
template <class T>
inline void storeBytes(uint8_t* at, const T& v) {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    std::memcpy(at, &v, sizeof v);
}

// ---- StaticRing -----------------------------------------------------------

// A ring stored inline: read and write positions, then N elements kept as bytes
// (so elements of any size sit anywhere in a layout). Empty when the positions
// are equal, full at N - 1 elements. Positions passed in and out are raw
// storage positions between head and tail.
template <uint16_t N, class T>
struct StaticRing {
    static_assert(N >= 2, "a ring needs room for one element");
    static_assert(std::is_trivially_copyable<T>::value, "ring elements are plain values");

    uint16_t readPos;
    uint16_t writePos;
    uint8_t items[N * sizeof(T)];

    static constexpr uint16_t capacity() { return N; }
    static uint16_t nextPos(uint16_t pos) { return uint16_t(pos + 1 == N ? 0 : pos + 1); }
    static uint16_t prevPos(uint16_t pos) { return uint16_t(pos == 0 ? N - 1 : pos - 1); }

    uint16_t head() const { return sane() ? readPos : 0; }
    uint16_t tail() const { return sane() ? writePos : 0; }
    bool isEmpty() const { return head() == tail(); }
    bool isFull() const { return nextPos(tail()) == head(); }
    uint16_t size() const { return uint16_t((tail() + N - head()) % N); }
    void clear() { readPos = writePos = sane() ? writePos : 0; }

    T get(uint16_t pos) const { return loadBytes<T>(items + size_t(pos % N) * sizeof(T)); }
    void set(uint16_t pos, const T& v) { storeBytes<T>(items + size_t(pos % N) * sizeof(T), v); }
    // Element i places after head (i below size()).
    T at(uint16_t i) const { return get(uint16_t((head() + i) % N)); }
    void setAt(uint16_t i, const T& v) { set(uint16_t((head() + i) % N), v); }
    bool contains(uint16_t pos) const {
        if (pos >= N) return false;
        return uint16_t((pos + N - head()) % N) < size();
    }

    bool pushBack(const T& v) {
        fix();
        if (isFull()) return false;
        set(writePos, v);
        writePos = nextPos(writePos);
        return true;
    }
    bool pushFront(const T& v) {
        fix();
        if (isFull()) return false;
        readPos = prevPos(readPos);
        set(readPos, v);
        return true;
    }
    // Keeps the newest: when full the oldest element at the back goes first.
    void pushFrontDropOldest(const T& v) {
        if (isFull()) popBack();
        pushFront(v);
    }
    bool front(T& out) const {
        if (isEmpty()) return false;
        out = get(head());
        return true;
    }
    bool back(T& out) const {
        if (isEmpty()) return false;
        out = get(prevPos(tail()));
        return true;
    }
    bool popFront(T* out = nullptr) {
        fix();
        if (isEmpty()) return false;
        if (out) *out = get(readPos);
        readPos = nextPos(readPos);
        return true;
    }
    bool popBack(T* out = nullptr) {
        fix();
        if (isEmpty()) return false;
        writePos = prevPos(writePos);
        if (out) *out = get(writePos);
        return true;
    }
    // Removes the element at pos; later elements move one place toward head.
    bool removeAt(uint16_t pos) {
        fix();
        if (!contains(pos)) return false;
        for (uint16_t p = pos, q = nextPos(pos); q != writePos; p = q, q = nextPos(q)) set(p, get(q));
        writePos = prevPos(writePos);
        return true;
    }
    // Drops the elements the predicate accepts, keeping the others in order.
    template <class Pred>
    unsigned removeIf(Pred pred) {
        fix();
        uint16_t out = readPos;
        unsigned dropped = 0;
        for (uint16_t p = readPos; p != writePos; p = nextPos(p)) {
            T v = get(p);
            if (pred(v)) {
                ++dropped;
            } else {
                if (out != p) set(out, v);
                out = nextPos(out);
            }
        }
        writePos = out;
        return dropped;
    }
    // Position of the first match from head, -1 when none.
    template <class Pred>
    int findFirst(Pred pred) const {
        for (uint16_t p = head(); p != tail(); p = nextPos(p))
            if (pred(get(p))) return p;
        return -1;
    }
    // Position of the first match from tail backwards, -1 when none.
    template <class Pred>
    int findLast(Pred pred) const {
        for (uint16_t p = tail(); p != head();) {
            p = prevPos(p);
            if (pred(get(p))) return p;
        }
        return -1;
    }
    // Swaps each match toward head so the matches come first, in the order met.
    template <class Pred>
    unsigned moveMatchesToFrontIf(Pred pred) {
        fix();
        uint16_t slot = readPos;
        unsigned count = 0;
        for (uint16_t p = readPos; p != writePos; p = nextPos(p)) {
            T v = get(p);
            if (!pred(v)) continue;
            if (p != slot) {
                set(p, get(slot));
                set(slot, v);
            }
            slot = nextPos(slot);
            ++count;
        }
        return count;
    }
    unsigned moveMatchesToFront(const T& key) {
        return moveMatchesToFrontIf([&key](const T& v) { return std::memcmp(&v, &key, sizeof(T)) == 0; });
    }

protected:
    bool sane() const { return readPos < N && writePos < N; }
    // A damaged block never indexes outside the ring: it reads as empty.
    void fix() {
        if (!sane()) readPos = writePos = 0;
    }
};

// ---- Ring elements --------------------------------------------------------

// Note entry of the 138-element rings: bits 9-15 note, bit 8 keep (held by a
// sustain), bits 4-7 channel, bits 0-3 note-ons not yet released (0 = released
// but kept).
namespace noteentry {
inline uint16_t make(uint8_t channel, uint8_t note, uint8_t count, bool keep = false) {
    return uint16_t((note & 0x7F) << 9 | (keep ? 0x100 : 0) | (channel & 0x0F) << 4 | (count & 0x0F));
}
inline uint8_t note(uint16_t e) { return uint8_t(e >> 9); }
inline uint8_t channel(uint16_t e) { return uint8_t((e >> 4) & 0x0F); }
inline uint8_t count(uint16_t e) { return uint8_t(e & 0x0F); }
inline bool keep(uint16_t e) { return (e & 0x100) != 0; }
inline bool sameKey(uint16_t e, uint8_t ch, uint8_t n) { return channel(e) == (ch & 0x0F) && note(e) == (n & 0x7F); }
inline uint16_t withCount(uint16_t e, unsigned count) { return uint16_t((e & ~0x0Fu) | (count & 0x0F)); }
inline uint16_t withKeep(uint16_t e, bool on) { return on ? uint16_t(e | 0x100) : uint16_t(e & ~0x100u); }
}  // namespace noteentry

// Key of the ordered held-note lists: channel in bits 12-15, bit 7 set, note in bits 0-6.
namespace heldkey {
inline uint16_t make(uint8_t channel, uint8_t note) { return uint16_t((channel & 0x0F) << 12 | 0x80 | (note & 0x7F)); }
inline uint8_t note(uint16_t k) { return uint8_t(k & 0x7F); }
inline uint8_t channel(uint16_t k) { return uint8_t(k >> 12); }
}  // namespace heldkey

// Scheduled note event: 16-bit time, then a 32-bit value; 6 bytes, unaligned.
struct ScheduledEvent {
    uint8_t bytes[6];
    uint16_t time() const { return loadBytes<uint16_t>(bytes); }
    uint32_t value() const { return loadBytes<uint32_t>(bytes + 2); }
    void setTime(uint16_t t) { storeBytes(bytes, t); }
    void setValue(uint32_t v) { storeBytes(bytes + 2, v); }
};
static_assert(sizeof(ScheduledEvent) == 6, "scheduled events are 6 bytes");

// Delayed note event: 32-bit value, 16-bit time, two more bytes.
struct DelayedEvent {
    uint8_t bytes[8];
    uint32_t value() const { return loadBytes<uint32_t>(bytes); }
    uint16_t time() const { return loadBytes<uint16_t>(bytes + 4); }
    void setValue(uint32_t v) { storeBytes(bytes, v); }
    void setTime(uint16_t t) { storeBytes(bytes + 4, t); }
};
static_assert(sizeof(DelayedEvent) == 8, "delayed events are 8 bytes");

// Result codes of NoteEntryRing::noteOn and noteOff.
enum NoteEntryResult : int { NOTE_NEW = 0, NOTE_ALREADY_HELD = 1, NOTE_RING_FULL = 2 };
enum NoteOffResult : int { NOTE_OFF_KEPT = 0, NOTE_OFF_REMOVED = 1, NOTE_OFF_UNKNOWN = 2 };

// The 138-element ring of note entries with hold counts.
struct NoteEntryRing : StaticRing<138, uint16_t> {
    // 1 when the note was already held (or met at the count limit), 0 for a new
    // entry, 2 when the ring had no room.
    int noteOn(uint8_t channel, uint8_t note);
    // 2 when no entry matched, 1 when every matching entry was removed, else 0.
    int noteOff(uint8_t channel, uint8_t note, bool drop);
    void keepAll(bool onlyCounted);
    void unkeep(uint8_t channel, uint8_t note);
    unsigned countHeld() const;
    // Removes released entries (only kept ones with flaggedOnly) and sends
    // their note-offs; returns how many were removed.
    unsigned flushReleased(IMidiEventTransport* transport, bool flaggedOnly);
};

using HeldKeyRing = StaticRing<136, uint16_t>;
using VelocityNoteRing = StaticRing<69, uint32_t>;
using ScheduleRing = StaticRing<45, ScheduledEvent>;
using DelayRing = StaticRing<34, DelayedEvent>;
using TapRing = StaticRing<33, uint16_t>;

static_assert(sizeof(NoteEntryRing) == 280, "the note entry ring fills a state");
static_assert(sizeof(HeldKeyRing) == 276, "held-key ring layout");
static_assert(sizeof(VelocityNoteRing) == 280, "velocity ring layout");
static_assert(sizeof(ScheduleRing) == 274, "schedule ring layout");
static_assert(sizeof(DelayRing) == 276, "delay ring layout");
static_assert(sizeof(TapRing) == 70, "tap ring layout");

// ---- HeldNoteTable --------------------------------------------------------

// Word n for note n, bit c set while note n is held on channel c. The first 256
// bytes of the state of every note-tracking type.
struct HeldNoteTable {
    uint16_t words[128];

    static constexpr uint16_t END = 4095;

    void clear() { std::memset(words, 0, sizeof words); }
    void setHeld(uint8_t note, uint8_t channel, bool held) {
        uint16_t& w = words[note & 0x7F];
        const uint16_t b = uint16_t(1u << (channel & 0x0F));
        w = held ? uint16_t(w | b) : uint16_t(w & ~b);
    }
    bool isHeld(uint8_t note, uint8_t channel) const { return (words[note & 0x7F] >> (channel & 0x0F)) & 1; }
    uint16_t word(uint8_t note) const { return words[note & 0x7F]; }
    void setWord(uint8_t note, uint16_t w) { words[note & 0x7F] = w; }
    // Channels that hold any note.
    uint16_t channelsHeld() const;
    // Clears the mask's channels in every word; returns the number of bits cleared.
    unsigned releaseChannels(uint16_t mask);
    unsigned heldCount() const;

    // First set position (note * 16 + channel) at or after pos, END when none.
    uint16_t nextFrom(unsigned pos) const;
    // Last set position at or before pos, END when none.
    uint16_t prevFrom(int pos) const;

    // Walks held notes, note ascending then channel ascending.
    struct Iterator {
        const HeldNoteTable* table;
        uint16_t pos;
        uint16_t operator*() const { return pos; }
        uint8_t note() const { return uint8_t(pos >> 4); }
        uint8_t channel() const { return uint8_t(pos & 0x0F); }
        Iterator& operator++() {
            pos = pos >= 2048 ? END : table->nextFrom(pos + 1u);
            return *this;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.table == b.table && (a.pos == b.pos || (a.pos >= 2048 && b.pos >= 2048));
        }
        friend bool operator!=(const Iterator& a, const Iterator& b) { return !(a == b); }
    };
    // Walks held notes, note descending then channel descending.
    struct ReverseIterator {
        const HeldNoteTable* table;
        uint16_t pos;
        uint16_t operator*() const { return pos; }
        uint8_t note() const { return uint8_t(pos >> 4); }
        uint8_t channel() const { return uint8_t(pos & 0x0F); }
        ReverseIterator& operator++() {
            pos = pos >= 2048 ? END : table->prevFrom(int(pos) - 1);
            return *this;
        }
        friend bool operator==(const ReverseIterator& a, const ReverseIterator& b) {
            return a.table == b.table && (a.pos == b.pos || (a.pos >= 2048 && b.pos >= 2048));
        }
        friend bool operator!=(const ReverseIterator& a, const ReverseIterator& b) { return !(a == b); }
    };

    Iterator begin() const { return {this, nextFrom(0)}; }
    Iterator end() const { return {this, END}; }
    // An iterator standing at a stored position (e.g. a step kept in a state).
    Iterator at(uint16_t pos) const { return {this, pos}; }
    ReverseIterator rbegin() const { return {this, prevFrom(2047)}; }
    ReverseIterator rend() const { return {this, END}; }
};
static_assert(sizeof(HeldNoteTable) == 256, "the held-note table is 256 bytes");
static_assert(fitsPipeState<HeldNoteTable>(), "the held-note table lives in a state");

// ---- Bit helpers ----------------------------------------------------------

// A 256-bit set as eight 32-bit words.
inline void bitSetSet(uint32_t* words, uint8_t n) { words[n >> 5] |= 1u << (n & 31); }
inline void bitSetClear(uint32_t* words, uint8_t n) { words[n >> 5] &= ~(1u << (n & 31)); }
inline bool bitSetTest(const uint32_t* words, uint8_t n) { return (words[n >> 5] >> (n & 31)) & 1; }
inline void bitSetClearAll(uint32_t* words) { std::memset(words, 0, 8 * sizeof(uint32_t)); }

inline unsigned popCount16(uint16_t v) { return unsigned(__builtin_popcount(v)); }
inline unsigned popCount32(uint32_t v) { return unsigned(__builtin_popcount(v)); }
// 255 when the mask is 0.
inline uint8_t lowestBit16(uint16_t mask) { return mask == 0 ? uint8_t(255) : uint8_t(__builtin_ctz(mask)); }
inline uint8_t highestBit32(uint32_t v) { return v == 0 ? uint8_t(255) : uint8_t(31 - __builtin_clz(v)); }

}  // namespace engine
