// The patch-sharing dock in the main window, end to end against the sample
// loopback server: it loads when shown, searches with the prefixed words,
// pages as the list scrolls, fills the search line from a clicked tag,
// downloads an activated patch, and a card dragged onto the grid reaches the
// document's drop with the served file.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDockWidget>
#include <QDrag>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>

#include "app/velmora_editor.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/view/PipelineView.h"
#include "preview/InsertPreview.h"
#include "sharing/browser/LoomhallBrowser.h"
#include "support/core/Scale.h"
#include "support/core/Settings.h"
#include "support/widgets/Help.h"
#include "tests/sharing_browser/BrowserTestSupport.h"
#include "tests/support/RecordingPrompt.h"

using browsertest::waitFor;
using TT = LoomhallItemDelegate;

namespace {

// Each test makes its own window and passes it to open(), which loads the dock and sets the two
// pointers the helpers go through. The sample server is shared between the tests, so its list of
// requests has to be cleared before a test waits for a new one.
class LoomhallDock : public ::testing::Test {
protected:
    // The settings have to name the sample server before a test makes its window.
    void SetUp() override { browsertest::freshSettingsAtSampleServer(); }
    // The server outlives the test, so an interceptor left in place would go on failing downloads
    // in the next one. Removing it here also covers a test that stops at an ASSERT.
    void TearDown() override { browsertest::sampleServer().setInterceptor(nullptr); }

    // A shown window whose dock lists the first page.
    void open(velmora_editor& w) {
        w.resize(1400, 1000);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.form().loomhallBrowserWidget->show();
        browser = w.form().loomhallBrowser;
        view = browser->form().lhview;
        // Idling alone isn't enough: the list must also have rows, as the tests read the first
        // cards straight away.
        ASSERT_TRUE(waitFor([&] {
            return browser->model().state() == LoomhallModel::STATE_IDLING && browser->model().rowCount() > 0;
        })) << browser->model().state();
        // Events still pending are handled first, so that positions taken from the view afterwards
        // belong to the filled list.
        QCoreApplication::processEvents();
    }
    QModelIndex row(int r) const { return browser->model().index(r, 0); }
    // Asks the delegate with the same view, viewport and rectangle the card has on screen, so the
    // result matches what is painted. The reference leads to a layout the delegate holds; use it
    // before the list or its size changes.
    const TT::ItemLayout& layoutOf(int r) const {
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.widget = view;
        option.rect = view->visualRect(row(r));
        return browser->delegate()->layoutItem(option, row(r));
    }
    // Layout rectangles are relative to their card. For a card at (0, 120) and a rectangle centred
    // on (40, 30), the point in the viewport is (40, 150).
    QPoint pointOn(int r, const QRectF& rect) const {
        return view->visualRect(row(r)).topLeft() + rect.center().toPoint();
    }
    // Returns the latest list request, or an empty string if there was none since the last
    // clearRequests(). rfind at position 0 tests for a prefix, and the question mark in it leaves
    // out requests for a single patch.
    static std::string lastSearch() {
        std::string last;
        for (const auto& r : browsertest::sampleServer().requests())
            if (r.target.rfind("/api/alpha/patches/?", 0) == 0) last = r.target;
        return last;
    }
    // The model may still be idle from the previous load when a search has just been asked for.
    // The extra condition, such as a request having reached the server, keeps that old state from
    // passing as the new result.
    bool idleAfter(const std::function<bool()>& also = [] { return true; }) {
        return waitFor([&] { return browser->model().state() == LoomhallModel::STATE_IDLING && also(); });
    }

    // Null until open() has run, and valid as long as the window given to it lives.
    LoomhallBrowser* browser = nullptr;
    LoomhallListView* view = nullptr;
};

}  // namespace

TEST_F(LoomhallDock, LoadsWhenShownSearchesAndPages) {
    velmora_editor w;
    EXPECT_EQ(w.form().loomhallBrowser->model().state(), LoomhallModel::STATE_NONE);  // not before it shows
    EXPECT_EQ(w.form().loomhallBrowser->parentWidget(), w.form().dockWidgetContents_4);
    open(w);
    EXPECT_TRUE(browser->form().txtSearch->isVisible());
    EXPECT_FALSE(browser->form().statusFrame->isVisible());

    // Pressing a card shows the help page of inserting shared patches.
    const QPoint onCard = pointOn(0, layoutOf(0).thumbnailRect);
    // Pressing and releasing at one point makes a click and not a drag. The thumbnail is used
    // because a click on a tag would start a search instead.
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, onCard);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, onCard);
    EXPECT_EQ(w.form().helpBrowser->source(), helpPageUrl(HELP_INSERTING_FROM_LOOMHALL));

    // A category of the listed patches and a word of a title.
    const loomhall::Patch first = row(0).data(LoomhallModel::ROLE_PATCH).value<loomhall::Patch>();
    // front() on an empty list is undefined, so the test stops here if the first patch has no
    // category.
    ASSERT_FALSE(first.categories.empty());
    const loomhall::TaxonomyInline category = first.categories.front();
    const QString word = QString::fromStdString(first.title).section(QLatin1Char(' '), 0, 0).toLower();
    // The category is typed by its slug but must be sent by its id, and the remaining word goes
    // out as the search text. The two spaces between them must not get into that text, which has
    // to begin with the word itself.
    browser->form().txtSearch->setText(
        QStringLiteral("category:%1  %2").arg(QString::fromStdString(category.slug), word));
    // Empties the record, so that a non-empty lastSearch() below can only come from the search
    // started by the key.
    browsertest::sampleServer().clearRequests();
    QTest::keyClick(browser->form().txtSearch, Qt::Key_Return);
    ASSERT_TRUE(idleAfter([] { return !lastSearch().empty(); }));
    const std::string target = lastSearch();
    EXPECT_NE(target.find("categories=" + std::to_string(category.id)), std::string::npos) << target;
    EXPECT_NE(target.find("search=" + word.toStdString()), std::string::npos) << target;
    // No order was chosen, so with fresh settings these two are the defaults.
    EXPECT_NE(target.find("orderby=modified"), std::string::npos) << target;
    EXPECT_NE(target.find("order=desc"), std::string::npos) << target;
    ASSERT_GT(browser->model().rowCount(), 0);
    for (int r = 0; r < browser->model().rowCount(); ++r) {
        // Rows of another type carry no patch to compare. The row count was checked before the
        // loop, so it can't pass on an empty list.
        if (row(r).data(LoomhallModel::ROLE_TYPE).toInt() != LoomhallModel::TYPE_ITEM) continue;
        EXPECT_TRUE(row(r).data(LoomhallModel::ROLE_TITLE).toString().toLower().contains(word));
    }

    // The whole list, page by page as it scrolls to the end: every patch of the platform.
    browser->resetQuery();
    ASSERT_TRUE(idleAfter());
    // The sample service holds two patches more than the list is expected to show.
    const int platformPatches = LoomhallSampleService::PATCH_COUNT - 2;
    // The first page must be shorter than the whole list, or the scrolling below would prove no
    // paging.
    EXPECT_LT(browser->model().rowCount(), platformPatches);
    EXPECT_TRUE(waitFor(
        [&] {
            // Scrolling is repeated at each poll, because a page that arrives moves the end of the
            // list further down.
            view->scrollToBottom();
            return browser->model().rowCount() == platformPatches;
        },
        20000))
        << browser->model().rowCount();
    browser->form().txtSearch->clear();
    // From here on the dock is only arranged for its picture: made taller, and scrolled back to
    // the first cards.
    w.resizeDocks({w.form().loomhallBrowserWidget}, {560}, Qt::Vertical);
    QCoreApplication::processEvents();
    view->scrollToTop();
    QCoreApplication::processEvents();
    w.form().loomhallBrowserWidget->grab().save(browsertest::screenshotPath("loomhall-dock"));
}

TEST_F(LoomhallDock, ClickedTagsFillTheSearchLine) {
    velmora_editor w;
    open(w);
    // The tag "sample" has id 1, as have a category and an author: the line names the tag.
    const struct {
        // The prefix is what the click writes into the search line, the parameter what the request
        // must carry. For the tag "sample" with id 1 the line reads "tag:sample" and the request
        // contains "tags=1".
        TT::TagType type;
        const char* prefix;
        const char* parameter;
    } clicks[] = {{TT::TT_TAG, "tag:", "tags="},
                  {TT::TT_CATEGORY, "category:", "categories="},
                  {TT::TT_AUTHOR, "author:", "author="}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.prefix);
        // From the second round on, the list is still reloading after the resetQuery() that ended
        // the round before.
        ASSERT_TRUE(idleAfter());
        view->scrollToTop();
        QCoreApplication::processEvents();
        const TT::Tag* tag = nullptr;
        // Keeps the first tag of the wanted type and passes over later ones. The pointer leads
        // into the card's layout.
        for (const TT::Tag& t : layoutOf(0).tags)
            if (t.type() == c.type && !tag) tag = &t;
        ASSERT_NE(tag, nullptr);
        // Copied before the click, because the search it starts replaces the listed cards and
        // their layouts, while the slug and the id are needed afterwards.
        const loomhall::TaxonomyInline clicked = tag->taxonomy;
        browsertest::sampleServer().clearRequests();
        const QPoint at = pointOn(0, tag->rect);
        QTest::mouseMove(view->viewport(), at);
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(waitFor([&] { return !browser->form().txtSearch->text().isEmpty(); }));
        EXPECT_EQ(browser->form().txtSearch->text(),
                  QString::fromLatin1(c.prefix) + QString::fromStdString(clicked.slug));
        ASSERT_TRUE(idleAfter([] { return !lastSearch().empty(); }));
        EXPECT_NE(lastSearch().find(c.parameter + std::to_string(clicked.id)), std::string::npos) << lastSearch();
        // The next round waits for the line to become non-empty, so it has to start out empty.
        browser->form().txtSearch->clear();
        browser->resetQuery();
    }
}

TEST_F(LoomhallDock, ActivatedPatchDisablesTheBrowserUntilItsDownloadReports) {
    // The patch reaches the insert preview; cancel it.
    RecordingPrompt prompt;
    // The prompt is declared before the window, which uses it until it is destroyed. Closing the
    // preview cancels the insert, so the download can be followed to its end without changing the
    // document.
    prompt.answerWindowsWith([](QWidget& preview) { preview.close(); });
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    open(w);
    // The signal carries the patch, image, pixmap, result code, file and bytes, in the order in
    // which args is read below.
    QSignalSpy downloaded(browser, &LoomhallBrowser::patchDownloaded);
    const int id = row(1).data(LoomhallModel::ROLE_PATCH).value<loomhall::Patch>().id;
    view->setCurrentIndex(row(1));
    QTest::keyClick(view, Qt::Key_Return);
    // Checked straight after the key press, while the download is still under way; it is reported
    // later, once events are handled.
    EXPECT_FALSE(browser->isEnabled());
    ASSERT_TRUE(waitFor([&] { return downloaded.size() == 1; }));
    EXPECT_TRUE(browser->isEnabled());
    const QList<QVariant> args = downloaded.first();
    EXPECT_EQ(args[0].value<loomhall::PatchExtended>().id, id);
    EXPECT_FALSE(args[1].value<QImage>().isNull());
    EXPECT_FALSE(args[2].value<QPixmap>().isNull());
    EXPECT_EQ(args[3].value<loomhall::result_t>(), 0);
    EXPECT_EQ(args[4].value<loomhall::File>().filename, "patch-" + std::to_string(id) + ".vlp");
    EXPECT_EQ(args[5].toByteArray(), browsertest::sampleFile(id));

    // A failed download is reported too, with its code and nothing else, and enables the browser again.
    browsertest::sampleServer().setInterceptor([](const httplib::Request& req, httplib::Response& res) {
        // Returning false leaves a request to the sample service. Only the media paths fail, so
        // the patch's details still load and it is the fetching of its files that goes wrong.
        if (req.path.rfind("/media/patches/", 0) != 0) return false;
        res.status = 503;
        return true;
    });
    // With the first report removed, a size of 1 means the second download has reported.
    downloaded.clear();
    view->setCurrentIndex(row(2));
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_FALSE(browser->isEnabled());
    ASSERT_TRUE(waitFor([&] { return downloaded.size() == 1; }));
    EXPECT_TRUE(browser->isEnabled());
    // Any negative code will do: the test asks that the 503 is told as a failure, not with which
    // number.
    EXPECT_LT(downloaded.first()[3].value<loomhall::result_t>(), 0);
    EXPECT_TRUE(downloaded.first()[4].value<loomhall::File>().filename.empty());
    EXPECT_TRUE(downloaded.first()[5].toByteArray().isEmpty());
}

TEST_F(LoomhallDock, CardDraggedOntoTheGridReachesTheDocument) {
    // The patch reaches the insert preview; cancel it.
    RecordingPrompt prompt;
    prompt.answerWindowsWith([](QWidget& preview) { preview.close(); });
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    open(w);
    PipelineView* grid = w.form().pipelineView;
    ASSERT_NE(w.document(), nullptr);
    // The drop's signal puts the target index first, so the patch, the result code and the bytes
    // sit at 1, 4 and 6, one place later than in patchDownloaded.
    QSignalSpy dropped(w.document(), &PipelineModel::loomhallPresetDropped);
    const int id = row(0).data(LoomhallModel::ROLE_PATCH).value<loomhall::Patch>().id;
    const TT::ItemLayout& layout = layoutOf(0);
    // Moved off the centre by (7, 5), so that a hot spot simply set to the middle of the picture
    // would not match.
    const QPoint grab = pointOn(0, layout.thumbnailRect) + QPoint(7, 5);

    // The drag starts with the list disabled; the drop is delivered to the grid
    // from there, with the payload the delegate made, as a platform's drag loop would.
    bool delivered = false;
    QPoint hotSpot;
    qreal pixmapRatio = 0;
    // Watches the list from an event filter. EnabledChange comes for both directions, so the state
    // is checked to react to disabling alone, and false is returned to let the list handle the
    // event as usual.
    struct Deliver : QObject {
        std::function<void()> onDisabled;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::EnabledChange && !static_cast<QWidget*>(o)->isEnabled() && onDisabled)
                onDisabled();
            return false;
        }
    } deliver;
    deliver.onDisabled = [&] {
        // The drag is found as a child of the delegate. The handler gives up if there is none yet
        // or it has no payload, and the flag keeps a second disabling from dropping twice.
        QDrag* drag = browser->delegate()->findChild<QDrag*>();
        if (!drag || !drag->mimeData() || delivered) return;
        delivered = true;
        // Copied now, as the drag object may be gone when the test compares them. A ratio of 2
        // would show a picture 240 pixels wide at 120, the width it has on the card.
        hotSpot = drag->hotSpot();
        pixmapRatio = drag->pixmap().devicePixelRatio();
        QWidget* vp = grid->viewport();
        const QPoint at = grid->visualRect(grid->model()->index(0, 0)).center();
        // Sent in the order a real drag has, since a view decides on enter and move whether it
        // accepts the payload. All three events carry the drag's own mime data.
        QDragEnterEvent enter(at, Qt::CopyAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        QDropEvent drop(at, Qt::CopyAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &drop);
        // Where the platform runs a drag loop of its own (a real display), end it.
        QTimer::singleShot(0, view, [this] {
            // The timer fires as soon as events are handled, which a platform's drag loop does
            // while it runs, so the key reaches it from within.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(view, &escape);
        });
    };
    view->installEventFilter(&deliver);
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, grab);
    // The drag begins at this move and not at the press, so the hot spot is expected from this
    // point. It lies 10 pixels beyond the start distance.
    const QPoint dragged = grab + QPoint(QApplication::startDragDistance() + 10, 0);
    QMouseEvent move(QEvent::MouseMove, dragged, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // The drag runs inside this call, so the delivery is over when it returns.
    QApplication::sendEvent(view->viewport(), &move);
    // Removed at once, so that later changes to the list no longer reach the handler and the
    // locals it refers to.
    view->removeEventFilter(&deliver);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, grab);

    ASSERT_TRUE(delivered);
    EXPECT_TRUE(view->isEnabled());
    // Grabbed on the thumbnail: the picture under the cursor stays where it is on the card.
    EXPECT_EQ(hotSpot, dragged - view->visualRect(row(0)).topLeft() - layout.thumbnailRect.topLeft().toPoint());
    // The thumbnail goes along at the card's size.
    EXPECT_DOUBLE_EQ(pixmapRatio, LoomhallModel::THUMBNAIL_SIZE / layout.thumbnailRect.width());
    ASSERT_EQ(dropped.size(), 1);
    const QList<QVariant> args = dropped.first();
    EXPECT_EQ(args[1].value<loomhall::PatchExtended>().id, id);
    EXPECT_EQ(args[4].value<loomhall::result_t>(), 0);
    EXPECT_EQ(args[6].toByteArray(), browsertest::sampleFile(id));
    // Two empty arrays would compare equal above, so the content is checked as well.
    EXPECT_FALSE(args[6].toByteArray().isEmpty());
}

TEST_F(LoomhallDock, LayoutChangesDropTheCardsLayoutsAndTheSortChoiceIsKept) {
    {
        velmora_editor w;
        open(w);
        LoomhallItemDelegate* delegate = browser->delegate();
        // Showing the cards has filled the cache; without this check the one after the change
        // could pass on a cache that was empty from the start.
        ASSERT_FALSE(delegate->cachedWidths().empty());
        // Another dock shown or hidden changes the room the cards have.
        w.form().pipesDockWidget->setVisible(!w.form().pipesDockWidget->isVisible());
        EXPECT_TRUE(delegate->cachedWidths().empty());
        // Painting lays the cards out again and refills the cache, which the resolution check
        // needs as its starting point.
        view->viewport()->grab();
        ASSERT_FALSE(delegate->cachedWidths().empty());
        // So does a new screen resolution, which also sets the sizes that follow it.
        emit w.dpiChanged(144.0);
        EXPECT_TRUE(delegate->cachedWidths().empty());
        // The expected sizes follow the browser's own resolution, not the 144 in the signal. A
        // factor of 1.5 would give a height of 270, and 144 dpi a padding of 9 pixels, against 180
        // and 6 at 96 dpi.
        EXPECT_EQ(browser->minimumHeight(), int(180 * scaleFactor(browser)));
        EXPECT_EQ(
            browser->form().txtSearch->styleSheet(),
            QStringLiteral("QLineEdit { padding-left: %1px; }").arg(lroundf(float(logicalDpi(browser) * 6 / 96))));

        browser->form().orderBy->setCurrentIndex(LoomhallBrowser::OB_DOWNLOAD_COUNT_ASC);
        // Waits for a request with the new order, as the list may be idle before the choice has
        // led to one.
        ASSERT_TRUE(idleAfter([] { return lastSearch().find("orderby=download_count") != std::string::npos; }));
        EXPECT_NE(lastSearch().find("order=asc"), std::string::npos) << lastSearch();
        w.close();
    }
    // The choice is stored as a word and not as its index in the box. It is read after the first
    // window is closed and destroyed.
    EXPECT_EQ(makeSettings()->value("loomhall/order_by").toString(), QStringLiteral("download_count_asc"));
    // This window isn't shown, so the stored order must already be in place when its constructor
    // is done.
    velmora_editor again;
    EXPECT_EQ(again.form().loomhallBrowser->form().orderBy->currentIndex(),
              int(LoomhallBrowser::OB_DOWNLOAD_COUNT_ASC));
}
