#pragma once
// One group of endpoints of the sample loopback server: the patch-sharing API
// today; news, downloads and telemetry add their own groups beside it.

class HttpsTestServer;

class ISampleEndpoints {
public:
    virtual ~ISampleEndpoints() = default;
    // Adds the group's routes; called before the server starts. Handlers may
    // use the server's origin, which is known once it runs.
    virtual void addRoutes(HttpsTestServer& server) = 0;
};
