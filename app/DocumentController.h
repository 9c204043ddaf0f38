#pragma once
// The document commands: New, Open, Open Example, Save and Save As, the
// unsaved-changes box every command that replaces or leaves the document asks
// first, the file dialogs' directory, and the description editor's side of
// the document.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class DeviceMirror;
class DocumentState;
class DocumentUndoStack;
class IPrompt;
class QPlainTextEdit;
class QTextBrowser;
class QWidget;
class VelmoraSync;

// Why the unsaved-changes box is asked.
enum SaveReason {
    SR_NEW_OR_OPEN = 0,
    SR_QUIT = 1,
    SR_CONNECT = 2,
    SR_DISCONNECT = 3,
    SR_LOAD_CURRENT_PRESET = 4,
    SR_LEAVE_PRESET = 5,
    SR_PRESET_CHANGED = 6,
};

// The description editor emptied, its undo history and modified flag cleared.
void clearDescriptionEditor(QPlainTextEdit& editor);
// The description editor showing text as unmodified, without an edit of its
// own; quietly: not even the modified flag's change is announced.
void showDescriptionText(QPlainTextEdit& editor, const QString& text, bool quietly = false);

class DocumentController : public QObject {
    Q_OBJECT
public:
    // mirror: whether the document mirrors the device, which New and Open
    // put right; storeToPreset: the preset commands' Store (a slot number),
    // offered by the unsaved-changes box; dialogParent parents every box and
    // file dialog.
    DocumentController(DocumentState& state, DeviceMirror& mirror, VelmoraSync& sync, IPrompt& prompt,
                       DocumentUndoStack& undoStack, QPlainTextEdit& descriptionEditor, QTextBrowser& descriptionView,
                       QWidget* dialogParent, std::function<bool(uint8_t preset)> storeToPreset,
                       QObject* parent = nullptr);

    void newDocument();
    void openDocument(bool example);
    void saveDocument();
    void saveAsDocument();
    // False when the command asking is to stop (cancelled, or a save failed).
    bool maybeSave(SaveReason reason);
    // A file to open or save as: kind 0 pipelines, 1 data file. Saving asks
    // only when forced or untitled. Remembers the directory unless example.
    bool fileDialog(bool save, bool forceAsk, QString* fileName, int kind, bool example);
    // The file dialogs' directory from the settings, the documents folder when gone.
    void loadDefaultDir();
    const QString& defaultDir() const { return defaultDir_; }

    // The document's description shown in both panes.
    void onDescriptionChanged();
    // An edit of the description editor: taken unless it exceeds the budget.
    void onDescriptionEdited();

private:
    bool writeDocument(const QString& path);
    // A critical "Error" box naming the file (text's %1).
    void fileError(const QString& text, const QString& path);
    void rememberDir();

    DocumentState& state_;
    DeviceMirror& mirror_;
    VelmoraSync& sync_;
    IPrompt& prompt_;
    DocumentUndoStack& undoStack_;
    QPlainTextEdit& editor_;
    QTextBrowser& view_;
    QWidget* dialogParent_;
    std::function<bool(uint8_t)> storeToPreset_;
    QString defaultDir_;
};
