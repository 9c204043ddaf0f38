#pragma once
// The maker's web origin as the sample server plays it: a signed news document
// that passes the editor's checks and names an editor and a firmware newer than
// the running ones, their downloads (the firmware a file the simulated device
// flashes), and a telemetry endpoint that takes every upload.
//
// The news keeps the built-in copy's changelog, adds the releases on offer on
// top and is signed with the project's news key when first asked for, since
// its links name the server's origin. As the maker's service does, a newer
// editor is offered first: while both are on offer, the firmware offer asks
// for the editor update; offering the firmware alone lets its automatic
// update run.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/loomhall-server/SampleEndpoints.h"
#include "velmora/Version.h"

class TestRsaKey;

class MakerSampleService : public ISampleEndpoints {
public:
    // Newer than the editor built beside it and the simulator's firmware
    // (1.16.4); what is not on offer is named at those versions.
    static constexpr const char* EDITOR_VERSION = "1.17.0";
    static constexpr const char* FIRMWARE_VERSION = "1.17.0";
    static constexpr const char* RUNNING_EDITOR_VERSION = velmora::VERSION_TEXT;
    static constexpr const char* RUNNING_FIRMWARE_VERSION = "1.16.4";
    struct Offer {
        bool editor = true;
        bool firmware = true;
    };
    // "editor", "firmware" or both separated by a comma; false for anything else.
    static bool parseOffer(const std::string& text, Offer* out);
    static constexpr const char* FIRMWARE_PATH = "/velmora/downloads/velmora-firmware-1.17.0.dfw";
    static constexpr const char* EDITOR_PATH = "/velmora/downloads/velmora-editor-1.17.0.zip";
    static constexpr const char* DISCUSSION_PATH = "/velmora/forum/sample-release/";

    // keyPath: the PEM private key the news is signed with (default: the
    // project's news key in the source tree).
    MakerSampleService(const std::string& keyPath, Offer offer);
    explicit MakerSampleService(const std::string& keyPath = defaultKeyPath());
    ~MakerSampleService() override;
    static std::string defaultKeyPath();
    // False when the key could not be read: the news route then answers 500.
    bool canSign() const { return key_ != nullptr; }

    void addRoutes(HttpsTestServer& server) override;
    int uploads() const { return uploads_; }

    // The signed news for a server at origin, ending in a line break as served.
    std::string news(const std::string& origin) const;
    const std::string& firmwareFile() const { return firmware_; }
    const std::string& editorDownload() const { return editor_; }

private:
    std::unique_ptr<TestRsaKey> key_;
    Offer offer_;
    std::string firmware_;
    std::string editor_;
    mutable std::mutex mutex_;
    mutable std::string news_;  // signed once, for the origin it was first asked for
    std::atomic<int> uploads_{0};
};
