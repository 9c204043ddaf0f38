// The main window's layout on small screens: on a first start the names and
// the Map column of the properties pane and the patch search line show whole,
// and a restored state that squeezes a dock gives way to the first-run layout.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDockWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <string>
#include <vector>

#include "app/velmora_editor.h"
#include "engine/LFOPipes.h"
#include "engine/ParamMapping.h"
#include "engine/PipesBuilder.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/view/PipelineView.h"
#include "properties/ParamDelegate.h"
#include "properties/PipeModel.h"
#include "properties/PropertiesColumns.h"
#include "sharing/browser/LoomhallBrowser.h"
#include "support/core/Settings.h"
#include "support/widgets/MainWindowRef.h"
#include "tests/sharing_browser/BrowserTestSupport.h"
#include "tests/support/HeaderDrag.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/Screenshot.h"

namespace {

// The right edge each name of the tree needs: its indented start plus what
// the delegate asks for it, over every row and child row.
int namesRightEdge(QTreeView* tree) {
    int edge = 0;
    std::function<void(const QModelIndex&)> visit = [&](const QModelIndex& parent) {
        for (int r = 0; r < tree->model()->rowCount(parent); ++r) {
            const QModelIndex name = tree->model()->index(r, 0, parent);
            QStyleOptionViewItem option;
            option.initFrom(tree->viewport());
            option.rect = tree->visualRect(name);
            edge = std::max(edge, option.rect.left() + tree->itemDelegate()->sizeHint(option, name).width());
            visit(name);
        }
    };
    visit(QModelIndex());
    return edge;
}

QList<QDockWidget*> docksOf(velmora_editor& w) {
    MainWindowForm& ui = w.form();
    return {ui.pipesDockWidget,       ui.descriptionDockWidget, ui.propertiesDockWidget,
            ui.contextHelpDockWidget, ui.loomhallBrowserWidget, ui.eventMonitorWidget};
}

class WindowLayout : public ::testing::Test {
protected:
    void SetUp() override { browsertest::freshSettingsAtSampleServer(); }
    void TearDown() override {
        setMainWindow(nullptr);
        EXPECT_TRUE(prompt.done()) << prompt.pending() << " scripted answers left unused";
    }

    // An LFO after an input, its rate mapped to a note (unless not mapped), selected in the grid.
    static void showMappedLfo(velmora_editor& w, bool mapped = true) {
        PipelineModel* doc = w.document();
        const QModelIndex input = doc->addNewPipe(engine::builder_records::input(0), QModelIndex(), false);
        ASSERT_TRUE(input.isValid());
        const QModelIndex lfo = doc->addNewPipe(engine::builder_records::lfo(true), doc->cell(input.row(), 1), false);
        ASSERT_TRUE(lfo.isValid());
        const engine::pipe_id_t id = doc->pipeIdAt(lfo);
        if (mapped) mapLfoRate(w, id);
        PipelineView* grid = w.form().pipelineView;
        const QRect cell = grid->visualRect(grid->model()->index(lfo.row(), 1));
        grid->setCurrentIndex(grid->model()->index(lfo.row(), 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        ASSERT_EQ(w.propertiesModel()->pipeId(), id);
        w.form().properties->expandAll();
    }
    static void mapLfoRate(velmora_editor& w, engine::pipe_id_t id) {
        const engine::ParamMapping m(0, 0, id, engine::LFO_RATE, engine::MM_SCALE, engine::MK_MAP_CC, false);
        ASSERT_NE(w.document()->addMapping(id, 20, m.word0(), m.word1()), 0);
    }

    // Names within their column (when the columns are fitted to them), the
    // Map buttons within the view, the placeholder of the search line within the line.
    static void expectPaneAndSearchLineWhole(velmora_editor& w, bool namesFitted = true) {
        QTreeView* tree = w.form().properties;
        const QHeaderView* header = tree->header();
        if (namesFitted) {
            EXPECT_LE(namesRightEdge(tree), header->sectionViewportPosition(0) + header->sectionSize(0));
        }
        auto* delegate = static_cast<ParamDelegate*>(tree->itemDelegate());
        const int buttons = delegate->buttonRects(QRect(0, 0, 1, 1)).second.right() + 1;
        EXPECT_GE(header->sectionSize(2), buttons);
        EXPECT_LE(header->sectionViewportPosition(2) + buttons, tree->viewport()->width());
        EXPECT_EQ(tree->horizontalScrollBar()->maximum(), 0) << "nothing to scroll to sideways";
        const QModelIndex rate = w.propertiesModel()->indexOfParam(ParamIndex(engine::LFO_RATE));
        ASSERT_TRUE(rate.isValid());
        EXPECT_EQ(w.propertiesModel()->rowCount(rate), 1) << "the mapping row under the rate";

        QLineEdit* line = w.form().loomhallBrowser->form().txtSearch;
        EXPECT_TRUE(line->isVisible());
        EXPECT_GE(line->width(), line->minimumSizeHint().width());
        EXPECT_GE(line->width(), line->fontMetrics().horizontalAdvance(line->placeholderText()));
    }
    static void expectNoDockSqueezed(velmora_editor& w) {
        for (QDockWidget* d : docksOf(w)) {
            if (!d->isVisible()) continue;
            if (!w.tabifiedDockWidgets(d).isEmpty() && !d->geometry().intersects(w.rect())) continue;  // behind a tab
            const QSize shown = d->geometry().intersected(w.rect()).size();

            const QSize least = d->minimumSize().expandedTo(d->minimumSizeHint());
            EXPECT_GE(shown.width(), least.width()) << d->objectName().toStdString();
            EXPECT_GE(shown.height(), least.height()) << d->objectName().toStdString();
        }
    }
    // The first-run layout: the pane over the description and the help side by
    // side, the monitor behind the patch browser.
    static void expectFirstRunLayout(velmora_editor& w) {
        MainWindowForm& ui = w.form();
        EXPECT_GT(ui.descriptionDockWidget->y(), ui.propertiesDockWidget->y());
        EXPECT_EQ(ui.contextHelpDockWidget->y(), ui.descriptionDockWidget->y());
        EXPECT_TRUE(w.tabifiedDockWidgets(ui.loomhallBrowserWidget).contains(ui.eventMonitorWidget));
        EXPECT_TRUE(ui.loomhallBrowserWidget->isVisible());
    }

    // A window started again over what the last one saved: shown, the mapped
    // LFO selected and the patch browser's search line up.
    static bool showStarted(velmora_editor& w) {
        setMainWindow(&w);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w)) return false;
        showMappedLfo(w);
        LoomhallBrowser* browser = w.form().loomhallBrowser;
        if (!browsertest::waitFor([&] { return browser->form().txtSearch->isVisible(); })) return false;
        QApplication::processEvents();
        return !testing::Test::HasFatalFailure();
    }

    // A window arranged so and closed, which saves its state for the next.
    void closeArranged(const std::function<void(velmora_editor&)>& arrange) {
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        arrange(w);
        QApplication::processEvents();
        w.close();
    }

    RecordingPrompt prompt;
};

TEST_F(WindowLayout, FirstStartOnSmallScreensShowsNamesMapButtonsAndSearchLine) {
    const struct {
        QSize screen;
        QSize window;  // when the docks leave it 80% of the screen
        const char* shot;
    } screens[] = {{{1920, 1040}, {1536, 832}, "first-start-1920x1040"},
                   {{1280, 800}, {1024, 640}, "first-start-1280x800"},
                   {{1024, 600}, {}, "first-start-1024x600"}};
    for (const auto& s : screens) {
        SCOPED_TRACE(s.shot);
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        setMainWindow(&w);
        w.layOutFirstRun(QRect(QPoint(0, 0), s.screen));
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        QAbstractItemModelTester tester(w.propertiesModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
        showMappedLfo(w);
        LoomhallBrowser* browser = w.form().loomhallBrowser;
        ASSERT_TRUE(browsertest::waitFor([&] { return browser->form().txtSearch->isVisible(); }));
        QApplication::processEvents();
        testsupport::screenshot(&w, s.shot);

        EXPECT_LE(w.width(), s.screen.width());
        EXPECT_LE(w.height(), s.screen.height());
        if (s.window.isValid()) {
            EXPECT_EQ(w.size(), s.window);
        }
        expectPaneAndSearchLineWhole(w);
        expectNoDockSqueezed(w);
        expectFirstRunLayout(w);
    }
}

TEST_F(WindowLayout, ARestoredStateKeepsDocksWholeAndOneThatDoesNotApplyGivesTheFirstRunLayout) {
    // The user's own arrangement (the monitor beside the pane), saved while
    // the pane could be squeezed: by another build or at another zoom, say.
    closeArranged([](velmora_editor& w) {
        w.addDockWidget(Qt::RightDockWidgetArea, w.form().eventMonitorWidget);
        QDockWidget* pane = w.form().propertiesDockWidget;
        pane->setMinimumWidth(30);
        w.resizeDocks({pane}, {30}, Qt::Horizontal);
        QApplication::processEvents();
        EXPECT_LT(pane->width(), w.propertiesPaneWidth());
    });
    const struct {
        const char* name;
        bool garbage;
    } cases[] = {{"restored-squeezed-state", false}, {"restored-garbage-state", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.garbage) makeSettings()->setValue(QStringLiteral("mainwindow/savestate"), QByteArray("not a state"));
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_TRUE(showStarted(w));
        testsupport::screenshot(&w, c.name);
        EXPECT_GE(w.form().propertiesDockWidget->width(), w.propertiesPaneWidth());
        expectNoDockSqueezed(w);
        // The columns come back as saved, fitted to no name.
        expectPaneAndSearchLineWhole(w, false);
        if (c.garbage) {
            expectFirstRunLayout(w);
        } else {
            // Every dock fits again, so the user's arrangement stays.
            EXPECT_FALSE(w.tabifiedDockWidgets(w.form().loomhallBrowserWidget).contains(w.form().eventMonitorWidget));
            EXPECT_EQ(w.dockWidgetArea(w.form().eventMonitorWidget), Qt::RightDockWidgetArea);
        }
    }
}

// The user sizes the properties columns by their header; the widths are
// saved on close and the next start shows them again, still resizable.
TEST_F(WindowLayout, PropertiesColumnsSizedByTheUserAreSavedAndRestored) {
    int name = 0, value = 0;
    closeArranged([&](velmora_editor& w) {
        w.resize(1280, 800);
        showMappedLfo(w);
        QHeaderView* header = w.form().properties->header();
        const int name0 = header->sectionSize(0), value0 = header->sectionSize(1);
        testsupport::dragSectionEdge(header, 0, 24);
        testsupport::dragSectionEdge(header, 1, -40);
        name = header->sectionSize(0);
        value = header->sectionSize(1);
        EXPECT_EQ(name, name0 + 24);
        EXPECT_EQ(value, value0 - 40);
        EXPECT_TRUE(w.propertiesColumns().userSized());
        testsupport::screenshot(&w, "properties-columns-sized");
        prompt.press(QStringLiteral("&Discard"));
    });
    auto settings = makeSettings();
    EXPECT_EQ(settings->value(QStringLiteral("propertieswindow/nameWidth")).toInt(), name);
    EXPECT_EQ(settings->value(QStringLiteral("propertieswindow/valueWidth")).toInt(), value);

    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    ASSERT_TRUE(showStarted(w));
    QHeaderView* header = w.form().properties->header();
    EXPECT_EQ(header->sectionSize(0), name);
    EXPECT_EQ(header->sectionSize(1), value);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(header->sectionResizeMode(c), QHeaderView::Interactive) << c;
    expectPaneAndSearchLineWhole(w);
    testsupport::dragSectionEdge(header, 1, 10);
    EXPECT_EQ(header->sectionSize(1), value + 10) << "still resizable";

    // Widths too small to be the user's give the design widths back.
    prompt.press(QStringLiteral("&Discard"));
    w.close();
    makeSettings()->setValue(QStringLiteral("propertieswindow/nameWidth"), 2);
    velmora_editor again(nullptr, nullptr, nullptr, &prompt);
    setMainWindow(&again);
    EXPECT_EQ(again.form().properties->columnWidth(0), again.propertiesColumnWidths()[0]);
    EXPECT_FALSE(again.propertiesColumns().userSized());
}

// Saved column widths come back as they were saved: a Name column the user
// narrowed stays narrow after a restart, and a mapping row that appears does
// not widen it. Only where no width is saved are the columns fitted to the names.
TEST_F(WindowLayout, SavedPropertiesColumnsComeBackAsSavedAndOnlyMissingOnesAreFitted) {
    int name = 0, value = 0;
    closeArranged([&](velmora_editor& w) {
        w.resize(1280, 800);
        showMappedLfo(w);
        QHeaderView* header = w.form().properties->header();
        testsupport::dragSectionEdge(header, 0, -60);
        name = header->sectionSize(0);
        value = header->sectionSize(1);
        EXPECT_LT(name, namesRightEdge(w.form().properties)) << "narrower than its names";
        prompt.press(QStringLiteral("&Discard"));
    });
    {
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_TRUE(showStarted(w));
        testsupport::screenshot(&w, "properties-narrowed-name-restored");
        const QHeaderView* header = w.form().properties->header();
        EXPECT_EQ(header->sectionSize(0), name);
        EXPECT_EQ(header->sectionSize(1), value);
        expectPaneAndSearchLineWhole(w, false);
        prompt.press(QStringLiteral("&Discard"));
        w.close();
    }

    // Nothing saved for the columns: they are fitted to the names, and saved so on close.
    auto settings = makeSettings();
    settings->remove(QStringLiteral("propertieswindow"));
    settings->sync();
    closeArranged([&](velmora_editor& w) {
        showMappedLfo(w, false);
        QTreeView* tree = w.form().properties;
        name = tree->header()->sectionSize(0);
        value = tree->header()->sectionSize(1);
        testsupport::screenshot(&w, "properties-columns-fitted-when-none-saved");
        EXPECT_LE(namesRightEdge(tree), name);
        EXPECT_GT(name, w.propertiesColumnWidths()[0]) << "widened from the design width to the names";
        prompt.press(QStringLiteral("&Discard"));
    });
    settings->sync();
    EXPECT_EQ(settings->value(QStringLiteral("propertieswindow/nameWidth")).toInt(), name);

    // Those widths saved hold the unmapped LFO's names; a mapping row whose name
    // is longer appears, and the Name column stays as saved.
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    setMainWindow(&w);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    showMappedLfo(w, false);
    QTreeView* tree = w.form().properties;
    ASSERT_EQ(tree->header()->sectionSize(0), name);
    // A mapping from MIDI port A, named so that its row's name is the longest.
    QString ports[PipelineModel::TABLE_NAMES];
    ports[0] = QStringLiteral("Upstairs Keys");
    w.document()->setPortNames(0, ports, false);
    mapLfoRate(w, w.propertiesModel()->pipeId());
    const QModelIndex rate = w.propertiesModel()->indexOfParam(ParamIndex(engine::LFO_RATE));
    ASSERT_EQ(w.propertiesModel()->rowCount(rate), 1) << "the mapping row appeared";
    tree->expandAll();
    QApplication::processEvents();
    ASSERT_GT(namesRightEdge(tree), name) << "a row the fit would widen Name for";
    testsupport::screenshot(&w, "properties-mapping-row-in-saved-columns");
    EXPECT_EQ(tree->header()->sectionSize(0), name);
    EXPECT_EQ(tree->header()->sectionSize(1), value);
}

// The first-run layout keeps the monitor behind a tab, off the window: that
// is no squeeze, and a relaunch keeps the layout and the geometry given.
TEST_F(WindowLayout, ARelaunchKeepsTheFirstRunLayoutAndItsGeometry) {
    // Its height within the offscreen platform's screen (800 x 600); the window is wider than the screen.
    const QRect given(30, 40, 1200, 520);
    closeArranged([&](velmora_editor& w) { w.setGeometry(given); });
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    setMainWindow(&w);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_FALSE(w.squeezesADock());
    EXPECT_EQ(w.height(), given.height());
    EXPECT_LE(w.width(), given.width()) << "no wider than the screen lets it";
    expectFirstRunLayout(w);
    expectNoDockSqueezed(w);
}

// A window held smaller than its docks need (by the window system, say)
// cannot take the user's arrangement whole: the first-run layout replaces it.
TEST_F(WindowLayout, AStateThatLeavesADockSqueezedGivesTheFirstRunLayout) {
    closeArranged([](velmora_editor& w) { w.addDockWidget(Qt::RightDockWidgetArea, w.form().eventMonitorWidget); });
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    setMainWindow(&w);
    ASSERT_EQ(w.dockWidgetArea(w.form().eventMonitorWidget), Qt::RightDockWidgetArea) << "the arrangement restored";
    w.setMinimumSize(100, 100);
    w.setMaximumSize(480, 360);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(w.squeezesADock());
    w.loadSettings();
    QApplication::processEvents();
    testsupport::screenshot(&w, "restored-into-small-window");
    expectFirstRunLayout(w);
}

// A saved arrangement with a dock floating that the window refuses (held
// smaller than its docks need): the dock held back to show after the window,
// as a floating one does, comes back docked in the first-run layout, and
// shows on the screen with the window like every other dock.
TEST_F(WindowLayout, ARefusedArrangementWithAFloatingDockGivesTheFirstRunLayoutEveryDockOnTheScreen) {
    closeArranged([](velmora_editor& w) {
        w.addDockWidget(Qt::RightDockWidgetArea, w.form().eventMonitorWidget);
        w.form().descriptionDockWidget->setFloating(true);
    });
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    setMainWindow(&w);
    ASSERT_TRUE(w.form().descriptionDockWidget->isFloating()) << "the arrangement restored";
    w.setMinimumSize(100, 100);
    w.setMaximumSize(480, 360);
    w.loadSettings();
    ASSERT_FALSE(w.form().descriptionDockWidget->isFloating()) << "the arrangement refused";
    // Which docks are off the screen as the window shows.
    struct OffScreenOnShow : QObject {
        explicit OffScreenOnShow(velmora_editor& w) : window(w) { w.installEventFilter(this); }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (watched == &window && event->type() == QEvent::Show)
                for (QDockWidget* d : docksOf(window))
                    if (d->testAttribute(Qt::WA_DontShowOnScreen)) off.push_back(d->objectName().toStdString());
            return false;
        }
        velmora_editor& window;
        std::vector<std::string> off;
    } onShow(w);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    EXPECT_EQ(onShow.off, std::vector<std::string>{});
    expectFirstRunLayout(w);
    for (QDockWidget* d : docksOf(w)) EXPECT_FALSE(d->isFloating()) << d->objectName().toStdString();
}

}  // namespace
