#pragma once
// What the document reads of a shared patch dropped on it. The patch browser's
// drag payload implements it; the document only passes the values on.

#include <QByteArray>
#include <QImage>
#include <QPixmap>

#include "sharing/client/LoomhallTypes.h"

class IOnlinePresetPayload {
public:
    // The format of the patch file's bytes; data offering it is a shared patch.
    static constexpr const char* PRESET_MIME = "application/x-velmora-online-preset";

    // These three wait until the patch's download has finished.
    virtual QByteArray preset() const = 0;
    // Negative when the download failed.
    virtual int result() const = 0;
    virtual loomhall::PatchExtended patch() const = 0;
    virtual QImage image() const = 0;
    virtual QPixmap thumbnail() const = 0;

protected:
    ~IOnlinePresetPayload() = default;
};
