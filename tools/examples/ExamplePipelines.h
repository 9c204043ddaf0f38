#pragma once
// The example pipelines shipped beside the program (File > Open Example),
// built through the document as the editor builds them and written by its
// own writer. tools/make-examples writes them into examples/; a test checks
// that the files there are these bytes and load without a complaint.

#include <QByteArray>
#include <QString>
#include <vector>

struct ExamplePipeline {
    QString fileName;  // e.g. "arpeggiator.vlp"
    QByteArray bytes;  // the pipelines file
};

std::vector<ExamplePipeline> examplePipelines();
