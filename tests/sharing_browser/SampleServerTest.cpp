// The sample server answers the searches the patch browser makes, asked
// through the real client: the author, category and tag filters a click on a
// card's link word sends keep only the patches that have one of the ids.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sharing/client/LoomhallClient.h"
#include "tests/sharing_browser/BrowserTestSupport.h"

using loomhall::Patch;
using loomhall::QueryParams;

namespace {

bool hasAny(const std::vector<loomhall::TaxonomyInline>& held, const std::vector<int32_t>& ids) {
    return std::any_of(held.begin(), held.end(), [&](const loomhall::TaxonomyInline& t) {
        return std::find(ids.begin(), ids.end(), t.id) != ids.end();
    });
}

}  // namespace

TEST(LoomhallSampleServer, SearchesKeepThePatchesOfTheAuthorCategoryOrTagAskedFor) {
    HttpsTestServer& server = browsertest::sampleServer();
    loomhall::Client client("VelmoraEditor", loomhall::Version{1, 16, 2, ""}, "Dravik", server.origin().c_str());
    ASSERT_EQ(client.init(server.caBundlePath().c_str()), loomhall::RES_OK);
    const int32_t velmora = client.platformId("Velmora");
    ASSERT_NE(velmora, 0);

    // Every patch of a search, page by page as the browser fetches them.
    auto search = [&](QueryParams params) {
        params.setPerPage(5).setPlatforms({velmora});
        loomhall::Query query = client.query(params);
        std::vector<Patch> found;
        for (int pages = 0; pages < 20; ++pages) {
            const int got = query.fetchNextPage();
            EXPECT_GE(got, 0);
            if (got <= 0) break;
            found.insert(found.end(), query.patches()->begin(), query.patches()->end());
        }
        EXPECT_FALSE(query.hasMorePages());
        EXPECT_EQ(found.size(), query.totalItems());
        return found;
    };
    const std::vector<Patch> all = search(QueryParams());
    ASSERT_EQ(all.size(), size_t(LoomhallSampleService::PATCH_COUNT - 2));
    const Patch& first = all.front();
    ASSERT_GE(first.tags.size(), 2u);
    // The category most patches have.
    std::map<int32_t, int> perCategory;
    for (const Patch& p : all)
        for (const auto& c : p.categories) ++perCategory[c.id];
    const int32_t category = std::max_element(perCategory.begin(), perCategory.end(), [](const auto& a, const auto& b) {
                                 return a.second < b.second;
                             })->first;
    const int32_t otherAuthor = all[1].author.id;
    ASSERT_NE(otherAuthor, first.author.id);

    const struct {
        const char* what;
        QueryParams params;
        std::function<bool(const Patch&)> keeps;
        bool narrows = true;  // more than one patch, fewer than all
    } cases[] = {
        {"an author", QueryParams().setAuthor({first.author.id}),
         [&](const Patch& p) { return p.author.id == first.author.id; }},
        {"either of two authors", QueryParams().setAuthor({first.author.id, otherAuthor}),
         [&](const Patch& p) { return p.author.id == first.author.id || p.author.id == otherAuthor; }},
        {"a category", QueryParams().setCategories({category}),
         [&](const Patch& p) { return hasAny(p.categories, {category}); }},
        {"a tag", QueryParams().setTags({first.tags[1].id}),
         [&](const Patch& p) { return hasAny(p.tags, {first.tags[1].id}); }},
        {"a tag and an author", QueryParams().setTags({first.tags[1].id}).setAuthor({first.author.id}),
         [&](const Patch& p) { return hasAny(p.tags, {first.tags[1].id}) && p.author.id == first.author.id; }, false},
        {"a tag no patch has", QueryParams().setTags({999}), [](const Patch&) { return false; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> expected;
        for (const Patch& p : all)
            if (c.keeps(p)) expected.push_back(p.id);
        std::vector<int32_t> listed;
        for (const Patch& p : search(c.params)) listed.push_back(p.id);
        std::sort(expected.begin(), expected.end());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, expected);
        // Were the server to keep every patch, or only the one the ids were taken from, this would show nothing.
        if (c.narrows) {
            EXPECT_LT(listed.size(), all.size());
            EXPECT_GT(listed.size(), 1u);
        }
    }
}
