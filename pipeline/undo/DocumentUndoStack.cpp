#include "pipeline/undo/DocumentUndoStack.h"

#include <QUndoCommand>

#include <memory>

#include "pipeline/DocumentEdit.h"

namespace {

class EditCommand : public QUndoCommand {
public:
    explicit EditCommand(DocumentEdit* edit) : edit_(edit) {}
    void undo() override { edit_->undo(); }
    void redo() override { edit_->redo(); }

private:
    std::unique_ptr<DocumentEdit> edit_;
};

}  // namespace

DocumentUndoStack::DocumentUndoStack(QObject* parent) : QUndoStack(parent) {}

void DocumentUndoStack::beginMacro(const QString& text) { QUndoStack::beginMacro(text); }

void DocumentUndoStack::endMacro() { QUndoStack::endMacro(); }

void DocumentUndoStack::push(DocumentEdit* edit) {
    if (edit) QUndoStack::push(new EditCommand(edit));
}

void DocumentUndoStack::clear() { QUndoStack::clear(); }

void DocumentUndoStack::dropLastStep() {
    if (!canUndo()) return;
    undo();
    // A command pushed obsolete is never run or kept, but its push drops the
    // steps above the index: the one just undone. The stack does not say that
    // Redo went with it.
    auto* none = new QUndoCommand;
    none->setObsolete(true);
    QUndoStack::push(none);
    emit canRedoChanged(canRedo());
    emit redoTextChanged(redoText());
}
