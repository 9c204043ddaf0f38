#pragma once
// The prompt of a document under test: it records every box instead of showing it.

#include <QString>

#include <vector>

#include "pipeline/IDocumentPrompt.h"

struct RecordingPrompt : IDocumentPrompt {
    enum Kind { Error, Warning };
    struct Box {
        Kind kind;
        QString title;
        QString text;
    };
    std::vector<Box> boxes;

    void showError(const QString& title, const QString& text) override { boxes.push_back({Error, title, text}); }
    void showWarning(const QString& title, const QString& text) override { boxes.push_back({Warning, title, text}); }
};
