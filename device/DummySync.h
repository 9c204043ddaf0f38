#pragma once
// The ISync of a document without a device: it answers as a device that is not
// there, so every edit stays local and every name lookup falls through to the
// document's own tables.

#include "device/ISync.h"

class DummySync : public ISync {
public:
    bool hasFeature(uint32_t) const override { return false; }
    int beginChange() override { return 0; }
    void endChange() override {}
    bool isSynchronized() const override { return false; }
    uint8_t currentPreset() const override { return 0; }
    uint32_t presetMask() const override { return 0; }
    uint32_t paramValue(uint8_t, uint8_t) override { return 0; }
    // The result is left as the caller initialised it.
    std::shared_ptr<engine::HeapPipes> downloadPipeline(int*, int) override { return nullptr; }
    QString readLongText(int) override { return QString(); }
    bool readPortNames(PortNameTable&, int) override { return false; }
    CommentsMap readComments(int) override { return CommentsMap(); }
    bool writeSettings(const PortNameTable&) override { return false; }
    bool setPortName(int, int, const QString&) override { return false; }
    QString portName(int, int, const QString&) const override { return QString(); }
    QString defaultPortName(int, int, const QString&) const override { return QString(); }
    bool writeComments(const CommentsMap&) override { return false; }
    CommentsMap valueMap() const override { return CommentsMap(); }
};
