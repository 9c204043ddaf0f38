#pragma once
// Checks of the engine's handling of images it did not build: validation of
// any image and the editing layer working on one.

#include <memory>

#include "engine/MidiPipes.h"
#include "engine/Pipe.h"
#include "engine/PipeState.h"
#include "fuzz/checks/FuzzCheck.h"

namespace fuzzcheck {

// Validation of any image: the same status as the checks written out step by
// step, and the image unchanged.
Result checkImageValidation(const uint8_t* data, size_t size);
// Editing operations with any arguments on any image never read past the
// records nor hang; on an image the editing layer built itself, used within its
// contract, the image stays sound after every operation.
Result checkPipesBuilder(const uint8_t* data, size_t size);
// Any events, ticks and parameter changes through any sound image: the same
// output, records and states whichever way the runner walks it.
Result checkRunner(const uint8_t* data, size_t size);

const std::vector<Target>& engineTargets();

// An image of exactly `count` records on the heap, so that a read past them
// shows up under the address sanitizer.
struct FuzzImage {
    explicit FuzzImage(uint16_t count);
    uint16_t count;
    std::unique_ptr<engine::pipe_t[]> records;
    std::unique_ptr<engine::PipeState[]> states;
    engine::MidiPipes image;
};

// Reads an image from the input: a flags byte (bit 0: fold ids, type ids and
// ports into range; bit 1: no records at all), the record count - 1, 17 heads,
// then 12 bytes per record; missing bytes read as 0.
std::unique_ptr<FuzzImage> readImage(Input& in);

}  // namespace fuzzcheck
