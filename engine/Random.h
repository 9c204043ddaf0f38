#pragma once
// The random generator of the random-driven pipes. The device and the editor's
// previews draw the same sequence from the same state.

#include <cstdint>

namespace engine {

class IMidiRandomSource {
public:
    virtual uint32_t next() = 0;
    virtual ~IMidiRandomSource() = default;
};

// xoshiro128 state update with the ** scrambler applied to the first word.
struct Xoshiro128State {
    uint32_t s[4] = {0, 0, 0, 0};

    uint32_t next();
    // Advances the state by 2^64 steps.
    void jump();
};
static_assert(sizeof(Xoshiro128State) == 16, "the plain generator state is four words");

class Xoshiro128StarStarRNG : public IMidiRandomSource {
public:
    // All-zero state: returns 0 for ever until a state is set.
    Xoshiro128StarStarRNG() = default;
    void setState(const uint32_t words[4]);
    // 16 bytes, four little-endian words s0..s3.
    void setStateBytes(const uint8_t bytes[16]);
    const Xoshiro128State& state() const { return state_; }
    uint32_t next() override { return state_.next(); }

private:
    Xoshiro128State state_;
};

}  // namespace engine
