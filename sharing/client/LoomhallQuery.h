#pragma once
// A patch search: up to twenty optional parameters (QueryParams) and the paged
// search that runs them (Query). The parameter index is also its bit in the
// presence mask and its place in the query string.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sharing/client/LoomhallTypes.h"

namespace loomhall {

enum QueryParam : uint32_t {
    QP_PER_PAGE = 0,
    QP_SEARCH,
    QP_BEFORE,
    QP_AFTER,
    QP_INCLUDE,
    QP_EXCLUDE,
    QP_OFFSET,
    QP_ORDER,
    QP_ORDERBY,
    QP_SLUG,
    QP_AUTHOR,
    QP_AUTHOR_EXCLUDE,
    QP_CATEGORIES,
    QP_CATEGORIES_EXCLUDE,
    QP_PLATFORMS,
    QP_PLATFORMS_EXCLUDE,
    QP_STATES,
    QP_STATES_EXCLUDE,
    QP_TAGS,
    QP_TAGS_EXCLUDE,
    QP_COUNT
};

enum SortKey : uint32_t {
    SK_AUTHOR = 0,
    SK_DATE,
    SK_ID,
    SK_MODIFIED,
    SK_RELEVANCE,
    SK_SLUG,
    SK_TITLE,
    SK_VIEW_COUNT,
    SK_DOWNLOAD_COUNT,
    SK_LIKE_COUNT
};

using IdList = std::vector<int32_t>;
using TextList = std::vector<std::string>;

const char* queryParamName(uint32_t index);  // "" above 19
const char* sortKeyName(SortKey key);        // "unknown" above 9
const char* orderName(bool descending);

// Percent-encoding of search texts and slugs: everything but letters, digits
// and !()*-._ becomes %xx (lower-case hex), control bytes included.
std::string urlEncode(const std::string& text);
// %xx in either case becomes its byte; any other "%" stays.
std::string urlDecode(const std::string& text);

class QueryParams {
public:
    QueryParams();
    QueryParams(const QueryParams& other);
    QueryParams& operator=(const QueryParams& other);
    ~QueryParams();

    QueryParams& setPerPage(uint32_t v);
    QueryParams& setSearch(const std::string& v);
    QueryParams& setBefore(int64_t v);
    QueryParams& setAfter(int64_t v);
    QueryParams& setInclude(const IdList& v);
    QueryParams& setExclude(const IdList& v);
    QueryParams& setOffset(uint32_t v);
    QueryParams& setOrder(bool descending);
    QueryParams& setOrderBy(SortKey v);
    QueryParams& setSlug(const TextList& v);
    QueryParams& setAuthor(const IdList& v);
    QueryParams& setAuthorExclude(const IdList& v);
    QueryParams& setCategories(const IdList& v);
    QueryParams& setCategoriesExclude(const IdList& v);
    QueryParams& setPlatforms(const IdList& v);
    QueryParams& setPlatformsExclude(const IdList& v);
    QueryParams& setStates(const IdList& v);
    QueryParams& setStatesExclude(const IdList& v);
    QueryParams& setTags(const IdList& v);
    QueryParams& setTagsExclude(const IdList& v);

    uint32_t perPage() const;  // 10 when unset
    const std::string& search() const;
    int64_t before() const;
    int64_t after() const;
    const IdList& include() const;
    const IdList& exclude() const;
    uint32_t offset() const;
    bool order() const;
    SortKey orderBy() const;
    const TextList& slug() const;
    const IdList& author() const;
    const IdList& authorExclude() const;
    const IdList& categories() const;
    const IdList& categoriesExclude() const;
    const IdList& platforms() const;
    const IdList& platformsExclude() const;
    const IdList& states() const;
    const IdList& statesExclude() const;
    const IdList& tags() const;
    const IdList& tagsExclude() const;

    uint32_t presentMask() const;
    bool isSet(uint32_t index) const { return index < QP_COUNT && (presentMask() >> index & 1u) != 0; }

    // The value as written after "=" in the query string; "" when unset.
    std::string valueText(uint32_t index) const;
    // Sets a parameter from its text form; false (and nothing changed) when
    // the text does not read.
    bool setFromText(uint32_t index, const std::string& text);

private:
    struct Record;
    std::unique_ptr<Record> d_;
};

// "/api/alpha/patches/?per_page=N" followed by every set parameter in index order.
std::string patchesPath(const QueryParams& params);

// A running paged search; copies share it. A default-constructed Query is empty.
class Query {
public:
    struct impl;

    Query() = default;
    explicit Query(std::shared_ptr<impl> d) : d_(std::move(d)) {}

    bool isEmpty() const { return !d_; }
    // Patches received (0 or more), or a negative result_t; -2 on an empty Query.
    int fetchNextPage();
    bool hasMorePages() const;
    uint32_t totalItems() const;
    uint32_t totalPages() const;
    const std::vector<Patch>* patches() const;
    const QueryParams* params() const;

private:
    std::shared_ptr<impl> d_;
};

}  // namespace loomhall
