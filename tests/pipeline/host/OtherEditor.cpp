// A second editor beside the tests: it makes as many documents as its
// argument says, then writes the drag data of its last one's pipe in cell
// (0, 1) to its standard output, each format as its name and bytes in a
// QDataStream, as a drag between two running editors carries it.
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QMimeData>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "device/DummySync.h"
#include "engine/PipeRegistry.h"
#include "engine/PipesBuilder.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/undo/DocumentUndoStack.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    engine::registerPipeTypes();
    const int count = argc > 1 ? std::atoi(argv[1]) : 1;
    if (count < 1) return 2;
    DocumentUndoStack stack;
    DummySync sync;
    std::vector<std::unique_ptr<PipelineModel>> documents;
    for (int i = 0; i < count; ++i)
        documents.push_back(
            std::make_unique<PipelineModel>(nullptr, &stack, 256, 512, nullptr, nullptr, &sync, nullptr));
    PipelineModel& last = *documents.back();
    engine::PipesBuilder& builder = last.pipesBuilder();
    builder.insert(builder.insert(0, engine::builder_records::input(0)), engine::builder_records::transpose(1));
    last.table().rebuild();
    const std::unique_ptr<QMimeData> mime(last.mimeData({last.cell(0, 1)}));
    if (!mime) return 1;
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) return 1;
    QDataStream stream(&out);
    for (const QString& format : mime->formats()) stream << format << mime->data(format);
    return stream.status() == QDataStream::Ok ? 0 : 1;
}
