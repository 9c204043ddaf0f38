/*
 * Checks how comments are packed into a block of bytes with a size budget and read back. The block
 * is a count byte followed by entries, each being the UTF-8 text, a 0xFF marker and the key with
 * its high byte first. The marker cannot occur in UTF-8, so it ends the text without a length. The
 * size functions follow the same layout.
 */
#include <gtest/gtest.h>

#include "device/CommentsBlob.h"

namespace {

QByteArray bytes(std::initializer_list<uint8_t> b) {
    QByteArray a;
    for (uint8_t x : b) a.append(char(x));
    return a;
}

TEST(CommentsBlob, EncodesEntriesInKeyOrder) {
    // The keys are given out of order on purpose: the map sorts them, so 1 comes first in the
    // block and 0x0200 last.
    CommentsMap m{{0x0200, QStringLiteral("b")}, {200, QStringLiteral("AB")}, {1, QString::fromUtf8("\xC3\xB6")}};
    EXPECT_EQ(encodeComments(m, 1024),
              bytes({0x03, 0xC3, 0xB6, 0xFF, 0x00, 0x01, 0x41, 0x42, 0xFF, 0x00, 0xC8, 0x62, 0xFF, 0x02, 0x00}));
    EXPECT_EQ(encodeComments({}, 1024), bytes({0x00}));
    // The count byte, then each text plus three bytes; the umlaut takes two bytes, hence 5 and not
    // 4.
    EXPECT_EQ(commentsSize(m), 1u + 5 + 5 + 4);
}

TEST(CommentsBlob, LeavesOutWhatPassesTheBudget) {
    CommentsMap m{{1, QString(500, 'a')}, {2, QString(600, 'b')}, {3, QStringLiteral("c")}};
    QByteArray blob = encodeComments(m, 1024);
    EXPECT_EQ(uint8_t(blob[0]), 1);  // the second and everything after it are left out
    // The first entry takes 500 + 3. The second would bring the total to 1107; the third, 4 bytes,
    // would fit but is dropped too.
    EXPECT_EQ(blob.size(), 1 + 503);

    // 1 + 1020 + 3 fills the budget exactly; one more character leaves only the zero count.
    EXPECT_EQ(encodeComments({{7, QString(1020, 'x')}}, 1024).size(), 1024);
    EXPECT_EQ(encodeComments({{7, QString(1021, 'x')}}, 1024), bytes({0x00}));
}

TEST(CommentsBlob, CountStaysWithinItsByte) {
    // 300 empty comments fit the budget but not the count byte.
    CommentsMap m;
    // 300 entries of 3 bytes make 901 with the count, below 1024.
    for (uint16_t k = 0; k < 300; ++k) m[k] = QString();
    QByteArray blob = encodeComments(m, 1024);
    EXPECT_EQ(uint8_t(blob[0]), 255);
    bool complete = false;
    CommentsMap back = decodeComments(blob, &complete);
    EXPECT_TRUE(complete);
    EXPECT_EQ(back.size(), 255u);
}

TEST(CommentsBlob, DecodesAndReportsTruncation) {
    struct Case {
        const char* what;
        QByteArray blob;
        CommentsMap expected;
        bool complete;
    };
    const Case cases[] = {
        {"one comment", bytes({0x01, 0x41, 0x42, 0xFF, 0x00, 0xC8}), {{200, QStringLiteral("AB")}}, true},
        {"low key byte unsigned", bytes({0x01, 0x41, 0xFF, 0x01, 0x80}), {{384, QStringLiteral("A")}}, true},
        {"count 2, one entry", bytes({0x02, 0x41, 0xFF, 0x00, 0x01}), {{1, QStringLiteral("A")}}, false},
        {"key cut short", bytes({0x01, 0x41, 0xFF, 0x00}), {}, false},
        {"no marker", bytes({0x01, 0x41, 0x42}), {}, false},
        {"empty", QByteArray(), {}, false},
        {"count 0", bytes({0x00, 0x41}), {}, true},
        {"repeated key keeps the later",
         bytes({0x02, 0x41, 0xFF, 0x00, 0x01, 0x42, 0xFF, 0x00, 0x01}),
         {{1, QStringLiteral("B")}},
         true},
        {"high key byte unsigned", bytes({0x01, 0xFF, 0xFF, 0xFF}), {{0xFFFF, QString()}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as the opposite, so a flag left unset fails.
        bool complete = !c.complete;
        EXPECT_EQ(decodeComments(c.blob, &complete), c.expected);
        EXPECT_EQ(complete, c.complete);
    }
}

TEST(CommentsBlob, RoundTripsAndMeasuresFreeRoom) {
    // The literal is split because the hex escape would otherwise take in the "e" as a further
    // digit.
    CommentsMap m{{1, QString::fromUtf8("Gr\xC3\xB6\xC3\x9F"
                                        "e")},
                  {65535, QStringLiteral("end")}};
    bool complete = false;
    EXPECT_EQ(decodeComments(encodeComments(m, 1024), &complete), m);
    EXPECT_TRUE(complete);
    const uint32_t size = commentsSize(m);  // 1 + (7 + 3) + (3 + 3)
    EXPECT_EQ(size, 17u);
    EXPECT_EQ(commentsFree(m, 1024), 1024u - 17);
    EXPECT_EQ(commentsFree(m, 17), 0u);
    // A new comment costs 3 bytes before its first character.
    EXPECT_EQ(commentsFreeForNew(m, 1024), 1024u - 17 - 3);
    EXPECT_EQ(commentsFreeForNew(m, 20), 0u);
    EXPECT_EQ(commentsFreeForNew(m, 21), 1u);
    // The result stops at 0 instead of wrapping below it.
    EXPECT_EQ(commentsFreeForNew({}, 3), 0u);
}

}  // namespace
