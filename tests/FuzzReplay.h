#pragma once
// Every seed of a fuzz target and every input a fuzzer once failed on
// (tests/data/fuzz/<target>/) runs through the fuzzer's own check.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/checks/FuzzFiles.h"

namespace fuzzreplay {

inline void replayTarget(const fuzzcheck::Target& t) {
    const std::string corpus = fuzzcheck::normalPath(VELMORA_TEST_DATA_DIR "/../../fuzz/corpus") + "/";
    const std::string findings = fuzzcheck::normalPath(VELMORA_TEST_DATA_DIR "/fuzz") + "/";
    std::vector<std::string> files = fuzzcheck::inputFiles(corpus + t.name);
    EXPECT_FALSE(files.empty()) << "no seed corpus for " << t.name;
    for (const std::string& f : fuzzcheck::inputFiles(findings + t.name)) files.push_back(f);
    for (const std::string& f : files) {
        const std::vector<uint8_t> input = fuzzcheck::readInput(f);
        const fuzzcheck::Result r = t.check(input.data(), input.size());
        EXPECT_TRUE(r.ok()) << f << "\n" << r.failure;
    }
}

}  // namespace fuzzreplay

// One parameterised test per target of a subsystem's list.
#define VELMORA_FUZZ_REPLAY(Suite, targets)                                               \
    class Suite : public ::testing::TestWithParam<fuzzcheck::Target> {};                  \
    TEST_P(Suite, SeedsAndFindingsPassTheCheck) { fuzzreplay::replayTarget(GetParam()); } \
    INSTANTIATE_TEST_SUITE_P(                                                             \
        Targets, Suite, ::testing::ValuesIn(targets),                                     \
        [](const ::testing::TestParamInfo<fuzzcheck::Target>& info) { return std::string(info.param.name); })
