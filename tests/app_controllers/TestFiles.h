#pragma once
// Files the controllers' tests write, and memories compared as bytes.
#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "app/core/DataFile.h"
#include "pipeline/PipelineModel.h"

// A whole device memory as the data file writes it.
inline QByteArray bytesOf(const device_memory_t& m) {
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    VelmoraMemoryHandler().saveMemory(&b, m);
    return b.data();
}

// Writes bytes to name in dir; answers the path.
inline QString writeFile(const QDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Saves doc as the pipelines file name in dir; answers the path.
inline QString writePipelinesFile(const QDir& dir, const char* name, const PipelineModel& doc) {
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    QDataStream out(&f);
    EXPECT_TRUE(doc.save(out));
    return path;
}
