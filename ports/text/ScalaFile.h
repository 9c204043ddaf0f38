#pragma once
// Scala tuning files (".scl"): optional "!" comment lines, a description line,
// the number of pitch lines, then one pitch a line, in cents when the line
// holds a "." before any "/", else a ratio n/d or a whole number n.

#include <QString>

#include "ports/Microtuning.h"

class QTextStream;

// Replaces the tuning with the one read from the stream. On any fault the
// tuning stays as it was and the result is false.
bool readScala(microtuning_t& tuning, QTextStream& in);
// The file text of the tuning; an empty one is "! Empty", an empty
// description and the count 0.
QString writeScala(const microtuning_t& tuning);
// One simplified pitch line. False for a line that is no pitch, a ratio with a
// zero part and a value that is not finite; cents is left alone then.
bool parseScalaPitch(float& cents, const QString& line);

// Reads and writes the file as UTF-8 (so names do not follow the locale).
// The writer goes through a temporary file, and an old file stays as it was
// when the write fails.
enum class ScalaFileResult { Ok, OpenFailed, ParseFailed, WriteFailed };
ScalaFileResult readScalaFile(microtuning_t& tuning, const QString& path);
ScalaFileResult writeScalaFile(const microtuning_t& tuning, const QString& path);
