/*
 * Serves generated JSON and file bytes to the client tests over the loopback HTTPS server. The
 * constructor registers the routes, and each route first lets overridden() answer from the table
 * of overrides, building its own answer when there is none. List answers are cut to the page asked
 * for and carry the totals in the headers answerJson can also set. The routes read the record
 * counts when a request arrives, so a test can change them after construction. The override table
 * is shared between the test and the server's handlers, so a mutex guards it.
 */
#include "FakeService.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The fallback stands in for a missing parameter alone; atoi turns text that is not a number into
// 0.
int intParam(const httplib::Request& req, const char* key, int fallback) {
    return req.has_param(key) ? std::atoi(req.get_param_value(key).c_str()) : fallback;
}

}  // namespace

// The handler runs long after this call, so the texts are copied into it. A null or empty total or
// page count leaves its header out, which is how a test gets an answer without paging headers.
FakeService::Handler answerJson(int status, const std::string& body, const char* total, const char* pages) {
    const std::string t = total ? total : "";
    const std::string p = pages ? pages : "";
    return [status, body, t, p](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        if (!t.empty()) res.set_header("X-WP-Total", t);
        if (!p.empty()) res.set_header("X-WP-TotalPages", p);
        res.set_content(body, "application/json");
    };
}

std::string FakeService::taxonomyJson(int id, const char* kind) {
    // Platform 7 has the fixed name the tests look up; any other record is named after its list
    // and id, such as "categories3".
    const std::string name =
        std::string(kind) == "platforms" && id == 7 ? "Velmora" : std::string(kind) + std::to_string(id);
    return "{\"id\":" + std::to_string(id) + ",\"self\":\"/api/alpha/" + kind + "/" + std::to_string(id) +
           "\",\"name\":\"" + name + "\",\"description\":\"d\",\"slug\":\"s" + std::to_string(id) + "\"}";
}

std::string FakeService::patchJson(int id) {
    const std::string s = std::to_string(id);
    return "{\"id\":" + s + ",\"self\":\"/api/alpha/patches/" + s + "\",\"link\":\"/p/" + s +
           "\",\"created_at\":\"2021-06-01T08:30:00+00:00\",\"updated_at\":\"2021-06-02T08:30:00+00:00\","
           "\"slug\":\"patch-" +
           s + "\",\"title\":\"Patch " + s + "\",\"excerpt\":\"<p>Excerpt " + s +
           "</p>\",\"comment_count\":1,\"view_count\":2,\"like_count\":3,\"download_count\":4,"
           "\"categories\":[{\"id\":1,\"slug\":\"arp\",\"name\":\"Arp\"}],\"tags\":[],"
           "\"platform\":{\"id\":7,\"slug\":\"velmora\",\"name\":\"Velmora\"},"
           "\"state\":{\"id\":1,\"slug\":\"ok\",\"name\":\"OK\"},"
           "\"author\":{\"id\":9,\"slug\":\"ann\",\"name\":\"Ann\"},\"artwork\":null}";
}

FakeService::FakeService(const HttpsTestServer::Options& options) : server(options) {
    auto& r = server.routes();
    for (const char* kind : {"categories", "platforms", "states", "licenses"}) {
        const std::string path = std::string("/api/alpha/") + kind + "/";
        // Capturing the bare pointer is sound because kind points to a string literal, which lives
        // as long as the program.
        r.Get(path, [this, kind](const httplib::Request& req, httplib::Response& res) {
            if (overridden(req, res)) return;
            const std::string k = kind;
            const int count = k == "categories"  ? categories
                              : k == "platforms" ? platforms
                              : k == "states"    ? states
                                                 : licenses;
            const int perPage = intParam(req, "per_page", 10);
            const int page = intParam(req, "page", 1);
            std::string body = "[";
            // Platform ids start at 6 so that "Velmora" (7) is the second.
            const int first = k == "platforms" ? 6 : 1;
            // Page 2 of 45 categories at 30 a page runs i from 30 to 44, giving ids 31 to 45. A
            // page past the end runs no step and answers "[]" with the same totals.
            for (int i = (page - 1) * perPage; i < std::min(count, page * perPage); ++i) {
                if (body.size() > 1) body += ",";
                body += taxonomyJson(first + i, kind);
            }
            body += "]";
            res.set_header("X-WP-Total", std::to_string(count));
            // Rounds up, so a part-filled last page counts: (45 + 29) / 30 is 2.
            res.set_header("X-WP-TotalPages", std::to_string((count + perPage - 1) / perPage));
            res.set_content(body, "application/json");
        });
    }
    r.Get("/api/alpha/patches/", [this](const httplib::Request& req, httplib::Response& res) {
        if (overridden(req, res)) return;
        const int perPage = intParam(req, "per_page", 10);
        const int page = intParam(req, "page", 1);
        std::string body = "[";
        // With 23 patches at 5 a page, page 5 runs i from 20 to 22 and lists ids 1020 to 1022.
        // Filters in the query are not looked at.
        for (int i = (page - 1) * perPage; i < std::min(patches, page * perPage); ++i) {
            if (body.size() > 1) body += ",";
            body += patchJson(1000 + i);
        }
        body += "]";
        res.set_header("X-WP-Total", std::to_string(patches));
        res.set_header("X-WP-TotalPages", std::to_string((patches + perPage - 1) / perPage));
        res.set_content(body, "application/json");
    });
    // Any numeric id gets details, whether or not the search would list it. The answer has no id
    // or title, so those have to come from the caller's listed patch.
    r.Get(R"(/api/alpha/patches/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        if (overridden(req, res)) return;
        const std::string id = req.matches[1];
        // The second file has an id and nothing else, to show how the client reads an incomplete
        // entry.
        const std::string files = "[{\"id\":1,\"url\":\"" + server.origin() + "/files/" + id +
                                  ".vlp\",\"filesize\":4,\"filename\":\"p.vlp\"},{\"id\":2}]";
        res.set_content("{\"content\":\"<b>Details</b>\",\"code\":\"c\",\"files\":" + files +
                            ",\"preview_url\":\"\",\"source_code_url\":\"\",\"revision\":\"3\"}",
                        "application/json");
    });
    r.Get(R"(/files/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
        if (overridden(req, res)) return;
        res.set_content("DRVV", "application/octet-stream");
    });
}

void FakeService::override(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Passing nullptr makes an empty handler, which takes the override away and brings the
    // built-in answer back.
    if (handler) {
        overrides_[path] = std::move(handler);
    } else {
        overrides_.erase(path);
    }
}

void FakeService::overridePage(const std::string& path, int page, Handler handler) {
    // The page joins the path in the key, as in "/api/alpha/categories/#2". Such an entry is
    // separate from the one for the whole path and stays when that one is removed.
    override(path + "#" + std::to_string(page), std::move(handler));
}

bool FakeService::overridden(const httplib::Request& req, httplib::Response& res) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An override for one page wins over one for the whole path. A request without a page
        // parameter counts as page 1.
        auto it = overrides_.find(req.path + "#" + std::to_string(intParam(req, "page", 1)));
        if (it == overrides_.end()) it = overrides_.find(req.path);
        if (it == overrides_.end()) return false;
        // The handler is copied out and called after the lock is released. A slow one then holds
        // up neither other requests nor a call to override(), and replacing the entry cannot
        // destroy a handler that is still running.
        handler = it->second;
    }
    handler(req, res);
    return true;
}
