// The client against the loopback HTTPS service: headers, paging, the
// all-or-nothing initialisation, details and downloads, and one table of
// hostile answers, each of which must end in a clear negative result without
// changing what the caller held.

#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <functional>
#include <future>

#include "FakeService.h"
#include "sharing/client/LoomhallClient.h"
#include "sharing/client/LoomhallJson.h"

using namespace loomhall;
using namespace std::chrono_literals;

namespace {

// A running service and a client pointed at it, made afresh for each test or table case so that
// overrides, counts and client state do not carry over. The client is not initialised here, since
// several tests examine init itself. Members are destroyed in reverse order, so the client goes
// before the server it talks to.
struct Rig {
    explicit Rig(const HttpsTestServer::Options& options = HttpsTestServer::Options()) : service(options) {
        // ASSERT_TRUE returns from its function and cannot be used in a constructor, so a failed
        // start is recorded here and construction goes on.
        EXPECT_TRUE(service.server.start());
        client =
            std::make_unique<Client>("VelmoraEditor", Version{1, 16, 2, ""}, "Dravik", service.server.origin().c_str());
        Limits limits;
        // Short enough for the stalling cases to finish quickly, yet below the 4 s those answers
        // take, so that the deadline and not the server ends them.
        limits.deadlineMs = 1500;
        // The caps are small so that an endless or inflated body passes them soon. The compression
        // test relies on this one lying between its packed size and its unpacked size.
        limits.maxApiBody = 256 * 1024;
        limits.maxFileBody = 512 * 1024;
        client->setLimits(limits);
    }
    const char* ca() const { return service.server.caBundlePath().c_str(); }
    // The empty default prefix counts every request.
    size_t requests(const std::string& prefix = std::string()) const { return service.server.requestCount(prefix); }

    FakeService service;
    std::unique_ptr<Client> client;
};

// Packs the data in one call: the output has room for deflateBound plus a margin, so a single
// deflate with Z_FINISH completes the stream, and total_out then gives the length to keep.
std::string gzip(const std::string& data) {
    z_stream z{};
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
    // own.
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(data.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A patch as a search would hand it over, with just enough set to tell the listing's fields from
// those of a details answer.
Patch listedPatch(int id) {
    Patch p;
    p.id = id;
    p.title = "Listed";
    return p;
}

}  // namespace

// The 45 categories need two pages at 30 each and the other three lists one page each, which makes
// the five requests expected below.
TEST(LoomhallClient, InitFetchesEveryListOnceWithTheServiceHeaders) {
    Rig rig;
    EXPECT_EQ(rig.client->platformId("Velmora"), 0);  // before init
    ASSERT_EQ(rig.client->init(rig.ca()), RES_OK);
    EXPECT_TRUE(rig.client->isInitialized());
    EXPECT_EQ(rig.client->categories().size(), 45u);
    // The last record comes from the second page, so this also shows that pages are appended in
    // order.
    EXPECT_EQ(rig.client->categories()[44].id, 45);
    EXPECT_EQ(rig.client->platforms().size(), 3u);
    EXPECT_EQ(rig.client->states().size(), 2u);
    EXPECT_EQ(rig.client->licenses().size(), 4u);
    EXPECT_EQ(rig.client->platformId("Velmora"), 7);
    // The lookup is case-sensitive, and a name it does not find gives 0, the same as before
    // initialisation.
    EXPECT_EQ(rig.client->platformId("velmora"), 0);

    const auto seen = rig.service.server.requests();
    ASSERT_EQ(seen.size(), 5u);
    // The requests are compared by position, so the order in which init asks for its lists is part
    // of what this test fixes: categories, platforms, then licenses at the end.
    EXPECT_EQ(seen[0].target, "/api/alpha/categories/?page=1&per_page=30");
    EXPECT_EQ(seen[1].target, "/api/alpha/categories/?page=2&per_page=30");
    EXPECT_EQ(seen[2].target, "/api/alpha/platforms/?page=1&per_page=30");
    EXPECT_EQ(seen[4].target, "/api/alpha/licenses/?page=1&per_page=30");
    for (const auto& r : seen) {
        EXPECT_EQ(r.headers.find("User-Agent")->second, rig.client->userAgent());
        EXPECT_EQ(r.headers.find("Accept-Encoding")->second, "gzip, deflate");
    }

    // Once initialised, init only takes the new CA path.
    EXPECT_EQ(rig.client->init("/elsewhere.pem"), RES_OK);
    // The path is replaced without being tried: no such file is needed and the request count stays
    // at five.
    EXPECT_EQ(rig.client->caPath(), "/elsewhere.pem");
    EXPECT_EQ(rig.requests(), 5u);
}

TEST(LoomhallClient, InitIsAllOrNothingAndCanBeRetried) {
    Rig rig;
    // Licenses are the last list asked for, so the failure comes when the other three have already
    // arrived. None of them may show afterwards.
    rig.service.override("/api/alpha/licenses/", answerJson(500, "oops"));
    EXPECT_EQ(rig.client->init(rig.ca()), RES_REQUEST_FAILED);
    EXPECT_FALSE(rig.client->isInitialized());
    EXPECT_TRUE(rig.client->categories().empty());
    EXPECT_TRUE(rig.client->platforms().empty());
    EXPECT_EQ(rig.client->platformId("Velmora"), 0);

    // Takes the override away, so from here on the service answers licenses normally and only the
    // trust setting can make init fail.
    rig.service.override("/api/alpha/licenses/", nullptr);
    rig.service.server.clearRequests();
    // A null path trusts the system's roots only, which do not know the test CA.
    EXPECT_EQ(rig.client->init(nullptr), RES_REQUEST_FAILED);
    EXPECT_EQ(rig.client->caPath(), "");
    // The handshake fails before any HTTP is sent, so the server has no request to record.
    EXPECT_EQ(rig.requests(), 0u);
    // The same client recovers, which shows that neither failed attempt left anything behind that
    // blocks a later one.
    EXPECT_EQ(rig.client->init(rig.ca()), RES_OK);
    EXPECT_EQ(rig.client->licenses().size(), 4u);
}

TEST(LoomhallClient, HostileTaxonomyAnswers) {
    // A full first page of 30 valid records. Cases that use it can fail only through their totals
    // or their second page, not through what page 1 holds.
    const std::string page30 = [] {
        std::string s = "[";
        for (int i = 1; i <= 30; ++i) s += (i > 1 ? "," : "") + FakeService::taxonomyJson(i, "categories");
        return s + "]";
    }();
    struct Case {
        const char* what;
        FakeService::Handler page1;
        FakeService::Handler page2;
        int result;
        // Tells apart a refusal on the first page from one that needed the second.
        size_t requests;  // to the categories list
    };
    // 31 records at 30 a page make 2 pages, so 4294967295 pages contradict the total and are
    // refused after one request. In the next case the numbers do agree, as 4294967295 / 30 rounds
    // up to 143165577, and what gives it away is a first page that is empty where 30 records are
    // due. The failures split in two: a bad status or missing paging header is RES_REQUEST_FAILED,
    // a body or total that does not add up is RES_INVALID.
    const Case cases[] = {
        {"no total pages header", answerJson(200, "[]", "1", nullptr), nullptr, RES_REQUEST_FAILED, 1},
        {"no total header", answerJson(200, "[]", nullptr, "1"), nullptr, RES_REQUEST_FAILED, 1},
        {"total 0", answerJson(200, "[]", "0", "1"), nullptr, RES_INVALID, 1},
        {"31 promised, 30 and 0 brought", answerJson(200, page30, "31", "2"), answerJson(200, "[]", "31", "2"),
         RES_INVALID, 2},
        {"billions of pages", answerJson(200, page30, "31", "4294967295"), nullptr, RES_INVALID, 1},
        {"a huge total, a short first page", answerJson(200, "[]", "4294967295", "143165577"), nullptr, RES_INVALID, 1},
        {"not JSON", answerJson(200, "<html>", "1", "1"), nullptr, RES_INVALID, 1},
        {"status 500", answerJson(500, "[]", "1", "1"), nullptr, RES_REQUEST_FAILED, 1},
        {"second page 503", answerJson(200, page30, "31", "2"), answerJson(503, "", "31", "2"), RES_REQUEST_FAILED, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.service.overridePage("/api/alpha/categories/", 1, c.page1);
        // Without an override the service would give its normal page 2, so a client that wrongly
        // went on would show up in the request count.
        if (c.page2) rig.service.overridePage("/api/alpha/categories/", 2, c.page2);
        EXPECT_EQ(rig.client->init(rig.ca()), c.result);
        EXPECT_EQ(rig.requests("/api/alpha/categories/"), c.requests);
        EXPECT_EQ(rig.requests(), c.requests);  // nothing after the failing list
        EXPECT_TRUE(rig.client->categories().empty());
        EXPECT_FALSE(rig.client->isInitialized());
    }
}

// The service's 23 patches at 5 a page make four full pages and a last one of 3.
TEST(LoomhallClient, QueryPagesThroughTheTotals) {
    Rig rig;
    ASSERT_EQ(rig.client->init(rig.ca()), RES_OK);
    rig.service.server.clearRequests();
    QueryParams params;
    // The fake service ignores the platform filter and still finds 23 patches; that the filter was
    // sent is seen in the request target below.
    params.setPerPage(5).setPlatforms({7});
    Query query = rig.client->query(params);
    // Making a query sends nothing. Until the first fetch the totals are unknown and
    // hasMorePages() is false, so a caller has to start with fetchNextPage() and cannot loop on
    // hasMorePages() alone.
    EXPECT_EQ(rig.requests(), 0u);
    EXPECT_FALSE(query.hasMorePages());
    for (int page = 1; page <= 5; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(query.fetchNextPage(), page < 5 ? 5 : 3);
        EXPECT_EQ(query.totalItems(), 23u);
        ASSERT_FALSE(query.patches()->empty());
        // Each fetch replaces the page held before: page 5 starts at 1000 + 4 * 5 = 1020.
        EXPECT_EQ(query.patches()->front().id, 1000 + (page - 1) * 5);
        EXPECT_EQ(rig.service.server.requests().back().target,
                  "/api/alpha/patches/?per_page=5&platforms=7&page=" + std::to_string(page));
    }
    EXPECT_FALSE(query.hasMorePages());
    // Past the last page the result is 0, not an error. The held page is emptied and no request is
    // sent, so the count below stays at five.
    EXPECT_EQ(query.fetchNextPage(), 0);
    EXPECT_TRUE(query.patches()->empty());
    EXPECT_EQ(rig.requests(), 5u);

    // A query that was not made by a client has nothing to ask, and says so with its own result
    // code.
    EXPECT_EQ(Query().fetchNextPage(), RES_NO_QUERY);
}

TEST(LoomhallClient, QueryPageFailuresKeepThePage) {
    // Two sound patches followed by a string, so that reading fails part of the way through the
    // page.
    const std::string two = "[" + FakeService::patchJson(1) + "," + FakeService::patchJson(2) + ",\"three\"]";
    struct Case {
        const char* what;
        FakeService::Handler answer;
        int result;
        // The number of patches the query holds after the fetch. It can be above 0 for a failed
        // one.
        size_t held;
    };
    // An empty search is a success when both totals are 0; one total of 0 beside a page count of 1
    // is a contradiction and is refused. In the case with the string as third element, the two
    // patches read before it stay in the query although the result is negative. Broken JSON has
    // its own code, while JSON that parses but has the wrong shape or too much nesting is
    // RES_INVALID.
    const Case cases[] = {
        {"empty result", answerJson(200, "[]", "0", "0"), 0, 0},
        {"one total 0", answerJson(200, "[]", "0", "1"), RES_INVALID, 0},
        {"third element a string", answerJson(200, two, "3", "1"), RES_INVALID, 2},
        {"object root", answerJson(200, "{}", "3", "1"), RES_INVALID, 0},
        {"not JSON", answerJson(200, "[{\"id\":", "3", "1"), RES_JSON_SYNTAX, 0},
        {"nested a thousand deep", answerJson(200, std::string(1000, '[') + std::string(1000, ']'), "3", "1"),
         RES_INVALID, 0},
        {"no paging headers", answerJson(200, "[]"), RES_REQUEST_FAILED, 0},
        {"status 404", answerJson(404, "[]", "3", "1"), RES_REQUEST_FAILED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        ASSERT_EQ(rig.client->init(rig.ca()), RES_OK);
        // Set after init and for the whole path, so it answers whichever page the query asks for.
        rig.service.override("/api/alpha/patches/", c.answer);
        Query query = rig.client->query(QueryParams());
        EXPECT_EQ(query.fetchNextPage(), c.result);
        EXPECT_EQ(query.patches()->size(), c.held);
        // The empty result is left out, as it is a success and there is no failed page to ask for
        // again.
        if (c.result < 0) {
            // The same page is asked for again.
            rig.service.override("/api/alpha/patches/", nullptr);
            // With the override gone, the first 10 of the 23 patches arrive, 10 being the page
            // size when none is set. A failed fetch must therefore not have moved the page number
            // on.
            EXPECT_EQ(query.fetchNextPage(), 10);
            EXPECT_EQ(rig.service.server.requests().back().target, "/api/alpha/patches/?per_page=10&page=1");
        }
    }
}

TEST(LoomhallClient, GetPatchAndDownload) {
    Rig rig;
    ASSERT_EQ(rig.client->init(rig.ca()), RES_OK);
    PatchExtended ex;
    // The id comes from the listed patch and decides the path asked for.
    ASSERT_EQ(rig.client->getPatch(ex, listedPatch(1234)), RES_OK);
    EXPECT_EQ(rig.service.server.requests().back().target, "/api/alpha/patches/1234");
    EXPECT_EQ(ex.id, 1234);
    EXPECT_EQ(ex.title, "Listed");  // the listing's fields, not the answer's
    EXPECT_EQ(ex.content, "<b>Details</b>");
    ASSERT_EQ(ex.files.size(), 2u);
    // A file entry without a url is kept with an empty one; it does not make the whole answer
    // invalid.
    EXPECT_EQ(ex.files[1].url, "");

    // Starts with bytes in it to show that a download replaces the contents and does not append to
    // them.
    std::vector<uint8_t> bytes{1, 2, 3};
    ASSERT_EQ(rig.client->download(bytes, ex.files[0].url.c_str()), RES_OK);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "DRVV");
    EXPECT_EQ(rig.service.server.requests().back().target, "/files/1234.vlp");
    // The incomplete file's empty URL is refused without a request.
    const size_t before = rig.requests();
    // The refusal also empties the vector, which still held the four bytes of the download before.
    EXPECT_EQ(rig.client->download(bytes, ex.files[1].url.c_str()), RES_INVALID);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(rig.requests(), before);
}

// Every hostile answer or certificate gives a negative result, leaves a
// details record untouched and a download empty, and ends in bounded time.
TEST(LoomhallClient, HostileAnswersToDetailsAndDownloads) {
    enum Op { DETAILS, DOWNLOAD };
    // One row of the table: arrange sets up the service after init, and the two defaulted members
    // matter to the certificate and address cases only.
    struct Case {
        const char* what;
        Op op;
        std::function<void(FakeService&)> arrange;
        int result;
        HttpsTestServer::Options options = HttpsTestServer::Options();
        std::string url = "/files/1.vlp";  // after the origin
    };
    HttpsTestServer::Options anotherCa;
    anotherCa.anotherCa = true;
    HttpsTestServer::Options anotherHost;
    // The certificate names a host that is not the one the client connects to, so it fails on the
    // name and not on the issuer.
    anotherHost.certificateHosts = {"loomhall.invalid"};
    // Turns a handler into the arrange step of a case. The service does not exist until the loop
    // makes its Rig, so the override has to be installed later, through the argument.
    auto answer = [](const char* path, FakeService::Handler h) {
        return [path, h](FakeService& s) { s.override(path, h); };
    };
    // A byte every 100 ms passes every per-read time-out; only the overall
    // deadline (1.5 s here) ends it before its last byte, 4 s on.
    auto trickle = [](const char* path) {
        // The handler refers to the service it is installed in. That service belongs to the Rig of
        // the same case, so an arranged handler must not be carried over to another one.
        return [path](FakeService& s) {
            s.override(path,
                       [&s](const httplib::Request&, httplib::Response& res) { s.server.trickle(res, 100ms, 40); });
        };
    };
    // This body has no end of its own, so the client has to stop reading, at its size cap or at
    // its deadline.
    auto endless = [](const char* path) {
        return [path](FakeService& s) {
            s.override(path, [&s](const httplib::Request&, httplib::Response& res) { s.server.endless(res); });
        };
    };
    // The answer comes long after the deadline; the server's late write then meets a closed socket.
    auto slow = [](const char* path) {
        return [path](FakeService& s) {
            s.override(
                path, [&s](const httplib::Request&, httplib::Response& res) { s.server.slowFirstByte(res, 4s, "{}"); });
        };
    };
    // Leaves the service answering normally, so in these cases a refusal can come only from the
    // certificate or the address.
    const auto none = [](FakeService&) {};
    const char* details = "/api/alpha/patches/77";
    const char* file = "/files/1.vlp";
    // Details report a bad status and a broken transfer alike as RES_REQUEST_FAILED, whereas a
    // download tells them apart: 404 is RES_INVALID, 503 is RES_UNAVAILABLE, other bad statuses
    // are RES_REQUEST_FAILED, and a transfer that breaks or is cut off is RES_TRANSPORT. The
    // address cases append to the origin, so each starts with the right text. With an origin
    // ending in port 4433, adding "0/x" names port 44330, and adding "@other.example/x" turns the
    // real host into the user part of another one. Comparing prefixes alone would let them
    // through.
    const Case cases[] = {
        {"details: array root", DETAILS, answer(details, answerJson(200, "[1]")), RES_INVALID},
        {"details: not JSON", DETAILS, answer(details, answerJson(200, "{\"content\":")), RES_JSON_SYNTAX},
        {"details: content a number", DETAILS,
         answer(details,
                answerJson(
                    200, R"({"content":1,"code":"","files":[],"preview_url":"","source_code_url":"","revision":""})")),
         RES_INVALID},
        {"details: deeply nested", DETAILS,
         answer(details, answerJson(200, "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}")),
         RES_INVALID},
        // Sound but for one member nested a level past the bound: the bound alone refuses it.
        {"details: valid but nested past the bound", DETAILS,
         answer(details,
                answerJson(200, R"({"content":"","code":"","files":[],"preview_url":"","source_code_url":"",)"
                                R"("revision":"","extra":)" +
                                    std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']') + "}")),
         RES_INVALID},
        {"details: status 500", DETAILS, answer(details, answerJson(500, "{}")), RES_REQUEST_FAILED},
        {"details: endless body", DETAILS, endless(details), RES_REQUEST_FAILED},
        {"details: trickling body", DETAILS, trickle(details), RES_REQUEST_FAILED},
        {"details: slow first byte", DETAILS, slow(details), RES_REQUEST_FAILED},
        {"details: certificate of another CA", DETAILS, none, RES_REQUEST_FAILED, anotherCa},
        {"details: certificate of another host", DETAILS, none, RES_REQUEST_FAILED, anotherHost},
        {"download: 404", DOWNLOAD, answer(file, answerJson(404, "gone")), RES_INVALID},
        {"download: 503", DOWNLOAD, answer(file, answerJson(503, "busy")), RES_UNAVAILABLE},
        {"download: 500 error page", DOWNLOAD, answer(file, answerJson(500, "<html>error</html>")), RES_REQUEST_FAILED},
        {"download: 403", DOWNLOAD, answer(file, answerJson(403, "no")), RES_REQUEST_FAILED},
        {"download: endless body", DOWNLOAD, endless(file), RES_TRANSPORT},
        {"download: trickling body", DOWNLOAD, trickle(file), RES_TRANSPORT},
        {"download: slow first byte", DOWNLOAD, slow(file), RES_TRANSPORT},
        {"download: certificate of another CA", DOWNLOAD, none, RES_TRANSPORT, anotherCa},
        {"download: certificate of another host", DOWNLOAD, none, RES_TRANSPORT, anotherHost},
        {"download: host sharing the prefix", DOWNLOAD, none, RES_INVALID, HttpsTestServer::Options(), ".evil/x"},
        {"download: user part", DOWNLOAD, none, RES_INVALID, HttpsTestServer::Options(), "@other.example/x"},
        {"download: port sharing the prefix", DOWNLOAD, none, RES_INVALID, HttpsTestServer::Options(), "0/x"},
        {"download: header smuggled into the path", DOWNLOAD, none, RES_INVALID, HttpsTestServer::Options(),
         "/files/1.vlp HTTP/1.1\r\nX-Evil: 1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.options);
        // Against a refused certificate init fails too, but it stores the CA path.
        const int initialised = rig.client->init(rig.ca());
        // Init must succeed exactly when the certificate is sound. The default options name two
        // certificate hosts, the wrong-host case just one, so the size tells them apart.
        EXPECT_EQ(initialised == RES_OK, !c.options.anotherCa && c.options.certificateHosts.size() == 2);
        c.arrange(rig.service);
        // Drops the requests init made, so that the zero expected below for refused addresses
        // counts the download alone.
        rig.service.server.clearRequests();
        const auto t0 = std::chrono::steady_clock::now();
        if (c.op == DETAILS) {
            // The record held is patch 5 while patch 77 is asked for, so even a partly written
            // answer would show in the id or the content.
            PatchExtended held(listedPatch(5));
            held.content = "kept";
            EXPECT_EQ(rig.client->getPatch(held, listedPatch(77)), c.result);
            EXPECT_EQ(held.id, 5);
            EXPECT_EQ(held.content, "kept");
        } else {
            std::vector<uint8_t> bytes{1, 2, 3};
            const std::string url = rig.service.server.origin() + c.url;
            EXPECT_EQ(rig.client->download(bytes, url.c_str()), c.result);
            EXPECT_TRUE(bytes.empty());
            // A different address has to be turned down before anything is sent, so the server
            // must have seen no request.
            if (c.url != file) {
                EXPECT_EQ(rig.requests(), 0u);
            }
        }
        // The clock covers the one call, not init or the server's shutdown. The limit leaves ample
        // room above the 1.5 s deadline for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    }
}

// Redirects are followed, to another origin too, with the same headers and
// trust, twenty at most; a redirect that names no place fails as no answer.
TEST(LoomhallClient, RedirectsAreFollowed) {
    struct Case {
        const char* what;
        // Worked out from the server, as its port is not known when the table is written.
        std::function<std::string(const HttpsTestServer&)> location;  // of /files/1.vlp; empty: none
        int status;
        result_t result;
        std::vector<std::string> targets;  // asked for, in order
    };
    // "Another origin" is the same server reached as localhost, so its requests are recorded in
    // the same list. The endless case redirects to itself: the first request and twenty redirects
    // make 21 requests, after which the client gives up.
    const Case cases[] = {
        {"same origin",
         [](const HttpsTestServer& s) { return s.origin() + "/files/2.vlp"; },
         302,
         RES_OK,
         {"/files/1.vlp", "/files/2.vlp"}},
        {"a path",
         [](const HttpsTestServer&) { return std::string("/files/3.vlp?x=1"); },
         301,
         RES_OK,
         {"/files/1.vlp", "/files/3.vlp?x=1"}},
        {"another origin",
         [](const HttpsTestServer& s) { return "https://localhost:" + std::to_string(s.port()) + "/files/4.vlp"; },
         307,
         RES_OK,
         {"/files/1.vlp", "/files/4.vlp"}},
        {"no location", [](const HttpsTestServer&) { return std::string(); }, 302, RES_TRANSPORT, {"/files/1.vlp"}},
        {"for ever", [](const HttpsTestServer& s) { return s.origin() + "/files/1.vlp"; }, 302, RES_TRANSPORT,
         std::vector<std::string>(21, "/files/1.vlp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        ASSERT_EQ(rig.client->init(rig.ca()), RES_OK);
        HttpsTestServer& server = rig.service.server;
        const std::string location = c.location(server);
        // Covers the first address alone; the places redirected to fall through to the service's
        // normal file answer, which is where the "DRVV" below comes from.
        rig.service.override("/files/1.vlp", [&](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            if (!location.empty()) res.set_header("Location", location);
        });
        server.clearRequests();
        std::vector<uint8_t> bytes;
        EXPECT_EQ(rig.client->download(bytes, (server.origin() + "/files/1.vlp").c_str()), c.result);
        // A chain that fails leaves nothing in the vector, not even the body of a redirect answer.
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.result == RES_OK ? "DRVV" : "");
        const auto seen = server.requests();
        std::vector<std::string> targets;
        for (const auto& r : seen) {
            targets.push_back(r.target);
            // Checked for each request of the chain, so a redirect that loses the client's headers
            // fails here, also when it leads to another origin.
            EXPECT_EQ(r.headers.find("User-Agent")->second, rig.client->userAgent());
        }
        EXPECT_EQ(targets, c.targets);
    }
}

// A server may keep every single read within its time-out for as long as it
// likes: sending its headers a byte at a time, or a byte just before each read
// would time out. Whatever it does, and on whichever connection a redirect
// leads to, the request ends at its deadline, not when the trickle would.
TEST(LoomhallClient, EveryRequestEndsAtItsDeadline) {
    // Replaces the 1.5 s of the Rig. Both values are also used for the time limits checked at the
    // end, so change them together.
    static constexpr auto deadline = 2000ms;
    // Each read's own time-out is the deadline: a byte this often passes every one.
    static constexpr auto justInside = 1700ms;
    // Which client call the case times; each of the four has to keep to the deadline.
    enum Op { INIT, SEARCH, DETAILS, DOWNLOAD };
    struct Case {
        const char* what;
        Op op;
        const char* path;
        std::function<void(HttpsTestServer&, const httplib::Request&, httplib::Response&)> answer;
        int result;
    };
    // Each trickle would end of itself some 10 s on.
    const auto headers = [](std::chrono::milliseconds interval) {
        return [interval](HttpsTestServer& server, const httplib::Request& req, httplib::Response& res) {
            server.trickleHeaders(req, res, interval, size_t(10s / interval));
        };
    };
    // In the redirect cases the first answer comes at once and the stalling begins on the second
    // request, so a deadline started afresh for each hop or connection would not be enough. The
    // last case leads to another host name, which needs a connection of its own.
    const Case cases[] = {
        {"init: headers a byte every 100 ms", INIT, "/api/alpha/categories/", headers(100ms), RES_REQUEST_FAILED},
        {"search: headers a byte just inside each read time-out", SEARCH, "/api/alpha/patches/", headers(justInside),
         RES_REQUEST_FAILED},
        {"details: body a byte just inside each read time-out", DETAILS, "/api/alpha/patches/77",
         [](HttpsTestServer& server, const httplib::Request&, httplib::Response& res) {
             server.trickle(res, justInside, size_t(10s / justInside));
         },
         RES_REQUEST_FAILED},
        {"download: redirected to headers a byte every 100 ms", DOWNLOAD, "/files/1.vlp",
         [](HttpsTestServer& server, const httplib::Request&, httplib::Response& res) {
             res.set_redirect(server.origin() + "/files/slow.vlp");
         },
         RES_TRANSPORT},
        {"details: redirected to another origin whose headers come a byte every 100 ms", DETAILS,
         "/api/alpha/patches/77",
         [](HttpsTestServer& server, const httplib::Request&, httplib::Response& res) {
             res.set_redirect("https://localhost:" + std::to_string(server.port()) + "/files/slow.vlp");
         },
         RES_REQUEST_FAILED},
    };
    // Carried back to the test's own thread, where it is compared with the table.
    struct Outcome {
        int result = 0;
        std::chrono::steady_clock::duration took{};
    };
    // At once, each against a server of its own, so that the whole takes one deadline.
    std::vector<std::future<Outcome>> running;
    for (const Case& c : cases) {
        // The async policy matters: without it the library may put off the work until get(), and
        // the cases would run one after another. Holding c by reference is sound because the table
        // outlives the futures, and a future from std::async waits for its task when destroyed.
        running.push_back(std::async(std::launch::async, [&c] {
            Rig rig;
            // Starts from the limits already set, so that the body caps stay and only the deadline
            // changes.
            Limits limits = rig.client->limits();
            limits.deadlineMs = int(deadline.count());
            rig.client->setLimits(limits);
            // The other calls need an initialised client, and this has to happen before the
            // stalling answer is installed and the clock starts. For INIT it is left out, as a
            // client that is already initialised would return without asking the server.
            if (c.op != INIT) {
                EXPECT_EQ(rig.client->init(rig.ca()), RES_OK);
            }
            HttpsTestServer& server = rig.service.server;
            rig.service.override(c.path, [&c, &server](const httplib::Request& req, httplib::Response& res) {
                c.answer(server, req, res);
            });
            // Where the redirect cases end up: 100 bytes at 100 ms each would last 10 s.
            rig.service.override("/files/slow.vlp", [&server](const httplib::Request& req, httplib::Response& res) {
                server.trickleHeaders(req, res, 100ms, 100);
            });
            Outcome outcome;
            const auto t0 = std::chrono::steady_clock::now();
            if (c.op == INIT) {
                outcome.result = rig.client->init(rig.ca());
            } else if (c.op == SEARCH) {
                outcome.result = rig.client->query(QueryParams()).fetchNextPage();
            } else if (c.op == DETAILS) {
                PatchExtended held;
                outcome.result = rig.client->getPatch(held, listedPatch(77));
            } else {
                std::vector<uint8_t> bytes;
                outcome.result = rig.client->download(bytes, (server.origin() + "/files/1.vlp").c_str());
            }
            outcome.took = std::chrono::steady_clock::now() - t0;
            return outcome;
        }));
    }
    for (size_t i = 0; i < running.size(); ++i) {
        // A trace applies to the thread that sets it, so the outcomes are checked here and not
        // inside the tasks.
        SCOPED_TRACE(cases[i].what);
        const Outcome outcome = running[i].get();
        EXPECT_EQ(outcome.result, cases[i].result);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(outcome.took).count();
        // An earlier end would mean the request failed for some other reason than its deadline.
        EXPECT_GE(took, deadline.count());
        // Well before a trickle ends of itself, and before the first byte after
        // the deadline of a body that comes justInside after the one before.
        EXPECT_LT(took, (deadline + 1000ms).count());
    }
}

// The client is not initialised, which shows that the address is checked without needing init
// first.
TEST(LoomhallClient, OriginOutsideTheServiceIsNeverAsked) {
    Rig rig;
    std::vector<uint8_t> bytes{9};
    EXPECT_EQ(rig.client->download(bytes, "https://elsewhere.invalid/files/1.vlp"), RES_INVALID);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(rig.requests(), 0u);
}

// Compressed answers are decoded, and the size cap applies to what they decode
// to: a small answer that inflates beyond it is refused.
TEST(LoomhallClient, CompressedAnswersAreDecodedAndCapped) {
    Rig rig;
    ASSERT_EQ(rig.client->init(rig.ca()), RES_OK);
    const std::string details =
        R"({"content":"zipped","code":"","files":[],"preview_url":"","source_code_url":"","revision":"1"})";
    // The body unpacks to over 8 MiB, 32 times the 256 KiB cap the Rig sets, though a run of one
    // letter packs down to very little.
    const std::string bomb = "{\"content\":\"" + std::string(8u << 20, 'a') + "\"}";
    struct Case {
        const char* what;
        std::string body;
        result_t result;
    };
    // The second result is that of a failed request, not of a body that would not parse: the
    // answer is given up while it is being received.
    const Case cases[] = {
        {"gzip details", gzip(details), RES_OK},
        {"inflates to 8 MiB", gzip(bomb), RES_REQUEST_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both packed bodies are well under the 256 KiB cap, so a refusal can only come from the
        // unpacked size.
        ASSERT_LT(c.body.size(), 64u * 1024);
        rig.service.override("/api/alpha/patches/9", [&c](const httplib::Request& req, httplib::Response& res) {
            // Shows that the client asked for gzip itself, without which sending a packed answer
            // would not be fair to it.
            EXPECT_NE(req.get_header_value("Accept-Encoding").find("gzip"), std::string::npos);
            res.set_header("Content-Encoding", "gzip");
            // A type the server would not compress again on its own.
            res.set_content(c.body, "application/octet-stream");
        });
        PatchExtended ex;
        EXPECT_EQ(rig.client->getPatch(ex, listedPatch(9)), c.result);
        // A refused answer leaves the new record empty, with no part of the unpacked text in it.
        EXPECT_EQ(ex.content, c.result == RES_OK ? "zipped" : "");
    }
}
