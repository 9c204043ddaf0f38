#include "support/core/Markdown.h"

#include <climits>
#include <cstdio>
#include <memory>

extern "C" {
#include <mkdio.h>
}

bool renderMarkdown(std::string& out, const std::string& in) {
    out.clear();
    if (in.size() > size_t(INT_MAX)) return false;
    // The library refuses to compile a text without blocks; that is an empty page, not a failure.
    if (in.find_first_not_of(" \t\r\n") == std::string::npos) return true;
    std::unique_ptr<MMIOT, void (*)(MMIOT*)> doc(mkd_string(in.data(), int(in.size()), 0), mkd_cleanup);
    if (!doc || !mkd_compile(doc.get(), 0)) return false;

    // The library writes to a stream; a temporary file keeps large texts off the stack.
    std::unique_ptr<FILE, int (*)(FILE*)> tmp(std::tmpfile(), std::fclose);
    if (!tmp || mkd_generatehtml(doc.get(), tmp.get()) == EOF || std::fflush(tmp.get()) != 0) return false;
    std::rewind(tmp.get());
    std::string html;
    char chunk[16383];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, tmp.get())) > 0) html.append(chunk, n);
    if (std::ferror(tmp.get())) return false;
    out.swap(html);
    return true;
}

QString markdownToHtmlPage(const QString& markdown) {
    std::string html;
    if (!renderMarkdown(html, markdown.toUtf8().toStdString())) html = "Markdown conversion to HTML failed!";
    return QStringLiteral(
               "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"vli:///style\" /></head><body>") +
           QString::fromUtf8(html.data(), int(html.size())) + QStringLiteral("</body></html>");
}
