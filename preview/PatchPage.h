#pragma once
// The page the preview shows for a shared patch: link, author, tags, dates,
// downloads, license and content.

#include <QString>

#include "sharing/client/LoomhallTypes.h"

// now: seconds since 1970 for the patch's age.
QString patchPageHtml(const loomhall::PatchExtended& patch, qint64 now);
