// The status line and OK state of the preview's fit check.

#include <gtest/gtest.h>

#include "preview/FitCheck.h"

namespace {

// One row of the table: an input for checkFit with the exact status text and OK state it must
// give.
struct FitCase {
    const char* what;
    FitInput in;
    const char* status;
    bool ok;
};

// Sets only the counts and notEmpty; bootloader and defaultsChanged keep FitInput's own defaults,
// so a test sets them on the returned value.
FitInput fit(int pipes, int room, int mappings, int roomMappings, int comments, int bytes, int free) {
    FitInput in;
    // Mappings don't count here: with no pipes and no comments it is false.
    in.notEmpty = pipes > 0 || comments > 0;
    in.pipes = pipes;
    in.roomPipes = room;
    in.mappings = mappings;
    in.roomMappings = roomMappings;
    in.comments = comments;
    in.commentBytes = bytes;
    in.commentFree = free;
    return in;
}

TEST(FitCheck, StatusAndOkFollowTheRoomLeft) {
    // Two pipes fit in a room of 10, so only the flag can turn OK off.
    FitInput bootloader = fit(2, 10, 0, 10, 0, 0, 100);
    bootloader.bootloader = true;
    // Everything fits here too: the flag adds a sentence after the counts and leaves OK on.
    FitInput defaults = fit(1, 10, 1, 10, 1, 5, 100);
    defaults.defaultsChanged = true;
    // Excess is the count less the room: 3 pipes against 1 leave 2 to remove, 30 comment bytes
    // against 20 free leave 10. A count equal to its room fits.
    const FitCase cases[] = {
        {"empty document ends in the separating space", fit(0, 255, 0, 511, 0, 0, 1000),
         "0 pipes, 0 mappings, 0 comments. ", false},
        {"one pipe of room against three", fit(3, 1, 0, 511, 0, 0, 1000),
         "Only a single pipe can be merged into the main preset. Remove 2 excess pipes. 0 mappings, 0 comments. ",
         false},
        {"one excess pipe is singular", fit(4, 3, 0, 511, 0, 0, 1000),
         "A total of 3 pipes can be merged into the main preset. Remove 1 excess pipe. 0 mappings, 0 comments. ",
         false},
        {"an exact fit", fit(5, 5, 1, 1, 1, 10, 10), "5 pipes, 1 mapping, 1 comment. ", true},
        {"too many mappings", fit(2, 10, 5, 1, 0, 0, 100),
         "2 pipes, 1 mapping can be merged into the main preset. Unmap 4 excess mappings. 0 comments. ", false},
        {"comments 10 bytes over", fit(2, 10, 0, 10, 2, 30, 20),
         "2 pipes, 0 mappings, 2 comments. Comments exceed the size limit. Please edit or remove comments to "
         "reduce the total comments length by 10 bytes. ",
         false},
        {"bootloader mode whatever fits", bootloader, "Can't be inserted while Velmora is in Bootloader mode.", false},
        {"changed defaults", defaults,
         "1 pipe, 1 mapping, 1 comment. Changes to device default port names are not stored in the undo history of "
         "main preset.",
         true},
    };
    for (const FitCase& c : cases) {
        const FitResult r = checkFit(c.in);
        // Compares contents, trailing space included; a mismatch names its row and the loop goes
        // on.
        EXPECT_EQ(r.status.toStdString(), c.status) << c.what;
        EXPECT_EQ(r.ok, c.ok) << c.what;
    }
}

}  // namespace
