// The main window's web pages through the system's opener, as a newcomer
// meets them: Help > Documentation, Send Feedback and the Context Help dock's
// web links count as opened only when the opener says so; otherwise the
// window stays and tells the address.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

#include <functional>

#include "app/velmora_editor.h"
#include "support/core/WebOrigin.h"
#include "support/widgets/Help.h"
#include "support/widgets/WidgetPrompt.h"
#include "tests/support/ClickLink.h"
#include "tests/support/OpenerStandIn.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/Screenshot.h"

namespace {

using testsupport::OpenerStandIn;

// One window and one prompt serve all six runs, three sources under two kinds of opener, so
// whatever a run leaves in the prompt has to be cleared before the next.
TEST(HelpOpener, WhatTheOpenerCouldNotOpenIsToldAndTheWindowStays) {
    RecordingPrompt prompt;
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    HelpBrowser* help = w.form().helpBrowser;
    const QUrl web(QStringLiteral("https://www.dravik.example/velmora/"));
    // act tells whether the source could be set off at all. trigger() returns nothing, so the menu
    // entries yield true through the comma, and only the link click can report a failure.
    const struct {
        const char* name;
        std::function<bool()> act;
        QUrl url;
    } sources[] = {
        {"Help > Documentation", [&] { return w.form().actionDocumentation->trigger(), true; },
         webUrl(QStringLiteral("/velmora/docs/"))},
        {"Help > Send Feedback", [&] { return w.form().actionSendFeedback->trigger(), true; },
         webUrl(QStringLiteral("/velmora/feedback/"))},
        {"a web link of the Context Help",
         [&] {
             // The page is set again on each run, so the click does not depend on what the browser
             // showed before.
             help->setHtml(QStringLiteral("<p><a href=\"%1\">The maker's page</a></p>").arg(web.toString()));
             return testsupport::clickLink(*help, web.toString());
         },
         web},
    };
    for (const auto kind : {OpenerStandIn::Opens, OpenerStandIn::FindsNoBrowser}) {
        const bool opens = kind == OpenerStandIn::Opens;
        for (const auto& source : sources) {
            SCOPED_TRACE(std::string(source.name) + (opens ? "" : ", no browser behind the opener"));
            OpenerStandIn opener(kind);
            prompt.asked.clear();
            // The answer must be in place before the action runs, since the box is asked for while
            // it runs.
            if (!opens) prompt.press(QStringLiteral("OK"));
            ASSERT_TRUE(source.act());
            EXPECT_EQ(opener.opened(), QStringList{source.url.toString(QUrl::FullyEncoded)});
            EXPECT_TRUE(prompt.done());
            // This stops the test rather than just noting the failure, because boxes()[0] below
            // needs an entry: none is expected when the page opened, one when it did not.
            ASSERT_EQ(prompt.boxes().size(), opens ? 0u : 1u);
            EXPECT_TRUE(w.isVisible());
            if (opens) continue;
            EXPECT_TRUE(prompt.boxes()[0].box.text.contains(source.url.toString()))
                << prompt.boxes()[0].box.text.toStdString();
            // Only the web link's box is pictured; the two menu addresses have longer paths and
            // never equal this one.
            if (source.url == web) {
                EXPECT_TRUE(
                    WidgetPrompt::picture(prompt.boxes()[0].box)
                        .save(testsupport::screenshotPath(QStringLiteral("context-help-link-without-browser"))));
            }
        }
    }
}

}  // namespace
