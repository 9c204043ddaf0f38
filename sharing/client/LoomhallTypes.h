#pragma once
// The records of the patch-sharing service as the editor passes them around:
// plain values of standard strings and vectors, copied and assigned whole.

#include <cstdint>
#include <string>
#include <vector>

namespace loomhall {

// 0 (or, where an operation says so, a positive count) is success; -1 to -6 are failures.
using result_t = int8_t;

enum : result_t {
    RES_OK = 0,
    RES_REQUEST_FAILED = -1,  // no answer, a status other than 200, a paging header missing, too slow or too big
    RES_NO_QUERY = -2,        // an empty Query
    RES_JSON_SYNTAX = -3,     // the body is not JSON
    RES_INVALID = -4,         // wrong shape or type, contradicting totals, a URL outside the service, 404
    RES_TRANSPORT = -5,       // a download got no answer, or one too slow or too big
    RES_UNAVAILABLE = -6,     // a download answered 503
};

// The service's four taxonomy lists share one record shape; the types stay
// distinct so a list of one kind is never passed as another.
struct TaxonomyRecord {
    int32_t id = 0;
    std::string self;
    std::string name;
    std::string description;
    std::string slug;
};
struct Category : TaxonomyRecord {};
struct Platform : TaxonomyRecord {};
struct State : TaxonomyRecord {};
struct License : TaxonomyRecord {};

struct TaxonomyInline {
    int32_t id = 0;
    std::string slug;
    std::string name;
};

struct Author {
    int32_t id = 0;
    std::string slug;
    std::string name;
};

// One downloadable file of a patch.
struct File {
    int32_t id = 0;
    std::string url;
    int32_t filesize = 0;
    std::string filename;
};

// One patch as a listing gives it; times are seconds since 1970 UTC.
struct Patch {
    int32_t id = 0;
    std::string self;
    std::string link;
    int64_t created_at = 0;
    int64_t updated_at = 0;
    std::string slug;
    std::string title;
    std::string excerpt;
    int32_t comment_count = 0;
    int32_t view_count = 0;
    int32_t like_count = 0;
    int32_t download_count = 0;
    std::vector<TaxonomyInline> categories;
    std::vector<TaxonomyInline> tags;
    TaxonomyInline platform;
    TaxonomyInline state;
    Author author;
    std::string artwork_url;
};

// A patch with its details and files.
struct PatchExtended : Patch {
    PatchExtended() = default;
    explicit PatchExtended(const Patch& patch) : Patch(patch) {}

    std::string content;
    std::string code;
    std::vector<File> files;
    std::string preview_url;
    std::string source_code_url;
    std::string revision;
    TaxonomyInline license;
};

}  // namespace loomhall
