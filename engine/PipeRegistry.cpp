#include "engine/PipeRegistry.h"

#include "engine/BasePipe.h"
#include "engine/InOutPipes.h"
#include "engine/PlaceholderPipe.h"

namespace engine {

namespace {

struct TypeTable {
    const IPipe* slots[PIPE_TYPE_COUNT];

    TypeTable() {
        // Types whose processor has not landed yet get the stand-in.
        for (const IPipe*& slot : slots) slot = &PlaceholderPipe::instance();

        slots[PT_NULL] = &NullPipe::instance();
        slots[PT_INPUT] = &InputPipe::instance();
        slots[PT_OUTPUT] = &OutputPipe::instance();
    }
};

const TypeTable& typeTable() {
    static const TypeTable table;
    return table;
}

}  // namespace

void registerPipeTypes() { (void)typeTable(); }

const IPipe* pipeProcessor(unsigned typeId) {
    return typeId < PIPE_TYPE_COUNT ? typeTable().slots[typeId] : nullptr;
}

const IPipe* pipeProcessorOf(const pipe_t& record) { return pipeProcessor(pipeTypeId(record)); }

const IPipe* pipeProcessorOf(const pipe_t* record) { return record ? pipeProcessorOf(*record) : nullptr; }

}  // namespace engine
