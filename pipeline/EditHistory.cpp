/*
 * Keeps edits as a list of steps, where index_ separates the done ones from those that can be
 * redone. A pushed edit runs at once, then becomes a step or joins the innermost open macro.
 * Nested macros belong to their parent, so undoing the outermost one takes back the whole tree.
 */
#include "pipeline/EditHistory.h"

// The edits of one macro, redone in order and undone backwards.
class EditHistory::Macro : public DocumentEdit {
public:
    void undo() override {
        for (auto it = edits.rbegin(); it != edits.rend(); ++it) (*it)->undo();
    }
    void redo() override {
        for (auto& edit : edits) edit->redo();
    }
    std::vector<std::unique_ptr<DocumentEdit>> edits;
};

EditHistory::EditHistory() = default;
EditHistory::~EditHistory() = default;

void EditHistory::addStep(std::unique_ptr<DocumentEdit> step) {
    // With five steps and index_ at 2, two remain and the new one brings index_ to 3.
    steps_.resize(size_t(index_));
    steps_.push_back(std::move(step));
    index_ = count();
}

void EditHistory::beginMacro(const QString&) {
    auto macro = std::make_unique<Macro>();
    // Taken before the move empties macro; the object itself stays put, so the pointer in open_
    // remains valid.
    Macro* raw = macro.get();
    if (open_.empty())
        addStep(std::move(macro));
    else
        open_.back()->edits.push_back(std::move(macro));
    open_.push_back(raw);
}

void EditHistory::endMacro() {
    if (!open_.empty()) open_.pop_back();
}

void EditHistory::push(DocumentEdit* edit) {
    // Owned from the start, so the edit is freed even if redo throws.
    std::unique_ptr<DocumentEdit> owned(edit);
    if (!owned) return;
    owned->redo();
    if (open_.empty())
        addStep(std::move(owned));
    else
        open_.back()->edits.push_back(std::move(owned));
}

void EditHistory::clear() {
    // These pointers refer to macros that steps_ owns, so both are emptied together.
    open_.clear();
    steps_.clear();
    index_ = 0;
}

void EditHistory::dropLastStep() {
    if (!canUndo()) return;
    undo();
    // undo() has already lowered index_, so this cuts the undone step and any redo steps after it.
    steps_.resize(size_t(index_));
}

void EditHistory::undo() {
    if (!canUndo()) return;
    --index_;
    steps_[size_t(index_)]->undo();
}

void EditHistory::redo() {
    if (!canRedo()) return;
    steps_[size_t(index_)]->redo();
    ++index_;
}
