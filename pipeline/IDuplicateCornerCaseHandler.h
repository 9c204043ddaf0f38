#pragma once
// Asked by a document when duplicating a pipeline row would not fit.

#include <cstdint>

class IDuplicateCornerCaseHandler {
public:
    // fitCount of rowPipes pipes fit; true duplicates only those.
    virtual bool confirmDuplicate(uint16_t fitCount, uint16_t rowPipes) = 0;

protected:
    ~IDuplicateCornerCaseHandler() = default;
};
