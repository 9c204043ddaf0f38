/*
 * Plays a patch-sharing web service from made-up data, for a client to browse, search and download
 * over the loopback HTTPS server. The constructor builds every patch once, with its picture and
 * pipelines file, from formulas on its index, so each run offers the same catalogue. addRoutes()
 * then registers handlers that only read that data: lists go through answerPage(), patches through
 * patchJson(), pictures and files out as stored bytes. The handlers keep pointers to the service
 * and the server, so both must live as long as requests can arrive.
 */
#include "tools/loomhall-server/LoomhallSampleService.h"

#include <QBuffer>
#include <QDataStream>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "device/DummySync.h"
#include "engine/PipesBuilder.h"
#include "pipeline/EditHistory.h"
#include "pipeline/PipelineModel.h"
#include "tests/support/https/HttpsTestServer.h"

namespace {

namespace rec = engine::builder_records;

// A category's id is its position here plus one, so inserting a word in the middle renumbers those
// after it.
const char* const CATEGORY_WORDS[] = {"Arpeggio", "Bass",    "Chords",    "Clock",    "Drums",    "Echo",    "Filter",
                                      "Harmony",  "Keys",    "Latency",   "Layers",   "Lead",     "LFO",     "Live",
                                      "Looper",   "Mapping", "Modular",   "Mono",     "Notes",    "Pads",    "Pitch",
                                      "Poly",     "Random",  "Scales",    "Sequence", "Split",    "Strings", "Sustain",
                                      "Sync",     "Tempo",   "Transpose", "Tuning",   "Velocity", "Zones"};
// The constructor draws ids from 1 to CATEGORY_COUNT and patchJson() looks them up here unchecked,
// so the two sizes must agree.
static_assert(sizeof CATEGORY_WORDS / sizeof CATEGORY_WORDS[0] == LoomhallSampleService::CATEGORY_COUNT, "");

// Ids are again position plus one, which makes "Velmora" 3. The loops in addRoutes() repeat the
// lengths of these three lists as plain numbers, so a new entry needs a change there too.
const char* const PLATFORMS[] = {"Synth Rack", "Pedalboard", "Velmora", "Desktop"};
const char* const STATES[] = {"Released", "Beta", "Draft"};
const char* const LICENSES[] = {"CC0", "CC BY 4.0", "CC BY-SA 4.0", "MIT"};

// Ids apart from the categories', as terms of one kind are; "sample" (1) is on every patch.
const struct {
    int id;
    const char* name;
} TAGS[] = {{1, "sample"}, {41, "stage"}, {42, "studio"}, {43, "beginner"}, {44, "experimental"}};

// The constructor repeats the lengths of these two lists, 6 and 4, in its title formula.
const char* const ADJECTIVES[] = {"Gentle", "Bright", "Dark", "Swinging", "Stacked", "Wide"};
const char* const NOUNS[] = {"Arpeggiator", "Split", "Harmonizer", "Delay"};

// Returns the text with its surrounding quotes, ready to be put into JSON. Quotes, backslashes and
// line breaks are escaped and everything else passes as it is; the texts made up in this file hold
// no other control characters.
std::string jsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The offset in the format is fixed text, which is right only because gmtime_r gives UTC:
// 1704067200 becomes 2024-01-01T00:00:00+00:00.
std::string isoTime(int64_t t) {
    const time_t tt = time_t(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
    return buf;
}

QByteArray drawPicture(int index) {
    // Landscape, portrait and square pictures, so thumbnails crop every way.
    const QSize sizes[] = {QSize(320, 200), QSize(200, 320), QSize(240, 240)};
    QImage image(sizes[index % 3], QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    // Hues wrap at 360, and the two ends lie 120 degrees apart: index 10 gives 370 % 360 = 10 and
    // 490 % 360 = 130.
    gradient.setColorAt(0, QColor::fromHsv((index * 37) % 360, 160, 230));
    gradient.setColorAt(1, QColor::fromHsv((index * 37 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::NoPen);
    // Draws one to five circles, so neighbouring pictures differ in more than colour. The opacity
    // peaks at 60 + 30 * 4 = 180, within the range of a colour channel.
    for (int i = 0; i <= index % 5; ++i) {
        painter.setBrush(QColor(255, 255, 255, 60 + 30 * i));
        const int d = 30 + 12 * i;
        painter.drawEllipse(QPoint(image.width() * (i + 1) / 7, image.height() / 2 + (i % 2 ? 30 : -30)), d, d);
    }
    // The painter has to let go of the image before it is saved.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray writePipelines(int index, const std::string& title) {
    DummySync sync;
    EditHistory stack;
    PipelineModel model(nullptr, &stack, 256, 64, nullptr, nullptr, &sync, nullptr);
    model.setCommentBudget(1024);
    model.setDescription(QString::fromStdString(title) + "\nA sample patch of the loopback server.");
    // The port counts from 0, while the patch's content text names the same input counting from 1.
    const QModelIndex in = model.addNewPipe(rec::input(uint8_t(index % 4)), QModelIndex(), false);
    if (in.isValid()) {
        // Steps run from -6 to 5 semitones: index 0 gives -6, index 11 gives 5. The document is
        // new, so the input sits in row 0 and this goes into the cell beside it.
        model.addNewPipe(rec::transpose(int8_t(index % 12 - 6)), model.cell(0, 1), false);
        model.addComment(model.cell(0, 0), QString("Sample %1").arg(index + 1));
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    model.save(out);
    return bytes;
}

std::string taxonomyJson(int id, const std::string& name, const char* kind) {
    // The slug is the name in lower case with dashes for spaces: "CC BY 4.0" becomes "cc-by-4.0".
    std::string slug = name;
    std::transform(slug.begin(), slug.end(), slug.begin(),
                   [](char c) { return c == ' ' ? '-' : char(std::tolower(c)); });
    return "{\"id\":" + std::to_string(id) + ",\"self\":\"/api/alpha/" + kind + "/" + std::to_string(id) +
           "\",\"name\":" + jsonText(name) + ",\"description\":" + jsonText(name + " patches") +
           ",\"slug\":" + jsonText(slug) + "}";
}

// An id that is not in the table gives an empty name.
std::string tagName(int id) {
    for (const auto& tag : TAGS)
        if (tag.id == id) return tag.name;
    return std::string();
}

// An id list as the client sends it ("12,34" once decoded); pieces that are
// not numbers are left out. Absent or empty: no filter.
std::vector<int> idsParam(const httplib::Request& req, const char* key) {
    std::vector<int> ids;
    const std::string text = req.get_param_value(key);
    size_t start = 0;
    // For "12,34" the pieces start at 0 and 3; then start becomes 6, past the size of 5, and the
    // loop ends. An empty text still runs once, with an empty piece that the test below drops.
    while (start <= text.size()) {
        const size_t end = std::min(text.find(',', start), text.size());
        const std::string piece = text.substr(start, end - start);
        char* rest = nullptr;
        const long id = std::strtol(piece.c_str(), &rest, 10);
        // The number must use up the whole piece, so "12x" is left out. The check for an empty
        // piece is needed because strtol then stops at the terminator as well, which would pass as
        // id 0.
        if (!piece.empty() && rest && *rest == '\0') ids.push_back(int(id));
        start = end + 1;
    }
    return ids;
}

// True when no ids are asked for or one of the patch's is among them.
bool anyOf(const std::vector<int>& asked, const std::vector<int>& held) {
    if (asked.empty()) return true;
    for (int id : held)
        if (std::find(asked.begin(), asked.end(), id) != asked.end()) return true;
    return false;
}

// Only an absent parameter takes the fallback. Text without a number reads as 0, which
// answerPage() raises to 1.
int intParam(const httplib::Request& req, const char* key, int fallback) {
    if (!req.has_param(key)) return fallback;
    return std::atoi(req.get_param_value(key).c_str());
}

// The search applies this to both the asked text and the title, so case does not matter. The
// unsigned char keeps bytes above 127 from reaching tolower as negative values, which it does not
// allow.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// One page of a list of JSON elements with the paging headers.
void answerPage(httplib::Response& res, const std::vector<std::string>& elements, int page, int perPage) {
    // The limits come first because perPage divides below: at least 1, at most 100 however many
    // are asked for.
    perPage = std::max(1, std::min(perPage, 100));
    page = std::max(1, page);
    const int total = int(elements.size());
    // Rounds up: 34 categories at 10 a page make (34 + 9) / 10 = 4 pages, the last holding
    // elements 30 to 33. A page past the end gives an empty array with the same totals, and an
    // empty list has 0 pages.
    const int pages = (total + perPage - 1) / perPage;
    std::string body = "[";
    for (int i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i) {
        // More than the opening bracket means that an element is already in, so a comma is due.
        if (body.size() > 1) body += ",";
        body += elements[size_t(i)];
    }
    body += "]";
    res.set_header("X-WP-Total", std::to_string(total));
    res.set_header("X-WP-TotalPages", std::to_string(pages));
    res.set_content(body, "application/json; charset=UTF-8");
}

}  // namespace

LoomhallSampleService::LoomhallSampleService() {
    const int64_t start = 1704067200;  // 2024-01-01
    for (int i = 0; i < PATCH_COUNT; ++i) {
        SamplePatch p;
        p.id = FIRST_PATCH_ID + i;
        // The adjective changes with each patch and the noun after every six: i = 7 gives "Bright
        // Split 8". Words repeat after 24 patches, but the number keeps each title unique.
        p.title = std::string(ADJECTIVES[i % 6]) + " " + NOUNS[(i / 6) % 4] + " " + std::to_string(i + 1);
        p.excerpt = "<p>" + p.title + ": a <em>sample</em> patch for the Velmora.</p>";
        p.content = "<h2>" + p.title + "</h2><p>Plays through input " + std::to_string(i % 4 + 1) +
                    " with a transposer.</p><ul><li>Made by the loopback server</li></ul>";
        // Two patches of another platform show that searches filter by platform.
        p.platform = i == 5 || i == 17 ? 1 : VELMORA_PLATFORM_ID;
        // Ids start at 1. The first two never coincide: their formulas differ by 6 * i + 3, which
        // is odd, while the count of 34 is even. An odd count would lose that.
        p.categories = {1 + i % CATEGORY_COUNT, 1 + (i * 7 + 3) % CATEGORY_COUNT};
        if (i % 3 == 0) p.categories.push_back(1 + (i * 11 + 5) % CATEGORY_COUNT);
        p.author = 1 + p.id % 3;
        // The shared tag plus one of the other four in turn, so a tag filter can match every patch
        // or just a part of them.
        p.tags = {TAGS[0].id, TAGS[1 + i % 4].id};
        p.created = start + int64_t(i) * 86400 * 3;
        // Between 0 and 39 days after creation, in jumps, so sorting by change date differs from
        // sorting by creation date: patch i = 3 is created on day 9 and changed on day 48, i = 4
        // on days 12 and 24.
        p.modified = p.created + int64_t((i * 13) % 40) * 86400;
        p.picture = drawPicture(i);
        p.file = writePipelines(i, p.title);
        patches_.push_back(std::move(p));
    }
}

// The short form serves the list, the one with details a single patch. Counts are worked out from
// the id, so they stay the same from request to request. The ids held by the patch must be valid
// positions plus one, as they index the word tables directly.
std::string LoomhallSampleService::patchJson(const SamplePatch& p, const std::string& origin, bool details) const {
    const std::string id = std::to_string(p.id);
    std::string cats;
    for (int c : p.categories) {
        if (!cats.empty()) cats += ",";
        cats += "{\"id\":" + std::to_string(c) + ",\"slug\":" + jsonText(lower(CATEGORY_WORDS[c - 1])) +
                ",\"name\":" + jsonText(CATEGORY_WORDS[c - 1]) + "}";
    }
    std::string tags;
    for (int t : p.tags) {
        if (!tags.empty()) tags += ",";
        tags += "{\"id\":" + std::to_string(t) + ",\"slug\":" + jsonText(tagName(t)) +
                ",\"name\":" + jsonText(tagName(t)) + "}";
    }
    const std::string platform = PLATFORMS[p.platform - 1];
    std::string json =
        "{\"id\":" + id + ",\"self\":" + jsonText(origin + "/api/alpha/patches/" + id) +
        ",\"link\":" + jsonText(origin + "/patches/" + id + "/") + ",\"created_at\":" + jsonText(isoTime(p.created)) +
        ",\"updated_at\":" + jsonText(isoTime(p.modified)) + ",\"slug\":\"patch-" + id +
        "\",\"title\":" + jsonText(p.title) + ",\"excerpt\":" + jsonText(p.excerpt) +
        ",\"comment_count\":" + std::to_string(p.id % 5) + ",\"view_count\":" + std::to_string(p.id * 7 % 300) +
        ",\"like_count\":" + std::to_string(p.id % 17) + ",\"download_count\":" + std::to_string(p.id * 3 % 120) +
        ",\"categories\":[" + cats + "],\"tags\":[" + tags + "]" +
        ",\"platform\":{\"id\":" + std::to_string(p.platform) + ",\"slug\":" + jsonText(lower(platform)) +
        ",\"name\":" + jsonText(platform) + "}" + ",\"state\":{\"id\":1,\"slug\":\"released\",\"name\":\"Released\"}" +
        ",\"author\":{\"id\":" + std::to_string(p.author) + ",\"slug\":\"author-" + std::to_string(p.author) +
        "\",\"name\":\"Sample Author " + std::to_string(p.author) +
        "\"},\"artwork\":{\"url\":" + jsonText(origin + "/media/artwork/" + id + ".png") + "}";
    if (details) {
        // The size is that of the very bytes the download route sends, so a client can compare the
        // two. The closing brace waits until after this block so that the details land inside the
        // same object.
        json += ",\"content\":" + jsonText(p.content) + ",\"code\":\"\",\"files\":[{\"id\":" + id +
                ",\"url\":" + jsonText(origin + "/media/patches/" + id + ".vlp") +
                ",\"filesize\":" + std::to_string(p.file.size()) + ",\"filename\":\"patch-" + id + ".vlp\"}]" +
                ",\"preview_url\":\"\",\"source_code_url\":\"\",\"revision\":\"1\"" +
                ",\"license\":{\"id\":1,\"slug\":\"cc0\",\"name\":\"CC0\"}";
    }
    return json + "}";
}

void LoomhallSampleService::addRoutes(HttpsTestServer& server) {
    auto& r = server.routes();
    // The handler outlives this function, so it holds its own copy of the elements; the reference
    // to the routes is used only while registering.
    auto list = [&r](const char* kind, std::vector<std::string> elements) {
        r.Get(std::string("/api/alpha/") + kind + "/", [elements](const httplib::Request& req, httplib::Response& res) {
            answerPage(res, elements, intParam(req, "page", 1), intParam(req, "per_page", 10));
        });
    };
    std::vector<std::string> categories, platforms, states, licenses;
    for (int i = 0; i < CATEGORY_COUNT; ++i) categories.push_back(taxonomyJson(i + 1, CATEGORY_WORDS[i], "categories"));
    for (int i = 0; i < 4; ++i) platforms.push_back(taxonomyJson(i + 1, PLATFORMS[i], "platforms"));
    for (int i = 0; i < 3; ++i) states.push_back(taxonomyJson(i + 1, STATES[i], "states"));
    for (int i = 0; i < 4; ++i) licenses.push_back(taxonomyJson(i + 1, LICENSES[i], "licenses"));
    list("categories", categories);
    list("platforms", platforms);
    list("states", states);
    list("licenses", licenses);

    r.Get("/api/alpha/patches/", [this, &server](const httplib::Request& req, httplib::Response& res) {
        // Pointers into patches_ are enough, since nothing here changes that list after
        // construction.
        std::vector<const SamplePatch*> found;
        const std::string search = lower(req.get_param_value("search"));
        const std::vector<int> platforms = idsParam(req, "platforms");
        const std::vector<int> authors = idsParam(req, "author");
        const std::vector<int> categories = idsParam(req, "categories");
        const std::vector<int> tags = idsParam(req, "tags");
        for (const SamplePatch& p : patches_) {
            if (!search.empty() && lower(p.title).find(search) == std::string::npos) continue;
            // Ids within one parameter are alternatives, while the parameters narrow each other:
            // categories=1,4 with tags=41 finds patches in either category that also carry tag 41.
            if (!anyOf(platforms, {p.platform}) || !anyOf(authors, {p.author}) || !anyOf(categories, p.categories) ||
                !anyOf(tags, p.tags))
                continue;
            found.push_back(&p);
        }
        const std::string orderBy = req.get_param_value("orderby");
        const bool ascending = req.get_param_value("order") == "asc";
        // Patches with equal keys keep the order of patches_, lowest id first, in both directions.
        // An unknown or absent orderby sorts by id, and anything but "asc" means descending.
        std::stable_sort(found.begin(), found.end(), [&](const SamplePatch* a, const SamplePatch* b) {
            if (orderBy == "title") return ascending ? a->title < b->title : a->title > b->title;
            if (orderBy == "date") return ascending ? a->created < b->created : a->created > b->created;
            if (orderBy == "modified") return ascending ? a->modified < b->modified : a->modified > b->modified;
            return ascending ? a->id < b->id : a->id > b->id;
        });
        std::vector<std::string> elements;
        // The origin is asked for at each request, not at registration, so the links carry the
        // address the server has by then.
        for (const SamplePatch* p : found) elements.push_back(patchJson(*p, server.origin(), false));
        // Paging comes after filtering and sorting, so the totals in the headers count the
        // matches, not the whole catalogue.
        answerPage(res, elements, intParam(req, "page", 1), intParam(req, "per_page", 10));
    });
    // Ids are compared as text, so a long run of digits cannot overflow, and one with leading
    // zeros finds nothing. The lambda holds only the service pointer, so the handlers below can
    // each take a copy.
    auto byId = [this](const std::string& id) -> const SamplePatch* {
        for (const SamplePatch& p : patches_) {
            if (std::to_string(p.id) == id) return &p;
        }
        return nullptr;
    };
    // The pattern needs at least one digit, so the bare list address with its closing slash never
    // ends up here.
    r.Get(R"(/api/alpha/patches/(\d+))", [this, byId, &server](const httplib::Request& req, httplib::Response& res) {
        const SamplePatch* p = byId(req.matches[1]);
        if (!p) {
            res.status = 404;
            res.set_content("{\"code\":\"rest_post_invalid_id\"}", "application/json");
            return;
        }
        res.set_content(patchJson(*p, server.origin(), true), "application/json; charset=UTF-8");
    });
    r.Get(R"(/media/artwork/(\d+)\.png)", [byId](const httplib::Request& req, httplib::Response& res) {
        const SamplePatch* p = byId(req.matches[1]);
        if (!p) {
            res.status = 404;
            return;
        }
        // The size is passed along because PNG data holds zero bytes, at which a plain C string
        // would end.
        res.set_content(p->picture.constData(), size_t(p->picture.size()), "image/png");
    });
    r.Get(R"(/media/patches/(\d+)\.vlp)", [byId](const httplib::Request& req, httplib::Response& res) {
        const SamplePatch* p = byId(req.matches[1]);
        if (!p) {
            res.status = 404;
            return;
        }
        res.set_content(p->file.constData(), size_t(p->file.size()), "application/octet-stream");
    });
}
