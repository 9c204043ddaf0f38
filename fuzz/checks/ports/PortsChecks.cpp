#include "fuzz/checks/ports/PortsChecks.h"

#include <QByteArray>
#include <QTextStream>

#include <cmath>

#include "ports/text/MicrotuningText.h"
#include "ports/text/ScalaFile.h"

namespace fuzzcheck {

const std::vector<Target>& portsTargets() {
    static const std::vector<Target> targets = {
        {"scala_file", checkScalaFile},
        {"microtuning_text", checkMicrotuningText},
    };
    return targets;
}

#define CHECK(cond, what) \
    if (!(cond)) return fail(__FILE__, __LINE__, what)

Result checkScalaFile(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QTextStream in(&bytes, QIODevice::ReadOnly);
    in.setCodec("UTF-8");
    microtuning_t t;
    t.set(QStringLiteral("KEEP"), {1.5f});
    if (!readScala(t, in)) {
        CHECK(t.name == QStringLiteral("KEEP") && t.values == std::vector<float>{1.5f},
              "a refused file changed the tuning");
        return {};
    }
    CHECK(t.values.size() <= size / 2, "more values than the file has lines");
    CHECK(t.name.size() <= 500, "a name past 500 characters");
    for (float v : t.values) CHECK(std::isfinite(v), "a value that is not finite");

    const bool writable = !(t.name.isEmpty() && !t.values.empty()) && !t.name.startsWith(QLatin1Char('!'));
    const QString text = writeScala(t);
    QString copy = text;
    QTextStream again(&copy, QIODevice::ReadOnly);
    microtuning_t back;
    const bool ok = readScala(back, again);
    if (!writable) return {};
    CHECK(ok, "the written text is refused");
    CHECK(back.name == (t.isEmpty() ? QStringLiteral("0") : t.name), "the name changed on the way back");
    if (!t.isEmpty()) CHECK(writeScala(back) == text, "the written text reads back to another text");
    return {};
}

Result checkMicrotuningText(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const std::vector<float> values = microtuningFromString(text);
    if (values.empty()) return {};
    CHECK(values.size() <= size / 2, "more values than the text has lines");
    for (float v : values) CHECK(std::isfinite(v), "a value that is not finite");
    const QString written = microtuningToString(values);
    const std::vector<float> again = microtuningFromString(written);
    CHECK(again.size() == values.size(), "written values do not read back");
    CHECK(microtuningToString(again) == written, "written values read back to another text");
    return {};
}

}  // namespace fuzzcheck
