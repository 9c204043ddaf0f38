/*
 * Turns the text of a JSON answer into records, and times into text and back. A page or list
 * parser first runs the nesting check and the rapidjson parse, then walks the top-level array and
 * builds one record per element through the member readers, which all look names up the same way.
 * Strings are copied into the records, so these outlive the document they were read from. The
 * functions share no state, and failures come back as return values.
 */
#include "sharing/client/LoomhallJson.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace loomhall {

// One pass with a counter instead of recursion, so the check itself needs no stack however deep
// the text goes. With maxDepth 32 the 32nd open bracket passes and the 33rd ends the scan.
bool jsonDepthWithin(const char* text, size_t length, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets after it are still taken as string content.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            // Stray closing brackets stop at zero. If the count went negative, "]]" would let two
            // extra levels pass later on.
            if (depth > 0) --depth;
        }
    }
    return true;
}

result_t parseJsonText(rapidjson::Document& doc, const std::string& text) {
    // This has to come before Parse, whose recursion is what the limit bounds.
    if (!jsonDepthWithin(text.data(), text.size())) return RES_INVALID;
    doc.Parse(text.data(), text.size());
    return doc.HasParseError() ? RES_JSON_SYNTAX : RES_OK;
}

// ---- Dates

namespace {

bool readFields(std::istringstream& in, const char* format, std::tm& tm) {
    in >> std::get_time(&tm, format);
    // Reaching the end of the text sets only eofbit, so a field that ends the text still counts as
    // read.
    return !in.fail();
}

}  // namespace

// Reads the date and time as UTC, then applies a numeric offset if one follows.
// "2019-05-20T14:20:14+02:00" gives an offset of 7200 seconds, which is subtracted, so the result
// is 12:20:14 UTC. Anything other than a readable signed offset after the seconds leaves the time
// as UTC.
result_t parseTime(int64_t& time, const char* text, size_t length) {
    time = -1;
    // At least 22 characters are needed, so the 20-character form ending in "Z" that formatTime
    // writes is not accepted here.
    if (!text || length <= 21) return RES_INVALID;
    std::istringstream in(std::string(text, length));
    // The classic locale keeps the parse independent of the program's global locale.
    in.imbue(std::locale::classic());
    std::tm tm{};
    if (!readFields(in, "%Y-%m-%dT%H:%M:%S", tm)) return RES_INVALID;
    const time_t t = timegm(&tm);
    // timegm reports failure as -1, so the second just before 1970 is refused as well.
    if (t == static_cast<time_t>(-1)) return RES_INVALID;
    int64_t value = static_cast<int64_t>(t);
    char sign = 0;
    if (in >> sign && (sign == '+' || sign == '-')) {
        std::tm offset{};
        if (readFields(in, "%H:%M", offset)) {
            const int64_t seconds = (int64_t(offset.tm_hour) * 60 + offset.tm_min) * 60;
            // Local time ahead of UTC ("+") is a later clock reading, hence the reversed sign.
            value += sign == '+' ? -seconds : seconds;
        }
    }
    time = value;
    return RES_OK;
}

result_t formatTime(int64_t time, char out[FORMATTED_TIME_SIZE]) {
    // Each refusal leaves an empty string in the buffer, never an earlier text.
    out[0] = 0;
    if (time == 0) {
        // Zero stands for "no end" and gets a fixed text; the 22 bytes copied include the
        // terminating zero.
        std::memcpy(out, "9999-12-31T:23:59:59Z", 22);
        return RES_OK;
    }
    if (time < 0) return RES_INVALID;
    const time_t t = static_cast<time_t>(time);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return RES_INVALID;
    if (tm.tm_year + 1900 < 1000 || tm.tm_year + 1900 > 9999) return RES_INVALID;
    // strftime returns the length without the terminating zero, so 20 characters fill the 21 bytes
    // allowed. On any other result the buffer's content can't be relied on and is emptied.
    if (std::strftime(out, 21, "%Y-%m-%dT%H:%M:%SZ", &tm) != 20) {
        out[0] = 0;
        return RES_INVALID;
    }
    return RES_OK;
}

// A time that can't be formatted gives an empty string, so callers of this form see no error code.
std::string formatTime(int64_t time) {
    char buf[FORMATTED_TIME_SIZE];
    return formatTime(time, buf) == RES_OK ? std::string(buf) : std::string();
}

// ---- Member readers

namespace {

// The pointer leads into the document and is valid only while that lives unchanged. Null for a
// value that isn't an object lets callers pass array elements of any type.
const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    // The first member of that name counts.
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        if (std::strcmp(it->name.GetString(), name) == 0 && it->name.GetStringLength() == std::strlen(name)) {
            return &it->value;
        }
    }
    return nullptr;
}

// Numbers outside int32 are clamped; fractions are cut toward zero.
int32_t toInt32(const rapidjson::Value& v) {
    // The value must already be known to be a number. Integers that don't fit are clamped by sign,
    // so 3000000000 becomes 2147483647.
    if (v.IsInt()) return v.GetInt();
    if (v.IsInt64())
        return v.GetInt64() < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    if (v.IsUint64()) return std::numeric_limits<int32_t>::max();
    const double d = v.GetDouble();
    // NaN is the one value unequal to itself. It and the out-of-range values must be dealt with
    // before the cast, which is undefined for them; 2.9 becomes 2 and -2.9 becomes -2.
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

// Serves any record with id, slug and name. All three are taken or none: if one is missing or has
// the wrong type, the record stays at its defaults.
template <class T>
void readInlineLeniently(const rapidjson::Value& v, T& out) {
    out = T();
    const rapidjson::Value* id = member(v, "id");
    const rapidjson::Value* slug = member(v, "slug");
    const rapidjson::Value* name = member(v, "name");
    if (id && id->IsNumber() && slug && slug->IsString() && name && name->IsString()) {
        out.id = toInt32(*id);
        out.slug = slug->GetString();
        out.name = name->GetString();
    }
}

// The same all-or-none rule with four members, so a file never has a url without its name and
// size.
void readFileLeniently(const rapidjson::Value& v, File& out) {
    out = File();
    const rapidjson::Value* id = member(v, "id");
    const rapidjson::Value* url = member(v, "url");
    const rapidjson::Value* size = member(v, "filesize");
    const rapidjson::Value* name = member(v, "filename");
    if (id && id->IsNumber() && url && url->IsString() && size && size->IsNumber() && name && name->IsString()) {
        out.id = toInt32(*id);
        out.url = url->GetString();
        out.filesize = toInt32(*size);
        out.filename = name->GetString();
    }
}

}  // namespace

// On false, out keeps its earlier value; readInt does the same.
bool readString(const rapidjson::Value& object, const char* name, std::string& out) {
    const rapidjson::Value* v = member(object, name);
    if (!v || !v->IsString()) return false;
    out = v->GetString();  // ends at the first zero byte
    return true;
}

bool readInt(const rapidjson::Value& object, const char* name, int32_t& out) {
    const rapidjson::Value* v = member(object, name);
    if (!v || !v->IsNumber()) return false;
    out = toInt32(*v);
    return true;
}

bool readTime(const rapidjson::Value& object, const char* name, int64_t& out) {
    const rapidjson::Value* v = member(object, name);
    if (!v || !v->IsString()) return false;
    // The result is not passed on: a string that isn't a readable date stores -1 and the member
    // still counts as present. Only a missing or non-string member fails.
    parseTime(out, v->GetString(), v->GetStringLength());
    return true;
}

bool readTaxonomyList(const rapidjson::Value& object, const char* name, std::vector<TaxonomyInline>& out) {
    const rapidjson::Value* v = member(object, name);
    if (!v || !v->IsArray()) return false;
    out.clear();
    out.reserve(v->Size());
    // Each element yields one entry, even a null or a number, which becomes an empty record, so
    // size and order match the array.
    for (const rapidjson::Value& element : v->GetArray()) {
        TaxonomyInline t;
        readInlineLeniently(element, t);
        out.push_back(std::move(t));
    }
    return true;
}

// A missing or null member returns the optional flag and leaves out as it was; any other
// non-object fails even when optional.
bool readTaxonomy(const rapidjson::Value& object, const char* name, TaxonomyInline& out, bool optional) {
    const rapidjson::Value* v = member(object, name);
    if (!v) return optional;
    if (v->IsNull()) return optional;
    if (!v->IsObject()) return false;
    readInlineLeniently(*v, out);
    return true;
}

bool readFiles(const rapidjson::Value& object, const char* name, std::vector<File>& out) {
    const rapidjson::Value* v = member(object, name);
    if (!v || !v->IsArray()) return false;
    out.clear();
    out.reserve(v->Size());
    for (const rapidjson::Value& element : v->GetArray()) {
        File f;
        readFileLeniently(element, f);
        out.push_back(std::move(f));
    }
    return true;
}

// Missing, null, or an object without a string url all succeed with an empty string; only another
// type fails.
bool readArtwork(const rapidjson::Value& object, std::string& out) {
    out.clear();
    const rapidjson::Value* v = member(object, "artwork");
    if (!v || v->IsNull()) return true;
    if (!v->IsObject()) return false;
    const rapidjson::Value* url = member(*v, "url");
    if (url && url->IsString()) out = url->GetString();
    return true;
}

// The object itself is required, but incomplete content gives an empty author and still succeeds.
bool readAuthor(const rapidjson::Value& object, Author& out) {
    const rapidjson::Value* v = member(object, "author");
    if (!v || !v->IsObject()) return false;
    readInlineLeniently(*v, out);
    return true;
}

// ---- Records

result_t parsePatch(const rapidjson::Value& object, Patch& patch) {
    Patch p;
    // The chain stops at the first failing member. Reading into a local keeps half-filled data
    // away from the caller.
    const bool ok =
        object.IsObject() && readInt(object, "id", p.id) && readString(object, "self", p.self) &&
        readString(object, "link", p.link) && readTime(object, "created_at", p.created_at) &&
        readTime(object, "updated_at", p.updated_at) && readString(object, "slug", p.slug) &&
        readString(object, "title", p.title) && readString(object, "excerpt", p.excerpt) &&
        readInt(object, "comment_count", p.comment_count) && readInt(object, "view_count", p.view_count) &&
        readInt(object, "like_count", p.like_count) && readInt(object, "download_count", p.download_count) &&
        readTaxonomyList(object, "categories", p.categories) && readTaxonomyList(object, "tags", p.tags) &&
        readTaxonomy(object, "platform", p.platform, false) && readTaxonomy(object, "state", p.state, false) &&
        readAuthor(object, p.author) && readArtwork(object, p.artwork_url);
    patch = ok ? std::move(p) : Patch();
    return ok ? RES_OK : RES_INVALID;
}

// Writes straight into the given patch, so after false the members read before the failure keep
// their new values. A missing license leaves the earlier one in place.
bool parsePatchExtended(const rapidjson::Value& object, PatchExtended& patch) {
    return object.IsObject() && readString(object, "content", patch.content) &&
           readString(object, "code", patch.code) && readFiles(object, "files", patch.files) &&
           readString(object, "preview_url", patch.preview_url) &&
           readString(object, "source_code_url", patch.source_code_url) &&
           readString(object, "revision", patch.revision) && readTaxonomy(object, "license", patch.license, true);
}

result_t parsePatchPage(const std::string& text, std::vector<Patch>& out) {
    rapidjson::Document doc;
    const result_t parsed = parseJsonText(doc, text);
    if (parsed != RES_OK) return parsed;
    // Valid JSON with another top-level type, such as an object, is refused here, while an empty
    // array succeeds and appends nothing.
    if (!doc.IsArray()) return RES_INVALID;
    for (const rapidjson::Value& element : doc.GetArray()) {
        Patch p;
        if (!element.IsObject() || parsePatch(element, p) != RES_OK) return RES_INVALID;
        out.push_back(std::move(p));
    }
    return RES_OK;
}

namespace {

// Stricter than the inline reader: all five members must be present with the right type, or the
// whole list fails.
template <class Record>
result_t parseTaxonomyList(const std::string& text, std::vector<Record>& out) {
    rapidjson::Document doc;
    const result_t parsed = parseJsonText(doc, text);
    if (parsed != RES_OK) return parsed;
    if (!doc.IsArray()) return RES_INVALID;
    for (const rapidjson::Value& element : doc.GetArray()) {
        Record r;
        if (!element.IsObject() || !readInt(element, "id", r.id) || !readString(element, "self", r.self) ||
            !readString(element, "name", r.name) || !readString(element, "description", r.description) ||
            !readString(element, "slug", r.slug)) {
            return RES_INVALID;
        }
        out.push_back(std::move(r));
    }
    return RES_OK;
}

}  // namespace

result_t parseCategories(const std::string& text, std::vector<Category>& out) { return parseTaxonomyList(text, out); }
result_t parsePlatforms(const std::string& text, std::vector<Platform>& out) { return parseTaxonomyList(text, out); }
result_t parseStates(const std::string& text, std::vector<State>& out) { return parseTaxonomyList(text, out); }
result_t parseLicenses(const std::string& text, std::vector<License>& out) { return parseTaxonomyList(text, out); }

}  // namespace loomhall
