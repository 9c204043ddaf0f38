#include "tools/loomhall-server/MakerSampleService.h"

#include <string>

#include "app/core/WebGetTask.h"
#include "services/NewsDocument.h"
#include "services/SubmitEventsTask.h"
#include "tests/support/https/HttpsTestServer.h"

void MakerSampleService::addRoutes(HttpsTestServer& server) {
    server.routes().Get(CheckForUpdatesTask::PATH, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(builtInNewsText(), builtInNewsLength()), "application/json");
    });
    server.routes().Post(SubmitEventsTask::kPath, [this](const httplib::Request&, httplib::Response& res) {
        ++uploads_;
        res.status = 200;
    });
}
