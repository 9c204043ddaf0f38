/*
 * Loads the input as a pipelines file into a filled document. A refusal must give a reason and
 * leave both document and undo stack alone. An accepted file must validate, save, load into a
 * second document with the same image and content, and save again to the same bytes. The second
 * save is compared with the first one, not with the input, so a file may be accepted without being
 * in the exact form that save writes.
 */
#include <QByteArray>
#include <QDataStream>

#include <cstring>

#include "engine/MidiPipeline.h"
#include "fuzz/checks/pipeline/PipelineChecks.h"
#include "pipeline/PipelineFile.h"

namespace fuzzcheck {

using namespace engine;

namespace {

// The bytes are returned even when saving fails, so callers have to look at ok before using them.
QByteArray save(PipelineModel& m, bool& ok) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    ok = m.save(out);
    return bytes;
}

bool sameImage(PipelineModel& a, PipelineModel& b) {
    const MidiPipes& x = a.pipes();
    const MidiPipes& y = b.pipes();
    // The sizes are compared first; otherwise the last memcmp could read past the shorter array.
    // Records are compared byte for byte, ids included.
    return x.size() == y.size() && std::memcmp(x.heads(), y.heads(), CHAIN_COUNT) == 0 &&
           std::memcmp(static_cast<const void*>(x.pipes()), static_cast<const void*>(y.pipes()),
                       sizeof(pipe_t) * x.size()) == 0;
}

}  // namespace

Result checkPipelinesFile(const uint8_t* data, size_t size) {
    // fromRawData does not copy, so data must stay valid for as long as bytes is in use.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    FuzzDocument doc;
    doc.fill();
    const std::string before = describeDocument(*doc.model);
    const int steps = doc.stack.count();
    QDataStream in(bytes);
    const bool loaded = doc.model->load(in);
    if (!loaded) {
        FUZZ_EXPECT(doc.model->lastFileError() != pipelinefile::OK, "a refusal without a reason");
        FUZZ_EXPECT(describeDocument(*doc.model) == before, "a refused file changed the document");
        FUZZ_EXPECT(doc.stack.count() == steps, "a refused file changed the undo stack");
        return {};
    }
    FUZZ_EXPECT(doc.model->lastFileError() == pipelinefile::OK, "an accepted file with an error");
    FUZZ_EXPECT(doc.model->table().validate() == MidiPipeline::OK, "an accepted file does not validate");
    FUZZ_EXPECT(doc.model->mappings().count() <= doc.model->mappings().maxCount(), "more mappings than nodes");

    bool saved = false;
    const QByteArray first = save(*doc.model, saved);
    FUZZ_EXPECT(saved, "an accepted file does not save");
    // Left unfilled, so that the content compared below comes from the saved file.
    FuzzDocument again;
    QDataStream in2(first);
    FUZZ_EXPECT(again.model->load(in2),
                std::string("a saved file does not load: ") + pipelinefile::errorText(again.model->lastFileError()));
    FUZZ_EXPECT(sameImage(*doc.model, *again.model), "the image changed through save and load");
    FUZZ_EXPECT(describeContent(*doc.model) == describeContent(*again.model),
                "the content changed through save and load:\n" + describeContent(*doc.model) + "---\n" +
                    describeContent(*again.model));
    const QByteArray second = save(*again.model, saved);
    FUZZ_EXPECT(saved && second == first, "a loaded file does not save the same bytes");
    return {};
}

}  // namespace fuzzcheck
