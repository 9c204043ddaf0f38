#pragma once
// The byte form of a preset's comments, shared by the device, the pipelines
// file and the data file: a count byte, then per comment (ascending key) its
// UTF-8 text, 0xFF and its 16-bit key high byte first.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>

using CommentsMap = std::map<uint16_t, QString>;

constexpr uint32_t DEVICE_COMMENTS_BUDGET = 1024;

// Entries that would pass the budget are left out, with every later one.
QByteArray encodeComments(const CommentsMap& comments, uint32_t budget);
// Entries read before a truncation stay; complete tells whether all were read.
CommentsMap decodeComments(const QByteArray& bytes, bool* complete);
uint32_t commentsSize(const CommentsMap& comments);
uint32_t commentsFree(const CommentsMap& comments, uint32_t budget);
// Text bytes left for one more comment.
uint32_t commentsFreeForNew(const CommentsMap& comments, uint32_t budget);
