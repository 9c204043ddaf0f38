// make-examples: writes the example pipelines into a folder (the repository's
// examples/ by default), through the document's own writer.
//
//   build/tools/make-examples examples

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>

#include <cstdio>

#include "engine/PipeRegistry.h"
#include "tools/examples/ExamplePipelines.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Takes exactly one folder. A leading dash is refused, so --help prints the usage instead of
    // making a folder of that name.
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: make-examples FOLDER\n");
        return 2;
    }
    // Done before examplePipelines() is asked for its files, which come from the document's
    // writer.
    engine::registerPipeTypes();
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "make-examples: cannot create %s\n", argv[1]);
        return 1;
    }
    for (const ExamplePipeline& e : examplePipelines()) {
        QSaveFile f(dir.filePath(e.fileName));
        // QSaveFile replaces the target only on commit, so a failed write leaves an older example
        // intact. Empty bytes count as failure; files finished earlier in the loop stay.
        if (e.bytes.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(e.bytes) != e.bytes.size() || !f.commit()) {
            std::fprintf(stderr, "make-examples: cannot write %s\n", qPrintable(f.fileName()));
            return 1;
        }
        std::printf("%s\n", qPrintable(f.fileName()));
    }
    return 0;
}
