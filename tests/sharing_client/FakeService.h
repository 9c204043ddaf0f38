#pragma once
// A small stand-in of the patch-sharing API on the loopback HTTPS server, for
// the client's tests: four taxonomy lists of a given size, paged 30 at a time,
// a patch search over N generated patches and their details, and files. Any
// path can be answered differently by an override, installed at any time.

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "tests/support/https/HttpsTestServer.h"

class FakeService {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit FakeService(const HttpsTestServer::Options& options = HttpsTestServer::Options());

    HttpsTestServer server;
    // Records in each taxonomy list; the platforms are "Velmora" (id 7) and others.
    int categories = 45;
    int platforms = 3;
    int states = 2;
    int licenses = 4;
    // Patches the search finds (ids 1000..).
    int patches = 23;

    // Answers every request whose path (without query) equals `path`.
    void override(const std::string& path, Handler handler);
    // Answers only page `page` of that path.
    void overridePage(const std::string& path, int page, Handler handler);

    static std::string patchJson(int id);
    static std::string taxonomyJson(int id, const char* kind);

private:
    bool overridden(const httplib::Request& req, httplib::Response& res);

    std::mutex mutex_;
    std::map<std::string, Handler> overrides_;
};

// Answer helpers for overrides.
FakeService::Handler answerJson(int status, const std::string& body, const char* total = nullptr,
                                const char* pages = nullptr);
