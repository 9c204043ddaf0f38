#pragma once
// Files the controllers' tests write, and memories compared as bytes.
#include <QBuffer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "app/core/DataFile.h"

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
