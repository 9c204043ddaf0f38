// The grid over the window's document while the device switches presets: a
// drop, a drag hovering over it, a shared patch's wait for its download, the
// context menu and a comment being typed hold the document. The switch is asked about only once they are
// done, what they did lands in the document they began on, and nothing of it
// reaches the preset the device runs now. Real drag loops (the palette's and
// the grid's own) run under Xvfb, in a ctest entry of their own.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/DefaultPipes.h"
#include "pipeline/view/CommentProxies.h"
#include "pipeline/view/PipelineView.h"
#include "pipeline/view/PipesPalette.h"
#include "pipeline_view/ViewTestSupport.h"
#include "sharing/browser/LoomhallFileMimeData.h"
#include "support/core/PipeDragState.h"
#include "tests/app_controllers/MirrorRig.h"
#include "tests/support/ScriptedDrop.h"

namespace {

const QString kUnsavedChanges = QStringLiteral("Unsaved Changes");

// The mirror rig's document in a real grid beside a palette list of one
// modifier, both holding through the window's prompt, as the window wires them.
struct HeldGrid {
    HeldGrid() : stage(false), rig(stage.rig) {
        viewtest::ensureApp();
        viewtest::unitScale();
        auto* layout = new QHBoxLayout(&window);
        palette = new PipesList(&window);
        palette->addPipe(engine::makeNoteLengthPipe());
        palette->onPipelineChange(true);
        palette->setPrompt(&rig.held);
        layout->addWidget(palette);
        grid = new PipelineView(&window);
        applyGridFormSettings(grid);
        grid->setPrompt(&rig.held);
        layout->addWidget(grid, 1);
        show(rig.state.document());
        QObject::connect(&rig.state, &DocumentState::documentReleasing, grid, [this] { show(nullptr); });
        QObject::connect(&rig.state, &DocumentState::documentInstalled, grid, [this](PipelineModel* d) { show(d); });
        window.resize(900, 400);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        row = rig.rowOf(0);
        held = rig.state.document();
    }
    ~HeldGrid() { setPipeDragActive(false); }

    void show(PipelineModel* doc) {
        grid->setUIActions(doc);
        grid->setPipelineModel(doc);
        if (doc) QObject::connect(doc, &PipelineModel::addCommentRequested, grid, &PipelineView::onAddCommentRequested);
    }
    // A fourth pipe (a Note Length after the Transpose) while the document
    // mirrors the device: a move then has somewhere to go.
    void addNoteLength() {
        ASSERT_TRUE(rig.doc().addNewPipe(engine::makeNoteLengthPipe(), rig.doc().cell(row, 2), false).isValid());
        rig.device.clearReceived();
    }
    // A monitor pass notices that the device runs slot 3 now.
    void switchNoticed() {
        rig.device.switchPreset(2);
        switched = deviceText(rig.device);
        rig.sync.monitor();
    }
    // Where the document's cell shows, in the viewport.
    QPoint at(int r, int column) const {
        return grid->visualRect(grid->proxy()->mapFromSource(rig.doc().cell(r, column))).center();
    }
    int typeAt(int column) const {
        const engine::pipe_t* p = held->pipe(held->pipeIdAt(held->cell(row, column)));
        return p ? engine::pipeTypeId(*p) : 0;
    }
    QStringList boxTitles() const {
        QStringList out;
        for (const auto& b : rig.prompt.boxes()) out << b.box.title;
        return out;
    }
    // The holds have gone (a drag's with its object, which the window system
    // may keep a while after the drop): the event loop asks.
    void settle() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return grid->findChildren<QDrag*>().isEmpty(); }, 5000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    Stage stage;
    MirrorRig& rig;
    QWidget window;
    PipesList* palette = nullptr;
    PipelineView* grid = nullptr;
    int row = 0;
    PipelineModel* held = nullptr;
    std::string switched;
};

// What a drop under a switch leaves: the document it began on holds the
// result, detached, nothing reached the device and nothing was asked yet.
// Then the question; kept, the window keeps it; followed, the document is the
// device's preset, untouched by the drop.
void expectHeldThenAnswered(HeldGrid& g, bool follow, const std::function<bool()>& landed) {
    MirrorRig& rig = g.rig;
    ASSERT_FALSE(g.switched.empty()) << "no switch was noticed";
    EXPECT_EQ(rig.state.document(), g.held);
    EXPECT_TRUE(rig.mirror.isDetached());
    EXPECT_TRUE(g.boxTitles().isEmpty()) << "asked under the hold";
    EXPECT_TRUE(landed()) << "the drop did not land in the document it began on";
    EXPECT_EQ(writesTo(rig.device), std::vector<std::string>());
    EXPECT_EQ(deviceText(rig.device), g.switched);

    rig.prompt.press(follow ? QStringLiteral("&Discard") : QStringLiteral("&Cancel"));
    g.settle();
    EXPECT_TRUE(rig.prompt.done());
    EXPECT_EQ(g.boxTitles(), QStringList{kUnsavedChanges}) << "asked once, after the hold";
    EXPECT_EQ(deviceText(rig.device), g.switched);
    if (follow) {
        EXPECT_FALSE(rig.mirror.isDetached());
        EXPECT_EQ(documentText(rig.doc()), g.switched);
    } else {
        EXPECT_EQ(rig.state.document(), g.held);
        EXPECT_TRUE(rig.mirror.isDetached());
        EXPECT_TRUE(landed());
        EXPECT_EQ(writesTo(rig.device), std::vector<std::string>());
    }
}

// The grid's own drag handling, as Qt delivers a drag to its viewport: the
// entry, the switch noticed while the drag hovers, a move and the drop.
void hoverAndDrop(HeldGrid& g, const QMimeData* mime, Qt::DropAction action, const QPoint& to) {
    QWidget* vp = g.grid->viewport();
    QDragEnterEvent enter(to, action, mime, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(action);
    QApplication::sendEvent(vp, &enter);
    g.switchNoticed();
    QDragMoveEvent move(to, action, mime, Qt::LeftButton, Qt::NoModifier);
    move.setDropAction(action);
    QApplication::sendEvent(vp, &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(to, action, mime, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(action);
    QApplication::sendEvent(vp, &drop);
    EXPECT_TRUE(drop.isAccepted());
}

TEST(HeldGrid, ADropUnderAPresetSwitchLandsInTheDocumentItBeganOn) {
    enum Kind { Palette, Copy, Move };
    const struct {
        const char* what;
        Kind kind;
    } drops[] = {{"a palette pipe", Palette}, {"a copy of a grid pipe", Copy}, {"a move of a grid pipe", Move}};
    for (const auto& drop : drops)
        for (bool follow : {false, true}) {
            SCOPED_TRACE(std::string(drop.what) + (follow ? ", followed" : ", kept"));
            HeldGrid g;
            g.addNoteLength();
            // Input, Transpose, Note Length, Output.
            std::unique_ptr<QMimeData> mime;
            std::function<bool()> landed;
            if (drop.kind == Palette) {
                setPipeDragActive(true);
                mime = std::make_unique<QMimeData>();
                mime->setData(QString::fromLatin1(PipelineModel::PIPES_MIME),
                              PipesList::newPipePayload(engine::makeNoteLengthPipe()));
                hoverAndDrop(g, mime.get(), Qt::CopyAction, g.at(g.row, 1));
                setPipeDragActive(false);
                landed = [&g] {
                    return g.held->table().rowPipeCount(g.row) == 5 && g.typeAt(1) == engine::PT_NOTE_LENGTH;
                };
            } else {
                mime.reset(g.held->mimeData({g.held->cell(g.row, 1)}));
                ASSERT_TRUE(mime);
                hoverAndDrop(g, mime.get(), drop.kind == Copy ? Qt::CopyAction : Qt::MoveAction, g.at(g.row, 3));
                if (drop.kind == Copy)
                    landed = [&g] {
                        return g.held->table().rowPipeCount(g.row) == 5 && g.typeAt(3) == engine::PT_TRANSPOSE;
                    };
                else
                    landed = [&g] {
                        return g.held->table().rowPipeCount(g.row) == 4 && g.typeAt(1) == engine::PT_NOTE_LENGTH &&
                               g.typeAt(2) == engine::PT_TRANSPOSE;
                    };
            }
            expectHeldThenAnswered(g, follow, landed);
        }
}

// A drag that enters the grid and leaves it without a drop: the switch
// noticed while it hovers waits, and the window (unmodified) follows it as
// soon as the drag has left, so nothing is left holding the document.
TEST(HeldGrid, ADragHoldsFromItsEntryUntilItLeaves) {
    HeldGrid g;
    MirrorRig& rig = g.rig;
    ASSERT_FALSE(rig.mark) << "the window starts unmodified";
    const std::string before = documentText(*g.held);
    setPipeDragActive(true);
    QMimeData mime;
    mime.setData(QString::fromLatin1(PipelineModel::PIPES_MIME),
                 PipesList::newPipePayload(engine::makeNoteLengthPipe()));
    const QPoint to = g.at(g.row, 1);
    QWidget* vp = g.grid->viewport();
    QDragEnterEvent enter(to, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &enter);
    QDragMoveEvent move(to, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    g.switchNoticed();
    QTest::qWait(20);  // the turns in which an unheld window would follow
    EXPECT_TRUE(rig.mirror.isSwitchPending()) << "asked while the drag hovers";
    EXPECT_EQ(documentText(rig.doc()), before) << "followed while the drag hovers";
    EXPECT_EQ(writesTo(rig.device), std::vector<std::string>());

    QDragLeaveEvent leave;
    QApplication::sendEvent(vp, &leave);
    setPipeDragActive(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(rig.mirror.isSwitchPending()) << "still held once the drag has left";
    EXPECT_FALSE(rig.mirror.isDetached());
    EXPECT_EQ(documentText(rig.doc()), g.switched);
    EXPECT_TRUE(g.boxTitles().isEmpty()) << "an unmodified window follows without a question";
    EXPECT_EQ(deviceText(rig.device), g.switched);
}

// A shared patch dropped before its download has finished waits in the
// event loop; a switch noticed there (the window unmodified, so followed
// without a question) waits until the drop has returned, through the turns
// that would follow it, so the drop hands the patch on from the document it
// was dropped on. Then the window follows the device.
TEST(HeldGrid, ASharedPatchWaitingForItsDownloadKeepsItsDocument) {
    HeldGrid g;
    MirrorRig& rig = g.rig;
    ASSERT_FALSE(rig.mark) << "the window starts unmodified";
    const std::string before = documentText(*g.held);
    auto payload = std::make_unique<LoomhallFileMimeData>(QImage(), QPixmap());
    payload->setWaitLimit(10000);
    int handedOn = 0;
    std::string handedOnFrom;
    QObject::connect(g.held, &PipelineModel::loomhallPresetDropped, g.grid, [&] {
        ++handedOn;
        handedOnFrom = documentText(rig.doc());
    });
    bool switchedInTheWait = false, completed = false;
    LoomhallFileMimeData* patch = payload.get();
    // Runs in the drop's wait: the first events run since the drop began.
    QTimer::singleShot(0, g.grid, [&] {
        switchedInTheWait = true;
        g.switchNoticed();
    });
    // Later turns of the same wait, after the one an unheld switch is asked in.
    QTimer::singleShot(50, g.grid, [&] {
        completed = true;
        EXPECT_TRUE(rig.mirror.isSwitchPending()) << "asked under the drop";
        EXPECT_EQ(documentText(rig.doc()), before) << "followed under the drop";
        patch->complete(QByteArray("patch"), 0, loomhall::PatchExtended());
    });
    const QPoint to = g.at(g.row, 1);
    QWidget* vp = g.grid->viewport();
    QDragEnterEvent enter(to, Qt::CopyAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &enter);
    QDragMoveEvent move(to, Qt::CopyAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QDropEvent drop(to, Qt::CopyAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &drop);
    ASSERT_TRUE(switchedInTheWait && completed) << "the drop did not wait";
    EXPECT_EQ(handedOn, 1);
    EXPECT_EQ(handedOnFrom, before) << "handed on from another document";
    EXPECT_TRUE(rig.mirror.isDetached());
    EXPECT_TRUE(g.boxTitles().isEmpty());
    EXPECT_EQ(writesTo(rig.device), std::vector<std::string>());

    g.settle();
    EXPECT_TRUE(g.boxTitles().isEmpty()) << "an unmodified window follows without a question";
    EXPECT_FALSE(rig.mirror.isDetached());
    EXPECT_EQ(documentText(rig.doc()), g.switched);
    EXPECT_EQ(handedOn, 1);
}

// The context menu runs through the prompt at the click: the switch noticed
// while it is open waits, the entry chosen acts on the document the menu was
// opened over, and the question comes once the menu has closed.
TEST(HeldGrid, TheContextMenuActsOnTheDocumentItWasOpenedOver) {
    HeldGrid g;
    MirrorRig& rig = g.rig;
    QWidget* vp = g.grid->viewport();
    const QPoint click = g.at(g.row, 1);
    QPoint poppedAt;
    rig.prompt.onMenu([&](QMenu& menu, const QPoint& at) -> QAction* {
        poppedAt = at;
        g.switchNoticed();
        EXPECT_TRUE(g.boxTitles().isEmpty()) << "asked while the menu is open";
        for (QAction* a : menu.actions())
            if (a->text() == QStringLiteral("&Duplicate Whole Pipeline")) return a;
        ADD_FAILURE() << "no Duplicate entry";
        return nullptr;
    });
    const int rows = g.held->rowCount();
    QContextMenuEvent event(QContextMenuEvent::Mouse, click, vp->mapToGlobal(click));
    QApplication::sendEvent(vp, &event);
    EXPECT_EQ(poppedAt, vp->mapToGlobal(click));
    EXPECT_EQ(rig.state.document(), g.held);
    EXPECT_EQ(g.held->rowCount(), rows + 1) << "the entry acted on the document the menu was opened over";
    EXPECT_TRUE(g.boxTitles().isEmpty());
    EXPECT_EQ(writesTo(rig.device), std::vector<std::string>());

    rig.prompt.press(QStringLiteral("&Discard"));
    g.settle();
    EXPECT_TRUE(rig.prompt.done());
    EXPECT_EQ(g.boxTitles(), QStringList{kUnsavedChanges});
    EXPECT_EQ(documentText(rig.doc()), g.switched);
    EXPECT_EQ(deviceText(rig.device), g.switched);
}

// A comment typed in the grid's editor on an unmodified window: the switch
// waits until the editor has closed, so the comment is the document's, and the
// window, modified now, asks before it follows.
TEST(HeldGrid, ACommentBeingTypedIsKeptAcrossASwitch) {
    HeldGrid g;
    MirrorRig& rig = g.rig;
    ASSERT_FALSE(rig.mark);
    g.held->requestAddComment(g.held->cell(g.row, 0));
    auto* editor = g.grid->viewport()->findChild<QTextEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    QCoreApplication::processEvents();  // the editor selects its text once shown
    QTest::keyClicks(editor, QStringLiteral("typed before"));
    g.switchNoticed();
    g.settle();
    EXPECT_TRUE(g.boxTitles().isEmpty()) << "asked while the editor is open";
    ASSERT_EQ(rig.state.document(), g.held) << "followed while the editor is open";
    QTest::keyClicks(editor, QStringLiteral(" and after"));
    rig.prompt.press(QStringLiteral("&Cancel"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(g.boxTitles().isEmpty());
    g.settle();
    EXPECT_EQ(g.boxTitles(), QStringList{kUnsavedChanges}) << "asked once the editor has closed";
    ASSERT_EQ(rig.state.document(), g.held);
    bool found = false;
    for (const auto& c : g.held->comments()) found = found || c.second == QStringLiteral("typed before and after");
    QStringList texts;
    for (const auto& c : g.held->comments()) texts << c.second;
    EXPECT_TRUE(found) << "the typed comment was lost: " << texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(writesTo(rig.device), std::vector<std::string>());
    EXPECT_EQ(deviceText(rig.device), g.switched);
}

// ---- Real drag loops: the switch is noticed while the pointer is still
// where the drag began, before it enters the grid.

class HeldDrag : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "drags need a window system; the xvfb ctest entry runs them";
    }
};

// Posted before the drag starts, as its loop runs them: the switch, then the
// pointer onto the grid's cell and the release there.
void switchThenDropAt(HeldGrid& g, const QPoint& to) {
    testsupport::scriptDropAt(g.grid->viewport(), to, [&g] { g.switchNoticed(); });
}

TEST_F(HeldDrag, APaletteDragAndAGridMoveLandInTheDocumentTheyBeganOn) {
    for (bool fromPalette : {true, false})
        for (bool follow : {false, true}) {
            SCOPED_TRACE(std::string(fromPalette ? "palette" : "grid move") + (follow ? ", followed" : ", kept"));
            HeldGrid g;
            g.addNoteLength();
            if (fromPalette) {
                QWidget* vp = g.palette->viewport();
                const QPoint from = g.palette->visualItemRect(g.palette->item(0)).center();
                QCursor::setPos(vp->mapToGlobal(from));
                switchThenDropAt(g, g.at(g.row, 1));
                QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
                expectHeldThenAnswered(g, follow, [&g] {
                    return g.held->table().rowPipeCount(g.row) == 5 && g.typeAt(1) == engine::PT_NOTE_LENGTH;
                });
            } else {
                QWidget* vp = g.grid->viewport();
                const QPoint from = g.at(g.row, 1);
                QCursor::setPos(vp->mapToGlobal(from));
                switchThenDropAt(g, g.at(g.row, 3));
                QMouseEvent press(QEvent::MouseButtonPress, from, vp->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                                  Qt::NoModifier);
                QApplication::sendEvent(vp, &press);
                // The first move arms the drag, the second one starts it.
                for (const QPoint& p : {from + QPoint(2, 0), from + QPoint(QApplication::startDragDistance() + 5, 0)}) {
                    QMouseEvent moved(QEvent::MouseMove, p, vp->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                                      Qt::NoModifier);
                    QApplication::sendEvent(vp, &moved);
                }
                // The drag's end is handled as its object goes: the grid holds until then.
                ASSERT_FALSE(g.grid->findChildren<QDrag*>().isEmpty());
                EXPECT_TRUE(g.rig.mirror.isHeld()) << "let go before the drag's end was handled";
                expectHeldThenAnswered(g, follow, [&g] {
                    return g.held->table().rowPipeCount(g.row) == 4 && g.typeAt(1) == engine::PT_NOTE_LENGTH &&
                           g.typeAt(2) == engine::PT_TRANSPOSE;
                });
            }
        }
}

}  // namespace
