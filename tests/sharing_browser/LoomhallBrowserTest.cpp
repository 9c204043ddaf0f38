// The patch browser's search syntax both ways, its stored sort choice, its
// form, and its states against the sample server.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <vector>

#include "sharing/browser/LoomhallBrowser.h"
#include "tests/sharing_browser/BrowserTestSupport.h"
#include "tests/support/https/HeldRequest.h"

using browsertest::waitFor;
using loomhall::IdList;
using loomhall::QueryParams;
using TT = LoomhallItemDelegate;

namespace {

// Tests the patch browser on two levels. The search text tests convert between typed text and
// query parameters with a small hand-made table of names and need no server. The fixture tests run
// a real browser widget against the shared sample server, whose interceptor can fail or hold a
// request (returning true) or let the service answer it (returning false). Settings must point at
// that server before a browser is made, and since answers arrive through the event loop, the tests
// wait for a model state instead of reading it at once.
loomhall::TaxonomyInline name(int32_t id, const char* slug) {
    loomhall::TaxonomyInline t;
    t.id = id;
    t.slug = slug;
    t.name = slug;
    return t;
}

// Categories, tags and authors seen so far; ids and slugs repeat across kinds.
LoomhallNames knownNames() {
    LoomhallNames names;
    names.record(TT::TT_CATEGORY, name(12, "drums"));
    names.record(TT::TT_CATEGORY, name(40, "keys"));
    names.record(TT::TT_TAG, name(40, "someone"));
    names.record(TT::TT_TAG, name(12, "sample"));
    names.record(TT::TT_AUTHOR, name(7, "alice"));
    return names;
}

// Parameter indexes count from zero and presentMask() has one bit for each, so expected masks are
// built by or-ing these together.
uint32_t bit(uint32_t index) { return 1u << index; }

}  // namespace

TEST(LoomhallSearchText, TextToParameters) {
    // The mask says exactly which parameters may be present, so a row also fails when the text
    // sets one too many. A known prefix with an unknown slug loses the prefix and leaves the slug
    // as a search word, while "tag:" and "Category:" are not read as prefixes here and stay whole.
    // A later unreadable "before:" also cancels an earlier good one.
    const struct {
        const char* text;
        uint32_t mask;
        const char* search;
        // Ids are expected in the order typed: "category:keys category:drums" gives 40, then 12.
        IdList categories;
        IdList authors;
        // Seconds since 1970 in UTC. From 1577836800 (2020-01-01) to 2021-03-04 are 428 days, or
        // 36979200 seconds, and 05:06:07 adds 18367, which makes 1614834367.
        int64_t before;
        int64_t after;
    } cases[] = {
        {"  drum   loop  ", bit(loomhall::QP_SEARCH), "drum loop", {}, {}, 0, 0},
        {"category:drums bass", bit(loomhall::QP_SEARCH) | bit(loomhall::QP_CATEGORIES), "bass", {12}, {}, 0, 0},
        {"category:unknown bass", bit(loomhall::QP_SEARCH), "unknown bass", {}, {}, 0, 0},
        // A tag's slug names no author and no category: searched as text.
        {"author:someone", bit(loomhall::QP_SEARCH), "someone", {}, {}, 0, 0},
        {"category:sample", bit(loomhall::QP_SEARCH), "sample", {}, {}, 0, 0},
        {"author:alice category:keys category:drums",
         bit(loomhall::QP_AUTHOR) | bit(loomhall::QP_CATEGORIES),
         "",
         {40, 12},
         {7},
         0,
         0},
        {"before:2021-03-04T05:06:07+00:00 after:2020-01-01T00:00:00+00:00",
         bit(loomhall::QP_BEFORE) | bit(loomhall::QP_AFTER),
         "",
         {},
         {},
         1614834367,
         1577836800},
        {"before:2021-03-04T05:06:07", 0, "", {}, {}, 0, 0},
        {"before:2021-03-04T05:06:07Z", 0, "", {}, {}, 0, 0},
        {"before:2021-03-04T05:06:07+00:00 before:soon", 0, "", {}, {}, 0, 0},
        {"tag:synth", bit(loomhall::QP_SEARCH), "tag:synth", {}, {}, 0, 0},
        {"Category:drums", bit(loomhall::QP_SEARCH), "Category:drums", {}, {}, 0, 0},
        {"", 0, "", {}, {}, 0, 0},
    };
    const LoomhallNames names = knownNames();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QueryParams q = LoomhallBrowser::textToQuery(QString::fromUtf8(c.text), names);
        EXPECT_EQ(q.presentMask(), c.mask);
        EXPECT_EQ(q.search(), c.search);
        EXPECT_EQ(q.categories(), c.categories);
        EXPECT_EQ(q.author(), c.authors);
        // Times are compared only where the row expects them; the zeros in the other rows are
        // fillers and not expected values.
        if (c.mask & bit(loomhall::QP_BEFORE)) {
            EXPECT_EQ(q.before(), c.before);
        }
        if (c.mask & bit(loomhall::QP_AFTER)) {
            EXPECT_EQ(q.after(), c.after);
        }
    }
}

TEST(LoomhallSearchText, ParametersToText) {
    const LoomhallNames names = knownNames();
    // Ids without a known name are left out, so {12, 99} gives only "category:drums". Author 12
    // gives nothing, although 12 is known as a category and as a tag, because names are looked up
    // by kind. Sort order and platform have no text form.
    const struct {
        QueryParams params;
        const char* text;
    } cases[] = {
        {QueryParams().setCategories({12, 99}), "category:drums"},
        {QueryParams().setTags({40}), "tag:someone"},
        // Id 12 is a category; as a tag it is "sample", never "drums".
        {QueryParams().setTags({12}), "tag:sample"},
        {QueryParams().setAuthor({12}), ""},
        // Index order; an id the names do not hold (tag 1) adds nothing.
        {QueryParams().setTags({1, 40}).setSearch("drum loop").setAuthor({7}), "drum loop author:alice tag:someone"},
        {QueryParams().setBefore(1614834367).setAfter(1577836800),
         "before:2021-03-04T05:06:07Z after:2020-01-01T00:00:00Z"},
        {QueryParams().setOrderBy(loomhall::SK_LIKE_COUNT).setOrder(true).setPlatforms({3}), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LoomhallBrowser::queryToText(c.params, names).toStdString(), c.text);
    // A clicked category's text searches for the same category again; the
    // dates written back are too short to be read again.
    const QueryParams again =
        LoomhallBrowser::textToQuery(LoomhallBrowser::queryToText(QueryParams().setCategories({12}), names), names);
    EXPECT_EQ(again.categories(), IdList{12});
    const QueryParams dates =
        LoomhallBrowser::textToQuery(QStringLiteral("before:2021-03-04T05:06:07Z after:2020-01-01T00:00:00Z"), names);
    // A mask of zero also shows that the unread dates do not fall back to being search words.
    EXPECT_EQ(dates.presentMask(), 0u);
}

// Gives each test its own settings directory and a server without an interceptor. The server is
// shared by the whole program, so an interceptor left behind would reach into the next test.
class LoomhallBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no settings are written to a
        // directory that does not exist.
        ASSERT_TRUE(dir.isValid());
        // Must come before the settings are written below: a default QSettings takes its names and
        // its path from what is set here.
        browsertest::useSettingsIn(dir.path());
        browsertest::sampleServer().setInterceptor(nullptr);
        browsertest::pointSettingsAtSampleServer();
    }
    void TearDown() override {
        // Releases a request that may still be held, even when the test stopped early at a failed
        // ASSERT, so that no server thread stays waiting in it.
        page.released = true;
        browsertest::sampleServer().setInterceptor(nullptr);
    }
    QTemporaryDir dir;
    // Outlives the test's body: the server may still call an interceptor holding it.
    testsupport::HeldRequest page;
};

TEST_F(LoomhallBrowserTest, SortChoiceIsStoredByName) {
    LoomhallBrowser browser;
    // Four sort keys with two directions each, descending first: the index is twice the key's
    // place, plus one for ascending. Likes is the fourth key, so like_count_asc is 2 * 3 + 1 = 7.
    EXPECT_EQ(browser.form().orderBy->count(), 8);
    EXPECT_EQ(browser.form().orderBy->itemText(0), QStringLiteral("Modified ") + QChar(0x02C5));
    EXPECT_EQ(browser.form().orderBy->itemText(1), QStringLiteral("Modified ") + QChar(0x02C4));
    EXPECT_EQ(browser.form().orderBy->itemText(7), QStringLiteral("Likes ") + QChar(0x02C4));

    // The order of the rows matters, as one browser loads them all. "no_such_order" follows a row
    // that chose index 2, so its 0 shows that an unknown name resets the choice and does not keep
    // the last one. "view_count_desc_old" still gives 2, so a stored name with something appended
    // is accepted.
    const struct {
        const char* stored;  // null: not stored
        int index;
    } loads[] = {{nullptr, 0},          {"view_count_desc_old", 2}, {"no_such_order", 0},
                 {"like_count_asc", 7}, {"modified_asc", 1},        {"download_count_desc", 4}};
    for (const auto& c : loads) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        QSettings settings(dir.path() + QStringLiteral("/load.ini"), QSettings::IniFormat);
        // Every round opens the same file, so the name stored by the round before has to go, or
        // the "not stored" case could read a leftover.
        settings.clear();
        if (c.stored) settings.setValue("loomhall/order_by", c.stored);
        browser.loadSettings(&settings);
        EXPECT_EQ(browser.form().orderBy->currentIndex(), c.index);
    }
    const char* const names[] = {"modified_desc",       "modified_asc",       "view_count_desc", "view_count_asc",
                                 "download_count_desc", "download_count_asc", "like_count_desc", "like_count_asc"};
    for (int index = 0; index < 8; ++index) {
        // The expected names are written out here and not read from the browser, so renaming a
        // stored key, which would lose users' saved choices, fails this test.
        browser.form().orderBy->setCurrentIndex(index);
        QSettings settings(dir.path() + QStringLiteral("/save.ini"), QSettings::IniFormat);
        browser.saveSettings(&settings);
        EXPECT_EQ(settings.value("loomhall/order_by").toString().toStdString(), names[index]);
    }
}

TEST_F(LoomhallBrowserTest, FailedStartShowsTheCodeAndRetries) {
    // The service's first answer fails: the status area says so and offers a retry.
    browsertest::sampleServer().setInterceptor([](const httplib::Request&, httplib::Response& res) {
        // Every request fails this way, so the browser cannot get past its initial loading and
        // ends in the initializing error, not the querying one.
        res.status = 500;
        return true;
    });
    LoomhallBrowser browser;
    EXPECT_EQ(browser.form().statusLabel->text(), QStringLiteral("Loading Loomhall... -"));
    EXPECT_EQ(browser.model().state(), LoomhallModel::STATE_NONE);  // nothing before it is shown
    browser.resize(600, 400);
    // Showing the widget is what starts the loading; until then the model stays in STATE_NONE.
    browser.show();
    ASSERT_TRUE(waitFor([&] { return browser.model().state() == LoomhallModel::STATE_INITIALIZING_ERROR; }));
    const QString text = browser.form().statusLabel->text();
    EXPECT_TRUE(text.contains(QStringLiteral("Error loading Loomhall. (code %1)").arg(browser.model().lastResult())))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<a href=\"retry\">Retry?</a>")));
    EXPECT_TRUE(browser.form().statusFrame->isVisible());
    EXPECT_FALSE(browser.form().lhview->isVisible());
    EXPECT_FALSE(browser.form().txtSearch->isVisible());

    // The server has to answer again before the retry link is used, or the retry would only fail
    // once more.
    browsertest::sampleServer().setInterceptor(nullptr);
    emit browser.form().statusLabel->linkActivated(QStringLiteral("elsewhere"));  // not the retry link
    // Checked without waiting: had the other link started a retry, the state would already be
    // expected to have changed.
    EXPECT_EQ(browser.model().state(), LoomhallModel::STATE_INITIALIZING_ERROR);
    emit browser.form().statusLabel->linkActivated(QStringLiteral("retry"));
    ASSERT_TRUE(waitFor([&] { return browser.model().state() == LoomhallModel::STATE_IDLING; }));
    EXPECT_FALSE(browser.form().statusFrame->isVisible());
    EXPECT_TRUE(browser.form().lhview->isVisible());
    EXPECT_GT(browser.model().rowCount(), 0);
}

TEST_F(LoomhallBrowserTest, ActivatingTheErrorRowDownloadsNothing) {
    browsertest::sampleServer().setInterceptor([](const httplib::Request& req, httplib::Response& res) {
        // Only the patch listing fails; other requests are answered as usual, so initialization
        // succeeds and the error belongs to the search.
        if (req.path != "/api/alpha/patches/") return false;
        res.status = 500;
        return true;
    });
    LoomhallBrowser browser;
    browser.show();
    ASSERT_TRUE(waitFor([&] { return browser.model().state() == LoomhallModel::STATE_QUERYING_ERROR; }));
    // The error is shown as an extra row at the end of the list. The type check below makes sure
    // that this row, and not a patch, is the one activated.
    const QModelIndex error = browser.model().index(browser.model().rowCount() - 1, 0);
    ASSERT_EQ(error.data(LoomhallModel::ROLE_TYPE).toInt(), LoomhallModel::TYPE_QUERYING_ERROR);
    // Drops the requests made while loading, so that whatever is logged afterwards comes from the
    // activation.
    browsertest::sampleServer().clearRequests();
    emit browser.form().lhview->activated(error);
    // Activating a patch disables the browser until its download ends, as the next test shows. A
    // row without a patch must not do so, since no answer would come to enable it again.
    EXPECT_TRUE(browser.isEnabled());
    QCoreApplication::processEvents();
    EXPECT_TRUE(browsertest::sampleServer().requests().empty());
}

TEST_F(LoomhallBrowserTest, ADroppedDownloadEnablesTheBrowserAgain) {
    // Later pages are held until the new search, so a download waits behind one in the queue.
    browsertest::sampleServer().setInterceptor([this](const httplib::Request& req, httplib::Response&) {
        // Page 1 passes, so the list fills; a request for any other page waits on the server's
        // thread. Returning false afterwards lets the sample service give its normal answer once
        // the hold ends.
        if (req.path == "/api/alpha/patches/" && req.get_param_value("page") != "1") page.hold();
        return false;
    });
    LoomhallBrowser browser;
    browser.resize(600, 300);
    browser.show();
    ASSERT_TRUE(waitFor([&] { return browser.model().rowCount() > 1; }));
    QSignalSpy downloaded(&browser, &LoomhallBrowser::patchDownloaded);
    // Asks for the next page, whose held request keeps the queue busy, so the download activated
    // below cannot start at once.
    if (browser.model().canFetchMore(QModelIndex())) browser.model().fetchMore(QModelIndex());
    // Cleared before the activation, so the loop at the end sees every request made from there on.
    browsertest::sampleServer().clearRequests();
    emit browser.form().lhview->activated(browser.model().index(0, 0));
    // The browser is disabled as soon as the download is queued, not when it starts.
    EXPECT_FALSE(browser.isEnabled());
    // A new search drops the waiting download; its answer enables the browser.
    page.releaseFromTheEventLoop();
    // Called while the download is still waiting. Without an answer for the dropped request the
    // browser would stay disabled for good, which the next line would catch.
    browser.resetQuery();
    EXPECT_TRUE(waitFor([&] { return browser.isEnabled(); }, 5000));
    EXPECT_TRUE(waitFor([&] { return browser.model().state() == LoomhallModel::STATE_IDLING; }));
    EXPECT_TRUE(downloaded.isEmpty());  // its row went with the old list
    // Read after the new search has finished, which gives a download wrongly left in the queue the
    // chance to show up in the log.
    for (const auto& r : browsertest::sampleServer().requests())
        EXPECT_EQ(r.target.find("/media/patches/"), std::string::npos) << "the dropped download ran: " << r.target;
}

// A click on a card's author, category or tag fills the search line and lists
// only the sample server's patches that have it, over every page.
TEST_F(LoomhallBrowserTest, AClickedLinkListsThePatchesItNames) {
    LoomhallBrowser browser;
    browser.resize(600, 400);
    browser.show();
    LoomhallModel& model = browser.model();
    // Every page of the current search: the patches listed.
    auto everyPatch = [&] {
        std::vector<loomhall::Patch> patches;
        // The limit of 20 pages keeps a model that always offers more from looping forever; the
        // check after the loop then reports it.
        for (int pages = 0; pages < 20 && model.canFetchMore(QModelIndex()); ++pages) {
            model.fetchMore(QModelIndex());
            if (!waitFor([&] { return model.state() == LoomhallModel::STATE_IDLING; })) break;
        }
        EXPECT_FALSE(model.canFetchMore(QModelIndex()));
        for (int row = 0; row < model.rowCount(); ++row) {
            const QVariant patch = model.index(row, 0).data(LoomhallModel::ROLE_PATCH);
            // Rows that carry no patch, such as an error row, are skipped and so do not count as
            // results.
            if (patch.canConvert<loomhall::Patch>()) patches.push_back(patch.value<loomhall::Patch>());
        }
        return patches;
    };
    // The first page must have arrived before more can be fetched.
    ASSERT_TRUE(waitFor([&] { return model.state() == LoomhallModel::STATE_IDLING; }));
    // The unfiltered list serves as the reference: the expected result of each click is counted
    // from it, not written down.
    const std::vector<loomhall::Patch> all = everyPatch();
    ASSERT_EQ(all.size(), size_t(LoomhallSampleService::PATCH_COUNT - 2));
    const loomhall::Patch first = all.front();
    // The second tag is the one clicked below, so the first patch needs at least two.
    ASSERT_GE(first.tags.size(), 2u);
    // Compares ids within one kind of list; the same id can mean something else in another kind.
    auto holds = [](const std::vector<loomhall::TaxonomyInline>& list, int32_t id) {
        return std::any_of(list.begin(), list.end(), [id](const loomhall::TaxonomyInline& t) { return t.id == id; });
    };

    // Each row pairs a clicked name with its own test for having it: a patch has one author but
    // lists of categories and tags. The lambdas refer to holds, which lives as long as the table.
    const struct {
        TT::TagType type;
        loomhall::TaxonomyInline clicked;
        const char* prefix;
        std::function<bool(const loomhall::Patch&, int32_t)> has;
    } clicks[] = {
        {TT::TT_AUTHOR,
         {first.author.id, first.author.slug, first.author.name},
         "author:",
         [](const loomhall::Patch& p, int32_t id) { return p.author.id == id; }},
        {TT::TT_CATEGORY, first.categories.front(),
         "category:", [&](const loomhall::Patch& p, int32_t id) { return holds(p.categories, id); }},
        {TT::TT_TAG, first.tags[1], "tag:", [&](const loomhall::Patch& p, int32_t id) { return holds(p.tags, id); }},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.prefix);
        browser.searchForTag(c.clicked, c.type);
        // The search line gets the slug, not the display name, because the slug is what the text
        // is matched by when it is read back.
        EXPECT_EQ(browser.form().txtSearch->text(), c.prefix + QString::fromStdString(c.clicked.slug));
        ASSERT_TRUE(waitFor([&] { return model.state() == LoomhallModel::STATE_IDLING; }));
        const std::vector<loomhall::Patch> listed = everyPatch();
        const size_t expected = size_t(
            std::count_if(all.begin(), all.end(), [&](const loomhall::Patch& p) { return c.has(p, c.clicked.id); }));
        EXPECT_EQ(listed.size(), expected);
        // The clicked name must be one that some patch lacks; otherwise a search that ignored its
        // filter would pass the count above.
        EXPECT_LT(listed.size(), all.size());
        // The count finds missing patches, and this loop finds ones that do not belong.
        for (const loomhall::Patch& p : listed) EXPECT_TRUE(c.has(p, c.clicked.id)) << p.title;
    }
}
