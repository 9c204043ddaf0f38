/*
 * Holds the current document and works out whether it counts as modified, passing the answer to
 * the window by signal and to the device through the link. A document is made first, then
 * installed, and released before the next one takes its place. Edits arrive as version numbers
 * that are compared with the saved one.
 */
#include "app/DocumentState.h"

#include "app/DeviceMirror.h"
#include "device/VelmoraSync.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/undo/DocumentUndoStack.h"

uint16_t usablePipeCapacity(uint16_t deviceCapacity) { return deviceCapacity > 256 ? uint16_t(256) : deviceCapacity; }

DocumentState::DocumentState(DeviceMirror& link, const Services& services, QObject* parent)
    : QObject(parent), link_(link), services_(services) {}

DocumentState::~DocumentState() { releaseDocument(); }

PipelineModel* DocumentState::makeEmptyDocument() {
    // Made for the device it will mirror, whatever the document before it did.
    const VelmoraSync& device = link_.device();
    const uint16_t mappingCapacity = device.isSynchronized() ? device.mappingCapacity() : uint16_t(512);
    return new PipelineModel(this, services_.undoStack, 256, mappingCapacity, nullptr, nullptr, &link_,
                             services_.duplicates);
}

PipelineModel* DocumentState::makeDocument(const engine::HeapPipes& image, const QString* presetNames,
                                           const QString* defaultNames) {
    return new PipelineModel(this, services_.undoStack, image, image, presetNames, defaultNames, &link_,
                             services_.duplicates);
}

// The signal goes out while the document still exists, so receivers can detach from it. Without a
// document nothing happens, which makes a second call harmless.
void DocumentState::releaseDocument() {
    if (!document_) return;
    emit documentReleasing();
    delete document_;
    document_ = nullptr;
}

// The pointer is simply replaced, so the previous document must have been released first.
void DocumentState::installDocument(PipelineModel* doc, const CommentsMap& comments, bool unsaved) {
    document_ = doc;
    // A new document is made for the device: what it does from here on is mirrored.
    link_.attach();
    doc->setPipesListener(link_.pipesListener());
    doc->setMappingsListener(link_.paramListener());
    connect(&link_, &DeviceMirror::pipeChanged, doc, &PipelineModel::onPipeChanged);
    connect(&link_, &DeviceMirror::pipelineChanged, doc, &PipelineModel::onPipelineChanged);
    // The largest size_t stands for "no saved version": version 0 differs from it and counts as
    // modified until markSaved() stores a real one.
    savedVersion_ = unsaved ? ~size_t(0) : 0;
    doc->setPipeNameProvider(services_.names);
    doc->setPrompt(services_.prompt);
    doc->setComments(comments);
    doc->setCommentBudget(1024);
    emit documentInstalled(doc);
}

void DocumentState::nameDocument(const QString& name, bool untitled) {
    fileName_ = name;
    untitled_ = false;
    emit fileNameChanged(fileName_);
    untitled_ = untitled;
}

void DocumentState::markSaved() {
    if (document_) savedVersion_ = document_->version();
}

void DocumentState::setPipelinesModified(bool modified) {
    pipelinesModified_ = modified;
    // Under a Hold only the flag is stored; the mark is not caught up when the hold ends.
    if (!held_) updateMark();
}

void DocumentState::setDescriptionModified(bool modified) {
    descriptionModified_ = modified;
    if (!held_) updateMark();
}

void DocumentState::markUnmodified() {
    setPipelinesModified(false);
    // If both flags were set, the mark stays on after the first call and goes off with this one.
    setDescriptionModified(false);
}

void DocumentState::updateMark() {
    setMark(pipelinesModified_ || descriptionModified_);
    link_.setModified(mark_);
}

// Lasts only until the next updateMark(), which copies the mark over it.
void DocumentState::setDeviceModified(bool modified) { link_.setModified(modified); }

void DocumentState::setMark(bool modified) {
    mark_ = modified;
    emit modifiedChanged(modified);
}

void DocumentState::onVersionChanged(size_t version) {
    setPipelinesModified(version != savedVersion_);
    emit documentChanged();
}
