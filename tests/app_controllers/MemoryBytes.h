#pragma once
// A whole device memory as the data file writes it, for comparing memories.
#include <QBuffer>

#include "app/core/DataFile.h"

inline QByteArray bytesOf(const device_memory_t& m) {
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    VelmoraMemoryHandler().saveMemory(&b, m);
    return b.data();
}
