/*
 * Declares the reversible steps from which edits of a pipeline document are built: adding, moving
 * and removing pipes, changing parameters and ports, mapping, commenting and naming ports. Each
 * step holds a pointer to the model or its table and copies of the values it needs to run in
 * either direction. What a step can learn only from the model, such as where a pipe landed or
 * which mappings it had, sits in members that are not constructor arguments. Flags that start
 * false record whether a step took effect, so that its reversal need not act on something that
 * never happened.
 */
#pragma once
// The undo commands of a pipeline document. Every user edit is one macro of
// them between the bookkeeping commands of beginEdit and endEdit; none merges
// with another. Commands address cells by row and column and keep values, not
// pipe ids: ids may change when an undone pipe comes back, cells do not.

#include <QModelIndex>
#include <QString>

#include <map>
#include <utility>
#include <vector>

#include "device/CommentsBlob.h"
#include "engine/MidiMappings.h"
#include "engine/ParamMapping.h"
#include "engine/Pipe.h"
#include "pipeline/DocumentEdit.h"

class PipelineModel;
class MidiPipelineTableModel;

// A cell as the commands keep it; row -1 for none.
struct CommandCell {
    int row = -1;
    int column = -1;
    CommandCell() = default;
    CommandCell(int r, int c) : row(r), column(c) {}
    // An invalid index becomes row -1, column -1. The numbers are kept instead of the index
    // because a QModelIndex is not meant to be held across changes of the model.
    explicit CommandCell(const QModelIndex& index)
        : row(index.isValid() ? index.row() : -1), column(index.isValid() ? index.column() : -1) {}
    // Says only that a cell was given, not that the table still has a pipe there.
    bool isValid() const { return row >= 0 && column >= 0; }
};

using MappingList = std::vector<engine::MidiMappings::param_info_t>;

class PipeSelectionChangingCommand : public DocumentEdit {
public:
    PipeSelectionChangingCommand(MidiPipelineTableModel* table, const QModelIndex& cell, bool selectOnUndo);
    void undo() override;
    void redo() override;

private:
    MidiPipelineTableModel* table_;
    CommandCell cell_;
    bool selectOnUndo_;
};

class VersionChangeCommand : public DocumentEdit {
public:
    VersionChangeCommand(PipelineModel* model, bool end);
    void undo() override;
    void redo() override;

private:
    PipelineModel* model_;
    bool end_;
    size_t created_;       // the version when the command was made
    // Stays 0 until that first redo, so 0 can stand for a version not yet drawn.
    size_t assigned_ = 0;  // the opening marker's own version, drawn on its first redo
};

// One class serves both ends of an edit, told apart by begin_. Steps of a macro are undone in
// reverse, so on undo the closing command comes first and the opening one last.
class PipeChangingCommand : public DocumentEdit {
public:
    PipeChangingCommand(PipelineModel* model, const QModelIndex& cell, bool begin);
    void undo() override;
    void redo() override;

private:
    void open();
    void close();
    PipelineModel* model_;
    CommandCell cell_;
    bool begin_;
};

class AddNewPipeCommand : public DocumentEdit {
public:
    AddNewPipeCommand(PipelineModel* model, const QModelIndex& cell, const engine::pipe_t& record, bool pickPort);
    void undo() override;
    void redo() override;
    // Ask this before using landed(), which is an invalid cell until the pipe has been placed.
    bool created() const { return created_; }
    CommandCell landed() const { return landed_; }

private:
    PipelineModel* model_;
    CommandCell cell_;
    engine::pipe_t record_;
    bool pickPort_;
    MappingList mappings_;
    bool created_ = false;
    CommandCell landed_;
    // A whole map rather than a single comment, enough to put the comments back without working
    // out which ones the edit touched.
    CommentsMap commentsBefore_;
};

// Only the cell is passed in, so the record and its mappings have to be copied from the model
// before the pipe goes; afterwards there is nothing left to read them from.
class RemovePipeCommand : public DocumentEdit {
public:
    RemovePipeCommand(PipelineModel* model, const QModelIndex& cell);
    void undo() override;
    void redo() override;

private:
    PipelineModel* model_;
    CommandCell cell_;
    engine::pipe_t record_{};
    MappingList mappings_;
    bool removed_ = false;
    CommentsMap commentsBefore_;
};

class MovePipeCommand : public DocumentEdit {
public:
    MovePipeCommand(PipelineModel* model, const QModelIndex& from, const QModelIndex& to);
    void undo() override;
    void redo() override;

private:
    // Where the pipe landed, for a pipe (not a row) move.
    CommandCell move(CommandCell from, CommandCell to);
    PipelineModel* model_;
    CommandCell from_;
    CommandCell to_;
    // Kept apart from to_, because the cell asked for and the cell reached can differ, and undo
    // has to start from the latter.
    CommandCell landed_;
    CommentsMap commentsBefore_;
};

class SetPipeParameterCommand : public DocumentEdit {
public:
    // restore: the record the edit started from, written back by undo when
    // setting the old value alone does not give it back; null for none.
    SetPipeParameterCommand(PipelineModel* model, const QModelIndex& cell, int param, int value, int oldValue,
                            const engine::pipe_t* restore);
    void undo() override;
    void redo() override;

private:
    PipelineModel* model_;
    CommandCell cell_;
    int param_;
    int value_;
    int oldValue_;
    // Stands for the null pointer of the constructor. Without it a zeroed restore_ could not be
    // told from a real record. The record is held by value, so the caller's need not outlive the
    // command.
    bool hasRestore_;
    engine::pipe_t restore_{};
};

class SetInputPortCommand : public DocumentEdit {
public:
    SetInputPortCommand(PipelineModel* model, const QModelIndex& cell, int param, int port, int oldPort);
    void undo() override;
    void redo() override;

private:
    PipelineModel* model_;
    CommandCell cell_;
    int param_;
    int port_;
    int oldPort_;
    CommandCell after_;
};

class MapCommand : public DocumentEdit {
public:
    MapCommand(PipelineModel* model, const QModelIndex& cell, uint8_t number, const engine::ParamMapping& mapping,
               uint16_t node);
    void undo() override;
    void redo() override;
    // A drop has no node to name and passes 0 to the constructor.
    uint16_t node() const { return node_; }

protected:
    bool map();
    bool unmap();
    PipelineModel* model_;
    CommandCell cell_;
    uint8_t number_;
    engine::ParamMapping mapping_;
    uint16_t node_;
    bool done_ = false;
};

// Derives from MapCommand to share map() and unmap(), and overrides both directions because its
// redo is the other's undo.
class UnmapCommand : public MapCommand {
public:
    UnmapCommand(PipelineModel* model, const QModelIndex& cell, uint8_t number, const engine::ParamMapping& mapping,
                 uint16_t node);
    void undo() override;
    void redo() override;
};

class ClearAllMappings : public DocumentEdit {
public:
    explicit ClearAllMappings(PipelineModel* model);
    void undo() override;
    void redo() override;

private:
    PipelineModel* model_;
    // Mapping lists by a pair of numbers, one entry for each place that had mappings. It must be
    // filled before the clearing, which destroys its source.
    std::map<std::pair<int, int>, MappingList> snapshot_;
};

class BaseCommentCommand : public DocumentEdit {
public:
    BaseCommentCommand(PipelineModel* model, const QModelIndex& cell, const QString& text);
    // The base does nothing in either direction; the derived commands override both.
    void undo() override {}
    void redo() override {}

protected:
    PipelineModel* model_;
    CommandCell cell_;
    QString text_;
    CommentsMap before_;
    bool done_ = false;
};

class AddCommentCommand : public BaseCommentCommand {
public:
    AddCommentCommand(PipelineModel* model, const QModelIndex& cell, const QString& text);
    void undo() override;
    void redo() override;
};

class SetCommentCommand : public BaseCommentCommand {
public:
    SetCommentCommand(PipelineModel* model, const QModelIndex& cell, const QString& text);
    void undo() override;
    void redo() override;

private:
    // Only the new text is passed in, so the old one has to be read before it is overwritten.
    QString oldText_;
};

class RemoveCommentCommand : public BaseCommentCommand {
public:
    RemoveCommentCommand(PipelineModel* model, const QModelIndex& cell);
    void undo() override;
    void redo() override;
};

class SetPortNamesCommand : public DocumentEdit {
public:
    // The array parameters are plain pointers in C++, so the 32 is not checked: both must point to
    // at least 32 strings. The members are real arrays and hold copies.
    SetPortNamesCommand(PipelineModel* model, int table, const QString names[32], const QString oldNames[32]);
    void undo() override;
    void redo() override;

private:
    PipelineModel* model_;
    int table_;
    QString names_[32];
    QString oldNames_[32];
};
