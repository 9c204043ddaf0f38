#pragma once
// The main window's services to windows that edit a document of their own
// (the properties pane, the insert preview): MIDI learn and the two port-name
// dialog runs.

#include <QModelIndex>
#include <QString>

#include <cstdint>

#include "engine/Pipe.h"

class IPipeNameProvider;
class PipeModel;
class PipelineModel;
class QWidget;

class ICommonEditorActions {
public:
    // Learns or edits a mapping of the model's pipe; the answer goes to the model.
    virtual void learnMapping(PipeModel* model, engine::pipe_id_t pipeId, QWidget* parent, const QModelIndex& index,
                              int op) = 0;
    // Merges the names of incoming into merged (64 out); false when cancelled.
    // mask is updated when the user accepts.
    virtual bool openMergePortNamesDialog(int source, QWidget* parent, const QString& title, QString merged[64],
                                          PipelineModel* current, PipelineModel* incoming, int mode, bool onlyDiffering,
                                          bool skipEmptyCheck, uint64_t* mask, bool usePreviousMask,
                                          bool defaultsInUndo) = 0;
    // Edits one table of 32 names (out); false when cancelled.
    virtual bool openPortNamesDialog(int source, QString names[32], QWidget* parent, IPipeNameProvider* provider,
                                     bool defaultNames, bool synchronised, uint16_t focusPnid) = 0;

protected:
    ~ICommonEditorActions() = default;
};
