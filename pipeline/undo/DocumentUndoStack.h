#pragma once
// The undo stack of a window that edits a document: a QUndoStack whose undo
// and redo actions, clean state and indexes the window uses as ever, and the
// document's history, each of its edits one command. Commands of the window
// itself can be pushed between the document's edits, inside the same macro.

#include <QUndoStack>

#include "pipeline/IEditHistory.h"

class DocumentUndoStack : public QUndoStack, public IEditHistory {
    Q_OBJECT

public:
    explicit DocumentUndoStack(QObject* parent = nullptr);

    void beginMacro(const QString& text) override;
    void endMacro() override;
    void push(DocumentEdit* edit) override;
    using QUndoStack::push;
    void clear() override;
    void dropLastStep() override;
};
