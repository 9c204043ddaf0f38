#pragma once
// What a document lets its user do; a preview document gets fewer bits.

enum EditPolicy : int {
    PolicyMove = 0x01,
    PolicyRemove = 0x02,
    PolicyParameters = 0x04,
    PolicyAdd = 0x08,
    PolicyComments = 0x10,
    PolicyAll = -1,
};
