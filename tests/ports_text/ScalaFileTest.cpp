/*
 * Checks reading and writing of Scala tuning files, first on text in memory and then on files on
 * disk. The read helper feeds a string to readScala, and several tests pass the output of
 * writeScala back through it to prove that name and values survive. Two devices force failures
 * that are hard to get otherwise: a replaced global operator new that refuses large requests, and
 * a process limit on file size. Both act on the whole program, so a test keeps them on just for
 * the call it examines.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileDevice>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <new>

#include "ports/text/ScalaFile.h"

// A capped allocator for this program: while a cap is set, a larger single
// allocation fails as if memory had run out, before anything is reserved.
namespace {
// Largest single request in bytes that operator new grants; 0 means no cap. Atomic because an
// allocation can come from any thread.
std::atomic<size_t> allocationCap{0};
}

// Replaces the global operator, so it also serves the standard containers used by the reader. It
// must not allocate through new itself, or it would call itself.
void* operator new(std::size_t n) {
    const size_t cap = allocationCap.load();
    if (cap != 0 && n > cap) throw std::bad_alloc();
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for 1 byte.
    if (void* p = std::malloc(n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the operator above comes from malloc, so both forms of delete have to give it back
// with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Limits the size of files this process can write for as long as the object lives. The limit
// covers every file of the process, so the scope should hold little more than the write under
// test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write return an error instead.
        old_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit l = saved_;
        // Lowers the soft limit alone. The hard limit stays as it was, so the destructor can raise
        // the soft one again without privileges.
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() {
        // The limit is lifted before the signal handler returns, so no write can meet the low
        // limit with the default action in place.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_);
    }

private:
    rlimit saved_{};
    void (*old_)(int) = nullptr;
};

// name and values are compared for accepted texts alone; in refused cases they are left empty.
struct ReadCase {
    const char* what;
    const char* text;
    bool ok;
    const char* name;
    std::vector<float> values;
};

bool read(microtuning_t& t, const QString& text) {
    // The stream takes a pointer to a string it can change, so it works on a copy.
    QString copy = text;
    QTextStream in(&copy, QIODevice::ReadOnly);
    return readScala(t, in);
}

TEST(ScalaFile, ReadsFilesAndRefusesBadOnes) {
    const float fifth = 701.955f;
    // A ratio r becomes 1200 * log2(r) cents: 2 gives 1200, 3/2 gives 701.955 and 3/1 gives
    // 1901.955. In the last case "!name" is skipped as a comment, so "1" becomes the name and
    // "100.000000" is refused as a count.
    const ReadCase cases[] = {
        {"comment, count with blanks, text after a pitch",
         "! my.scl\nMy scale\n 2\n100.0 cents\n3/2\n",
         true,
         "My scale",
         {100.f, fifth}},
        {"whole number is a ratio over 1", "x\n1\n2\n", true, "x", {1200.f}},
        {"ratio before a full stop", "x\n1\n5/4 major third.\n", true, "x", {386.3137f}},
        {"full stop before any slash is cents", "x\n1\n5 cents.\n", true, "x", {5.f}},
        {"token ending in a slash is over 1", "x\n1\n3/\n", true, "x", {1901.955f}},
        {"slash standing apart: first number after it", "x\n1\n3 / 2 fifth\n", true, "x", {fifth}},
        {"slash followed by the denominator and more", "x\n1\n3 /2 fifth\n", true, "x", {fifth}},
        {"description only", "! c\nOnly a name\n", true, "Only a name", {}},
        {"nothing but comments", "! a\n!b\n", true, "", {}},
        {"blank lines skipped", "\nname\n\n1\n\n100.0\n\n", true, "name", {100.f}},
        {"count zero", "name\n0\n", true, "name", {}},
        {"carriage returns end a line", "name\r\r\n\r\n1\r\r\n100.0\r\n", true, "name", {100.f}},
        {"exported empty slot reads as the name 0", "! Empty\n\n0\n", true, "0", {}},
        {"more pitch lines than the count", "x\n3\n1.0\n2.0\n3.0\n4.0\n", false, "", {}},
        {"fewer pitch lines than the count", "x\n3\n1.0\n2.0\n", false, "", {}},
        {"indented comment is no comment", "x\n1\n !not a comment\n100.0\n", false, "", {}},
        {"count not a number", "x\ntwo\n", false, "", {}},
        {"negative count", "x\n-1\n", false, "", {}},
        {"count of blanks", "x\n   \n", false, "", {}},
        {"negative ratio", "x\n1\n-3/2\n", false, "", {}},
        {"zero denominator", "x\n1\n3/0\n", false, "", {}},
        {"zero numerator has no pitch", "x\n1\n0/1\n", false, "", {}},
        {"infinite cents", "x\n1\ninf.\n", false, "", {}},
        {"cents out of float range", "x\n1\n1.0e60\n", false, "", {}},
        {"not a number", "x\n1\nnan.\n", false, "", {}},
        {"absurd count fails for lack of values", "x\n4294967295\n1.0\n", false, "", {}},
        {"count past 32 bits", "x\n99999999999\n", false, "", {}},
        {"values but no name: count taken for the name", "\n2\n100.000000\n200.000000\n", false, "", {}},
        {"name beginning with !", "!name\n1\n100.000000\n", false, "", {}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        microtuning_t t;
        // Starting from a filled tuning shows both outcomes: a refused text must leave these
        // values, and an accepted one must replace them even if it has none.
        t.set(QStringLiteral("BEFORE"), {1.f, 2.f});
        ASSERT_EQ(read(t, QString::fromUtf8(c.text)), c.ok);
        if (!c.ok) {
            // A failed read leaves the tuning as it was.
            EXPECT_EQ(t.name, QStringLiteral("BEFORE"));
            EXPECT_EQ(t.values, (std::vector<float>{1.f, 2.f}));
            continue;
        }
        EXPECT_EQ(t.name, QString::fromUtf8(c.name));
        ASSERT_EQ(t.values.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_NEAR(t.values[i], c.values[i], 1e-3);
    }
}

// The count is the file's word: 4294967295 values are refused for lack of
// values, with no room reserved for them on the way.
TEST(ScalaFile, AnAbsurdCountReservesNothing) {
    microtuning_t t;
    // Starts as true, so that the check at the end fails if the call throws before it can assign a
    // result.
    bool ok = true;
    // 1 MiB, far below the roughly 16 GiB that 4294967295 floats would take. It is reset right
    // after the call, so the test framework can allocate freely again.
    allocationCap = size_t(1) << 20;
    EXPECT_NO_THROW(ok = read(t, QStringLiteral("x\n4294967295\n1.0\n2.0\n")));
    allocationCap = 0;
    EXPECT_FALSE(ok);
}

TEST(ScalaFile, LongLinesAreCutAndTheDescriptionKeptAsIs) {
    microtuning_t t;
    const QString longName = QStringLiteral("  padded ") + QString(600, QLatin1Char('N'));
    ASSERT_TRUE(read(t, longName + QStringLiteral("\n1\n100.0") + QString(600, QLatin1Char('0')) + "\n"));
    // The name is cut to 500 characters with its leading blanks kept: 9 of the prefix and 491 of
    // the N. The pitch line is over 500 characters too and still reads as 100.
    EXPECT_EQ(t.name, longName.left(500));
    EXPECT_FLOAT_EQ(t.values.at(0), 100.f);
}

// A description cut at 500 characters reads back from the written file as
// the same name: the cut leaves no carriage return at its end and splits no
// character outside the 16-bit range.
TEST(ScalaFile, ACutDescriptionReadsBackTheSame) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB9");
    // The pair takes two 16-bit units. After 498 letters it ends exactly at 500 and stays; after
    // 499 the cut would fall inside it, so it is dropped whole. Likewise 498 letters and ten
    // carriage returns are cut to 500, and the two returns left at the end go too.
    const struct {
        const char* what;
        QString line;
        QString name;
    } cases[] = {
        {"carriage returns across the cut", QString(498, QLatin1Char('a')) + QString(10, QLatin1Char('\r')) + "b",
         QString(498, QLatin1Char('a'))},
        {"carriage returns inside are kept", QStringLiteral("a\rb"), QStringLiteral("a\rb")},
        {"a pair across the cut", QString(499, QLatin1Char('a')) + emoji + "b", QString(499, QLatin1Char('a'))},
        {"a pair before the cut", QString(498, QLatin1Char('a')) + emoji + "b", QString(498, QLatin1Char('a')) + emoji},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        microtuning_t t;
        ASSERT_TRUE(read(t, c.line + QStringLiteral("\n1\n100.0\n")));
        EXPECT_EQ(t.name, c.name);
        microtuning_t back;
        ASSERT_TRUE(read(back, writeScala(t)));
        EXPECT_EQ(back.name, t.name);
    }
}

TEST(ScalaFile, WritesTheFileTextAndReadsItBack) {
    EXPECT_EQ(writeScala(microtuning_t()), QStringLiteral("! Empty\n\n0\n"));
    microtuning_t t;
    t.set(QStringLiteral("Just"), {0.f, 100.f, 701.955f});
    const QString text = writeScala(t);
    // 701.955 has no exact float; the nearest one prints as 701.955017 with six decimals, and
    // reading that gives the same float again.
    EXPECT_EQ(text, QStringLiteral("Just\n3\n0.000000\n100.000000\n701.955017\n"));
    microtuning_t back;
    ASSERT_TRUE(read(back, text));
    EXPECT_EQ(back.name, t.name);
    EXPECT_EQ(back.values, t.values);
    EXPECT_EQ(writeScala(back), text);
    // A name only, and no values, round-trips as well.
    t.set(QStringLiteral("Only"), {});
    // back still holds the three values from before, so this also shows that a text without values
    // clears them.
    ASSERT_TRUE(read(back, writeScala(t)));
    EXPECT_TRUE(back.values.empty());
    EXPECT_EQ(back.name, QStringLiteral("Only"));
}

TEST(ScalaFile, FilesAreUtf8AndAFailedWriteKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.scl"));
    microtuning_t t;
    t.set(QStringLiteral("Gamme égale ♯"), {50.f});
    ASSERT_EQ(writeScalaFile(t, path), ScalaFileResult::Ok);
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // Compares raw bytes, so an encoding that the reader and the writer merely shared would not
    // pass.
    EXPECT_TRUE(raw.readAll().startsWith(QStringLiteral("Gamme égale ♯\n").toUtf8()));
    raw.close();
    microtuning_t back;
    ASSERT_EQ(readScalaFile(back, path), ScalaFileResult::Ok);
    EXPECT_EQ(back.name, t.name);

    // A disk that takes no more than a few bytes: the write fails and the old
    // file stays (root ignores permissions, so the file size limit stands in).
    microtuning_t other;
    other.set(QStringLiteral("Other"), {1.f});
    {
        // Four bytes are fewer than the name line alone needs, so the write has to fail. The block
        // ends before the file is read again, which restores the limit.
        FileSizeLimit limit(4);
        EXPECT_EQ(writeScalaFile(other, path), ScalaFileResult::WriteFailed);
    }
    ASSERT_EQ(readScalaFile(back, path), ScalaFileResult::Ok);
    // The old name proves that the failed write neither shortened nor replaced the file.
    EXPECT_EQ(back.name, t.name);

    EXPECT_EQ(readScalaFile(back, dir.filePath(QStringLiteral("missing.scl"))), ScalaFileResult::OpenFailed);
}

}  // namespace
