#pragma once
// A history without widgets for documents that no window undoes: scratch
// documents, tools and the fuzz checks. It counts and replays steps as the
// owner's undo stack does.

#include <memory>
#include <vector>

#include "pipeline/DocumentEdit.h"
#include "pipeline/IEditHistory.h"

class EditHistory : public IEditHistory {
public:
    EditHistory();
    ~EditHistory();
    EditHistory(const EditHistory&) = delete;
    EditHistory& operator=(const EditHistory&) = delete;

    void beginMacro(const QString& text) override;
    void endMacro() override;
    void push(DocumentEdit* edit) override;
    void clear() override;
    void dropLastStep() override;

    // Steps held, and how many of them are done.
    int count() const { return int(steps_.size()); }
    int index() const { return index_; }
    // Inside an open macro nothing is undone or redone.
    bool canUndo() const { return open_.empty() && index_ > 0; }
    bool canRedo() const { return open_.empty() && index_ < count(); }
    void undo();
    void redo();

private:
    class Macro;
    // A new step drops the undone ones after the current index.
    void addStep(std::unique_ptr<DocumentEdit> step);

    std::vector<std::unique_ptr<DocumentEdit>> steps_;
    std::vector<Macro*> open_;
    int index_ = 0;
};
