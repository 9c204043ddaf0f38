/*
 * Turns one shared patch into the HTML page shown for it. patchPageHtml first prepares ten values,
 * escaping the free texts of the patch, then copies a fixed template to the output and puts a
 * value wherever a numbered marker stands. Nothing is kept between calls, so the result depends on
 * the patch, the time passed in, and the system's locale and time zone.
 */
#include "preview/PatchPage.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include "support/core/VersionTime.h"

namespace {

// Every placed text may land inside an attribute: quotes are escaped too.
QString esc(const QString& text) { return text.toHtmlEscaped(); }
QString esc(const std::string& text) { return esc(QString::fromStdString(text)); }

}  // namespace

QString patchPageHtml(const loomhall::PatchExtended& patch, qint64 now) {
    static const char* const page =
        "\n<html>\n"
        "\t<head>\n"
        "\t\t<link rel=\"stylesheet\" type=\"text/css\" href=\"vli:///style\" />\n"
        "\t</head>\n"
        "\t<body>\n"
        "\t\t<p><a class=\"patch-url\" href=\"%1\">View on Loomhall %10</a></p>\n"
        "\t\t<div class=\"patch-meta\">\n"
        "\t\t\t<span><span style=\"color: black;\">author:</span> %2,</span>\n"
        "\t\t\t<span><span style=\"color: black;\">tags:</span> %3,</span>\n"
        "\t\t\t<span title=\"%4\"><span style=\"color: black;\">modified:</span> %5,</span>\n"
        "\t\t\t<span><span style=\"color: black;\">downloads:</span> %6%7</span>\n"
        "\t\t\t%8\n"
        "\t\t</div>\n"
        "\t\t<div class=\"patch-description\">%9</div>\n"
        "\t</body>\n"
        "</html>\n";
    // Categories and tags end up in the same entry of the page, categories first.
    QStringList tags;
    for (const auto& c : patch.categories) tags << QString::fromStdString(c.name);
    for (const auto& t : patch.tags) tags << QString::fromStdString(t.name);
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(patch.updated_at).toLocalTime();
    QString licenseComma, license;
    // License id 0 leaves both texts empty, so neither the comma after the download count nor the
    // license entry appears.
    if (patch.license.id != 0) {
        licenseComma = QStringLiteral(",");
        license = QStringLiteral("<span><span style=\"color: black;\">license:</span> %1</span>")
                      .arg(esc(QString::fromStdString(patch.license.name).toLower()));
    }
    QString content;
    // Each non-blank line becomes a paragraph of its own. The blank test uses a trimmed copy; the
    // line itself is placed with its spaces.
    for (const QString& line : QString::fromStdString(patch.content).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty()) content += QStringLiteral("<p>%1</p>").arg(esc(line));
    // One multi-argument pass, so a placed text holding "%n" is never substituted again.
    QString html = QString::fromLatin1(page);
    // The order matters: entry n - 1 fills marker %n, so a new value needs a new marker too.
    const QString values[10] = {
        esc(patch.link),
        esc(QString::fromStdString(patch.author.name).toLower()),
        esc(tags.join(QLatin1Char(' ')).toLower()),
        esc(QLocale::system().toString(modified, QLocale::system().dateFormat())),
        esc(relativeTimeText(uint32_t(patch.updated_at), now)),
        QString::number(patch.download_count),
        licenseComma,
        license,
        content,
        QString(QChar(0x2197)),
    };
    QString out;
    for (int i = 0; i < html.size(); ++i) {
        if (html[i] == QLatin1Char('%') && i + 1 < html.size() && html[i + 1].isDigit()) {
            int n = html[i + 1].digitValue();
            int len = 2;
            // Without this look ahead, %10 would be read as %1 and print the link followed by a 0.
            if (n == 1 && i + 2 < html.size() && html[i + 2] == QLatin1Char('0')) {
                n = 10;
                len = 3;
            }
            out += values[n - 1];
            // The loop adds the last step itself: %10 skips two characters here and one there.
            i += len - 1;
        } else {
            out += html[i];
        }
    }
    return out;
}
