/*
 * Turns a set of search parameters into a query string and fetches the matching patches page by
 * page. The setters and setFromText() store a value and mark its index in a bit mask; valueText()
 * and patchesPath() consult that mask to decide what is written. makeQuery() copies the parameters
 * and builds the path once, so later changes to the caller's QueryParams do not reach a running
 * search. fetchNextPage() adds the page number to that path, checks the answer and its totals,
 * then replaces the patch list; copies of a Query share this progress.
 */
#include "sharing/client/LoomhallQuery.h"

#include <algorithm>
#include <cstring>

#include "sharing/client/LoomhallHttp.h"
#include "sharing/client/LoomhallJson.h"

namespace loomhall {

namespace {

// Indexed by QueryParam, so the names must keep the enum's order: "author" is entry 10 because
// QP_AUTHOR is 10. An enum value added without a name here would leave a null pointer at the end.
const char* const PARAM_NAMES[QP_COUNT] = {"per_page",   "search",
                                           "before",     "after",
                                           "include",    "exclude",
                                           "offset",     "order",
                                           "orderby",    "slug",
                                           "author",     "author_exclude",
                                           "categories", "categories_exclude",
                                           "platforms",  "platforms_exclude",
                                           "states",     "states_exclude",
                                           "tags",       "tags_exclude"};

// Indexed by SortKey, and setFromText() casts the position of a match back to a SortKey, so this
// order must follow that enum too.
const char* const SORT_NAMES[] = {"author", "date",  "id",         "modified",       "relevance",
                                  "slug",   "title", "view_count", "download_count", "like_count"};
constexpr uint32_t SORT_COUNT = sizeof SORT_NAMES / sizeof SORT_NAMES[0];

// '&', '=', ',' and '%' fall outside the kept set, so an encoded value cannot be mistaken for a
// separator or an escape in the query string.
bool keepsByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' || c == '(' ||
           c == ')' || c == '*' || c == '-' || c == '.' || c == '_';
}

// The -1 lets urlDecode() test a character before it combines two digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts digits only: a sign, a blank or an empty text fails, and out is written only on success.
bool parseUnsigned(const std::string& text, uint32_t& out) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
        // Tested after each digit, so the 64-bit value cannot wrap however long the text is:
        // "4294967296" is refused at its last digit.
        if (v > 0xffffffffull) return false;
    }
    out = uint32_t(v);
    return true;
}

bool parseSigned(const std::string& text, int32_t& out) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    if (digits.empty()) return false;
    int64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // The bound is one above the largest int32_t because the sign is applied later:
        // "-2147483648" passes, while "2147483648" gets through here and is refused by the test
        // after the negation.
        if (v > 2147483648ll) return false;
    }
    if (negative) v = -v;
    if (v > 2147483647ll) return false;
    out = int32_t(v);
    return true;
}

// Empty pieces are kept: "a,,b" gives three, and an empty text gives one empty piece, not an empty
// vector.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        pieces.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return pieces;
}

std::string idListText(const IdList& ids) {
    std::string out;
    for (size_t i = 0; i < ids.size(); ++i) {
        // The comma is written already escaped because valueText() returns this text without
        // encoding it again: {3, -7} gives "3%2c-7".
        if (i) out += "%2c";
        out += std::to_string(ids[i]);
    }
    return out;
}

}  // namespace

const char* queryParamName(uint32_t index) { return index < QP_COUNT ? PARAM_NAMES[index] : ""; }
const char* sortKeyName(SortKey key) { return key < SORT_COUNT ? SORT_NAMES[key] : "unknown"; }
const char* orderName(bool descending) { return descending ? "desc" : "asc"; }

std::string urlEncode(const std::string& text) {
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    // Read as unsigned so that c >> 4 stays within 0 to 15 for bytes above 127: 0xE9 becomes
    // "%e9". A negative char would index outside HEX.
    for (unsigned char c : text) {
        if (keepsByte(c)) {
            out += char(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

std::string urlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // For "%2C" this is 2 * 16 + 12 = 44, the comma.
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// ---- QueryParams

struct QueryParams::Record {
    uint32_t perPage = 0;
    std::string search;
    int64_t before = 0;
    int64_t after = 0;
    IdList exclude;
    IdList include;
    uint32_t offset = 0;
    uint32_t order = 0;
    SortKey orderBy = SK_ID;
    TextList slug;
    IdList lists[10];  // author .. tags_exclude, in index order
    // Bit i records that parameter i was assigned, even to 0 or an empty list, which the field
    // values alone cannot tell from unset.
    uint32_t mask = 0;
};

namespace {
// Subtracted from a parameter index to find its place in Record::lists: QP_TAGS is 18, so its ids
// are in lists[8].
constexpr uint32_t FIRST_LIST = QP_AUTHOR;
}

QueryParams::QueryParams() : d_(std::make_unique<Record>()) {}
// Copies the whole Record, so the two objects share nothing. Declaring the copy operations also
// suppresses the implicit moves: std::move on a QueryParams copies it, and d_ is never left null.
QueryParams::QueryParams(const QueryParams& other) : d_(std::make_unique<Record>(*other.d_)) {}
QueryParams& QueryParams::operator=(const QueryParams& other) {
    if (this != &other) *d_ = *other.d_;
    return *this;
}
// Defaulted here, where Record is complete, because unique_ptr needs the full type to delete it.
QueryParams::~QueryParams() = default;

// Each setter returns the object so that calls can be chained. None clears a mask bit: a parameter
// once set stays set until the whole object is assigned from another.
#define VELMORA_LH_SETTER(Name, Type, Field, Index) \
    QueryParams& QueryParams::Name(Type v) {        \
        d_->Field = v;                              \
        d_->mask |= 1u << (Index);                  \
        return *this;                               \
    }
VELMORA_LH_SETTER(setPerPage, uint32_t, perPage, QP_PER_PAGE)
VELMORA_LH_SETTER(setSearch, const std::string&, search, QP_SEARCH)
VELMORA_LH_SETTER(setBefore, int64_t, before, QP_BEFORE)
VELMORA_LH_SETTER(setAfter, int64_t, after, QP_AFTER)
VELMORA_LH_SETTER(setInclude, const IdList&, include, QP_INCLUDE)
VELMORA_LH_SETTER(setExclude, const IdList&, exclude, QP_EXCLUDE)
VELMORA_LH_SETTER(setOffset, uint32_t, offset, QP_OFFSET)
VELMORA_LH_SETTER(setOrder, bool, order, QP_ORDER)
VELMORA_LH_SETTER(setOrderBy, SortKey, orderBy, QP_ORDERBY)
VELMORA_LH_SETTER(setSlug, const TextList&, slug, QP_SLUG)
VELMORA_LH_SETTER(setAuthor, const IdList&, lists[QP_AUTHOR - FIRST_LIST], QP_AUTHOR)
VELMORA_LH_SETTER(setAuthorExclude, const IdList&, lists[QP_AUTHOR_EXCLUDE - FIRST_LIST], QP_AUTHOR_EXCLUDE)
VELMORA_LH_SETTER(setCategories, const IdList&, lists[QP_CATEGORIES - FIRST_LIST], QP_CATEGORIES)
VELMORA_LH_SETTER(setCategoriesExclude, const IdList&, lists[QP_CATEGORIES_EXCLUDE - FIRST_LIST], QP_CATEGORIES_EXCLUDE)
VELMORA_LH_SETTER(setPlatforms, const IdList&, lists[QP_PLATFORMS - FIRST_LIST], QP_PLATFORMS)
VELMORA_LH_SETTER(setPlatformsExclude, const IdList&, lists[QP_PLATFORMS_EXCLUDE - FIRST_LIST], QP_PLATFORMS_EXCLUDE)
VELMORA_LH_SETTER(setStates, const IdList&, lists[QP_STATES - FIRST_LIST], QP_STATES)
VELMORA_LH_SETTER(setStatesExclude, const IdList&, lists[QP_STATES_EXCLUDE - FIRST_LIST], QP_STATES_EXCLUDE)
VELMORA_LH_SETTER(setTags, const IdList&, lists[QP_TAGS - FIRST_LIST], QP_TAGS)
VELMORA_LH_SETTER(setTagsExclude, const IdList&, lists[QP_TAGS_EXCLUDE - FIRST_LIST], QP_TAGS_EXCLUDE)
#undef VELMORA_LH_SETTER

uint32_t QueryParams::perPage() const { return isSet(QP_PER_PAGE) ? d_->perPage : 10; }
// Unlike perPage(), the getters from here on return the stored field without consulting the mask,
// so an unset parameter reads as the default given in Record.
const std::string& QueryParams::search() const { return d_->search; }
int64_t QueryParams::before() const { return d_->before; }
int64_t QueryParams::after() const { return d_->after; }
const IdList& QueryParams::include() const { return d_->include; }
const IdList& QueryParams::exclude() const { return d_->exclude; }
uint32_t QueryParams::offset() const { return d_->offset; }
bool QueryParams::order() const { return d_->order != 0; }
SortKey QueryParams::orderBy() const { return d_->orderBy; }
const TextList& QueryParams::slug() const { return d_->slug; }
const IdList& QueryParams::author() const { return d_->lists[QP_AUTHOR - FIRST_LIST]; }
const IdList& QueryParams::authorExclude() const { return d_->lists[QP_AUTHOR_EXCLUDE - FIRST_LIST]; }
const IdList& QueryParams::categories() const { return d_->lists[QP_CATEGORIES - FIRST_LIST]; }
const IdList& QueryParams::categoriesExclude() const { return d_->lists[QP_CATEGORIES_EXCLUDE - FIRST_LIST]; }
const IdList& QueryParams::platforms() const { return d_->lists[QP_PLATFORMS - FIRST_LIST]; }
const IdList& QueryParams::platformsExclude() const { return d_->lists[QP_PLATFORMS_EXCLUDE - FIRST_LIST]; }
const IdList& QueryParams::states() const { return d_->lists[QP_STATES - FIRST_LIST]; }
const IdList& QueryParams::statesExclude() const { return d_->lists[QP_STATES_EXCLUDE - FIRST_LIST]; }
const IdList& QueryParams::tags() const { return d_->lists[QP_TAGS - FIRST_LIST]; }
const IdList& QueryParams::tagsExclude() const { return d_->lists[QP_TAGS_EXCLUDE - FIRST_LIST]; }
uint32_t QueryParams::presentMask() const { return d_->mask; }

std::string QueryParams::valueText(uint32_t index) const {
    // This also bounds the index: isSet() is false from QP_COUNT up, so the default case below
    // sees only 10 to 19 and stays inside lists.
    if (!isSet(index)) return std::string();
    switch (index) {
    case QP_PER_PAGE:
        return std::to_string(d_->perPage);
    case QP_SEARCH:
        return urlEncode(d_->search);
    case QP_BEFORE:
        return formatTime(d_->before);
    case QP_AFTER:
        return formatTime(d_->after);
    case QP_INCLUDE:
        return idListText(d_->include);
    case QP_EXCLUDE:
        return idListText(d_->exclude);
    case QP_OFFSET:
        return std::to_string(d_->offset);
    case QP_ORDER:
        return orderName(d_->order != 0);
    case QP_ORDERBY:
        return sortKeyName(d_->orderBy);
    case QP_SLUG: {
        std::string out;
        for (size_t i = 0; i < d_->slug.size(); ++i) {
            if (i) out += "%2c";
            out += urlEncode(d_->slug[i]);
        }
        return out;
    }
    default:
        return idListText(d_->lists[index - FIRST_LIST]);
    }
}

bool QueryParams::setFromText(uint32_t index, const std::string& text) {
    switch (index) {
    case QP_PER_PAGE:
    case QP_OFFSET: {
        uint32_t v = 0;
        if (!parseUnsigned(text, v)) return false;
        if (index == QP_PER_PAGE)
            setPerPage(v);
        else
            setOffset(v);
        return true;
    }
    case QP_SEARCH:
        setSearch(urlDecode(text));
        return true;
    case QP_BEFORE:
    case QP_AFTER: {
        int64_t t = 0;
        if (parseTime(t, text.data(), text.size()) != RES_OK) return false;
        if (index == QP_BEFORE)
            setBefore(t);
        else
            setAfter(t);
        return true;
    }
    case QP_ORDER:
        if (text == "asc" || text == "desc") {
            setOrder(text == "desc");
            return true;
        }
        return false;
    case QP_ORDERBY:
        for (uint32_t k = 0; k < SORT_COUNT; ++k) {
            if (text == SORT_NAMES[k]) {
                setOrderBy(SortKey(k));
                return true;
            }
        }
        return false;
    case QP_SLUG:
        // Decoded before it is split, so "a%2cb", the form valueText() writes, gives two slugs
        // just as "a,b" does.
        setSlug(split(urlDecode(text)));
        return true;
    default:
        break;
    }
    // Has to come before the list code: it keeps both the lists subscript and the shift below
    // within range.
    if (index >= QP_COUNT) return false;
    IdList ids;
    for (const std::string& piece : split(urlDecode(text))) {
        int32_t id = 0;
        // A piece that is not a 32-bit integer is skipped and the call still succeeds: "3,x,5"
        // gives {3, 5}, and an empty text sets an empty list.
        if (parseSigned(piece, id)) ids.push_back(id);
    }
    if (index == QP_INCLUDE) {
        d_->include = ids;
    } else if (index == QP_EXCLUDE) {
        d_->exclude = ids;
    } else {
        d_->lists[index - FIRST_LIST] = ids;
    }
    // The branches above write the fields directly instead of through the setters, so the bit is
    // set here.
    d_->mask |= 1u << index;
    return true;
}

std::string patchesPath(const QueryParams& params) {
    std::string path = "/api/alpha/patches/?per_page=" + std::to_string(params.perPage());
    // Starts at 1 because per_page is already written, with its default when unset: a lone search
    // for "a b" gives "?per_page=10&search=a%20b".
    for (uint32_t i = 1; i < QP_COUNT; ++i) {
        if (!params.isSet(i)) continue;
        // A time of 0 is left out of the path even when its mask bit is set.
        if ((i == QP_BEFORE && params.before() == 0) || (i == QP_AFTER && params.after() == 0)) continue;
        path += '&';
        path += PARAM_NAMES[i];
        path += '=';
        path += params.valueText(i);
    }
    return path;
}

// ---- Query

Query makeQuery(std::unique_ptr<httplib::Client> client, const QueryParams& params, const HttpSetup& setup) {
    auto d = std::make_shared<Query::impl>();
    d->client = std::move(client);
    d->params = params;
    d->setup = setup;
    // The cap limits only the memory reserved up front for a large per_page; the vector can still
    // grow past 100.
    d->patches.reserve(std::min<uint32_t>(d->params.perPage(), 100));
    d->basePath = patchesPath(d->params);
    return Query(d);
}

int Query::impl::fetchNextPage() {
    // Cleared before the first return, so a failed or finished fetch does not leave the previous
    // page's patches on show.
    patches.clear();
    // With 3 known pages, a call at page 4 answers 0 without a request. While totalPages is 0 the
    // request is sent.
    if (totalPages != 0 && page > totalPages) return 0;
    const HttpAnswer answer =
        boundedGet(*client, setup, basePath + "&page=" + std::to_string(page), setup.limits.maxApiBody);
    if (!answer.responded || answer.status != 200) return RES_REQUEST_FAILED;
    uint32_t total = 0;
    uint32_t pages = 0;
    if (!headerToUInt(answer.headers, "X-WP-Total", total) || !headerToUInt(answer.headers, "X-WP-TotalPages", pages)) {
        return RES_REQUEST_FAILED;
    }
    // Zero items must go with zero pages: 5 items on 0 pages is refused, and the totals stored
    // earlier stay as they were.
    if ((total == 0) != (pages == 0)) return RES_INVALID;
    // Stored before the body is parsed, so the totals are updated even when the parse then fails.
    totalItems = total;
    totalPages = pages;
    patches.reserve(std::min<uint32_t>(std::min<uint32_t>(params.perPage(), total), 100));
    const result_t parsed = parsePatchPage(answer.body, patches);
    if (parsed != RES_OK) return parsed;
    // Reached only after a successful parse, so the call after a failure asks for the same page
    // again.
    ++page;
    return int(patches.size());
}

int Query::fetchNextPage() { return d_ ? d_->fetchNextPage() : RES_NO_QUERY; }
// page is the next one to fetch: with 3 pages this holds at page 3 and ends once page is 4.
bool Query::hasMorePages() const { return d_ && d_->page <= d_->totalPages; }
uint32_t Query::totalItems() const { return d_ ? d_->totalItems : 0; }
uint32_t Query::totalPages() const { return d_ ? d_->totalPages : 0; }
// Points into the state shared by copies, so a fetch through any of them changes the vector behind
// this pointer.
const std::vector<Patch>* Query::patches() const { return d_ ? &d_->patches : nullptr; }
const QueryParams* Query::params() const { return d_ ? &d_->params : nullptr; }

}  // namespace loomhall
