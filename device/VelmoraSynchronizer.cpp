/*
 * Turns change callbacks from the two containers into device requests. The change callbacks build
 * Operation records, enqueue stores them, and onBeginUpdate and onEndUpdate count bracket nesting.
 * When the outermost bracket ends, the queue is either dropped or handed to flush. flush opens the
 * device's edit bracket, passes the operations oldest first to send, closes the bracket and reads
 * back the pipeline error value. The first failure stops the run and reaches the owner as one
 * result code.
 */
#include "device/VelmoraSynchronizer.h"

#include "device/VelmoraSync.h"

using namespace DevCom;

void VelmoraSynchronizer::enqueue(const Operation& op) {
    if (op.kind == OP_SET_PIPE && !queue_.empty()) {
        // Merging looks at the last entry alone, so the order against other operations is kept.
        // Changes to pipes 3, 3 leave one entry, while 3, 4, 3 leave three.
        Operation& last = queue_.back();
        if (last.kind == OP_SET_PIPE && last.index == op.index) {
            last.pipe = op.pipe;
            return;
        }
    }
    queue_.push_back(op);
}

void VelmoraSynchronizer::onPipeChanged(engine::pipe_id_t id, engine::pipe_t, engine::pipe_t newPipe) {
    Operation op;
    op.kind = OP_SET_PIPE;
    op.index = id;
    op.pipe = newPipe;
    enqueue(op);
}

void VelmoraSynchronizer::onParamChanged(engine::pipe_id_t id, int param, int value) {
    Operation op;
    op.kind = OP_SET_PARAM;
    op.index = id;
    op.param = uint8_t(param);
    // A negative value travels as its two's complement bits: -1 becomes 0xFFFFFFFF.
    op.value = uint32_t(value);
    enqueue(op);
}

void VelmoraSynchronizer::onHeadChanged(uint8_t head, engine::pipe_id_t first) {
    Operation op;
    op.kind = OP_SET_CHAIN_HEAD;
    op.index = head;
    op.value = first;
    enqueue(op);
}

void VelmoraSynchronizer::onOrderChanged(engine::pipe_id_t id, uint8_t order) {
    Operation op;
    op.kind = OP_SET_ORDER;
    op.index = id;
    op.value = order;
    enqueue(op);
}

void VelmoraSynchronizer::onReset() {
    Operation op;
    op.kind = OP_RESET_PIPES;
    enqueue(op);
}

void VelmoraSynchronizer::onCleared() {
    Operation op;
    op.kind = OP_RESET_MAPPINGS;
    enqueue(op);
}

// The mapping table's bucket head. The overload with two parameters is the pipe chain's head, and
// the two must queue different kinds.
void VelmoraSynchronizer::onHeadChanged(uint8_t number, uint16_t, uint16_t newFirst) {
    Operation op;
    op.kind = OP_SET_MAPPING_HEAD;
    op.index = number;
    op.value = newFirst;
    enqueue(op);
}

void VelmoraSynchronizer::onMappingChanged(uint16_t node, const engine::ParamMapping&,
                                           const engine::ParamMapping& newNode) {
    Operation op;
    op.kind = OP_SET_MAPPING_NODE;
    op.index = node;
    // The queue owns a copy of the node, so a later change to the table cannot alter an operation
    // already waiting.
    op.mapping = newNode;
    enqueue(op);
}

void VelmoraSynchronizer::onBeginUpdate() { ++depth_; }

void VelmoraSynchronizer::onEndUpdate() {
    // An end without its begin leaves the depth where it is.
    if (depth_ <= 0) return;
    // Nested batches go out together: with two begins, the first end takes the depth to 1 and
    // returns, the second reaches 0 and goes on.
    if (--depth_ != 0) return;
    if (discarding_ || owner_.status() != VelmoraSync::SYNCHRONIZED) {
        // Cleared here so that a discard affects the batch that was open and not the next one.
        discarding_ = false;
        queue_.clear();
        return;
    }
    flush();
}

int VelmoraSynchronizer::failureCode(uint32_t kind) {
    switch (kind) {
    case OP_SET_PIPE:
        return SYNC_PIPE_FAILED;
    case OP_SET_CHAIN_HEAD:
        return SYNC_CHAIN_HEAD_FAILED;
    case OP_SET_ORDER:
        return SYNC_ORDER_FAILED;
    case OP_RESET_PIPES:
        return SYNC_RESET_PIPES_FAILED;
    case OP_RESET_MAPPINGS:
        return SYNC_RESET_MAPPINGS_FAILED;
    case OP_SET_MAPPING_HEAD:
        return SYNC_MAPPING_HEAD_FAILED;
    case OP_SET_MAPPING_NODE:
        return SYNC_MAPPING_NODE_FAILED;
    case OP_SET_PARAM:
        return SYNC_PARAM_FAILED;
    default:
        return SYNC_UNKNOWN_OP;
    }
}

bool VelmoraSynchronizer::send(const Operation& op) {
    VelmoraSync::Request request;
    switch (op.kind) {
    case OP_SET_PIPE:
        // The closure captures the operation by value and does not depend on the caller's object.
        request = [op](Responder& e) { return e.requestSetPipe(uint8_t(op.index), op.pipe); };
        break;
    case OP_SET_CHAIN_HEAD:
        request = [op](Responder& e) { return e.requestSetChainHead(uint8_t(op.index), uint8_t(op.value)); };
        break;
    case OP_SET_ORDER:
        request = [op](Responder& e) { return e.requestSetPipeOrder(uint8_t(op.index), uint8_t(op.value)); };
        break;
    case OP_RESET_PIPES:
        request = [](Responder& e) { return e.requestResetTable(0); };
        break;
    case OP_RESET_MAPPINGS:
        request = [](Responder& e) { return e.requestResetTable(1); };
        break;
    case OP_SET_MAPPING_HEAD:
        request = [op](Responder& e) { return e.requestSetMappingHead(uint8_t(op.index), uint16_t(op.value)); };
        break;
    case OP_SET_MAPPING_NODE:
        request = [op](Responder& e) { return e.requestSetMappingNode(op.index, op.mapping); };
        break;
    case OP_SET_PARAM:
        request = [op](Responder& e) { return e.requestSetPipeParam(uint8_t(op.index), op.param, op.value); };
        break;
    default:
        // No request is made for an unknown kind; flush turns this false into SYNC_UNKNOWN_OP.
        return false;
    }
    return owner_.executeStandard(request) != 0;
}

void VelmoraSynchronizer::flush() {
    // Inside another request's wait every request would be refused and the
    // edits reported as lost: they go with the next batch end instead.
    if (owner_.isWaiting()) return;
    // The result is kept until the queue has been sent, so a failing operation's own code takes
    // precedence over SYNC_TRANSACTION_FAILED. An empty queue still runs the bracket and the
    // check.
    const bool opened =
        owner_.executeStandard([](Responder& e) { return e.requestSetValue(VALUE_EDIT_BRACKET, 1); }) != 0;
    int code = 0;
    while (!queue_.empty()) {
        // Copied and removed before sending, so the operation stays valid if the queue changes
        // while the request runs.
        const Operation op = queue_.front();
        queue_.pop_front();
        if (!send(op)) {
            code = failureCode(op.kind);
            break;
        }
    }
    if (code == 0) {
        if (!opened) {
            code = SYNC_TRANSACTION_FAILED;
        } else if (owner_.executeStandard([](Responder& e) { return e.requestSetValue(VALUE_EDIT_BRACKET, 0); }) == 0) {
            code = SYNC_TRANSACTION_FAILED;
        } else if (owner_.executeStandard([](Responder& e) { return e.requestGetValue(VALUE_PIPELINE_ERROR); }) == 0) {
            code = SYNC_CHECK_FAILED;
        } else if (owner_.last_.value.id != VALUE_PIPELINE_ERROR || owner_.last_.value.value != 0) {
            // The reply must carry the requested id as well as a zero value; an answer for another
            // id counts as a failed check.
            code = SYNC_CHECK_NONZERO;
        }
    }
    if (code != 0) owner_.mirrorFailed(code);
}
