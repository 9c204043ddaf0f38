// The client's readers and writers of texts: dates, patch records and their
// lenient parts, details, taxonomy lists, search paths and their encodings,
// the User-Agent. Tables of cases, one row per rule.

#include <gtest/gtest.h>

#include "FakeService.h"
#include "fuzz/checks/sharing/SharingChecks.h"
#include "sharing/client/LoomhallClient.h"
#include "sharing/client/LoomhallJson.h"
#include "sharing/client/LoomhallQuery.h"
#include "tests/FuzzReplay.h"

using namespace loomhall;

namespace {

// Expected times in this file come from the same parser the tests exercise, so a comparison with
// utc() shows only that two texts read alike. The check is non-fatal: on a failed parse the text
// is reported and whatever parseTime stored is returned.
int64_t utc(const char* text) {
    int64_t t = 0;
    EXPECT_EQ(parseTime(t, text, std::strlen(text)), RES_OK) << text;
    return t;
}

// The sample patch with one member replaced ("" removes it).
std::string patchWith(const std::string& name, const std::string& value) {
    std::string json = FakeService::patchJson(5);
    // The quotes and colon keep the key from matching part of a longer name or a plain string
    // value. The search still takes the first occurrence at any depth, so a name that nested
    // objects also use, such as id, hits whichever is written first. It also needs JSON with no
    // space before the colon.
    const std::string key = "\"" + name + "\":";
    const size_t at = json.find(key);
    // A name that does not occur gives back the unchanged sample, so a misspelt name in a table
    // runs the plain record.
    if (at == std::string::npos) return json;
    // Find the end of the member's value: the next top-level comma or the closing brace.
    int depth = 0;
    // Commas and brackets inside a string are text and must not end the value or change the depth.
    bool inString = false;
    size_t end = at + key.size();
    for (; end < json.size(); ++end) {
        const char c = json[end];
        if (inString) {
            // Steps over the escaped character, so that \" does not close the string.
            if (c == '\\')
                ++end;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']') {
            // A closing bracket at depth 0 belongs to the object around the member, so the value
            // ends just before it. Testing before the decrement keeps depth from going negative.
            if (depth == 0) break;
            --depth;
        } else if (c == ',' && depth == 0)
            break;
    }
    if (value.empty()) {
        // Erases from the key's opening quote through the comma after the value. In {"a":1,"b":2},
        // removing a has at = 1 and end = 6, so six characters go and {"b":2} remains.
        if (json[end] == ',') return json.erase(at, end - at + 1);
        // In {"a":1,"b":2}, removing b has at = 7 and end = 12, so six characters from index 6 go
        // and {"a":1} remains. This counts on another member standing before the removed one.
        return json.erase(at - 1, end - at + 1);  // the last member: drop the comma before it
    }
    // The value goes in as raw JSON, so a string must bring its own quotes: "\"5\"" makes a
    // string, "5" a number.
    return json.replace(at + key.size(), end - at - key.size(), value);
}

}  // namespace

TEST(LoomhallTime, ReadsAndWritesDates) {
    struct Case {
        const char* text;
        result_t result;
        const char* sameAs;  // reads as the time of this text
    };
    // The offset is subtracted to reach UTC: 08:30 at -01:30 is 10:00, and 12:00 at +02:00 is
    // 10:00. A blank before the sign is accepted, so 08:30 +01:00 reads as 07:30.
    const Case cases[] = {
        {"2021-06-01T08:30:00-01:30", RES_OK, "2021-06-01T10:00:00+00:00"},
        {"2020-01-01T12:00:00+02:00", RES_OK, "2020-01-01T10:00:00+00:00"},
        {"2021-06-01T08:30:00.000Z", RES_OK, "2021-06-01T08:30:00+00:00"},
        {"2021-06-01T08:30:00 +01:00", RES_OK, "2021-06-01T07:30:00+00:00"},
        {"2021-06-01T08:30:00+xx:00", RES_OK, "2021-06-01T08:30:00+00:00"},  // offset unread: time as read
        {"2021-06-01T08:30:00Z", RES_INVALID, nullptr},                      // 20 characters
        {"2021-06-01 08:30:00+00:00", RES_INVALID, nullptr},
        {"yesterday, around noon", RES_INVALID, nullptr},
        {"1969-12-31T23:59:59+00:00", RES_INVALID, nullptr},  // -1 cannot be told from a failure
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at a value no case expects, so the -1 below proves that a failed parse writes its
        // output.
        int64_t t = 12345;
        EXPECT_EQ(parseTime(t, c.text, std::strlen(c.text)), c.result);
        if (c.sameAs) {
            EXPECT_EQ(t, utc(c.sameAs));
        } else {
            EXPECT_EQ(t, -1);
        }
    }
    // Ties the parser to the epoch in absolute terms. The table alone would still pass if every
    // time were shifted by the same amount.
    EXPECT_EQ(utc("1970-01-01T00:00:01+00:00"), 1);

    char buf[FORMATTED_TIME_SIZE];
    // Zero is not written as the start of 1970 but as a fixed far-future text; 1 is the first
    // value here that comes out as its own date.
    EXPECT_EQ(formatTime(0, buf), RES_OK);
    EXPECT_STREQ(buf, "9999-12-31T:23:59:59Z");
    EXPECT_EQ(formatTime(1), "1970-01-01T00:00:01Z");
    EXPECT_EQ(formatTime(utc("2021-03-04T05:06:07+00:00")), "2021-03-04T05:06:07Z");
    // The form with a buffer reports failure by its result, the form returning a string by an
    // empty text.
    EXPECT_EQ(formatTime(-5, buf), RES_INVALID);
    // About 9.46e12 seconds, or 300000 years of 365 days. The cast on the first factor makes the
    // whole product 64-bit; in a 32-bit int it would overflow.
    EXPECT_EQ(formatTime(int64_t(300000) * 365 * 86400), "");  // beyond year 9999
}

TEST(LoomhallRecords, PatchMembersRequiredAndLenient) {
    struct Case {
        const char* what;
        std::string json;
        result_t result;
        std::function<void(const Patch&)> check;
    };
    // A required member that is missing or of the wrong JSON type fails the whole record. Flaws
    // deeper inside are tolerated: an unreadable date becomes -1, a counter of 1e12 is clamped to
    // the int32 maximum, and text is cut at a zero byte.
    const Case cases[] = {
        {"sample", FakeService::patchJson(5), RES_OK,
         [](const Patch& p) {
             EXPECT_EQ(p.id, 5);
             EXPECT_EQ(p.title, "Patch 5");
             EXPECT_EQ(p.created_at, utc("2021-06-01T08:30:00+00:00"));
             // A failed ASSERT leaves only this lambda, before the index below could run past the
             // end; the remaining cases still run.
             ASSERT_EQ(p.categories.size(), 1u);
             EXPECT_EQ(p.categories[0].name, "Arp");
             EXPECT_EQ(p.platform.id, 7);
             EXPECT_EQ(p.author.name, "Ann");
             EXPECT_EQ(p.artwork_url, "");
         }},
        {"no excerpt", patchWith("excerpt", ""), RES_INVALID, nullptr},
        {"no created_at", patchWith("created_at", ""), RES_INVALID, nullptr},
        {"id a string", patchWith("id", "\"5\""), RES_INVALID, nullptr},
        {"platform null", patchWith("platform", "null"), RES_INVALID, nullptr},
        {"categories an object", patchWith("categories", "{}"), RES_INVALID, nullptr},
        {"artwork a number", patchWith("artwork", "5"), RES_INVALID, nullptr},
        {"artwork missing", patchWith("artwork", ""), RES_OK, [](const Patch& p) { EXPECT_EQ(p.artwork_url, ""); }},
        {"artwork without url", patchWith("artwork", "{\"w\":1}"), RES_OK,
         [](const Patch& p) { EXPECT_EQ(p.artwork_url, ""); }},
        {"artwork url", patchWith("artwork", "{\"url\":\"https://x/a.png\"}"), RES_OK,
         [](const Patch& p) { EXPECT_EQ(p.artwork_url, "https://x/a.png"); }},
        {"author without slug", patchWith("author", "{\"id\":3,\"name\":\"Bo\"}"), RES_OK,
         [](const Patch& p) {
             // The author is taken whole or not at all: without a slug, the id 3 and name Bo that
             // were present are dropped too.
             EXPECT_EQ(p.author.id, 0);
             EXPECT_EQ(p.author.name, "");
         }},
        {"created_at not a date", patchWith("created_at", "\"yesterday\""), RES_OK,
         [](const Patch& p) { EXPECT_EQ(p.created_at, -1); }},
        {"category elements of any kind",
         patchWith("categories", "[3,{\"id\":2},{\"id\":4,\"slug\":\"a\",\"name\":\"A\"}]"), RES_OK,
         [](const Patch& p) {
             // Unusable elements keep their place as default entries instead of being skipped, so
             // the good third one stays at index 2.
             ASSERT_EQ(p.categories.size(), 3u);
             EXPECT_EQ(p.categories[0].id, 0);
             EXPECT_EQ(p.categories[1].id, 0);
             EXPECT_EQ(p.categories[2].name, "A");
         }},
        {"counter beyond int32", patchWith("view_count", "1e12"), RES_OK,
         [](const Patch& p) { EXPECT_EQ(p.view_count, 2147483647); }},
        {"text with a zero byte", patchWith("title", "\"ab\\u0000cd\""), RES_OK,
         [](const Patch& p) { EXPECT_EQ(p.title, "ab"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rapidjson::Document doc;
        doc.Parse(c.json.c_str());
        // Guards the table itself: if patchWith produced broken JSON, the test stops here instead
        // of taking that for a parser result.
        ASSERT_FALSE(doc.HasParseError()) << c.json;
        Patch p;
        // A non-zero start makes the reset visible; otherwise an untouched record would also show
        // id 0 after a failure.
        p.id = 99;
        EXPECT_EQ(parsePatch(doc, p), c.result);
        if (c.check) c.check(p);
        if (c.result != RES_OK) {
            EXPECT_EQ(p.id, 0);  // reset
        }
    }
}

TEST(LoomhallRecords, DetailsAndFiles) {
    struct Case {
        const char* what;
        const char* json;
        bool ok;
        size_t files;
    };
    // A license may be absent or null, but any other type seen here, such as a string, fails the
    // details. An incomplete file entry does not fail them and still counts towards the size.
    const Case cases[] = {
        {"no license", R"({"content":"c","code":"x","files":[],"preview_url":"","source_code_url":"","revision":"1"})",
         true, 0},
        {"license null",
         R"({"content":"c","code":"x","files":[],"preview_url":"","source_code_url":"","revision":"1","license":null})",
         true, 0},
        {"license a string",
         R"({"content":"c","code":"x","files":[],"preview_url":"","source_code_url":"","revision":"1","license":"MIT"})",
         false, 0},
        {"one good and one incomplete file",
         R"({"content":"c","code":"x","files":[{"id":1,"url":"u","filesize":4,"filename":"f"},{"id":2,"url":"v"}],"preview_url":"","source_code_url":"","revision":"1"})",
         true, 2},
        {"no revision", R"({"content":"c","code":"x","files":[],"preview_url":"","source_code_url":""})", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rapidjson::Document doc;
        doc.Parse(c.json);
        Patch listed;
        listed.id = 42;
        PatchExtended ex(listed);
        EXPECT_EQ(parsePatchExtended(doc, ex), c.ok);
        // The details JSON has no id, so 42 can come only from the listed patch. It must survive a
        // failed parse as well.
        EXPECT_EQ(ex.id, 42);
        if (!c.ok) continue;
        ASSERT_EQ(ex.files.size(), c.files);
        if (c.files == 2) {
            EXPECT_EQ(ex.files[0].filesize, 4);
            // The second entry did carry id 2 and url "v", but lacking its other members it is
            // left at defaults as a whole.
            EXPECT_EQ(ex.files[1].id, 0);
            EXPECT_EQ(ex.files[1].url, "");
        }
    }
}

TEST(LoomhallRecords, TaxonomyListsKeepWhatCameBeforeTheFirstBadElement) {
    const std::string good1 = FakeService::taxonomyJson(1, "categories");
    const std::string good2 = FakeService::taxonomyJson(2, "categories");
    struct Case {
        const char* what;
        std::string text;
        result_t result;
        size_t kept;
    };
    // Broken syntax and well-formed JSON of the wrong shape give different results. Reading stops
    // at the first bad element, so in the case with 7 in the middle the good element after it is
    // not kept. The 1000 nested arrays are balanced, hence valid syntax, and are refused for their
    // depth.
    const Case cases[] = {
        {"empty", "[]", RES_OK, 0},
        {"two", "[" + good1 + "," + good2 + "]", RES_OK, 2},
        {"object root", "{}", RES_INVALID, 0},
        {"truncated", "[{", RES_JSON_SYNTAX, 0},
        {"bad second element", "[" + good1 + ",7," + good2 + "]", RES_INVALID, 1},
        {"missing description", "[" + good1 + ",{\"id\":3,\"self\":\"\",\"name\":\"\",\"slug\":\"\"}]", RES_INVALID, 1},
        {"nested beyond the bound", std::string(1000, '[') + std::string(1000, ']'), RES_INVALID, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The element already present shows that the parser appends, which is why the expected
        // size is 1 plus the kept count.
        std::vector<Category> out(1);  // appended to, never cleared
        EXPECT_EQ(parseCategories(c.text, out), c.result);
        EXPECT_EQ(out.size(), 1 + c.kept);
    }
    // Brackets inside a string do not add depth, whereas three real nested arrays exceed a bound
    // of 2.
    EXPECT_TRUE(jsonDepthWithin("[\"[[[[[[[[\"]", 11, 2));
    EXPECT_FALSE(jsonDepthWithin("[[[1]]]", 7, 2));
}

TEST(LoomhallQueryParams, PathsAndEncodings) {
    struct Case {
        const char* what;
        std::function<void(QueryParams&)> set;
        const char* path;
    };
    // The page size is written even when unset, as 10. Escapes use lowercase hex, and the comma
    // joining list items is escaped like one inside an item, so "a b" and "c,d" become
    // a%20b%2cc%2cd. A list set to empty still writes its name. The control-byte case passes
    // length 6 explicitly, since a plain literal would end at its zero byte.
    const Case cases[] = {
        {"nothing set", [](QueryParams&) {}, "/api/alpha/patches/?per_page=10"},
        {"per_page only", [](QueryParams& q) { q.setPerPage(5); }, "/api/alpha/patches/?per_page=5"},
        {"before 0 left out", [](QueryParams& q) { q.setBefore(0); }, "/api/alpha/patches/?per_page=10"},
        {"example",
         [](QueryParams& q) {
             q.setPerPage(5).setSearch("drum loop").setOrder(true).setOrderBy(SK_MODIFIED).setPlatforms({12});
         },
         "/api/alpha/patches/?per_page=5&search=drum%20loop&order=desc&orderby=modified&platforms=12"},
        {"reserved characters", [](QueryParams& q) { q.setSearch("a&b=c"); },
         "/api/alpha/patches/?per_page=10&search=a%26b%3dc"},
        {"UTF-8", [](QueryParams& q) { q.setSearch("\xc3\x84"); }, "/api/alpha/patches/?per_page=10&search=%c3%84"},
        {"unreserved", [](QueryParams& q) { q.setSearch("x_y-z.(1)*!"); },
         "/api/alpha/patches/?per_page=10&search=x_y-z.(1)*!"},
        {"control bytes never reach the request line",
         [](QueryParams& q) { q.setSearch(std::string("a\r\nb\x7f\0", 6)); },
         "/api/alpha/patches/?per_page=10&search=a%0d%0ab%7f%00"},
        {"empty list", [](QueryParams& q) { q.setCategories({}); }, "/api/alpha/patches/?per_page=10&categories="},
        {"unknown sort key", [](QueryParams& q) { q.setOrderBy(SortKey(12)); },
         "/api/alpha/patches/?per_page=10&orderby=unknown"},
        {"lists in index order",
         [](QueryParams& q) {
             // The setters are called in a different order from the expected path, which shows
             // that call order has no influence.
             q.setStatesExclude({4}).setStates({3}).setInclude({12, 34, 56});
         },
         "/api/alpha/patches/?per_page=10&include=12%2c34%2c56&states=3&states_exclude=4"},
        {"slugs",
         [](QueryParams& q) {
             q.setSlug({"a b", "c,d"});
         },
         "/api/alpha/patches/?per_page=10&slug=a%20b%2cc%2cd"},
        {"times", [](QueryParams& q) { q.setAfter(1).setOffset(3); },
         "/api/alpha/patches/?per_page=10&after=1970-01-01T00:00:01Z&offset=3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QueryParams q;
        c.set(q);
        EXPECT_EQ(patchesPath(q), c.path);
        QueryParams copy(q);  // copies own their record
        copy.setSearch("changed");
        // Asked again after the copy was changed; a record shared between the two would now show
        // the new search text.
        EXPECT_EQ(patchesPath(q), c.path);
    }
    QueryParams q;
    q.setBefore(0);
    // The value can still be read as text although patchesPath leaves a before of 0 out.
    EXPECT_EQ(q.valueText(QP_BEFORE), "9999-12-31T:23:59:59Z");
    EXPECT_EQ(q.valueText(20), "");
    // 19 is the last valid index; from 20 on, both name and value are empty rather than an error.
    EXPECT_EQ(std::string(queryParamName(19)), "tags_exclude");
    EXPECT_EQ(std::string(queryParamName(20)), "");
}

TEST(LoomhallQueryParams, SetFromText) {
    struct Case {
        uint32_t index;
        const char* text;
        bool taken;
        const char* valueText;  // afterwards
    };
    // Lists drop items they cannot read and still count as set, even if nothing is left, as with
    // 99999999999. Single values are refused as a whole: 12a, or 4294967296, which is one more
    // than 32 bits hold. Input is percent-decoded first; a malformed escape such as %zz stays
    // literal, so its percent sign comes back as %25. Order words are matched by case.
    const Case cases[] = {
        {QP_AUTHOR, "1,x,3", true, "1%2c3"},
        {QP_TAGS, "5%2C-6", true, "5%2c-6"},
        {QP_TAGS, "99999999999", true, ""},
        {QP_ORDER, "DESC", false, ""},
        {QP_ORDER, "asc", true, "asc"},
        {QP_ORDERBY, "like_count", true, "like_count"},
        {QP_ORDERBY, "likes", false, ""},
        {QP_PER_PAGE, "12", true, "12"},
        {QP_PER_PAGE, "12a", false, ""},
        {QP_PER_PAGE, "", false, ""},
        {QP_OFFSET, "4294967296", false, ""},
        {QP_SEARCH, "a%20b%zz%4", true, "a%20b%25zz%254"},
        {QP_SEARCH, "%0d%0a", true, "%0d%0a"},
        {QP_SLUG, "a,,b", true, "a%2c%2cb"},
        {QP_AFTER, "2021-06-01T08:30:00+00:00", true, "2021-06-01T08:30:00Z"},
        {QP_AFTER, "2021-06-01T08:30:00Z", false, ""},
        {20, "1", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(queryParamName(c.index)) + " " + c.text);
        QueryParams q;
        EXPECT_EQ(q.setFromText(c.index, c.text), c.taken);
        // Refused text must leave the parameter unset, not set to a default.
        EXPECT_EQ(q.isSet(c.index), c.taken);
        EXPECT_EQ(q.valueText(c.index), c.valueText);
    }
    QueryParams q;
    q.setFromText(QP_AUTHOR, "1,x,3");
    EXPECT_EQ(q.author(), (IdList{1, 3}));
}

TEST(LoomhallClient, UserAgentText) {
    struct Case {
        const char* app;
        Version version;
        const char* extra;
        std::string text;
    };
    const std::string platform = platformWord();
    // A slash separates name from version, so one inside the app name becomes an underscore. A
    // version suffix such as rc1 is joined with a dash here.
    const Case cases[] = {
        {"VelmoraEditor",
         {1, 16, 2, ""},
         "Dravik",
         "VelmoraEditor/1.16.2 ['Dravik'] " + platform + " (libloomhall: 0.9.0-Release)"},
        {"My/App", {1, 2, 3, ""}, "X", "My_App/1.2.3 ['X'] " + platform + " (libloomhall: 0.9.0-Release)"},
        {"My/App", {1, 2, 3, "rc1"}, "X", "My_App/1.2.3-rc1 ['X'] " + platform + " (libloomhall: 0.9.0-Release)"},
    };
    for (const Case& c : cases) EXPECT_EQ(buildUserAgent(c.app, c.version, c.extra), c.text);
    // versionText itself adds no dash before the suffix; 65535 is the largest 16-bit value.
    EXPECT_EQ(versionText({65535, 65535, 65535, "beta"}), "65535.65535.65535beta");
    // The table builds its texts from platformWord(), so it would accept any word; this line fixes
    // the word and makes the test pass only where it is Linux.
    EXPECT_EQ(platform, "Linux");
}

VELMORA_FUZZ_REPLAY(SharingFuzzReplay, fuzzcheck::sharingTargets());
