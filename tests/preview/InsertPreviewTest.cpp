// The insert preview in its real widget: proxy marks, fit check, merge on OK,
// the merge's undo step, window state and column widths, the layout on small
// screens, and a screenshot of a patch page.

#include <gtest/gtest.h>

#include <qpa/qwindowsysteminterface.h>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "device/DummySync.h"
#include "engine/PipeRegistry.h"
#include "engine/PipesBuilder.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/undo/DocumentUndoStack.h"
#include "pipeline/view/PipelineView.h"
#include "preview/ICommonEditorActions.h"
#include "preview/InsertPreview.h"
#include "preview/PreviewPipelineModel.h"
#include "properties/ParamValues.h"
#include "properties/PropertiesColumns.h"
#include "sharing/browser/LHDescriptionBrowser.h"
#include "support/core/Settings.h"
#include "support/widgets/Help.h"
#include "tests/support/BrowserStandIn.h"
#include "tests/support/FreshSettings.h"
#include "tests/support/HeaderDrag.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WindowManager.h"

namespace rec = engine::builder_records;

namespace {

class FreshSettings : public testsupport::FreshSettings {
public:
    void SetUp() override {
        engine::registerPipeTypes();
        registerParamValueTypes();
        registerIntegerValueConverter();
        testsupport::FreshSettings::SetUp();
    }
};
const auto* const freshSettings = ::testing::AddGlobalTestEnvironment(new FreshSettings);

// The main window's dialog runs, answered by the test.
class FakeActions : public ICommonEditorActions {
public:
    void learnMapping(PipeModel*, engine::pipe_id_t, QWidget*, const QModelIndex&, int) override {}
    bool openMergePortNamesDialog(int, QWidget*, const QString&, QString merged[64], PipelineModel*, PipelineModel*,
                                  int mode, bool, bool, uint64_t* mask, bool, bool) override {
        ++merges;
        lastMode = mode;
        if (!answer) return false;
        for (int i = 0; i < 64; ++i) merged[i] = mergedNames[i];
        *mask = 0x5;
        return true;
    }
    bool openPortNamesDialog(int, QString names[32], QWidget*, IPipeNameProvider*, bool, bool, uint16_t) override {
        for (int i = 0; i < 32; ++i) names[i] = editNames[i];
        return true;
    }
    int merges = 0;
    int lastMode = 0;
    bool answer = true;
    QString mergedNames[64];
    QString editNames[32];
};

struct Doc {
    explicit Doc(int mappings = 512)
        : model(nullptr, &stack, 256, uint16_t(mappings), nullptr, nullptr, &sync, nullptr) {
        model.setCommentBudget(1024);
    }
    DocumentUndoStack stack;
    DummySync sync;
    PipelineModel model;
};

// A row Input(in) -> Output(out).
void addRow(PipelineModel& m, uint8_t in, uint8_t out) {
    const QModelIndex first = m.addNewPipe(rec::input(in), QModelIndex(), false);
    ASSERT_TRUE(first.isValid());
    ASSERT_TRUE(m.addNewPipe(rec::output(out), m.cell(first.row(), 1), false).isValid());
}

void setName(PipelineModel& m, int table, int direction, int port, const QString& name) {
    QString names[32];
    m.portNames(table, names);
    names[direction * 16 + port] = name;
    m.setPortNames(table, names, false);
}

struct Rig {
    // setUp fills the documents before the preview takes its look at them.
    explicit Rig(uint16_t roomPipes = 255, const loomhall::PatchExtended* patch = nullptr,
                 const std::function<void(PipelineModel& previewed, PipelineModel& edited)>& setUp = {}) {
        if (setUp) setUp(previewed.model, edited.model);
        preview =
            std::make_unique<InsertPreview>(QList<QAction*>(), QList<QAction*>(), nullptr, &actions, &previewed.model,
                                            &edited.model, &previewed.stack, roomPipes, 511, patch, QImage(), false);
    }
    Doc previewed;
    Doc edited;
    FakeActions actions;
    std::unique_ptr<InsertPreview> preview;
};

using testsupport::screenshotPath;

TEST(PreviewPipelineModel, MarksOnlyVirtualPortsTheEditedPresetUses) {
    Doc edited, previewed;
    addRow(edited.model, 0, 10);  // uses virtual port 10 and MIDI port 0
    addRow(previewed.model, 0, 10);
    addRow(previewed.model, 10, 11);
    PreviewPipelineModel proxy(&previewed.model, &edited.model);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto used = [&](int row, int column) {
        return proxy.data(proxy.index(row, column), PipelineModel::PipeStateRole).toInt() &
               PreviewPipelineModel::StateUsedInMain;
    };
    EXPECT_FALSE(used(0, 0)) << "port 0 is not virtual";
    EXPECT_TRUE(used(0, 1)) << "output on virtual port 10";
    EXPECT_TRUE(used(1, 0)) << "input on virtual port 10";
    EXPECT_FALSE(used(1, 1)) << "virtual port 11 is not used by the edited preset";
    // Edit text only where the previewed document's policy allows editing.
    previewed.model.setPolicy(PolicyRemove);
    EXPECT_FALSE(proxy.data(proxy.index(0, 0), Qt::EditRole).isValid());
}

TEST(InsertPreview, FitCheckFollowsEditsAndBootloader) {
    Rig rig(1);
    addRow(rig.previewed.model, 0, 1);
    EXPECT_FALSE(rig.preview->okButton()->isEnabled());
    EXPECT_TRUE(rig.preview->statusLabel()->text().startsWith(
        QStringLiteral("Only a single pipe can be merged into the main preset. Remove 1 excess pipe.")));
    rig.previewed.stack.undo();
    rig.previewed.stack.undo();
    EXPECT_FALSE(rig.preview->okButton()->isEnabled()) << "empty: nothing to insert";
    EXPECT_EQ(rig.preview->statusLabel()->text(), QStringLiteral("0 pipes, 0 mappings, 0 comments. "));
    rig.previewed.stack.redo();
    EXPECT_TRUE(rig.preview->okButton()->isEnabled());
    rig.preview->setBootloaderMode();
    EXPECT_FALSE(rig.preview->okButton()->isEnabled());
    EXPECT_EQ(rig.preview->statusLabel()->text(),
              QStringLiteral("Can't be inserted while Velmora is in Bootloader mode."));
    // Return with OK disabled does nothing.
    rig.preview->show();
    QTest::keyClick(rig.preview.get(), Qt::Key_Return);
    EXPECT_EQ(rig.preview->result(), 0);
    EXPECT_TRUE(rig.preview->isVisible());
}

TEST(InsertPreview, OkAsksToMergeOnlyWhenNamesDifferAndTheMergeIsOneUndoStep) {
    Rig rig;
    addRow(rig.edited.model, 0, 1);
    setName(rig.edited.model, 0, 0, 0, QStringLiteral("Keys"));
    addRow(rig.previewed.model, 0, 1);
    setName(rig.previewed.model, 0, 0, 0, QStringLiteral("Pads"));
    rig.preview->show();

    // A cancelled merge keeps the window open with nothing changed.
    rig.actions.answer = false;
    const int steps = rig.previewed.stack.count();
    QTest::mouseClick(rig.preview->okButton(), Qt::LeftButton);
    EXPECT_EQ(rig.actions.merges, 1);
    EXPECT_EQ(rig.actions.lastMode, 1) << "no device at the start: preset names only";
    EXPECT_TRUE(rig.preview->isVisible());
    EXPECT_EQ(rig.previewed.stack.count(), steps);

    // A merge equal to the previewed names pushes nothing.
    rig.actions.answer = true;
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 32; ++i)
            rig.actions.mergedNames[t * 32 + i] = rig.previewed.model.portName(t, i / 16, i % 16);
    EXPECT_TRUE(rig.preview->mergePortNames(true));
    EXPECT_EQ(rig.previewed.stack.count(), steps);
    EXPECT_FALSE(rig.preview->isMerged());

    // Choosing the edited preset's name: one undo step, names written, flag set.
    rig.actions.mergedNames[0] = QStringLiteral("Keys");
    EXPECT_TRUE(rig.preview->mergePortNames(true));
    EXPECT_EQ(rig.previewed.stack.count(), steps + 1);
    EXPECT_EQ(rig.previewed.model.portName(0, 0, 0), QStringLiteral("Keys"));
    EXPECT_TRUE(rig.preview->isMerged());
    EXPECT_EQ(rig.preview->portNameMask(), 0x5u);

    // Undo clears the merge: OK asks again.
    rig.previewed.stack.undo();
    EXPECT_FALSE(rig.preview->isMerged());
    EXPECT_EQ(rig.preview->portNameMask(), 0x5u) << "the mask the earlier, unrecorded merge left";
    EXPECT_EQ(rig.previewed.model.portName(0, 0, 0), QStringLiteral("Pads"));
    rig.previewed.stack.redo();
    const int asked = rig.actions.merges;
    QTest::mouseClick(rig.preview->okButton(), Qt::LeftButton);
    EXPECT_EQ(rig.actions.merges, asked) << "merged already: OK does not ask";
    EXPECT_EQ(rig.preview->result(), 1);
    EXPECT_FALSE(rig.preview->isVisible());
    const uint32_t* counters = rig.preview->counters();
    EXPECT_EQ(counters[0], 3u);
    EXPECT_EQ(counters[1], 2u);
}

TEST(InsertPreview, FlattensNamesWithoutADeviceAndGivesTheProviderBack) {
    Doc previewed, edited;
    FakeActions actions;
    addRow(previewed.model, 0, 1);
    setName(previewed.model, 1, 1, 1, QStringLiteral("Synth"));  // only a default name
    IPipeNameProvider* before = previewed.model.pipeNameProvider();
    {
        InsertPreview preview({}, {}, nullptr, &actions, &previewed.model, &edited.model, &previewed.stack, 255, 511,
                              nullptr, QImage(), false);
        EXPECT_EQ(previewed.model.portName(0, 1, 1), QStringLiteral("Synth"));
        EXPECT_EQ(previewed.model.portName(1, 1, 1), QString());
        EXPECT_EQ(previewed.model.pipeNameProvider(), preview.nameProvider());
        EXPECT_EQ(preview.descriptionTabs()->count(), 1) << "no patch: one page";
        // Switching the display back and forth counts each switch once.
        QTest::mouseClick(preview.mainNamesButton(), Qt::LeftButton);
        QTest::mouseClick(preview.previewedNamesButton(), Qt::LeftButton);
        EXPECT_EQ(preview.counters()[2], 1u);
        EXPECT_EQ(preview.counters()[3], 2u);
    }
    EXPECT_EQ(previewed.model.pipeNameProvider(), before) << "no dangling provider after the preview";
}

TEST(InsertPreview, EditedNamesAreOneUndoStepAndReturnAccepts) {
    Rig rig(255, nullptr, [](PipelineModel& previewed, PipelineModel&) { addRow(previewed, 0, 1); });
    rig.preview->show();
    QTest::mouseClick(rig.preview->mainNamesButton(), Qt::LeftButton);
    rig.actions.editNames[16 + 1] = QStringLiteral("LEAD");
    const int steps = rig.previewed.stack.count();
    rig.preview->editPortNames(17);
    EXPECT_TRUE(rig.preview->previewedNamesButton()->isChecked()) << "the grid shows the names being edited";
    EXPECT_EQ(rig.previewed.model.portName(0, 1, 1), QStringLiteral("LEAD"));
    EXPECT_EQ(rig.previewed.stack.count(), steps + 1);
    rig.previewed.stack.undo();
    EXPECT_EQ(rig.previewed.model.portName(0, 1, 1), QString());
    // Names equal to the edited preset's: Return accepts without asking.
    QTest::keyClick(rig.preview.get(), Qt::Key_Return);
    EXPECT_EQ(rig.actions.merges, 0);
    EXPECT_EQ(rig.preview->result(), 1);
    EXPECT_FALSE(rig.preview->isVisible());
}

TEST(InsertPreview, ASelectedPipeShowsInTheProperties) {
    Rig rig(255, nullptr, [](PipelineModel& previewed, PipelineModel&) { addRow(previewed, 0, 1); });
    rig.preview->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.preview.get()));
    PipelineView* grid = rig.preview->pipelineView();
    const QRect second = grid->visualRect(grid->model()->index(0, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    EXPECT_EQ(rig.preview->propertiesModel()->pipeId(), rig.previewed.model.pipeIdAt(rig.previewed.model.cell(0, 1)));
    EXPECT_GT(rig.preview->propertiesModel()->rowCount(), 0);
}

// The Context Help dock explains the pipe selected in the preview, and the
// preview itself while nothing is selected.
TEST(InsertPreview, ContextHelpFollowsTheSelectedPipe) {
    setHelpDirectory(QDir(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../doc")).absolutePath());
    Rig rig(255, nullptr, [](PipelineModel& previewed, PipelineModel&) { addRow(previewed, 0, 10); });
    rig.preview->resize(1100, 700);
    rig.preview->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.preview.get()));
    HelpBrowser* help = rig.preview->helpBrowser();
    EXPECT_EQ(help->source().fileName(), QStringLiteral("insert-preview.html"));
    PipelineView* grid = rig.preview->pipelineView();
    const struct {
        int column;
        const char* page;
    } cases[] = {{1, "virtual-output.html"}, {0, "midi-input.html"}};
    for (const auto& c : cases) {
        const QRect cell = grid->visualRect(grid->model()->index(0, c.column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        EXPECT_EQ(help->source(), helpFileUrl(QString::fromLatin1(c.page).chopped(5))) << c.page;
        EXPECT_FALSE(help->toPlainText().isEmpty()) << c.page;
    }
    EXPECT_TRUE(testsupport::screenshot(rig.preview.get(), QStringLiteral("insert_preview_context_help")));
    rig.preview->onSelectedPipeChanged(QModelIndex(), engine::pipe_t{}, 0);
    EXPECT_EQ(help->source().fileName(), QStringLiteral("insert-preview.html"));
}

// Shows the first row's first pipe in the properties pane.
void selectFirstPipe(InsertPreview& preview) {
    PipelineView* grid = preview.pipelineView();
    const QRect first = grid->visualRect(grid->model()->index(0, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    ASSERT_NE(preview.propertiesModel()->pipeId(), 0);
    QApplication::processEvents();
}

TEST(InsertPreview, ClosingSavesTheWindowStateAndTheColumnsTheUserSized) {
    int widths[3] = {};
    {
        Rig rig(255, nullptr, [](PipelineModel& previewed, PipelineModel&) { addRow(previewed, 0, 1); });
        rig.preview->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.preview.get()));
        selectFirstPipe(*rig.preview);
        QHeaderView* header = rig.preview->propertiesTree()->header();
        const int name = header->sectionSize(0), value = header->sectionSize(1);
        testsupport::dragSectionEdge(header, 0, 16);
        testsupport::dragSectionEdge(header, 1, -30);
        EXPECT_EQ(header->sectionSize(0), name + 16);
        EXPECT_EQ(header->sectionSize(1), value - 30);
        for (int c = 0; c < 3; ++c) widths[c] = header->sectionSize(c);
        rig.preview->close();
    }
    auto settings = makeSettings();
    EXPECT_TRUE(settings->contains(QStringLiteral("importpreviewwindow/geometry")));
    settings->beginGroup(QStringLiteral("importpreviewwindow/propertieswindow"));
    EXPECT_EQ(settings->value(QStringLiteral("nameWidth")).toInt(), widths[0]);
    EXPECT_EQ(settings->value(QStringLiteral("valueWidth")).toInt(), widths[1]);
    EXPECT_EQ(settings->value(QStringLiteral("mapWidth")).toInt(), widths[2]);
    settings->endGroup();

    // The next preview opens with them.
    Rig again(255, nullptr, [](PipelineModel& previewed, PipelineModel&) { addRow(previewed, 0, 1); });
    again.preview->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again.preview.get()));
    selectFirstPipe(*again.preview);
    QHeaderView* header = again.preview->propertiesTree()->header();
    EXPECT_EQ(header->sectionSize(0), widths[0]);
    EXPECT_EQ(header->sectionSize(1), widths[1]);
    EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Interactive);
    settings->remove(QStringLiteral("importpreviewwindow"));
}

// The first opening on a large screen keeps the Part's size and docks side by
// side; on a 1024 x 600 screen the pane goes over the description and the
// help and shows its names, values and Map buttons; the buttons stay in view.
TEST(InsertPreview, FitsASmallScreenWithThePaneAndTheButtonsWhole) {
    const struct {
        const char* shot;
        QRect parent, area;
        QSize size;  // empty where it is the window's least
        bool stacked;
    } cases[] = {{"insert-preview-1920x1040", {192, 104, 1536, 832}, {0, 0, 1920, 1040}, {1228, 665}, false},
                 {"insert-preview-1024x600", {0, 0, 1024, 570}, {0, 25, 1024, 575}, {}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        Rig rig(255, nullptr, [](PipelineModel& previewed, PipelineModel&) { addRow(previewed, 0, 1); });
        InsertPreview& p = *rig.preview;
        p.layOutFirstRun(c.parent, c.area);
        p.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
        selectFirstPipe(p);
        testsupport::screenshot(&p, QString::fromLatin1(c.shot));

        EXPECT_TRUE(c.area.contains(p.geometry()));
        if (c.size.isValid()) {
            EXPECT_EQ(p.size(), c.size);
        }
        QDockWidget* pane = p.propertiesDock();
        QDockWidget* description = p.descriptionDock();
        EXPECT_EQ(pane->geometry().bottom() < description->geometry().top(), c.stacked);
        EXPECT_EQ(description->geometry().right() < pane->geometry().left(), !c.stacked);

        // Every name within its column; the Map buttons within the view, nothing to scroll sideways.
        QTreeView* tree = p.propertiesTree();
        QHeaderView* header = tree->header();
        for (int r = 0; r < tree->model()->rowCount(); ++r) {
            const QModelIndex name = tree->model()->index(r, 0);
            QStyleOptionViewItem option;
            option.initFrom(tree->viewport());
            EXPECT_LE(tree->visualRect(name).left() + tree->itemDelegate()->sizeHint(option, name).width(),
                      header->sectionSize(0))
                << r;
        }
        const int buttons = p.propertiesColumns().designWidths()[2];
        EXPECT_LE(header->sectionViewportPosition(2) + buttons, tree->viewport()->width());
        EXPECT_EQ(tree->horizontalScrollBar()->maximum(), 0);
        for (QWidget* b : {static_cast<QWidget*>(p.okButton()), static_cast<QWidget*>(p.cancelButton()),
                           static_cast<QWidget*>(p.mergeButton())})
            EXPECT_TRUE(p.rect().contains(QRect(b->mapTo(&p, QPoint(0, 0)), b->size())))
                << b->objectName().toStdString();
    }
}

// Under a window manager that frames windows: the preview, closed with its
// Description dock floating, opens where it closed, opening after opening.
class UnderWindowManager : public testsupport::UnderWindowManagerTest {
protected:
    void TearDown() override { makeSettings()->remove(QStringLiteral("importpreviewwindow")); }
};

TEST_F(UnderWindowManager, ThePreviewOpensWhereItClosedOpeningAfterOpening) {
    const auto oneRow = [](PipelineModel& previewed, PipelineModel&) { addRow(previewed, 0, 1); };
    {
        Rig rig(255, nullptr, oneRow);
        ASSERT_NO_FATAL_FAILURE(showFramed(*rig.preview));
        rig.preview->descriptionDock()->setFloating(true);
        rig.preview->resize(800, 600);
        rig.preview->move(120, 70);
        // There as the X server and the toolkit see it.
        ASSERT_TRUE(testsupport::waitFor([&] {
            return frameOnScreen(*rig.preview).topLeft() == QPoint(120, 70) && rig.preview->pos() == QPoint(120, 70);
        }));
        rig.preview->close();
    }
    const QPoint saved = makeSettings()->value(QStringLiteral("importpreviewwindow/pos")).toPoint();
    ASSERT_EQ(saved, QPoint(120, 70));
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE(testing::Message() << "opening " << opening);
        Rig rig(255, nullptr, oneRow);
        ASSERT_TRUE(rig.preview->descriptionDock()->isFloating()) << "the layout restored";
        // Mapped there, not a title bar off and moved once framed.
        EXPECT_EQ(showMapped(*rig.preview).topLeft(), saved) << "mapped elsewhere than it closed";
        ASSERT_NO_FATAL_FAILURE(showFramed(*rig.preview));
        EXPECT_EQ(frameOnScreen(*rig.preview).topLeft(), saved) << "shown elsewhere than it closed";
        EXPECT_EQ(rig.preview->pos(), saved);
        if (opening == 3)
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                testsupport::screenshotPath(QStringLiteral("insert-preview-under-window-manager")));
        rig.preview->close();
        EXPECT_EQ(makeSettings()->value(QStringLiteral("importpreviewwindow/pos")).toPoint(), saved);
    }
}

// Closed maximized, by the window manager (a double click on its title bar)
// or by the program, the preview opens maximized opening after opening, and
// taken back to its size, by the program (showNormal) or by the window
// manager, it goes to the place and size it had just before it was
// maximized: never a title bar lower, and not where an older opening closed.
TEST_F(UnderWindowManager, ThePreviewClosedMaximizedUnmaximizesWhereItWasOpeningAfterOpening) {
    const auto oneRow = [](PipelineModel& previewed, PipelineModel&) { addRow(previewed, 0, 1); };
    const QPoint place(130, 80);  // the frame's corner
    const QSize size(800, 600);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "an older opening closed elsewhere" : "never closed at its size");
        makeSettings()->remove(QStringLiteral("importpreviewwindow"));
        if (older) {
            Rig rig(255, nullptr, oneRow);
            ASSERT_NO_FATAL_FAILURE(showFramed(*rig.preview));
            rig.preview->resize(700, 500);
            rig.preview->move(420, 260);
            ASSERT_TRUE(
                testsupport::waitFor([&] { return frameOnScreen(*rig.preview).topLeft() == QPoint(420, 260); }));
            rig.preview->close();
        }
        {
            Rig rig(255, nullptr, oneRow);
            ASSERT_NO_FATAL_FAILURE(showFramed(*rig.preview));
            rig.preview->resize(size);
            rig.preview->move(place);
            ASSERT_TRUE(testsupport::waitFor(
                [&] { return frameOnScreen(*rig.preview).topLeft() == place && rig.preview->size() == size; }));
            x.maximize(xcb_window_t(rig.preview->winId()), true);
            ASSERT_TRUE(testsupport::waitFor([&] { return rig.preview->isMaximized(); }));
            rig.preview->close();
        }
        for (int opening = 1; opening <= 5; ++opening) {
            SCOPED_TRACE(testing::Message() << "opening " << opening);
            Rig rig(255, nullptr, oneRow);
            InsertPreview& p = *rig.preview;
            ASSERT_NO_FATAL_FAILURE(showFramed(p));
            const xcb_window_t id = xcb_window_t(p.winId());
            EXPECT_TRUE(testsupport::waitFor([&] { return p.isMaximized() && frameOnScreen(p) == available; }))
                << "not maximized";
            // Back to its size by the program on odd openings, by the window manager on even ones.
            if (opening % 2)
                p.showNormal();
            else
                x.maximize(id, false);
            QRect frame;
            const bool back = testsupport::waitFor([&] {
                frame = frameOnScreen(p);
                return !p.isMaximized() && frame.topLeft() == place && p.size() == size;
            });
            EXPECT_TRUE(back) << "un-maximized to " << frame.x() << "," << frame.y() << " " << p.width() << "x"
                              << p.height();
            if (!back) break;
            // Maximized again by the other side.
            if (opening % 2)
                x.maximize(id, true);
            else
                p.showMaximized();
            ASSERT_TRUE(testsupport::waitFor([&] { return p.isMaximized(); }));
            p.close();
        }
    }
}

// A busy program hears its window manager's maximizing late: a step of it
// (the preview moved to the screen's corner) comes before the word that the
// preview is maximized. Taken back to its size, it goes where it was.
TEST_F(UnderWindowManager, AMaximizingHeardLateLeavesThePreviewWhereItWas) {
    const auto oneRow = [](PipelineModel& previewed, PipelineModel&) { addRow(previewed, 0, 1); };
    Rig rig(255, nullptr, oneRow);
    InsertPreview& p = *rig.preview;
    ASSERT_NO_FATAL_FAILURE(showFramed(p));
    const QPoint place(130, 80);  // the frame's corner
    p.resize(800, 600);
    p.move(place);
    ASSERT_TRUE(
        testsupport::waitFor([&] { return frameOnScreen(p).topLeft() == place && p.size() == QSize(800, 600); }));
    const QRect placed = p.geometry();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_NO_FATAL_FAILURE(maximizeWhileBusy(p));
    QWindowSystemInterface::handleGeometryChange(p.windowHandle(),
                                                 QRect(available.topLeft() + QPoint(0, 19), placed.size()));
    ASSERT_TRUE(testsupport::waitFor([&] { return p.isMaximized() && p.width() > placed.width(); }));
    EXPECT_EQ(p.normalGeometry(), placed);
    p.showNormal();
    QRect frame;
    EXPECT_TRUE(testsupport::waitFor([&] { return !p.isMaximized() && (frame = frameOnScreen(p)).topLeft() == place; }))
        << "un-maximized to " << frame.x() << "," << frame.y();
    p.close();
}

// A dock the saved layout holds floating over a corner of the preview shows
// above it as the preview opens, and stays above it, as a dock floated by
// hand does, when the user clicks the preview's title bar or inside it
// (another program's window lay over them first) and when the preview is
// moved: a drag by the title bar is a press there, then a move.
TEST_F(UnderWindowManager, AFloatingDockOfTheSavedLayoutStaysAboveThePreview) {
    const auto oneRow = [](PipelineModel& previewed, PipelineModel&) { addRow(previewed, 0, 1); };
    const auto dockId = [](QWidget* dock) { return xcb_window_t(dock->winId()); };
    QPoint dockAt;
    {
        Rig rig(255, nullptr, oneRow);
        ASSERT_NO_FATAL_FAILURE(showFramed(*rig.preview));
        rig.preview->resize(800, 600);
        rig.preview->move(100, 80);
        QDockWidget* dock = rig.preview->descriptionDock();
        dock->setFloating(true);
        // Placed by the user once the window manager has placed it.
        ASSERT_TRUE(testsupport::waitFor([&] {
            const std::vector<uint32_t> order = x.stacking();
            return dock->isVisible() && std::find(order.begin(), order.end(), dockId(dock)) != order.end();
        }));
        dock->resize(300, 250);
        dock->move(700, 150);
        // A floating dock draws its own title bar: its window is all of it.
        ASSERT_TRUE(testsupport::waitFor([&] {
            return frameOnScreen(*rig.preview).topLeft() == QPoint(100, 80) && dock->isVisible() &&
                   x.geometryOf(dockId(dock)).topLeft() == QPoint(700, 150);
        }));
        dockAt = x.geometryOf(dockId(dock)).topLeft();
        rig.preview->close();
    }
    Rig rig(255, nullptr, oneRow);
    InsertPreview& p = *rig.preview;
    QDockWidget* dock = p.descriptionDock();
    ASSERT_TRUE(dock->isFloating()) << "the layout restored";
    ASSERT_NO_FATAL_FAILURE(showFramed(p));
    expectDockStaysAbove(p, *dock, dockAt, QStringLiteral("insert-preview-floating-dock-above"));
    p.close();
}

// With a panel along the top of the screen (its strip reserved, as a task
// bar's), the preview opens whole within the available area: one saved with
// its title bar above it comes just below the panel, one larger than the
// area is reduced to it.
TEST_F(UnderWindowManager, ThePreviewOpensWholeWithinTheAvailableArea) {
    const auto oneRow = [](PipelineModel& previewed, PipelineModel&) { addRow(previewed, 0, 1); };
    const xcb_window_t panel = x.makePanel(QRect(0, 0, 1280, 40), {0, 0, 40, 0});
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(testsupport::waitFor([&] { return screen->availableGeometry().top() == 40; })) << "the strip reserved";
    const QRect area = screen->availableGeometry();
    {
        Rig rig(255, nullptr, oneRow);
        ASSERT_NO_FATAL_FAILURE(showFramed(*rig.preview));
        rig.preview->close();
    }
    const struct {
        const char* what;
        QPoint saved;
        QSize size;
        QRect frame;  // the frame expected; its size empty where it is the saved size's
    } cases[] = {
        {"the title bar above", {200, area.top() - 10}, {800, 600}, {200, area.top(), 0, 0}},
        {"larger than the area", {area.left(), area.top()}, area.size() + QSize(100, 100), area},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            auto settings = makeSettings();
            settings->setValue(QStringLiteral("importpreviewwindow/pos"), c.saved);
            settings->setValue(QStringLiteral("importpreviewwindow/size"), c.size);
        }
        Rig rig(255, nullptr, oneRow);
        ASSERT_NO_FATAL_FAILURE(showFramed(*rig.preview));
        QRect frame;
        const bool there = testsupport::waitFor([&] {
            frame = frameOnScreen(*rig.preview);
            return frame.topLeft() == c.frame.topLeft() &&
                   (c.frame.size().isEmpty() ? rig.preview->size() == c.size : frame.size() == c.frame.size());
        });
        EXPECT_TRUE(there) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        rig.preview->close();
    }
    x.destroy(panel);
    ASSERT_TRUE(testsupport::waitFor([&] { return screen->availableGeometry() == screen->geometry(); }));
}

// Without a window manager: on the offscreen platform, which stands in for
// one (a frame of its own, windows maximized to the screen), and on a bare X
// server, where nothing frames or maximizes a window (the ctest entry
// preview_no_window_manager_xvfb).
class WithoutWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (qgetenv("VELMORA_TEST_WINDOW_MANAGER") == "openbox") GTEST_SKIP() << "the run under a window manager";
        makeSettings()->remove(QStringLiteral("importpreviewwindow"));
    }
    void TearDown() override { makeSettings()->remove(QStringLiteral("importpreviewwindow")); }
    static void show(InsertPreview& p) {
        p.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    }
    static std::string text(const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    }
};

// Closed maximized, the preview opens maximized opening after opening, and
// taken back to its size it goes to the place and size it had just before it
// was maximized, not where an older opening closed it.
TEST_F(WithoutWindowManager, ThePreviewClosedMaximizedUnmaximizesWhereItWasOpeningAfterOpening) {
    const auto oneRow = [](PipelineModel& previewed, PipelineModel&) { addRow(previewed, 0, 1); };
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QRect before;  // the frame just before it was maximized
    {
        // An older opening leaves it at one place; the next closes maximized at another.
        Rig rig(255, nullptr, oneRow);
        ASSERT_NO_FATAL_FAILURE(show(*rig.preview));
        rig.preview->move(area.topLeft() + QPoint(5, 5));
        rig.preview->close();
    }
    {
        Rig rig(255, nullptr, oneRow);
        ASSERT_NO_FATAL_FAILURE(show(*rig.preview));
        rig.preview->resize(600, 400);
        rig.preview->move(area.topLeft() + QPoint(30, 20));
        ASSERT_TRUE(testsupport::waitFor([&] { return rig.preview->pos() == area.topLeft() + QPoint(30, 20); }));
        before = rig.preview->frameGeometry();
        rig.preview->showMaximized();
        ASSERT_TRUE(testsupport::waitFor([&] { return rig.preview->isMaximized(); }));
        rig.preview->close();
    }
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE(testing::Message() << "opening " << opening);
        Rig rig(255, nullptr, oneRow);
        InsertPreview& p = *rig.preview;
        ASSERT_NO_FATAL_FAILURE(show(p));
        EXPECT_TRUE(p.isMaximized());
        p.showNormal();
        EXPECT_TRUE(testsupport::waitFor([&] { return !p.isMaximized() && p.frameGeometry() == before; }))
            << text(p.frameGeometry()) << " not " << text(before);
        p.showMaximized();
        p.close();
    }
}

// A place saved off the screen, or with the preview's top rows above the
// area (where nothing frames it, nothing could take it there), or a size
// larger than the available area, comes back whole within that area, as far
// as the preview's least size lets it; so does a place or size at the
// integers' limits, as a corrupt settings file may hold.
TEST_F(WithoutWindowManager, ThePreviewOpensWholeWithinTheAvailableArea) {
    const auto oneRow = [](PipelineModel& previewed, PipelineModel&) { addRow(previewed, 0, 1); };
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    {
        Rig rig(255, nullptr, oneRow);
        ASSERT_NO_FATAL_FAILURE(show(*rig.preview));
        rig.preview->close();
    }
    const struct {
        const char* what;
        QPoint saved;
        QSize size;
        bool whole;  // all of the area taken
    } cases[] = {
        {"partly past the bottom right", {area.right() - 100, area.bottom() - 100}, {600, 400}, false},
        {"above and left", {-300, -300}, {600, 400}, false},
        {"larger than the area", area.topLeft(), area.size() + QSize(100, 100), true},
        {"its top rows above the area", {area.left() + 150, area.top() - 200}, {800, 560}, false},
        {"at the integers' far end", {INT_MAX, INT_MAX}, {600, 400}, false},
        {"at the integers' near end", {INT_MIN, INT_MIN}, {600, 400}, false},
        {"as large as the integers go", {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, true},
        {"as large as the integers go, from their far end", {INT_MAX, INT_MAX}, {INT_MAX, INT_MAX}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            auto settings = makeSettings();
            settings->setValue(QStringLiteral("importpreviewwindow/pos"), c.saved);
            settings->setValue(QStringLiteral("importpreviewwindow/size"), c.size);
        }
        Rig rig(255, nullptr, oneRow);
        InsertPreview& p = *rig.preview;
        ASSERT_NO_FATAL_FAILURE(show(p));
        // As far as its least size lets it: on the offscreen platform's small
        // screen the preview is wider than the screen and lies along its left edge.
        QRect f;
        const bool within = testsupport::waitFor([&] {
            f = p.frameGeometry();
            const QSize need = p.minimumSizeHint().expandedTo(p.minimumSize());
            const QSize most = area.size().expandedTo(need + (f.size() - p.size()));
            const bool fits = f.width() <= most.width() && f.height() <= most.height();
            const bool in = area.contains(f.topLeft()) && (f.right() <= area.right() || f.left() == area.left()) &&
                            (f.bottom() <= area.bottom() || f.top() == area.top());
            return fits && in && (!c.whole || (f.topLeft() == area.topLeft() && f.size() == most));
        });
        EXPECT_TRUE(within) << text(f) << " in " << text(area);
        p.close();
    }
}

TEST(InsertPreview, ShowsASharedPatchPage) {
    loomhall::PatchExtended patch;
    patch.title = "Dub \"Chords\"";
    patch.link = "https://loomhall.test/patch/dub?x=\"1\"&y=<2>";
    patch.author.name = "Mara & <Co>";
    patch.tags.push_back({1, "dub", "Dub & \"Bass\""});
    patch.categories.push_back({2, "keys", "Keys"});
    patch.content = "Chord stabs with a \"tape\" echo.\n\nUse <with> care & joy.";
    patch.download_count = 17;
    patch.license = {3, "cc", "CC-BY"};
    patch.updated_at = QDateTime::currentSecsSinceEpoch() - 3 * 86400;
    Rig rig(255, &patch, [](PipelineModel& previewed, PipelineModel& edited) {
        addRow(previewed, 0, 10);
        addRow(previewed, 1, 2);
        addRow(edited, 2, 10);
        previewed.setDescription(QStringLiteral("# Dub chords\nA *previewed* preset."));
    });
    rig.preview->setOkButtonText(QStringLiteral("Append"));
    rig.preview->setWindowTitle(QStringLiteral("Append DUB \"CHORDS\"..."));
    rig.preview->resize(1100, 700);
    rig.preview->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.preview.get()));
    // Read as the grid draws it: through the view's own model chain.
    const auto state = [&](int row) {
        QAbstractItemModel* shown = rig.preview->pipelineView()->model();
        return shown->index(row, 1).data(PipelineModel::PipeStateRole).toInt();
    };
    EXPECT_TRUE(state(0) & PreviewPipelineModel::StateUsedInMain) << "virtual C is used by the edited preset";
    EXPECT_FALSE(state(1) & PreviewPipelineModel::StateUsedInMain) << "MIDI C never is";
    EXPECT_EQ(rig.preview->descriptionTabs()->count(), 2);
    EXPECT_EQ(rig.preview->descriptionTabs()->tabText(0), QStringLiteral("Loomhall Description"));
    const QString text = rig.preview->patchBrowser()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("mara & <co>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Use <with> care & joy.")));
    EXPECT_TRUE(rig.preview->grab().save(screenshotPath("insert_preview_patch")));

    // The patch's link, where no browser starts, is told through the prompt the grid was given.
    testsupport::BrowserStandIn noBrowser(false);
    RecordingPrompt prompt;
    rig.preview->pipelineView()->setPrompt(&prompt);
    prompt.press(QStringLiteral("OK"));
    const QUrl link(QString::fromStdString(patch.link));
    emit rig.preview->patchBrowser()->anchorClicked(link);
    EXPECT_TRUE(prompt.done());
    EXPECT_EQ(noBrowser.opened, std::vector<QUrl>{link});
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_TRUE(prompt.boxes()[0].box.text.contains(link.toString()));
}

}  // namespace
