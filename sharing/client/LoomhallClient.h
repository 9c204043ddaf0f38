#pragma once
// The patch-sharing service's client: taxonomy lists, patch searches, patch
// details and file downloads over HTTPS with JSON bodies. Standard C++ only;
// outcomes are result_t values, nothing throws on network or data errors.
//
// Every request ends within Limits::deadlineMs and refuses bodies above its
// size cap, so a slow or endless answer fails instead of holding its caller.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sharing/client/LoomhallQuery.h"
#include "sharing/client/LoomhallTypes.h"

namespace loomhall {

// A placeholder under a reserved domain: the service's real origin is given
// by whoever builds the Client.
constexpr const char* DEFAULT_ORIGIN = "https://loomhall.invalid";
constexpr const char* LIBRARY_VERSION = "0.9.0-Release";

struct Version {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t patch = 0;
    std::string suffix;
};

std::string versionText(const Version& version);  // "1.16.2", "2.0.0-beta"
// The platform the program runs on, as its User-Agent names it.
const char* platformWord();
std::string buildUserAgent(const char* appName, const Version& version, const char* extra);

struct Limits {
    int deadlineMs = 20000;          // a whole request, from connecting to the last body byte
    size_t maxApiBody = 4u << 20;    // decoded JSON answer
    size_t maxFileBody = 32u << 20;  // decoded file or picture
};

// Paths of page n of the four taxonomy lists: "/api/alpha/categories/?page=n&per_page=30".
std::string categoriesPath(uint32_t page, uint32_t perPage = 30);
std::string platformsPath(uint32_t page, uint32_t perPage = 30);
std::string statesPath(uint32_t page, uint32_t perPage = 30);
std::string licensesPath(uint32_t page, uint32_t perPage = 30);

class Client {
public:
    // origin: "https://host[:port]", no path and no trailing slash.
    Client(const char* appName, const Version& version, const char* extra, const char* origin = DEFAULT_ORIGIN);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Fetches the four taxonomy lists once, all or nothing: 0, -1 or -4.
    // Later calls only store the CA path.
    int init(const char* caPath);
    bool isInitialized() const;
    int32_t platformId(const char* name) const;  // 0 when unknown
    Query query(const QueryParams& params) const;
    // On success the patch with its details; on failure out is unchanged.
    result_t getPatch(PatchExtended& out, const Patch& patch) const;
    // A file under the service's origin; out is emptied first and holds the
    // body on success.
    result_t download(std::vector<uint8_t>& out, const char* url) const;

    const std::string& userAgent() const;
    const std::string& origin() const;
    const std::string& caPath() const;
    const std::vector<Category>& categories() const;
    const std::vector<Platform>& platforms() const;
    const std::vector<State>& states() const;
    const std::vector<License>& licenses() const;

    // Set before the Client is used from other threads.
    void setLimits(const Limits& limits);
    const Limits& limits() const;

    struct impl;

private:
    std::unique_ptr<impl> d_;
};

}  // namespace loomhall
