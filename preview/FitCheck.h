#pragma once
// The preview's measure of the previewed document against the room left in
// the edited preset: one status line and whether OK may be pressed.

#include <QString>

struct FitInput {
    bool notEmpty = false;
    int pipes = 0;  // previewed pipes, without the reserved record
    int roomPipes = 0;
    int mappings = 0;
    int roomMappings = 0;
    int comments = 0;      // previewed comment count
    int commentBytes = 0;  // bytes the previewed comments need
    int commentFree = 0;   // bytes the edited preset has left
    bool defaultsChanged = false;
    bool bootloader = false;
};

struct FitResult {
    QString status;
    bool ok = false;
};

FitResult checkFit(const FitInput& in);
