/*
 * Converts comments to bytes and back, and works out how much of a byte budget they use. The size
 * functions repeat the encoder's arithmetic, one byte plus the text and three more per entry, so
 * the two must change together.
 */
#include "device/CommentsBlob.h"

QByteArray encodeComments(const CommentsMap& comments, uint32_t budget) {
    QByteArray out;
    out.append(char(0));
    uint32_t used = 1;
    uint8_t count = 0;
    for (const auto& kv : comments) {
        // The count is one byte: more entries could not be read back.
        if (count == 255) break;
        const QByteArray text = kv.second.toUtf8();
        const uint32_t need = uint32_t(text.size()) + 3;
        // An exact fit is accepted: with a budget of 7, "abc" needs 6 on top of the count byte and
        // goes in.
        if (budget < used + need) break;
        out.append(text);
        out.append(char(0xFF));
        out.append(char(kv.first >> 8));
        out.append(char(kv.first & 0xFF));
        ++count;
        used += need;
    }
    out[0] = char(count);
    return out;
}

// Empty input counts as incomplete, a zero count as complete. A repeated key keeps its last text.
CommentsMap decodeComments(const QByteArray& bytes, bool* complete) {
    CommentsMap map;
    bool done = false;
    if (!bytes.isEmpty()) {
        const int size = bytes.size();
        const unsigned count = uint8_t(bytes[0]);
        int pos = 1;
        unsigned read = 0;
        while (read < count) {
            if (pos >= size) break;
            const int mark = bytes.indexOf(char(0xFF), pos);
            // UTF-8 never contains 0xFF, so the first one ends the text. Key bytes may be 0xFF, as
            // the next search starts after them.
            if (mark < 0 || size - mark - 1 < 2) break;
            const uint16_t key = uint16_t(uint8_t(bytes[mark + 1]) << 8 | uint8_t(bytes[mark + 2]));
            map[key] = QString::fromUtf8(bytes.constData() + pos, mark - pos);
            pos = mark + 3;
            ++read;
        }
        done = read == count;
    }
    if (complete) *complete = done;
    return map;
}

uint32_t commentsSize(const CommentsMap& comments) {
    uint32_t size = 1;
    for (const auto& kv : comments) size += uint32_t(kv.second.toUtf8().size()) + 3;
    return size;
}

uint32_t commentsFree(const CommentsMap& comments, uint32_t budget) {
    const uint32_t size = commentsSize(comments);
    return size < budget ? budget - size : 0;
}

uint32_t commentsFreeForNew(const CommentsMap& comments, uint32_t budget) {
    const uint32_t size = commentsSize(comments);
    // Testing budget > 3 first keeps the unsigned subtraction from wrapping. No comments and a
    // budget of 1024 leave 1020.
    return (budget > 3 && size < budget - 3) ? budget - size - 3 : 0;
}
