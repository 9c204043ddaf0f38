#pragma once
// The edited document and its save state, shared by the document commands and
// the preset commands: the document itself, its file name, untitled flag,
// saved version, the description last accepted, and the two modified flags
// behind the window's modified mark. The views follow it through its signals.

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "device/CommentsBlob.h"

class DocumentUndoStack;
class IDocumentPrompt;
class IDuplicateCornerCaseHandler;
class IPipeNameProvider;
class PipelineModel;
class VelmoraSync;
namespace engine {
class HeapPipes;
}

class DocumentState : public QObject {
    Q_OBJECT
public:
    // What every document is made with besides the device: its undo history
    // and the answers of the window (port names, duplicate overflow, boxes).
    struct Services {
        DocumentUndoStack* undoStack = nullptr;
        IPipeNameProvider* names = nullptr;
        IDuplicateCornerCaseHandler* duplicates = nullptr;
        IDocumentPrompt* prompt = nullptr;
    };
    DocumentState(VelmoraSync& sync, const Services& services, QObject* parent = nullptr);
    // Deletes the document, after documentReleasing.
    ~DocumentState() override;

    PipelineModel* document() const { return document_; }
    // An empty document for the device's capacities (512 mappings without one); not installed.
    PipelineModel* makeEmptyDocument();
    // A copy of a downloaded preset; names are 32 each. Not installed.
    PipelineModel* makeDocument(const engine::HeapPipes& image, const QString* presetNames,
                                const QString* defaultNames);
    // Lets the views go of the document (documentReleasing), then deletes it.
    void releaseDocument();
    // Takes doc (owned) as the document, then documentInstalled; whether it
    // mirrors the device is the DeviceMirror's to say.
    void installDocument(PipelineModel* doc, const CommentsMap& comments);

    const QString& fileName() const { return fileName_; }
    // A named file is no longer untitled.
    void setFileName(const QString& name);
    bool isUntitled() const { return untitled_; }
    void setUntitled(bool untitled) { untitled_ = untitled; }
    size_t savedVersion() const { return savedVersion_; }
    void setSavedVersion(size_t version) { savedVersion_ = version; }
    const QString& descriptionText() const { return descriptionText_; }
    void setDescriptionText(const QString& text) { descriptionText_ = text; }

    bool pipelinesModified() const { return pipelinesModified_; }
    bool descriptionModified() const { return descriptionModified_; }
    // While held, the flags change without moving the mark.
    bool isHeld() const { return held_; }
    void setHeld(bool held) { held_ = held; }
    void setPipelinesModified(bool modified);
    void setDescriptionModified(bool modified);
    // The mark follows either flag, and the device's modified flag follows the mark.
    void updateMark();
    bool isModified() const { return mark_; }
    // The mark alone, the device's flag left as it is (saving to a file).
    void setMark(bool modified);
    // The document's edits: pipelines are modified unless at the saved version.
    void onVersionChanged(size_t version);

signals:
    void fileNameChanged(QString fileName);
    void modifiedChanged(bool modified);
    // Before the document is deleted: the views drop it.
    void documentReleasing();
    // A new document is in place: the views take it.
    void documentInstalled(PipelineModel* document);
    // The document's content or marks moved: what depends on it refreshes.
    void documentChanged();
    // The grid's selection is to be cleared.
    void selectionCleared();
    // The properties pane is to show the document's pipe 0 afresh.
    void paneReset();

public:
    void clearSelection() { emit selectionCleared(); }
    void resetPane() { emit paneReset(); }

private:
    VelmoraSync& sync_;
    Services services_;
    PipelineModel* document_ = nullptr;
    QString fileName_;
    bool untitled_ = false;
    size_t savedVersion_ = 0;
    QString descriptionText_;
    bool held_ = false;
    bool pipelinesModified_ = false;
    bool descriptionModified_ = false;
    bool mark_ = false;
};

// The pipe capacity a document gets: the device's answer, at most the 256
// records a one-byte pipe id reaches.
uint16_t usablePipeCapacity(uint16_t deviceCapacity);
