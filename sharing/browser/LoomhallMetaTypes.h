#pragma once
// The patch-sharing records as Qt values: for QVariant and queued signals.

#include <QMetaType>

#include "sharing/client/LoomhallTypes.h"

Q_DECLARE_METATYPE(loomhall::Patch)
Q_DECLARE_METATYPE(loomhall::PatchExtended)
Q_DECLARE_METATYPE(loomhall::File)
Q_DECLARE_METATYPE(loomhall::Author)
Q_DECLARE_METATYPE(loomhall::TaxonomyInline)

namespace loomhall {
// Names the records for queued signals; result_t is Qt's own signed char.
inline void registerLoomhallMetaTypes() {
    qRegisterMetaType<Patch>("loomhall::Patch");
    qRegisterMetaType<PatchExtended>("loomhall::PatchExtended");
    qRegisterMetaType<File>("loomhall::File");
    qRegisterMetaType<Author>("loomhall::Author");
    qRegisterMetaType<TaxonomyInline>("loomhall::TaxonomyInline");
    qRegisterMetaType<result_t>("loomhall::result_t");
}
}  // namespace loomhall
