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

class DeviceMirror;
class DocumentUndoStack;
class IDocumentPrompt;
class IDuplicateCornerCaseHandler;
class IPipeNameProvider;
class PipelineModel;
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
    // link: the one way between the documents and the device.
    DocumentState(DeviceMirror& link, const Services& services, QObject* parent = nullptr);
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
    // Takes doc (owned) as the document, mirrored by the device from now on
    // through the link, then documentInstalled. An unsaved document counts as
    // modified whatever its version, until it is saved.
    void installDocument(PipelineModel* doc, const CommentsMap& comments, bool unsaved = false);

    // The file's path, or the name of a document no file holds (untitled).
    const QString& fileName() const { return fileName_; }
    bool isUntitled() const { return untitled_; }
    void nameDocument(const QString& name, bool untitled);
    // The document is as its file has it: opened or saved at its version.
    void markSaved();
    // The description text the editor last accepted.
    const QString& descriptionText() const { return descriptionText_; }
    void acceptDescription(const QString& text) { descriptionText_ = text; }

    // The two flags behind the window's mark. Each moves the mark, and the
    // device's modified flag follows the mark, unless a Hold stands.
    // Everything that sets the device's flag goes through here.
    void setPipelinesModified(bool modified);
    void setDescriptionModified(bool modified);
    // Both flags cleared: the document is as stored, in a file or a preset.
    void markUnmodified();
    // The document's edits: pipelines are modified unless at the saved version.
    void onVersionChanged(size_t version);
    bool isModified() const { return mark_; }
    // The mark alone cleared, the device's flag left as it is.
    void clearMark() { setMark(false); }
    // The device's flag alone, whatever the mark: an opened file is not the
    // stored preset, a loaded or stored preset is.
    void setDeviceModified(bool modified);
    // While one lives, the flags change without moving the mark or the
    // device's flag; it leaves the hold as it found it.
    class Hold {
    public:
        explicit Hold(DocumentState& state) : state_(state), was_(state.held_) { state_.held_ = true; }
        ~Hold() { state_.held_ = was_; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        DocumentState& state_;
        bool was_;
    };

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
    void setMark(bool modified);
    void updateMark();

    DeviceMirror& link_;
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
