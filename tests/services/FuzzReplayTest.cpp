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

// The reach tells exactly how far a body got: a body stopped anywhere before
// the reader is reached by neither, one taken without the schema only by the
// loose read, so that the test above counts only documents really taken.
TEST(NewsDocumentFuzzCheck, ReachIsWhereTheBodyGot) {
    const std::string latest =
        R"("latest": {"editor": {"version": "1.17.0", "important": false, "platforms": {)"
        R"("Windows": {"url": "w", "sha256": "s"}, "macOS": {"url": "m", "sha256": "s"}, )"
        R"("Linux x64": {"url": "l", "sha256": "s"}, "Linux ARM": {"url": "a", "sha256": "s"}}}, )"
        R"("firmware": {"version": "1.16.4", "important": true, "url": "f", "sha256": "s"}}})";
    const struct {
        const char* what;
        std::string body;
        bool loose, strict;
    } cases[] = {
        {"too short for a signed document", "}", false, false},
        {"signed, not JSON", "version: 1}", false, false},
        {"signed, of another format version", R"("version": 2, "entries": {}, )" + latest, false, false},
        {"signed, its latest offer missing", R"("version": 1, "entries": {}})", true, false},
        {"signed, an entry's date unnamed", R"("version": 1, "entries": {"today": {"messages": []}}, )" + latest, true,
         false},
        {"signed and schema-valid", R"("version": 1, "wversion": 3, "entries": {}, )" + latest, true, true},
    };
    for (const auto& c : cases) {
        fuzzcheck::NewsReach reach;
        reach.loose = !c.loose;  // a value left from before would show
        reach.strict = !c.strict;
        const auto* data = reinterpret_cast<const uint8_t*>(c.body.data());
        const fuzzcheck::Result r = fuzzcheck::checkNewsDocument(data, c.body.size(), reach);
        EXPECT_TRUE(r.ok()) << c.what << ": " << r.failure;
        EXPECT_EQ(reach.loose, c.loose) << c.what << ": taken without the schema";
        EXPECT_EQ(reach.strict, c.strict) << c.what << ": taken with the schema";
    }
}
