#pragma once
// The last reply of each kind an endpoint decoded: what the caller of a
// request reads once its wait has ended. The synchroniser, the discovery and
// session requests and the tests' link client all keep their replies here.

#include <cstdint>
#include <vector>

#include "device/DevCom.h"

class ReplyCapture : public DevCom::IListener {
public:
    struct Error {
        uint8_t seq = 0;
        uint8_t code = 0;
    };
    struct Value {
        uint16_t id = 0;
        uint32_t value = 0;
    };
    struct Pipe {
        uint8_t index = 0;
        engine::pipe_t record{};
    };
    struct ChainHead {
        uint8_t chain = 0;
        uint8_t first = 0;
    };
    struct String {
        uint16_t id = 0;
        std::vector<uint8_t> bytes;
    };
    struct LongRead {
        uint16_t id = 0;
        uint16_t offset = 0;
        std::vector<uint8_t> bytes;
    };
    struct MappingHead {
        uint8_t bucket = 0;
        uint16_t first = 0;
    };
    struct MappingNode {
        uint16_t index = 0;
        engine::ParamMapping node;
    };
    struct Tuning {
        uint8_t a = 0;
        uint8_t b = 0;
        uint64_t v0 = 0;
        uint64_t v1 = 0;
    };

    void onError(uint8_t seq, uint8_t code) override { error = Error{seq, code}; }
    void onAck(uint8_t) override { ++acks; }
    void onValue(uint8_t, uint16_t id, uint32_t v) override { value = Value{id, v}; }
    void onPipe(uint8_t, uint8_t index, const engine::pipe_t& record) override { pipe = Pipe{index, record}; }
    void onChainHead(uint8_t, uint8_t c, uint8_t first) override { chainHead = ChainHead{c, first}; }
    void onString(uint8_t, uint16_t id, const uint8_t* bytes, uint8_t n) override {
        string.id = id;
        string.bytes.assign(bytes, bytes + n);
    }
    void onLongRead(uint8_t, uint16_t id, uint16_t offset, const uint8_t* bytes, uint8_t n) override {
        longRead.id = id;
        longRead.offset = offset;
        longRead.bytes.assign(bytes, bytes + n);
    }
    void onMappingHead(uint8_t, uint8_t bucket, uint16_t first) override { mappingHead = MappingHead{bucket, first}; }
    void onMappingNode(uint8_t, uint16_t index, const engine::ParamMapping& node) override {
        mappingNode = MappingNode{index, node};
    }
    void onTuning(uint8_t, uint8_t a, uint8_t b, uint64_t v0, uint64_t v1) override { tuning = Tuning{a, b, v0, v1}; }

    Error error;
    Value value;
    Pipe pipe;
    ChainHead chainHead;
    String string;
    LongRead longRead;
    MappingHead mappingHead;
    MappingNode mappingNode;
    Tuning tuning;
    uint64_t acks = 0;
};
