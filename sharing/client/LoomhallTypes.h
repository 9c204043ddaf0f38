#pragma once
// The records of the patch-sharing service as the editor passes them around:
// plain values of standard strings and vectors, copied and assigned whole.

#include <cstdint>
#include <string>
#include <vector>

namespace loomhall {

// 0 (or, where an operation says so, a positive count) is success; -1 to -6 are failures.
using result_t = int8_t;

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
