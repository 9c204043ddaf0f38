/*
 * Talks to the patch service over HTTP: it loads the lists of categories, platforms, states and
 * licenses, opens searches, and fetches patch details and files. Every request here goes through
 * boundedGet(), which caps the body size, applies one deadline to the whole exchange and follows
 * redirects itself. init() comes first, since it stores the CA path that later connections use and
 * fills the lists platformId() searches. Output parameters receive data only on success, and
 * failures come back as negative codes or an answer not marked as responded.
 */
#include "sharing/client/LoomhallClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <regex>

#include "sharing/client/LoomhallHttp.h"
#include "sharing/client/LoomhallJson.h"
#include "support/std/DeadlineWatchdog.h"
#include "support/std/SigpipeBlock.h"

namespace loomhall {

namespace {
// Records asked for per page of those lists; fetchList() also uses it to work out how many records
// each page must bring.
constexpr uint32_t TAXONOMY_PAGE = 30;
}

// ---- Texts

std::string versionText(const Version& version) {
    // The numbers and the dash are limited to 17 characters; the suffix is not.
    std::string numbers = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                          std::to_string(version.patch) + (version.suffix.empty() ? "" : "-");
    // Version 1.2.3 with suffix "beta" gives "1.2.3-beta". Long numbers are cut, so
    // 100000.200000.300000 ends as "100000.200000.300".
    if (numbers.size() > 17) numbers.resize(17);
    return numbers + version.suffix;
}

const char* platformWord() {
#if defined(_WIN32)
    return "Windows";
#elif defined(__APPLE__)
    return "macOS";
#else
    return "Linux";
#endif
}

std::string buildUserAgent(const char* appName, const Version& version, const char* extra) {
    std::string name = appName ? appName : "";
    // The slash separates name from version in the result, so one inside the name becomes an
    // underscore.
    std::replace(name.begin(), name.end(), '/', '_');
    return name + "/" + versionText(version) + " ['" + (extra ? extra : "") + "'] " + platformWord() +
           " (libloomhall: " + LIBRARY_VERSION + ")";
}

namespace {
std::string listPath(const char* base, uint32_t page, uint32_t perPage) {
    return std::string(base) + "?page=" + std::to_string(page) + "&per_page=" + std::to_string(perPage);
}
}  // namespace

std::string categoriesPath(uint32_t page, uint32_t perPage) {
    return listPath("/api/alpha/categories/", page, perPage);
}
std::string platformsPath(uint32_t page, uint32_t perPage) { return listPath("/api/alpha/platforms/", page, perPage); }
std::string statesPath(uint32_t page, uint32_t perPage) { return listPath("/api/alpha/states/", page, perPage); }
std::string licensesPath(uint32_t page, uint32_t perPage) { return listPath("/api/alpha/licenses/", page, perPage); }

// ---- Transport

namespace {

// Up to 20 redirects are followed, which makes 21 requests at most for one call.
constexpr int MAX_REDIRECTS = 20;

// Where a connection leads. The parsers below fill in the port even when the text names none, so
// an origin with an explicit default port equals the same origin without it.
struct Endpoint {
    std::string scheme;
    std::string host;  // IPv6 addresses without their brackets
    int port = 0;

    bool operator==(const Endpoint& o) const { return scheme == o.scheme && host == o.host && port == o.port; }
    std::string origin() const {
        // Only an IPv6 address has a colon in its host; its brackets are put back so the port can
        // be told apart.
        const bool v6 = host.find(':') != std::string::npos;
        return scheme + "://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    }
};

int defaultPort(const std::string& scheme) { return scheme == "https" ? 443 : 80; }

// Scheme, host and optional port; the scheme's port when none is given.
bool parseOrigin(const std::string& origin, Endpoint& out) {
    // The whole text must match, so an origin followed by a path or a slash is refused. Five
    // digits at most keep std::stoi in range, and the check at the end rejects 0 and anything
    // above 65535.
    static const std::regex re(R"((https?)://(?:\[([0-9A-Fa-f:.]+)\]|([^:/?#\[\]]+))(?::(\d{1,5}))?)");
    std::smatch m;
    if (!std::regex_match(origin, m, re)) return false;
    out.scheme = m[1].str();
    out.host = m[2].matched ? m[2].str() : m[3].str();
    out.port = m[4].matched ? std::stoi(m[4].str()) : defaultPort(out.scheme);
    return out.port > 0 && out.port < 65536;
}

// Where a Location leads from `from`: an absolute URL, one without its scheme,
// or a path on the same origin. The fragment is dropped.
bool resolveLocation(const Endpoint& from, const std::string& location, Endpoint& to, std::string& path) {
    static const std::regex re(
        R"((?:(https?):)?(?://(?:\[([0-9A-Fa-f:.]+)\]|([^:/?#\[\]]+))(?::(\d{1,5}))?)?([^?#]*(?:\?[^#]*)?)(?:#.*)?)");
    std::smatch m;
    if (location.empty() || !std::regex_match(location, m, re)) return false;
    const bool hasHost = m[2].matched || m[3].matched;
    to.scheme = m[1].matched ? m[1].str() : from.scheme;
    to.host = !hasHost ? from.host : m[2].matched ? m[2].str() : m[3].str();
    // A port in the location wins. A new host or scheme without one takes the scheme's default,
    // and a bare path keeps the current port: from port 8080, "/b?x=1#top" leads to "/b?x=1" on
    // 8080.
    to.port = m[4].matched ? std::stoi(m[4].str()) : hasHost || m[1].matched ? defaultPort(to.scheme) : from.port;
    path = m[5].str();
    if (path.empty()) path = "/";
    // A path relative to the current one, such as "c", is refused because it does not start with a
    // slash.
    return path[0] == '/' && to.port > 0 && to.port < 65536;
}

}  // namespace

std::unique_ptr<httplib::Client> createHttpClient(const std::string& origin, const HttpSetup& setup) {
    auto client = std::make_unique<httplib::Client>(origin);
    client->set_default_headers({{"User-Agent", setup.userAgent}, {"Accept-Encoding", "gzip, deflate"}});
    client->set_decompress(true);
    // The client's own redirects would run on a connection the deadline cannot stop.
    client->set_follow_location(false);
    client->enable_server_certificate_verification(true);
    if (!setup.caPath.empty()) client->set_ca_cert_path(setup.caPath);
    // A limit of zero or less becomes one millisecond. These time-outs apply to single operations;
    // the deadline over the whole exchange is kept by boundedGet().
    const auto limit = std::chrono::milliseconds(std::max(1, setup.limits.deadlineMs));
    client->set_connection_timeout(limit);
    client->set_read_timeout(limit);
    client->set_write_timeout(limit);
    return client;
}

HttpAnswer boundedGet(httplib::Client& client, const HttpSetup& setup, const std::string& path, size_t maxBody) {
    HttpAnswer answer;
    // Taken once, before the first request, so all redirects share the same time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(setup.limits.deadlineMs);
    Endpoint at;
    // An origin that cannot be parsed does not stop the request itself, only the following of
    // redirects.
    const bool placed = parseOrigin(setup.origin, at);
    // The connection the deadline stops: the caller's client, or the one a
    // redirect to another origin made.
    std::mutex currentMutex;
    httplib::Client* current = &client;
    // Declared before the watchdog and therefore destroyed after it, so the watchdog's callback
    // does not meet a connection that is already gone.
    std::unique_ptr<httplib::Client> elsewhere;
    std::string target = path;
    httplib::Result result{nullptr, httplib::Error::Unknown};
    {
        // A server that drops the connection fails the request: the host need
        // not have ignored SIGPIPE for the TLS layer's writes to survive it.
        SigpipeBlock quiet;
        // Per-read time-outs alone let a server that trickles bytes hold a request for ever.
        DeadlineWatchdog watchdog(deadline, [&] {
            std::lock_guard<std::mutex> lock(currentMutex);
            current->stop();
        });
        for (int redirects = 0;; ++redirects) {
            // Drops the body of the redirect just followed, so only the last answer's bytes are
            // kept and counted.
            answer.body.clear();
            if (watchdog.expired()) break;
            result = current->Get(target.c_str(), httplib::Headers(), [&](const char* data, size_t length) {
                if (std::chrono::steady_clock::now() > deadline) {
                    answer.timedOut = true;
                    return false;
                }
                // Compares with the room left instead of adding, which could overflow. With a
                // maximum of 100 and 90 bytes held, a chunk of 10 fits and one of 11 ends the
                // transfer.
                if (length > maxBody - std::min(maxBody, answer.body.size())) {
                    answer.tooLarge = true;
                    return false;
                }
                answer.body.append(data, length);
                return true;
            });
            if (!result || answer.tooLarge || answer.timedOut || watchdog.expired()) break;
            // Statuses 301 to 399 are handled as redirects; any other is the final answer, errors
            // included.
            if (result->status <= 300 || result->status >= 400) break;
            // A redirect that names no place, or one too many, is no answer.
            Endpoint next;
            if (!placed || redirects == MAX_REDIRECTS ||
                !resolveLocation(at, result->get_header_value("Location"), next, target)) {
                result = httplib::Result{nullptr, httplib::Error::Unknown};
                break;
            }
            // On the same origin the existing client is used again.
            if (!(next == at)) {
                auto made = createHttpClient(next.origin(), setup);
                {
                    // The new client becomes current under the lock before the assignment below
                    // destroys the previous one, so the watchdog cannot stop a client that is
                    // being deleted.
                    std::lock_guard<std::mutex> lock(currentMutex);
                    current = made.get();
                }
                elsewhere = std::move(made);
                at = next;
            }
        }
        if (watchdog.expired()) answer.timedOut = true;
    }
    // Part of a body is not handed out: a broken, oversized or late transfer returns empty and not
    // marked as responded.
    if (!result || answer.tooLarge || answer.timedOut) {
        answer.body.clear();
        return answer;
    }
    answer.responded = true;
    answer.status = result->status;
    answer.headers = result->headers;
    return answer;
}

bool headerToUInt(const httplib::Headers& headers, const char* name, uint32_t& out) {
    // Header names compare without regard to case.
    auto it = headers.find(name);
    // False means the header is absent. A value that does not start with a digit gives 0 and still
    // returns true.
    if (it == headers.end()) return false;
    uint64_t v = 0;
    for (char c : it->second) {
        if (c < '0' || c > '9') break;
        // Capped at every digit, so the 64-bit product cannot overflow: "5000000000" gives
        // 4294967295.
        v = std::min<uint64_t>(v * 10 + uint64_t(c - '0'), 0xffffffffull);
    }
    out = uint32_t(v);
    return true;
}

// ---- Client

struct Client::impl {
    std::string userAgent;
    std::string caPath;
    std::string origin;
    std::unique_ptr<httplib::Client> http;
    bool initialized = false;
    std::vector<Category> categories;
    std::vector<Platform> platforms;
    std::vector<State> states;
    std::vector<License> licenses;
    Limits limits;

    HttpSetup setup() const { return HttpSetup{origin, userAgent, caPath, limits}; }
    std::unique_ptr<httplib::Client> newHttpClient() const { return createHttpClient(origin, setup()); }

    // Reads one complete list page by page. The first answer's headers announce how many records
    // and pages there are, and the records received must agree with them. The list is built aside,
    // so out is untouched on failure.
    template <class Record>
    int fetchList(std::string (*path)(uint32_t, uint32_t), result_t (*parse)(const std::string&, std::vector<Record>&),
                  std::vector<Record>& out) {
        const HttpAnswer first = boundedGet(*http, setup(), path(1, TAXONOMY_PAGE), limits.maxApiBody);
        if (!first.responded || first.status != 200) return RES_REQUEST_FAILED;
        uint32_t total = 0;
        uint32_t pages = 0;
        if (!headerToUInt(first.headers, "X-WP-Total", total) ||
            !headerToUInt(first.headers, "X-WP-TotalPages", pages)) {
            return RES_REQUEST_FAILED;
        }
        if (total == 0 || pages == 0) return RES_INVALID;
        // More pages than the total fills contradicts it; so does a short page
        // before the last. Either way no further request is made.
        if (pages > (uint64_t(total) + TAXONOMY_PAGE - 1) / TAXONOMY_PAGE) return RES_INVALID;
        std::vector<Record> list;
        // Reserves one page at most, whatever total the header claims.
        list.reserve(std::min(total, TAXONOMY_PAGE));
        parse(first.body, list);
        for (uint32_t n = 2; n <= pages; ++n) {
            // Before page 3 is requested, exactly 60 records must be there.
            if (list.size() != size_t(n - 1) * TAXONOMY_PAGE) return RES_INVALID;
            const HttpAnswer next = boundedGet(*http, setup(), path(n, TAXONOMY_PAGE), limits.maxApiBody);
            if (!next.responded || next.status != 200) return RES_REQUEST_FAILED;
            parse(next.body, list);
        }
        // The parsers' own return values are not looked at; a page that yielded too few or too
        // many records shows up in this count.
        if (list.size() != total) return RES_INVALID;
        out = std::move(list);
        return int(total);
    }
};

Client::Client(const char* appName, const Version& version, const char* extra, const char* origin)
    : d_(std::make_unique<impl>()) {
    d_->userAgent = buildUserAgent(appName, version, extra);
    d_->origin = origin ? origin : DEFAULT_ORIGIN;
    d_->http = d_->newHttpClient();
}

Client::~Client() = default;

int Client::init(const char* caPath) {
    // Stored even when the client is already initialised, since each client made later takes its
    // CA path from here.
    d_->caPath = caPath ? caPath : "";
    if (d_->initialized) return RES_OK;
    // The HTTP client reads its CA bundle once, on its first connection.
    d_->http = d_->newHttpClient();
    // Collected in locals and moved over together, so a failure in any list leaves the client as
    // it was and init() can be called again.
    std::vector<Category> categories;
    std::vector<Platform> platforms;
    std::vector<State> states;
    std::vector<License> licenses;
    int r = d_->fetchList(&categoriesPath, &parseCategories, categories);
    // The first failure skips the remaining lists, and its code is returned.
    if (r >= 0) r = d_->fetchList(&platformsPath, &parsePlatforms, platforms);
    if (r >= 0) r = d_->fetchList(&statesPath, &parseStates, states);
    if (r >= 0) r = d_->fetchList(&licensesPath, &parseLicenses, licenses);
    if (r < 0) return r;
    d_->categories = std::move(categories);
    d_->platforms = std::move(platforms);
    d_->states = std::move(states);
    d_->licenses = std::move(licenses);
    d_->initialized = true;
    return RES_OK;
}

bool Client::isInitialized() const { return d_->initialized; }

int32_t Client::platformId(const char* name) const {
    if (!name) return 0;
    for (const Platform& p : d_->platforms) {
        // The name must match exactly, including case. No match, or a call before init() has
        // succeeded, gives 0.
        if (p.name == name) return p.id;
    }
    return 0;
}

Query Client::query(const QueryParams& params) const { return makeQuery(d_->newHttpClient(), params, d_->setup()); }

result_t Client::getPatch(PatchExtended& out, const Patch& patch) const {
    // A client of its own for this request, so it does not share a connection with other calls.
    auto http = d_->newHttpClient();
    const HttpAnswer answer =
        boundedGet(*http, d_->setup(), "/api/alpha/patches/" + std::to_string(patch.id), d_->limits.maxApiBody);
    if (!answer.responded || answer.status != 200) return RES_REQUEST_FAILED;
    rapidjson::Document doc;
    const result_t parsed = parseJsonText(doc, answer.body);
    if (parsed != RES_OK) return parsed;
    if (!doc.IsObject()) return RES_INVALID;
    // Starts from the listed patch and adds the details to that copy, so a failed parse leaves out
    // unchanged.
    PatchExtended ex(patch);
    if (!parsePatchExtended(doc, ex)) return RES_INVALID;
    out = std::move(ex);
    return RES_OK;
}

result_t Client::download(std::vector<uint8_t>& out, const char* url) const {
    // Emptied first, so out holds no old bytes after a failure.
    out.clear();
    if (!url) return RES_INVALID;
    const std::string& origin = d_->origin;
    const size_t length = std::strlen(url);
    // Only files on the service's own origin are fetched, compared byte for byte.
    if (length < origin.size() || std::memcmp(url, origin.data(), origin.size()) != 0) return RES_INVALID;
    // "https://host.evil/" and "https://host@other/" share the prefix but not the origin.
    std::string rest(url + origin.size(), length - origin.size());
    if (!rest.empty() && rest[0] != '/') return RES_INVALID;
    // A URL from an answer goes into the request line as it is: no blanks or
    // control bytes that would end or extend it.
    for (unsigned char c : rest) {
        // Read as unsigned, so bytes from 0x80 up are not mistaken for control characters.
        if (c <= 0x20 || c == 0x7f) return RES_INVALID;
    }
    if (rest.empty()) rest = "/";
    auto http = d_->newHttpClient();
    const HttpAnswer answer = boundedGet(*http, d_->setup(), rest, d_->limits.maxFileBody);
    // Tells the caller apart a transfer that brought no answer, a file that is not there, a
    // service that is unavailable for now, and any other status outside 200 to 299.
    if (!answer.responded) return RES_TRANSPORT;
    if (answer.status == 404) return RES_INVALID;
    if (answer.status == 503) return RES_UNAVAILABLE;
    // An error page is not the file.
    if (answer.status < 200 || answer.status > 299) return RES_REQUEST_FAILED;
    out.assign(answer.body.begin(), answer.body.end());
    return RES_OK;
}

const std::string& Client::userAgent() const { return d_->userAgent; }
const std::string& Client::origin() const { return d_->origin; }
const std::string& Client::caPath() const { return d_->caPath; }
const std::vector<Category>& Client::categories() const { return d_->categories; }
const std::vector<Platform>& Client::platforms() const { return d_->platforms; }
const std::vector<State>& Client::states() const { return d_->states; }
const std::vector<License>& Client::licenses() const { return d_->licenses; }
// Takes effect with the next init(), getPatch() or download(), as each of them builds its setup
// anew.
void Client::setLimits(const Limits& limits) { d_->limits = limits; }
const Limits& Client::limits() const { return d_->limits; }

}  // namespace loomhall
