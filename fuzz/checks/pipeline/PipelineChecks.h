#pragma once
// Checks of the pipelines file and of the clipboard and drag formats: every
// stream and payload another program or a damaged disk may hand the document.

#include "pipeline/EditHistory.h"

#include <memory>

#include "device/DummySync.h"
#include "fuzz/checks/FuzzCheck.h"
#include "pipeline/PipelineModel.h"

namespace fuzzcheck {

// The input as a pipelines stream loaded into a document that holds content
// and an undo step: a refused stream leaves document and undo stack as they
// were; an accepted one saves, loads into a new document and gives the same
// image, mappings, comments, names and description, and the same file again.
Result checkPipelinesFile(const uint8_t* data, size_t size);
// The input as "application/x-midipipes" dropped (Copy and Move) on a
// document: refused data changes nothing; accepted records are whole, of
// known types, write back to the same bytes and leave a valid image.
Result checkClipboardPipes(const uint8_t* data, size_t size);
// A pipe count byte, then "application/x-midimappings" for that many dragged
// pipes, dropped with Shift: accepted mappings name dragged pipes, buckets and
// parameters that exist, read back the same once written, and never take
// more nodes than are free.
Result checkClipboardMappings(const uint8_t* data, size_t size);
// The input as "application/x-comment": accepted comments read back the same
// once written; a drop adds exactly that text when it fits and nothing when
// not, and never goes past the comment budget.
Result checkClipboardComment(const uint8_t* data, size_t size);
// A length byte and that many bytes of "application/x-owner", an action
// byte, then "application/x-midipipes": data whose token is not the
// document's own is never moved within the document, only copied.
Result checkClipboardOwner(const uint8_t* data, size_t size);

const std::vector<Target>& pipelineTargets();

// A document over DummySync with its own undo stack and a comment budget of 1024.
struct FuzzDocument {
    explicit FuzzDocument(uint16_t pipes = 256, uint16_t nodes = 512);
    // Two pipelines, a comment, a mapping, names and a description, and one
    // undo step, so a refusal has something to leave alone.
    void fill();
    EditHistory stack;
    DummySync sync;
    std::unique_ptr<PipelineModel> model;
};

// Everything a user can see of a document, ids and node numbers included.
std::string describeDocument(PipelineModel& m);
// The same without pipe ids and node numbers: mappings per pipe, as sets.
std::string describeContent(PipelineModel& m);

}  // namespace fuzzcheck
