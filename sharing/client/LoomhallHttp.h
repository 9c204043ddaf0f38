#pragma once
// The client's transport, private to the library: cpp-httplib clients set up
// the one way the service is spoken to, and a GET bounded in time and size.

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sharing/client/LoomhallClient.h"
#include "sharing/client/LoomhallQuery.h"

namespace loomhall {

struct HttpAnswer {
    bool responded = false;  // a complete answer arrived in time and within the size limit
    bool tooLarge = false;
    bool timedOut = false;
    int status = 0;
    httplib::Headers headers;
    std::string body;
};

// How the HTTP clients of a Client are made: for its origin, and for any
// other a redirect leads to.
struct HttpSetup {
    std::string origin;
    std::string userAgent;
    std::string caPath;
    Limits limits;
};

// A client for the origin with the two default headers and the server
// certificate verified against caPath (system roots when empty). Redirects
// are boundedGet's to follow.
std::unique_ptr<httplib::Client> createHttpClient(const std::string& origin, const HttpSetup& setup);

// GET of a path with a client made for setup.origin, following redirects
// (twenty at most, to other origins too); the whole exchange, every redirect
// included, ends by limits.deadlineMs, and a decoded body above maxBody is cut
// off (responded false, tooLarge true).
HttpAnswer boundedGet(httplib::Client& client, const HttpSetup& setup, const std::string& path, size_t maxBody);

// Leading decimal digits of a header (0 when none, clamped at 2^32-1); false
// when the answer lacks the header.
bool headerToUInt(const httplib::Headers& headers, const char* name, uint32_t& out);

struct Query::impl {
    std::unique_ptr<httplib::Client> client;
    QueryParams params;
    std::string basePath;
    uint32_t page = 1;
    uint32_t totalPages = 0;
    uint32_t totalItems = 0;
    std::vector<Patch> patches;
    HttpSetup setup;

    int fetchNextPage();
};

Query makeQuery(std::unique_ptr<httplib::Client> client, const QueryParams& params, const HttpSetup& setup);

}  // namespace loomhall
