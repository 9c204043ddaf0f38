#pragma once
// Sample data of our own served as the patch-sharing API: four taxonomy lists
// (the categories over 30 records, so they come in two pages), a "Velmora"
// platform, two dozen patches with pictures drawn at start and pipelines files
// written by the project's own writer, by three authors, each patch with two
// or three categories and the tag "sample" beside one of four others.
// Searches page, filter by search text, platform, author, category and tag
// (a patch with any of the ids listed), and sort.
//
// Needs a QGuiApplication (the pictures are drawn with QPainter).

#include <QByteArray>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/loomhall-server/SampleEndpoints.h"

class LoomhallSampleService : public ISampleEndpoints {
public:
    static constexpr int VELMORA_PLATFORM_ID = 3;
    static constexpr int PATCH_COUNT = 24;
    static constexpr int FIRST_PATCH_ID = 101;
    static constexpr int CATEGORY_COUNT = 34;

    LoomhallSampleService();
    void addRoutes(HttpsTestServer& server) override;

    struct SamplePatch {
        int id = 0;
        std::string title;
        std::string excerpt;
        std::string content;
        int platform = VELMORA_PLATFORM_ID;
        int author = 1;
        std::vector<int> categories;
        std::vector<int> tags;
        int64_t created = 0;
        int64_t modified = 0;
        QByteArray picture;  // PNG
        QByteArray file;     // pipelines file
    };
    const std::vector<SamplePatch>& patches() const { return patches_; }

private:
    std::string patchJson(const SamplePatch& p, const std::string& origin, bool details) const;

    std::vector<SamplePatch> patches_;
};
