/*
 * Converts any bytes from Markdown twice and builds the HTML page once, failing when a refused
 * conversion leaves output, a repeat differs or the page frame is broken.
 */
#include "fuzz/checks/support_core/AppSupportChecks.h"

#include <QString>
#include <string>

#include "support/core/Markdown.h"

namespace fuzzcheck {

Result checkMarkdown(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    std::string first, second;
    const bool ok = renderMarkdown(first, in);
    if (!ok && !first.empty()) return fail(__FILE__, __LINE__, "failed conversion left output behind");
    // The success flag must repeat as well as the text.
    if (renderMarkdown(second, in) != ok || second != first)
        return fail(__FILE__, __LINE__, "conversion is not repeatable");

    // fromUtf8() replaces invalid sequences, so the page may be built from other text than `in`;
    // only its two ends are compared.
    const QString page = markdownToHtmlPage(QString::fromUtf8(in.data(), int(in.size())));
    if (!page.startsWith(QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"vli:///style\" "
                                        "/></head><body>")) ||
        !page.endsWith(QStringLiteral("</body></html>")))
        return fail(__FILE__, __LINE__, "page template broken");
    return {};
}

const std::vector<Target>& appSupportTargets() {
    static const std::vector<Target> targets = {{"markdown", checkMarkdown}};
    return targets;
}

}  // namespace fuzzcheck
