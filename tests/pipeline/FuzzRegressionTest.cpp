// Every seed of a fuzz target and every input a fuzzer once failed on
// (tests/data/fuzz/<target>/) runs through the fuzzer's own check.

#include <gtest/gtest.h>

#include "fuzz/checks/FuzzFiles.h"
#include "fuzz/checks/pipeline/PipelineChecks.h"

namespace {

using fuzzcheck::Target;

// Feeds stored input files to the check of each pipeline target, one test per target. Both paths
// end in a slash because the target's name is appended to them directly.
const std::string kCorpus = fuzzcheck::normalPath(VELMORA_TEST_DATA_DIR "/../../fuzz/corpus") + "/";
const std::string kFindings = fuzzcheck::normalPath(VELMORA_TEST_DATA_DIR "/fuzz") + "/";

class PipelineFuzzInputs : public ::testing::TestWithParam<Target> {};

TEST_P(PipelineFuzzInputs, SeedsAndFindingsPassTheCheck) {
    const Target& t = GetParam();
    const std::vector<std::string> seeds = fuzzcheck::inputFiles(kCorpus + t.name);
    // Without this, a missing or misplaced corpus directory would leave the loop nothing to do and
    // the test would pass. Findings may be absent, so they get no such check.
    EXPECT_FALSE(seeds.empty()) << "no seed corpus for " << t.name;
    std::vector<std::string> files = seeds;
    for (const std::string& f : fuzzcheck::inputFiles(kFindings + t.name)) files.push_back(f);
    for (const std::string& f : files) {
        const std::vector<uint8_t> input = fuzzcheck::readInput(f);
        const fuzzcheck::Result r = t.check(input.data(), input.size());
        EXPECT_TRUE(r.ok()) << f << "\n" << r.failure;
    }
}

// Naming each instance after its target shows in the test output which one failed; gtest needs
// these names to be unique.
INSTANTIATE_TEST_SUITE_P(Targets, PipelineFuzzInputs, ::testing::ValuesIn(fuzzcheck::pipelineTargets()),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
