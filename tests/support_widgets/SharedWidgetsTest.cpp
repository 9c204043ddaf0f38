/*
 * Checks three widgets in isolation: the picture a help browser hands back, how a progress dialog
 * answers Escape, canceled() and two kinds of close, and how a label's height tracks its width.
 * The dialog and label tests wait until their window is exposed, since key delivery and layout
 * sizes count only from then. Within each test the steps build on each other, so signal counts and
 * heights carry over.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWindow>

#include "support/widgets/Help.h"
#include "support/widgets/Widgets.h"

namespace {

TEST(HelpBrowser, ShowsEveryPictureAsOneWhitePixel) {
    HelpBrowser browser;
    const QVariant img = browser.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///x.png")));
    ASSERT_TRUE(img.canConvert<QPixmap>());
    const QImage pixel = img.value<QPixmap>().toImage();
    ASSERT_EQ(pixel.size(), QSize(1, 1));
    EXPECT_EQ(QColor(pixel.pixel(0, 0)), QColor(Qt::white));
}

TEST(BProgressDialog, EscapeNeitherClosesNorCancelsAndCancelOnlyAsks) {
    BProgressDialog dlg(QStringLiteral("Working"), QStringLiteral("Cancel"), 0, 10);
    // Both spies attach before show(), or the first shown() would go uncounted.
    QSignalSpy shown(&dlg, &BProgressDialog::shown);
    QSignalSpy canceled(&dlg, &QProgressDialog::canceled);
    dlg.setMinimumDuration(0);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(shown.count(), 1);
    dlg.setValue(3);

    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(canceled.count(), 0);
    EXPECT_FALSE(dlg.wasCanceled());

    // The cancel button emits canceled() but leaves the dialog to its listener.
    emit dlg.canceled();
    EXPECT_TRUE(dlg.isVisible());
    // A reset would leave -1, one below the minimum of 0, so 3 proves none ran.
    EXPECT_EQ(dlg.value(), 3);

    // So does a close from the desktop; the program's own close() closes it.
    ASSERT_NE(dlg.windowHandle(), nullptr);
    dlg.windowHandle()->close();
    EXPECT_TRUE(dlg.isVisible());
    // One from the emit above, one from the window's close; Escape added none.
    EXPECT_EQ(canceled.count(), 2);
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());

    // The stock dialog is the control: the same key cancels it, so Escape does arrive.
    QProgressDialog plain(QStringLiteral("Working"), QStringLiteral("Cancel"), 0, 10);
    plain.setMinimumDuration(0);
    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
    QTest::keyClick(&plain, Qt::Key_Escape);
    EXPECT_TRUE(plain.wasCanceled());
}

TEST(StatusLabel, HeightFollowsTheWrappedTextWidthStaysTheLayouts) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* label = new StatusLabel(&host);
    label->setWordWrap(true);
    layout->addWidget(label);
    host.resize(200, 400);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    label->setText(QStringLiteral("short"));
    const int oneLine = label->height();
    label->setText(QStringLiteral("a much longer status text that has to wrap over several lines at this width"));
    // Lets the pending layout pass run before the height is read.
    QApplication::processEvents();
    EXPECT_GT(label->height(), oneLine);
    EXPECT_EQ(label->height(), label->heightForWidth(label->width()));

    host.resize(1200, 400);
    QApplication::processEvents();
    // The 200 pixels beyond this bound leave room for the layout's margins.
    EXPECT_GT(label->width(), 1000);  // never pinned to a fixed width
    EXPECT_EQ(label->height(), label->heightForWidth(label->width()));
}

}  // namespace
