#pragma once
// What the insert tests share: pipelines files to append, and the preview's
// port-name dialogs answered without a window.

#include <QByteArray>
#include <QDataStream>
#include <QModelIndex>

#include <initializer_list>

#include "device/DummySync.h"
#include "engine/PipesBuilder.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/undo/DocumentUndoStack.h"
#include "preview/ICommonEditorActions.h"

// A pipelines file of rows Input(port) -> Output(port).
inline QByteArray pipelinesFile(std::initializer_list<uint8_t> ports) {
    DocumentUndoStack stack;
    DummySync sync;
    PipelineModel m(nullptr, &stack, 256, 512, nullptr, nullptr, &sync, nullptr);
    for (uint8_t port : ports) {
        const QModelIndex first = m.addNewPipe(engine::builder_records::input(port), QModelIndex(), false);
        m.addNewPipe(engine::builder_records::output(port), m.cell(first.row(), 1), false);
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    m.save(out);
    return bytes;
}

// The preview's port-name dialogs are not what these tests are about: a
// merge keeps the edited document's names.
class KeepNames : public ICommonEditorActions {
public:
    void learnMapping(PipeModel*, engine::pipe_id_t, QWidget*, const QModelIndex&, int) override {}
    bool openMergePortNamesDialog(int, QWidget*, const QString&, QString merged[64], PipelineModel* current,
                                  PipelineModel*, int, bool, bool, uint64_t*, bool, bool) override {
        ++merges;
        current->portNames(0, merged);
        current->portNames(1, merged + 32);
        return true;
    }
    bool openPortNamesDialog(int, QString[32], QWidget*, IPipeNameProvider*, bool, bool, uint16_t) override {
        return false;
    }
    int merges = 0;
};
