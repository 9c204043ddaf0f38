// The patch list model end to end against the sample loopback server: the
// settings that point it at the service, its states and trailing row, paging,
// the error row and its retry, thumbnails, cached details saving a request,
// drag payloads, and a new search answering the work it drops.

#include <gtest/gtest.h>
#include "tests/support/WaitFor.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "sharing/browser/LoomhallFileMimeData.h"
#include "sharing/browser/LoomhallModel.h"
#include "tests/sharing_browser/BrowserTestSupport.h"
#include "tests/support/https/HeldRequest.h"
#include "tests/support/https/HttpsTestServer.h"
#include "tools/loomhall-server/LoomhallSampleService.h"

namespace {

using browsertest::sampleServer;

// The model tester reports through Qt's log; every report fails the test.
std::atomic<int> g_modelTestFailures{0};
// Also serves as the mark that the handler is installed. Installing it a second time would return
// countModelTestFailures itself as the previous handler, and every message would then recurse
// without end.
QtMessageHandler g_previousHandler = nullptr;
// Counts the reports logged under the model tester's category, whatever their severity, and passes
// every message on so that the log stays complete. Qt may call a message handler from any thread,
// hence the atomic counter.
void countModelTestFailures(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category && std::strcmp(context.category, "qt.modeltest") == 0) ++g_modelTestFailures;
    if (g_previousHandler) g_previousHandler(type, context, text);
}

using testsupport::waitFor;

using testsupport::HeldRequest;

// Each test gets its own settings directory and makes its own model, but the sample server, the
// message handler and the failure counter are shared by all tests in the process, so SetUp puts
// them back to a known state. The members are public because test tables reach them through a
// LoomhallModelTest reference, which C++ would refuse a derived test class if they were protected.
class LoomhallModelTest : public ::testing::Test {
public:
    // Makes no model: a model reads the settings when it is constructed, so a test may still
    // change them first. HostileServiceLeavesAClearErrorAndRetries calls this again for each of
    // its cases, so it has to work repeatedly within one test.
    void SetUp() override {
        ASSERT_TRUE(settingsDir.isValid());
        if (!g_previousHandler) g_previousHandler = qInstallMessageHandler(countModelTestFailures);
        g_modelTestFailures = 0;
        browsertest::useSettingsIn(settingsDir.path());
        server().setInterceptor(nullptr);
        writeSettings(QString::fromStdString(server().origin()), QString::fromStdString(server().caBundlePath()));
    }
    // An interceptor left on the shared server would answer the requests of the next test, so it
    // is taken off here as well as in SetUp.
    void TearDown() override {
        EXPECT_EQ(g_modelTestFailures.load(), 0);
        model.reset();
        server().setInterceptor(nullptr);
    }

    static HttpsTestServer& server() { return sampleServer(); }
    // The target of the latest patch search in the server's log, or an empty string when there was
    // none. The question mark in the prefix keeps out requests for a single patch, whose id
    // follows the slash directly.
    static std::string lastSearch() {
        std::string last;
        for (const auto& r : server().requests()) {
            if (r.target.rfind("/api/alpha/patches/?", 0) == 0) last = r.target;
        }
        return last;
    }

    void writeSettings(const QString& origin, const QString& caBundle) {
        QSettings settings;
        settings.setValue("loomhall/origin", origin);
        settings.setValue("loomhall/ca_bundle", caBundle);
        // Writes the values out at once instead of leaving them to a later flush. Models that
        // already exist keep what they read before.
        settings.sync();
    }

    // A model made now reads the settings. The model tester asks for more
    // whenever it can, paging through the whole search: only the test made for
    // that attaches it.
    void makeModel(bool withTester = false) {
        // The old tester watches the old model, so it goes first; the assignment below then
        // destroys that model.
        tester.reset();
        model = std::make_unique<LoomhallModel>();
        if (withTester) {
            tester = std::make_unique<QAbstractItemModelTester>(
                model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
        }
    }

    bool waitForState(LoomhallModel::State s) {
        return waitFor([&] { return model->state() == s; });
    }

    // Started and showing the first page.
    void startListed() {
        makeModel();
        model->start("/no/such/ca-bundle.pem");  // the settings' bundle replaces it
        ASSERT_TRUE(waitForState(LoomhallModel::STATE_IDLING)) << model->state() << " " << model->lastResult();
    }

    QTemporaryDir settingsDir;
    std::unique_ptr<LoomhallModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

}  // namespace

TEST_F(LoomhallModelTest, ListsThePlatformsPatchesPageByPage) {
    makeModel();
    EXPECT_EQ(model->data(QModelIndex(), LoomhallModel::ROLE_TOTAL_ITEMS).toUInt(), 0u);  // before any search
    EXPECT_FALSE(model->canFetchMore(QModelIndex()));
    // Parameters given before the client is ready are what runs; page size and
    // platform are the model's own.
    loomhall::QueryParams params;
    // Two of these must lose and two must survive: the search checked below carries per_page=5 and
    // platforms=3 instead of 20 and 7, but keeps the title order, with setOrder(false) becoming
    // order=asc.
    params.setPerPage(20).setPlatforms({7}).setOrderBy(loomhall::SK_TITLE).setOrder(false);
    model->assignQuery(params);
    model->setQuery(loomhall::QueryParams());  // ignored while not initialised
    // The spy is connected before start(), which already emits STATE_INITIALIZING; connected later
    // it would miss the head of the sequence. The request log is cleared here too, so the later
    // counts cover only what start() sets off.
    QSignalSpy states(model.get(), &LoomhallModel::stateChanged);
    server().clearRequests();
    model->start("/no/such/ca-bundle.pem");
    EXPECT_EQ(model->state(), LoomhallModel::STATE_INITIALIZING);
    EXPECT_EQ(model->rowCount(), 1);     // the busy row ...
    EXPECT_EQ(model->columnCount(), 0);  // ... not on screen yet
    EXPECT_EQ(model->data(model->index(0, 0), LoomhallModel::ROLE_TYPE).toInt(), LoomhallModel::TYPE_BUSY_INDICATOR);
    ASSERT_TRUE(waitForState(LoomhallModel::STATE_IDLING));

    std::vector<int> seen;
    for (const QList<QVariant>& s : states) seen.push_back(s.at(0).toInt());
    // STATE_QUERYING is expected twice in a row: stateChanged may repeat the same state, so a
    // receiver must not take each signal for a change.
    EXPECT_EQ(seen, (std::vector<int>{LoomhallModel::STATE_INITIALIZING, LoomhallModel::STATE_INITIALIZING_DONE,
                                      LoomhallModel::STATE_QUERYING, LoomhallModel::STATE_QUERYING,
                                      LoomhallModel::STATE_IDLING}));
    EXPECT_EQ(lastSearch(), "/api/alpha/patches/?per_page=5&order=asc&orderby=title&platforms=3&page=1");
    // Every request names the editor, its version and the client library.
    const std::string agent =
        std::string("VelmoraEditor/1.16.2 ['Dravik'] ") + loomhall::platformWord() + " (libloomhall: 0.9.0-Release)";
    // Covers the whole log since it was cleared, so the taxonomy requests made while initialising
    // have to carry the header as well as the search.
    for (const auto& r : server().requests()) {
        const auto header = r.headers.find("User-Agent");
        ASSERT_NE(header, r.headers.end()) << r.target;
        EXPECT_EQ(header->second, agent) << r.target;
    }
    EXPECT_EQ(server().requestCount("/api/alpha/categories/"), 2u);  // 34 categories: two pages

    ASSERT_EQ(model->rowCount(), 5);
    EXPECT_EQ(model->columnCount(), 1);
    const QModelIndex first = model->index(0, 0);
    EXPECT_EQ(model->data(first, LoomhallModel::ROLE_TITLE).toString(), "Bright Arpeggiator 2");
    EXPECT_EQ(model->data(first, LoomhallModel::ROLE_EXCERPT).toString(),
              "Bright Arpeggiator 2: a sample patch for the Velmora.");  // plain text
    EXPECT_EQ(model->data(first, LoomhallModel::ROLE_DESCRIPTION), model->data(first, LoomhallModel::ROLE_EXCERPT));
    EXPECT_EQ(model->data(first, LoomhallModel::ROLE_TYPE).toInt(), LoomhallModel::TYPE_ITEM);
    EXPECT_EQ(model->data(first, LoomhallModel::ROLE_TOTAL_ITEMS).toUInt(), 22u);
    const QPixmap thumbnail = model->data(first, LoomhallModel::ROLE_THUMBNAIL).value<QPixmap>();
    EXPECT_EQ(thumbnail.size(), QSize(160, 160));
    EXPECT_EQ(thumbnail.devicePixelRatio(), 2.0);
    EXPECT_EQ(model->data(first, LoomhallModel::ROLE_IMAGE).value<QImage>().size(), QSize(200, 320));
    // The column of the index picks the tag, even though columnCount() is 1. With n tags, column n
    // is one past the last and gives an invalid variant, which is how a caller can tell the end.
    const unsigned tags = model->data(first, LoomhallModel::ROLE_NUM_TAGS).toUInt();
    ASSERT_GE(tags, 2u);
    EXPECT_TRUE(model->data(model->index(0, 1), LoomhallModel::ROLE_TAG).canConvert<loomhall::TaxonomyInline>());
    EXPECT_FALSE(model->data(model->index(0, int(tags)), LoomhallModel::ROLE_TAG).isValid());
    EXPECT_EQ(model->data(first, LoomhallModel::ROLE_AUTHOR).value<loomhall::Author>().name.rfind("Sample Author", 0),
              0u);
    EXPECT_EQ(model->flags(first) & Qt::ItemIsDragEnabled, Qt::ItemIsDragEnabled);

    // The next page: the busy row after the patches, then the patches in its place.
    ASSERT_TRUE(model->canFetchMore(QModelIndex()));
    // The state and the busy row are checked right after this call with no event loop in between,
    // so fetchMore() has to insert the row before it returns. 5 patches and the busy row make 6.
    model->fetchMore(QModelIndex());
    EXPECT_EQ(model->state(), LoomhallModel::STATE_QUERYING_MORE);
    EXPECT_EQ(model->rowCount(), 6);
    // Compared for equality, not by mask: the busy row must be neither selectable nor draggable.
    EXPECT_EQ(model->flags(model->index(5, 0)), Qt::ItemIsEnabled);
    ASSERT_TRUE(waitForState(LoomhallModel::STATE_IDLING));
    // 5 patches from each of two pages; the busy row is gone again.
    EXPECT_EQ(model->rowCount(), 10);
    EXPECT_EQ(lastSearch(), "/api/alpha/patches/?per_page=5&order=asc&orderby=title&platforms=3&page=2");
}

TEST_F(LoomhallModelTest, ModelTesterPagesThroughTheWholeSearch) {
    makeModel(true);
    model->start(nullptr);
    // Idling alone is not enough, since the model also idles after a page while more remain. Only
    // together with canFetchMore() being false has the last page arrived: 22 patches at 5 a page
    // take five pages, the last with 2.
    ASSERT_TRUE(
        waitFor([&] { return model->state() == LoomhallModel::STATE_IDLING && !model->canFetchMore(QModelIndex()); }));
    EXPECT_EQ(model->rowCount(), 22);
    EXPECT_EQ(g_modelTestFailures.load(), 0);
    // A new search resets the list under the tester's eyes.
    loomhall::QueryParams wide;
    wide.setSearch("wide");
    model->setQuery(wide);
    ASSERT_TRUE(
        waitFor([&] { return model->state() == LoomhallModel::STATE_IDLING && !model->canFetchMore(QModelIndex()); }));
    EXPECT_EQ(model->rowCount(), 2);  // two of the four are for another platform
    EXPECT_EQ(g_modelTestFailures.load(), 0);
}

TEST_F(LoomhallModelTest, FailedPageShowsTheErrorRowAndRetries) {
    startListed();
    // An interceptor that returns true has answered the request itself; false leaves it to the
    // sample service. The path is compared without its query, so this catches every page of the
    // search. The two total headers are plausible, which leaves the cut-off body as the only thing
    // wrong.
    server().setInterceptor([](const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/api/alpha/patches/") return false;
        res.set_header("X-WP-Total", "22");
        res.set_header("X-WP-TotalPages", "5");
        res.set_content("[{\"id\":", "application/json");  // not JSON
        return true;
    });
    model->fetchMore(QModelIndex());
    ASSERT_TRUE(waitForState(LoomhallModel::STATE_QUERYING_ERROR));
    EXPECT_EQ(model->lastResult(), loomhall::RES_JSON_SYNTAX);
    EXPECT_EQ(model->rowCount(), 6);  // the patches listed stay, the error row after them
    const QModelIndex error = model->index(5, 0);
    EXPECT_EQ(model->data(error, LoomhallModel::ROLE_TYPE).toInt(), LoomhallModel::TYPE_QUERYING_ERROR);
    // The error row's text is the result code as a decimal number.
    EXPECT_EQ(model->data(error, Qt::DisplayRole).toString(), "-3");
    // Views call fetchMore() by themselves while canFetchMore() is true, so a true here would
    // repeat a failing request over and over. fetchMore() itself still works in the error state,
    // which is what the retry below relies on.
    EXPECT_FALSE(model->canFetchMore(QModelIndex()));

    server().setInterceptor(nullptr);
    model->fetchMore(QModelIndex());  // the click on the error row
    EXPECT_EQ(model->data(model->index(5, 0), LoomhallModel::ROLE_TYPE).toInt(), LoomhallModel::TYPE_BUSY_INDICATOR);
    ASSERT_TRUE(waitForState(LoomhallModel::STATE_IDLING));
    // The retry asks for the page that failed, not the one after it: the 5 patches kept and the 5
    // of page two make 10.
    EXPECT_EQ(model->rowCount(), 10);
}

TEST_F(LoomhallModelTest, HostileServiceLeavesAClearErrorAndRetries) {
    // The arrange function runs after a first model is made, because one case needs a model to
    // give its query to. Cases that end in STATE_INITIALIZING_ERROR get a second model afterwards,
    // made under the changed settings.
    struct Case {
        const char* what;
        std::function<void(LoomhallModelTest&)> arrange;
        LoomhallModel::State state;
        int lastResult;
    };
    const Case cases[] = {
        {"taxonomy answer is an HTML page",
         [](LoomhallModelTest& t) {
             t.server().setInterceptor([](const httplib::Request& req, httplib::Response& res) {
                 if (req.path != "/api/alpha/states/") return false;
                 res.set_header("X-WP-Total", "3");
                 res.set_header("X-WP-TotalPages", "1");
                 res.set_content("<html></html>", "text/html");
                 return true;
             });
         },
         LoomhallModel::STATE_INITIALIZING_ERROR, loomhall::RES_INVALID},
        {"certificate of another CA",
         [](LoomhallModelTest& t) {
             // The file is a well-formed bundle, but its authority did not sign the sample
             // server's certificate. The connection therefore fails before any answer arrives, and
             // the result is RES_REQUEST_FAILED and not RES_INVALID.
             TestCertificateAuthority other("Someone Else");
             const QString path = t.settingsDir.filePath("other-ca.pem");
             ASSERT_TRUE(other.writePem(path.toStdString()));
             t.writeSettings(QString::fromStdString(t.server().origin()), path);
         },
         LoomhallModel::STATE_INITIALIZING_ERROR, loomhall::RES_REQUEST_FAILED},
        {"search answer nested too deeply",
         [](LoomhallModelTest& t) {
             t.server().setInterceptor([](const httplib::Request& req, httplib::Response& res) {
                 if (req.path != "/api/alpha/patches/") return false;
                 res.set_header("X-WP-Total", "1");
                 res.set_header("X-WP-TotalPages", "1");
                 // The brackets balance, so this is correct JSON and only its depth of 100000 can
                 // be refused. That is why RES_INVALID is expected here and not RES_JSON_SYNTAX.
                 res.set_content(std::string(100000, '[') + std::string(100000, ']'), "application/json");
                 return true;
             });
         },
         LoomhallModel::STATE_QUERYING_ERROR, loomhall::RES_INVALID},
        {"a search that finds nothing",
         [](LoomhallModelTest& t) {
             // An empty result is shown through the error state too, but with result 0. Code that
             // handles STATE_QUERYING_ERROR has to look at lastResult() to tell "nothing found"
             // from a failure.
             loomhall::QueryParams none;
             none.setSearch("no such patch");
             t.model->assignQuery(none);
         },
         LoomhallModel::STATE_QUERYING_ERROR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // GoogleTest calls SetUp once for the whole test, not once per case, so the interceptor
        // and settings of the case before are undone by hand.
        SetUp();
        makeModel();
        c.arrange(*this);
        if (c.state == LoomhallModel::STATE_INITIALIZING_ERROR) {
            makeModel();  // reads the settings again
        }
        model->start(nullptr);
        ASSERT_TRUE(waitForState(c.state)) << model->state();
        EXPECT_EQ(model->lastResult(), c.lastResult);
        EXPECT_EQ(model->rowCount(), 1);
        EXPECT_EQ(model->data(model->index(0, 0), Qt::DisplayRole).toString(), QString::number(c.lastResult));
        // After an empty search the total must be 0. After a failure the number itself is left
        // open, and the check only asks that a row's index and the invalid index give the same
        // total.
        EXPECT_EQ(model->data(model->index(0, 0), LoomhallModel::ROLE_TOTAL_ITEMS).toUInt(),
                  c.lastResult == 0 ? 0u : model->data(QModelIndex(), LoomhallModel::ROLE_TOTAL_ITEMS).toUInt());
        // Finding nothing is no failure, so there is nothing to put right and retry.
        if (c.lastResult == 0) continue;
        // Put right, start() retries.
        server().setInterceptor(nullptr);
        writeSettings(QString::fromStdString(server().origin()), QString::fromStdString(server().caBundlePath()));
        // The settings put right above reach only a model made after them. The case with the
        // failed search keeps its model, so there start() is called a second time on the same
        // object.
        if (c.state == LoomhallModel::STATE_INITIALIZING_ERROR) makeModel();
        model->start(nullptr);
        EXPECT_TRUE(waitForState(LoomhallModel::STATE_IDLING)) << model->state();
        EXPECT_EQ(model->rowCount(), 5);
    }
}

TEST_F(LoomhallModelTest, DownloadsThePatchFileAndCachesItsDetails) {
    startListed();
    QSignalSpy downloaded(model.get(), &LoomhallModel::fileDownloaded);
    // A persistent index, because fileDownloaded hands one back and the row must still be
    // recognised when the download ends.
    const QPersistentModelIndex row(model->index(1, 0));
    const auto id = model->data(row, LoomhallModel::ROLE_PATCH).value<loomhall::Patch>().id;
    // Not cleared again further down, so the counts add up: 2 requests for the first download,
    // then 3 after the second, which fetches only the file.
    server().clearRequests();
    model->downloadPatch(row);
    ASSERT_TRUE(waitFor([&] { return downloaded.count() == 1; }));
    // The arguments used here are the row at 0, the result at 1 and the file's bytes at 3.
    EXPECT_EQ(downloaded[0][0].value<QPersistentModelIndex>(), row);
    EXPECT_EQ(downloaded[0][1].value<loomhall::result_t>(), 0);
    const QByteArray bytes = downloaded[0][3].toByteArray();
    EXPECT_TRUE(bytes.startsWith("DRVV"));
    EXPECT_EQ(server().requestCount(), 2u);  // details and file
    const auto details = model->data(row, LoomhallModel::ROLE_PATCH_EX).value<loomhall::PatchExtended>();
    EXPECT_EQ(details.id, id);
    EXPECT_EQ(details.files.size(), 1u);
    // Before the details arrive, the description is the same as the excerpt. Now it comes from the
    // details, with the markup removed.
    EXPECT_FALSE(model->data(row, LoomhallModel::ROLE_DESCRIPTION).toString().contains('<'));
    EXPECT_TRUE(model->data(row, LoomhallModel::ROLE_DESCRIPTION).toString().contains("transposer"));

    model->downloadPatch(row);
    ASSERT_TRUE(waitFor([&] { return downloaded.count() == 2; }));
    EXPECT_EQ(downloaded[1][3].toByteArray(), bytes);
    EXPECT_EQ(server().requestCount(), 3u);  // the cached details save a request

    // A drag payload: filled by its task, with the row's picture.
    std::unique_ptr<LoomhallFileMimeData> payload(model->mimeDataForDrag(row));
    ASSERT_TRUE(payload);
    // Read with no wait before it: the payload itself has to wait until its download has ended.
    // The caller owns the payload, hence the unique_ptr.
    EXPECT_EQ(payload->result(), 0);
    EXPECT_EQ(payload->preset(), bytes);
    EXPECT_EQ(payload->patch().id, id);
    EXPECT_EQ(payload->image(), model->data(row, LoomhallModel::ROLE_IMAGE).value<QImage>());
    EXPECT_EQ(downloaded.count(), 2);  // a payload's download is not reported
}

TEST_F(LoomhallModelTest, HostileAnswersToADownload) {
    startListed();
    const int id = model->data(model->index(0, 0), LoomhallModel::ROLE_PATCH).value<loomhall::Patch>().id;
    const std::string detailsPath = "/api/alpha/patches/" + std::to_string(id);
    const std::string origin = server().origin();
    // Builds a details answer around the real patch id. The file size goes in as raw text, and the
    // file part is joined directly to the origin: "/media/..." stays on the service, while
    // ".evil/x.vlp" lengthens the host part, giving a URL that starts with the origin's characters
    // yet lies outside it. A plain prefix comparison would not catch that.
    auto details = [origin, id](const std::string& filesize, const std::string& file) {
        return "{\"content\":\"c\",\"code\":\"\",\"files\":[{\"id\":1,\"url\":\"" + origin + file +
               "\",\"filesize\":" + filesize +
               ",\"filename\":\"f\"}],\"preview_url\":\"\",\"source_code_url\":\"\","
               "\"revision\":\"1\",\"id\":" +
               std::to_string(id) + "}";
    };
    // The two odd file sizes, 2147483647 (the largest signed 32-bit value) and -5, must still
    // succeed with the real bytes: the announced size is not to be relied on.
    struct Case {
        const char* what;
        int status;
        std::string body;
        int result;
        bool bytes;
    };
    const Case cases[] = {
        {"file size near 2 GiB", 200, details("2147483647", "/media/patches/" + std::to_string(id) + ".vlp"), 0, true},
        {"negative file size", 200, details("-5", "/media/patches/" + std::to_string(id) + ".vlp"), 0, true},
        {"details answer 500", 500, "{}", loomhall::RES_REQUEST_FAILED, false},
        {"file gone", 200, details("4", "/media/patches/999.vlp"), loomhall::RES_INVALID, false},
        {"file outside the service", 200, details("4", ".evil/x.vlp"), loomhall::RES_INVALID, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QPersistentModelIndex row(model->index(0, 0));  // a new search makes new rows
        // The details answers were all built for this id, so the first row must still hold the
        // same patch after each fresh search.
        ASSERT_EQ(model->data(row, LoomhallModel::ROLE_PATCH).value<loomhall::Patch>().id, id);
        server().setInterceptor([&c, detailsPath](const httplib::Request& req, httplib::Response& res) {
            // Only the details are made up. The file request goes on to the sample service, which
            // has a file for the real id and none for 999.
            if (req.path != detailsPath) return false;
            res.status = c.status;
            res.set_content(c.body, "application/json");
            return true;
        });
        QSignalSpy downloaded(model.get(), &LoomhallModel::fileDownloaded);
        model->downloadPatch(row);
        ASSERT_TRUE(waitFor([&] { return downloaded.count() == 1; }));
        EXPECT_EQ(downloaded[0][1].value<loomhall::result_t>(), c.result);
        EXPECT_EQ(downloaded[0][3].toByteArray().startsWith("DRVV"), c.bytes);
        // Details of a failed download are not kept: the next try asks again.
        EXPECT_EQ(model->data(row, LoomhallModel::ROLE_PATCH_EX).isValid(), c.result >= 0);
        // Needed only after a success: cached details would let the next download skip its details
        // request, and the answer prepared for that case would never be read.
        if (c.result >= 0) {
            // Clear the cache for the next case with a fresh search.
            model->setQuery(loomhall::QueryParams());
            ASSERT_TRUE(waitForState(LoomhallModel::STATE_IDLING));
        }
    }
}

TEST_F(LoomhallModelTest, NewSearchAnswersTheDownloadsItDrops) {
    startListed();
    // The first download holds the queue long enough to queue two more behind it.
    HeldRequest first;
    server().setInterceptor([&first](const httplib::Request& req, httplib::Response&) {
        // Patch 124 is the first one listed, so this holds the download of row 0 while rows 1 and
        // 2 queue up behind it.
        if (req.path == "/api/alpha/patches/124") first.hold();
        return false;
    });
    QSignalSpy downloaded(model.get(), &LoomhallModel::fileDownloaded);
    const QPersistentModelIndex slow(model->index(0, 0));
    const QPersistentModelIndex queued(model->index(1, 0));
    model->downloadPatch(slow);
    model->downloadPatch(queued);
    std::unique_ptr<LoomhallFileMimeData> payload(model->mimeDataForDrag(model->index(2, 0)));
    // So long that the -1 expected below can only come from the dropped task and not from the
    // payload giving up its wait.
    payload->setWaitLimit(100000);
    // The first download must be under way before the new search starts; if it were still queued,
    // it would be dropped like the others.
    ASSERT_TRUE(waitFor([&] { return first.held.load(); }));
    // Released while the new search waits for the running download, after it dropped the others.
    first.releaseFromTheEventLoop();
    loomhall::QueryParams other;
    other.setSearch("wide");
    // Returns only after the running download has finished and the queued ones are answered, so
    // the signal count below is checked without another wait. It is 2 for three tasks, since a
    // payload's download emits no signal.
    model->setQuery(other);

    // The running download finished and reported; the dropped one reported -1
    // for a row that is gone; the payload was answered -1 at once.
    ASSERT_EQ(downloaded.count(), 2);
    EXPECT_EQ(downloaded[0][1].value<loomhall::result_t>(), 0);
    EXPECT_EQ(downloaded[1][1].value<loomhall::result_t>(), -1);
    EXPECT_FALSE(downloaded[1][0].value<QPersistentModelIndex>().isValid());
    EXPECT_TRUE(payload->isComplete());
    EXPECT_EQ(payload->result(), -1);
    EXPECT_TRUE(payload->preset().isEmpty());
    ASSERT_TRUE(waitForState(LoomhallModel::STATE_IDLING));
    EXPECT_EQ(model->data(model->index(0, 0), LoomhallModel::ROLE_TITLE).toString().left(4), "Wide");
}

TEST_F(LoomhallModelTest, ModelGoneBeforeItsPayloadIsRead) {
    startListed();
    HeldRequest first;
    server().setInterceptor([&first](const httplib::Request& req, httplib::Response&) {
        // The search path "/api/alpha/patches/" is 19 characters long, so only paths that go on
        // with an id beginning with 1 are held, never the list itself.
        if (req.path.rfind("/api/alpha/patches/1", 0) == 0 && req.path.size() > 19) first.hold();
        return false;
    });
    model->downloadPatch(model->index(0, 0));
    std::unique_ptr<LoomhallFileMimeData> payload(model->mimeDataForDrag(model->index(1, 0)));
    ASSERT_TRUE(waitFor([&] { return first.held.load(); }));
    first.releaseFromTheEventLoop();
    model.reset();  // waits for the running task, answers the payload's
    tester.reset();
    // The payload outlives the model here, so it has to hold its answer itself and must not reach
    // back into the model.
    EXPECT_TRUE(payload->isComplete());
    EXPECT_EQ(payload->result(), -1);
}

TEST(LoomhallModelThumbnail, ScalesToCoverAndCropsTheCentre) {
    struct Case {
        QSize size;
        bool horizontal;  // halves side by side, else one above the other
    };
    // 320 x 200 scales by 0.8 to 256 x 160 and loses 48 pixels on each side, which puts the colour
    // border, at 128, on 80. 100 x 400 scales by 1.6 to 160 x 640 and loses 240 above and below,
    // so its border moves from 320 to 80 as well. The square one stays as it is.
    const Case cases[] = {{QSize(320, 200), true}, {QSize(100, 400), false}, {QSize(160, 160), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        QImage picture(c.size, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QPainter painter(&picture);
        if (c.horizontal) {
            painter.fillRect(c.size.width() / 2, 0, c.size.width(), c.size.height(), Qt::blue);
        } else {
            painter.fillRect(0, c.size.height() / 2, c.size.width(), c.size.height(), Qt::blue);
        }
        painter.end();
        const QImage thumb = LoomhallModel::makeThumbnailImage(picture);
        ASSERT_EQ(thumb.size(), QSize(160, 160));
        // Centred: each half takes half of the thumbnail.
        const QPoint redAt = c.horizontal ? QPoint(40, 80) : QPoint(80, 40);
        const QPoint blueAt = c.horizontal ? QPoint(120, 80) : QPoint(80, 120);
        // The points lie 40 pixels from the border, far from any blending that smooth scaling does
        // there, so the colours can be compared exactly.
        EXPECT_EQ(QColor(thumb.pixel(redAt)), QColor(Qt::red));
        EXPECT_EQ(QColor(thumb.pixel(blueAt)), QColor(Qt::blue));
    }
    // A patch without a usable picture gives a null pixmap, not a blank square.
    EXPECT_TRUE(LoomhallModel::makeThumbnail(QImage()).isNull());
    const QPixmap pixmap = LoomhallModel::makeThumbnail(QImage(320, 200, QImage::Format_RGB32));
    EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
    EXPECT_EQ(pixmap.size(), QSize(160, 160));
}

TEST_F(LoomhallModelTest, SpinnerRepaintsOnlyTheTrailingRow) {
    startListed();
    model->fetchMore(QModelIndex());
    // Connected after fetchMore(), so that only the signals of the animation steps are counted.
    QSignalSpy changed(model.get(), &LoomhallModel::dataChanged);
    QSignalSpy spinner(model.get(), &LoomhallModel::progressIndicatorUpdated);
    // The character keeps its place in the cycle from one busy time to the next.
    const std::string cycle = "-\\|/-\\|/-";
    std::string seen = model->data(model->index(5, 0), Qt::DisplayRole).toString().toStdString();
    // The steps are made by hand and the loop never returns to the event loop, so no timer can add
    // one of its own and exactly 5 changes are expected.
    for (int i = 0; i < 5; ++i) {
        model->animate();
        seen += model->data(model->index(5, 0), Qt::DisplayRole).toString().toStdString();
    }
    // The first character and 5 steps make 6. The cycle of 4 is written out to 9 characters, so a
    // run of 6 fits at offsets 0 to 3, once for each character the spinner may start from.
    EXPECT_NE(cycle.find(seen), std::string::npos) << seen;
    ASSERT_EQ(changed.count(), 5);
    EXPECT_EQ(changed[0][0].toModelIndex(), model->index(5, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), model->index(5, 0));
    EXPECT_EQ(spinner.count(), 5);
    // Lets the page requested above arrive before the model is torn down.
    ASSERT_TRUE(waitForState(LoomhallModel::STATE_IDLING));
}
