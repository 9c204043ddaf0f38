/*
 * Feeds arbitrary bytes to the loomhall readers and compares what they keep with rules worked out
 * here a second way. The two list checks share goodPrefix(), which counts the leading good
 * elements, so the reader's records and its result code can be held against one number. The
 * details check plants known values that reading must leave alone, and the query check writes an
 * accepted value out and reads it in again. A return of {} ends a check with nothing to report,
 * also where the input does not reach the rule.
 */
#include "fuzz/checks/sharing/SharingChecks.h"

#include <rapidjson/document.h>

#include <cstring>
#include <string>

#include "sharing/client/LoomhallJson.h"
#include "sharing/client/LoomhallQuery.h"

namespace fuzzcheck {

namespace {

// Restates, apart from parseCategories(), what a record needs: a numeric "id" and four strings. A
// missing member refuses the record, while extra members are not looked at.
bool isTaxonomyRecord(const rapidjson::Value& v) {
    if (!v.IsObject()) return false;
    for (const char* name : {"id", "self", "name", "description", "slug"}) {
        auto it = v.FindMember(name);
        if (it == v.MemberEnd()) return false;
        if (std::strcmp(name, "id") == 0 ? !it->value.IsNumber() : !it->value.IsString()) return false;
    }
    return true;
}

// Elements before the first one `good` refuses; -1 when the text is not an
// array the reader would look into.
template <class Good>
long goodPrefix(const std::string& text, Good good, size_t& elements) {
    // Set before the early returns, so a caller that gets -1 reads 0 elements and not an old
    // count.
    elements = 0;
    // The depth is tested before Parse() because RapidJSON's default parser recurses for each
    // nested level, and deep nesting could use up the stack.
    if (!loomhall::jsonDepthWithin(text.data(), text.size())) return -1;
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (doc.HasParseError() || !doc.IsArray()) return -1;
    elements = doc.Size();
    long n = 0;
    for (const rapidjson::Value& v : doc.GetArray()) {
        // Later good elements do not count: good, bad, good gives 1 with `elements` at 3. An empty
        // array gives 0, which is not the -1 of a text that is no array.
        if (!good(v)) break;
        ++n;
    }
    return n;
}

}  // namespace

Result checkTaxonomyList(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<loomhall::Category> out(2);  // appended to
    const loomhall::result_t r = loomhall::parseCategories(text, out);
    FUZZ_EXPECT(r == 0 || r == -3 || r == -4, "unexpected result " + std::to_string(r));
    size_t elements = 0;
    const long prefix = goodPrefix(text, isTaxonomyRecord, elements);
    if (prefix < 0) {
        FUZZ_EXPECT(r != 0 && out.size() == 2, "a text that is no array gave records");
        return {};
    }
    // The two entries put in beforehand must still be counted. With three elements and the second
    // one bad, the prefix is 1, so `out` must hold 3 and the result must not be 0.
    FUZZ_EXPECT(out.size() == 2 + size_t(prefix), "kept other than the records before the first bad one");
    FUZZ_EXPECT((r == 0) == (size_t(prefix) == elements), "result does not match the elements");
    return {};
}

Result checkPatchPage(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<loomhall::Patch> out;
    const loomhall::result_t r = loomhall::parsePatchPage(text, out);
    FUZZ_EXPECT(r == 0 || r == -3 || r == -4, "unexpected result " + std::to_string(r));
    size_t elements = 0;
    // The test for one element is the client's own parsePatch(), so this compares the page reader
    // with the single-patch reader rather than with a separate list of fields.
    const long prefix = goodPrefix(
        text,
        [](const rapidjson::Value& v) {
            loomhall::Patch p;
            return v.IsObject() && loomhall::parsePatch(v, p) == 0;
        },
        elements);
    if (prefix < 0) {
        FUZZ_EXPECT(r != 0 && out.empty(), "a text that is no array gave patches");
        return {};
    }
    FUZZ_EXPECT(out.size() == size_t(prefix), "kept other than the patches before the first bad one");
    FUZZ_EXPECT((r == 0) == (size_t(prefix) == elements), "result does not match the elements");
    for (const loomhall::Patch& p : out) {
        FUZZ_EXPECT(p.title.find('\0') == std::string::npos, "a text holds a zero byte");
    }
    return {};
}

Result checkPatchDetails(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    rapidjson::Document doc;
    // Text that does not parse, or is no object, passes here, since parsePatchExtended() is only
    // given an object.
    if (loomhall::parseJsonText(doc, text) != 0 || !doc.IsObject()) return {};
    loomhall::Patch listed;
    listed.id = 77;
    listed.title = "listed";
    loomhall::PatchExtended ex(listed);
    const bool ok = loomhall::parsePatchExtended(doc, ex);
    // Tested before looking at `ok`, so a refused document must leave the listing's id and title
    // alone too.
    FUZZ_EXPECT(ex.id == 77 && ex.title == "listed", "the listing's fields changed");
    if (ok) {
        auto files = doc.FindMember("files");
        FUZZ_EXPECT(files != doc.MemberEnd() && files->value.IsArray() && files->value.Size() == ex.files.size(),
                    "not one file per element");
    }
    return {};
}

Result checkQueryText(const uint8_t* data, size_t size) {
    Input in(data, size);
    // Keeps the index within 0 to 20; a first byte of 23 gives 2.
    const uint32_t index = in.u8() % 21;
    const std::vector<uint8_t> rest = in.rest();
    const std::string text(rest.begin(), rest.end());
    loomhall::QueryParams q;
    const bool taken = q.setFromText(index, text);
    // `q` is fresh, so a refused text must leave the parameter unset and an accepted one must set
    // it.
    FUZZ_EXPECT(taken == q.isSet(index), "taken and set disagree");
    const std::string value = q.valueText(index);
    // Runs for refused texts as well. The unsigned type makes a byte such as 0xE9 appear as 233 in
    // the message, not as a negative number.
    for (unsigned char c : value) {
        FUZZ_EXPECT(c > 0x20 && c < 0x7f, "value text holds byte " + std::to_string(c));
    }
    const std::string path = loomhall::patchesPath(q);
    for (unsigned char c : path) FUZZ_EXPECT(c > 0x20 && c < 0x7f, "request path holds a raw byte");
    if (!taken) return {};
    if (index == loomhall::QP_BEFORE || index == loomhall::QP_AFTER) {
        // The written form ends in "Z", which the reader takes only with a longer
        // offset: read it back as "+00:00".
        const int64_t t = index == loomhall::QP_BEFORE ? q.before() : q.after();
        if (value.empty() || t == 0) return {};
        const std::string back = value.substr(0, value.size() - 1) + "+00:00";
        int64_t again = 0;
        FUZZ_EXPECT(loomhall::parseTime(again, back.data(), back.size()) == 0 && again == t,
                    "time does not read back: " + value);
        return {};
    }
    // Compares the written form with itself after a second pass, not with the input, which may
    // spell the same value differently. A fresh object keeps the first pass from hiding a refusal.
    loomhall::QueryParams again;
    FUZZ_EXPECT(again.setFromText(index, value), "value text refused: " + value);
    FUZZ_EXPECT(again.valueText(index) == value, "value text changed: " + value + " -> " + again.valueText(index));
    return {};
}

const std::vector<Target>& sharingTargets() {
    static const std::vector<Target> targets = {{"sharing_taxonomy_list", checkTaxonomyList},
                                                {"sharing_patch_page", checkPatchPage},
                                                {"sharing_patch_details", checkPatchDetails},
                                                {"sharing_query_text", checkQueryText}};
    return targets;
}

}  // namespace fuzzcheck
