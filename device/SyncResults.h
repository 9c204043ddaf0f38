#pragma once
// Outcomes the synchroniser reports.

// The code of errorOccured: -1 no reply or a lost link, 1-255 the device's own
// error code, 100-111 a failed step of the edit mirror.
enum SyncErrorCode : int {
    SYNC_TIMEOUT = -1,
    SYNC_PIPE_FAILED = 100,
    SYNC_CHAIN_HEAD_FAILED = 101,
    SYNC_RESET_PIPES_FAILED = 102,
    SYNC_UNKNOWN_OP = 103,
    SYNC_TRANSACTION_FAILED = 104,
    SYNC_CHECK_FAILED = 105,
    SYNC_CHECK_NONZERO = 106,
    SYNC_ORDER_FAILED = 107,
    SYNC_RESET_MAPPINGS_FAILED = 108,
    SYNC_MAPPING_HEAD_FAILED = 109,
    SYNC_MAPPING_NODE_FAILED = 110,
    SYNC_PARAM_FAILED = 111,
};

enum ConnectResult : int {
    CONNECT_OK = 0,
    CONNECT_FAILED = 1,
    CONNECT_INCOMPATIBLE_FIRMWARE = 2,
    CONNECT_INCOMPATIBLE_HARDWARE = 3,
};
