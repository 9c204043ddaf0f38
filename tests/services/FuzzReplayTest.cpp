#include "FuzzReplay.h"
#include "fuzz/checks/services/ServicesChecks.h"

VELMORA_FUZZ_REPLAY(ServicesFuzzReplay, fuzzcheck::servicesTargets());

// The news check signs every body itself: with its signer wrong, each document
// would be refused before the check looks at it, and the check would pass on
// nothing. Some seed must be taken, and some with the schema too.
TEST(NewsDocumentFuzzCheck, SeedsReachTheBodyItChecks) {
    const std::string corpus = fuzzcheck::normalPath(VELMORA_TEST_DATA_DIR "/../../fuzz/corpus/news_document");
    int loose = 0, strict = 0;
    for (const std::string& f : fuzzcheck::inputFiles(corpus)) {
        const std::vector<uint8_t> input = fuzzcheck::readInput(f);
        fuzzcheck::NewsReach reach;
        EXPECT_TRUE(fuzzcheck::checkNewsDocument(input.data(), input.size(), reach).ok()) << f;
        loose += reach.loose;
        strict += reach.strict;
    }
    EXPECT_GT(loose, 0) << "no seed's document is taken: the check's signature or the reader refuses every one";
    EXPECT_GT(strict, 0) << "no seed's document passes the schema";
}
