#pragma once
// The maker's web origin as the sample server plays it: the signed news
// document the update check reads (the editor's own built-in copy, signed with
// the project's key) and a telemetry endpoint that takes every upload.

#include "tools/loomhall-server/SampleEndpoints.h"

#include <atomic>

class MakerSampleService : public ISampleEndpoints {
public:
    void addRoutes(HttpsTestServer& server) override;
    int uploads() const { return uploads_; }

private:
    std::atomic<int> uploads_{0};
};
