// The libFuzzer entry of one target: runs the target's check on every input and
// aborts on a failed property, so that libFuzzer keeps the input as a finding.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include VELMORA_FUZZ_HEADER

namespace {

fuzzcheck::CheckFn findCheck() {
    for (const fuzzcheck::Target& t : VELMORA_FUZZ_REGISTRY())
        if (std::strcmp(t.name, VELMORA_FUZZ_TARGET) == 0) return t.check;
    std::fprintf(stderr, "no check named %s\n", VELMORA_FUZZ_TARGET);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzzcheck::CheckFn check = findCheck();
    const fuzzcheck::Result result = check(data, size);
    if (!result.ok()) {
        std::fprintf(stderr, "\n%s check failed: %s\n", VELMORA_FUZZ_TARGET, result.failure.c_str());
        std::abort();
    }
    return 0;
}
