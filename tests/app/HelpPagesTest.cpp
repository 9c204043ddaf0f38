// The help pages in the repository's doc/: every page the editor can ask for
// is there, QTextBrowser reads it, and every link between pages lands on a page.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "engine/DefaultPipes.h"
#include "engine/Pipe.h"
#include "properties/PipeCatalogue.h"
#include "support/widgets/Help.h"
#include "tests/support/Screenshot.h"

namespace {

QString docDir() { return QDir(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../doc")).absolutePath(); }

// Every URL the main window can show: each pipe type (inputs and outputs on
// every port), the page for a pipe without one, and each help topic.
QSet<QString> requestedPages() {
    QSet<QString> files;
    for (unsigned id = 0; id < 64; ++id) {
        engine::pipe_t p{};
        engine::pipeSetTypeId(p, uint8_t(id));
        files.insert(pipeHelpUrl(p).toLocalFile());
    }
    for (uint8_t port = 0; port < 16; ++port) {
        files.insert(helpFileUrl(pipeDocSlug(engine::makeInputPipe(port))).toLocalFile());
        files.insert(helpFileUrl(pipeDocSlug(engine::makeOutputPipe(port))).toLocalFile());
    }
    for (int topic = 0; topic <= 6; ++topic) files.insert(helpPageUrl(topic).toLocalFile());
    return files;
}

QString readPage(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

TEST(HelpPages, EveryPageTheEditorAsksForExists) {
    setHelpDirectory(docDir());
    const QSet<QString> pages = requestedPages();
    // 38 pipe pages (the LFO types share one, and so do CC, RPN and NRPN), quick links, five topics, index.
    EXPECT_EQ(pages.size(), 38 + 1 + 5 + 1);
    for (const QString& path : pages) {
        EXPECT_TRUE(path.startsWith(docDir() + QLatin1Char('/'))) << path.toStdString();
        EXPECT_TRUE(QFileInfo(path).isFile()) << "missing " << path.toStdString();
    }
}

TEST(HelpPages, LinksResolveAndPagesStayInTheBrowsersSubset) {
    setHelpDirectory(docDir());
    const QDir dir(docDir());
    const QStringList files = dir.entryList({QStringLiteral("*.html")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    QSet<QString> linkedTo;
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QString text = readPage(dir.filePath(name));
        EXPECT_FALSE(text.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
        EXPECT_FALSE(text.contains(QStringLiteral("<img"), Qt::CaseInsensitive));
        EXPECT_TRUE(text.contains(QStringLiteral("<title>")));
        // Buttons and menus are named as they read, without their mnemonic's ampersand.
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("\"&amp;[A-Za-z]"))));
        auto it = href.globalMatch(text);
        while (it.hasNext()) {
            const QString target = it.next().captured(1).section(QLatin1Char('#'), 0, 0);
            EXPECT_FALSE(target.contains(QStringLiteral("://"))) << target.toStdString();
            EXPECT_FALSE(target.startsWith(QLatin1Char('/'))) << target.toStdString();
            if (target.isEmpty()) continue;
            EXPECT_TRUE(QFileInfo(dir.filePath(target)).isFile()) << "dead link " << target.toStdString();
            linkedTo.insert(QFileInfo(dir.filePath(target)).absoluteFilePath());
        }
    }
    // The pipe overview reaches every page a pipe can bring up.
    const QString quickLinks = readPage(dir.filePath(QStringLiteral("quick-links.html")));
    for (const QString& path : requestedPages()) {
        const QString page = QFileInfo(path).fileName();
        if (page == QStringLiteral("index.html") || page == QStringLiteral("quick-links.html")) continue;
        EXPECT_TRUE(linkedTo.contains(QFileInfo(path).absoluteFilePath())) << "unlinked " << page.toStdString();
    }
    EXPECT_TRUE(quickLinks.contains(QStringLiteral("href=\"arpeggiator.html\"")));
}

TEST(HelpPages, TheContextHelpBrowserShowsEachPageWithItsTitle) {
    setHelpDirectory(docDir());
    HelpBrowser browser;
    for (const QString& path : requestedPages()) {
        SCOPED_TRACE(path.toStdString());
        browser.setSource(QUrl::fromLocalFile(path));
        EXPECT_EQ(browser.source(), QUrl::fromLocalFile(path));
        EXPECT_FALSE(browser.documentTitle().isEmpty());
        EXPECT_GT(browser.toPlainText().size(), 100);
    }
    browser.resize(360, 640);
    for (const char* page : {"arpeggiator", "quick-links"}) {
        browser.setSource(helpFileUrl(QLatin1String(page)));
        EXPECT_TRUE(testsupport::screenshot(&browser, QStringLiteral("help_%1").arg(QLatin1String(page))));
    }
}

}  // namespace
