#pragma once
// Markdown texts (pipeline descriptions, news changelogs) turned into HTML.

#include <QString>
#include <string>

// Markdown to an HTML fragment with the default dialect. The output is emptied
// first and stays empty when the conversion fails.
bool renderMarkdown(std::string& out, const std::string& in);

// A whole page around the rendered text; its style sheet comes from the
// "vli:///style" resource the description view answers.
QString markdownToHtmlPage(const QString& markdown);
