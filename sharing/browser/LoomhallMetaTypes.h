#pragma once
// The patch-sharing records as Qt values: for QVariant and queued signals.

#include <QMetaType>

#include "sharing/client/LoomhallTypes.h"

Q_DECLARE_METATYPE(loomhall::PatchExtended)
Q_DECLARE_METATYPE(loomhall::File)

namespace loomhall {
// Names the records for queued signals; result_t is Qt's own signed char.
inline void registerLoomhallMetaTypes() {
    qRegisterMetaType<PatchExtended>("loomhall::PatchExtended");
    qRegisterMetaType<File>("loomhall::File");
    qRegisterMetaType<result_t>("loomhall::result_t");
}
}  // namespace loomhall
