#pragma once
// The one interface through which a pipeline document reaches a device: the
// connected device's synchroniser, or a stand-in for documents without one.
// Pipe and mapping edits do not pass here; they reach the device through the
// listeners of the document's image and mapping table.

#include <QString>

#include <cstdint>
#include <memory>

#include "device/CommentsBlob.h"

namespace engine {
class HeapPipes;
}

// [direction][port]: direction 0 input, 1 output.
using PortNameTable = QString[2][16];

class ISync {
public:
    // Bits of beginChange's result.
    enum ChangeBits : int {
        CHANGE_PRESET_SWITCHED = 0x01,  // the caller drops the edit it was about to make
        CHANGE_DEVICE_EDITS = 0x02,     // device-side edits were delivered first
    };
    // Masks of hasFeature.
    enum Feature : uint32_t {
        FEATURE_NAMES = 1,
        FEATURE_WRITE_DEVICE_NAME = 2,
        FEATURE_USB_IDENTITY = 4,
        FEATURE_COMMENTS = 8,
        FEATURE_NEW_PARAM_QUERY = 16,
    };
    // Results of downloadPipeline besides 0 (success or cancelled) and 1-9 (a
    // validation status of the downloaded image).
    enum DownloadResult : int {
        DL_NOT_CONNECTED = -1,
        DL_HEAD_FAILED = -2,
        DL_FIRST_RECORD_FAILED = -3,
        DL_RECORD_FAILED = -4,
        DL_MAPPING_HEAD_FAILED = -5,
        DL_MAPPING_NODE_FAILED = -6,
        DL_EMPTY_SLOT = -7,
    };
    static constexpr int LIVE_PRESET = -1;

    virtual ~ISync() = default;

    virtual bool hasFeature(uint32_t mask) const = 0;
    virtual int beginChange() = 0;
    virtual void endChange() = 0;
    virtual bool isSynchronized() const = 0;
    // The link itself is in sync, whether or not this document mirrors what
    // the device runs: its stored presets and default port names can be read.
    virtual bool isLinkSynchronized() const { return isSynchronized(); }
    virtual uint8_t currentPreset() const = 0;
    virtual uint32_t presetMask() const = 0;
    virtual uint32_t paramValue(uint8_t pipeId, uint8_t param) = 0;
    virtual std::shared_ptr<engine::HeapPipes> downloadPipeline(int* result, int preset) = 0;
    virtual QString readLongText(int preset) = 0;
    virtual bool readPortNames(PortNameTable& names, int preset) = 0;
    virtual CommentsMap readComments(int preset) = 0;
    virtual bool writeSettings(const PortNameTable& defaultNames) = 0;
    virtual bool setPortName(int direction, int port, const QString& name) = 0;
    virtual QString portName(int direction, int port, const QString& fallback) const = 0;
    virtual QString defaultPortName(int direction, int port, const QString& fallback) const = 0;
    virtual bool writeComments(const CommentsMap& comments) = 0;
    virtual CommentsMap valueMap() const = 0;
};
