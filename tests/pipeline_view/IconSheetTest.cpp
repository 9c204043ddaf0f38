// A sheet of every drawing with its caption, written for a person to look at.

#include <gtest/gtest.h>

#include <QPainter>

#include "engine/DefaultPipes.h"
#include "engine/Pipe.h"
#include "pipeline/view/PipeIcons.h"
#include "pipeline_view/ViewTestSupport.h"

// Only null icons and a failed save fail the test; how the drawings look is left to whoever opens
// the saved image.
TEST(IconSheet, EveryTypeDrawnAtTwiceItsSize) {
    viewtest::ensureApp();
    QList<QIcon> icons;
    for (uint8_t port : {0, 4, 8}) {
        icons << pipeIcon(engine::makeInputPipe(port), false, nullptr);
        icons << pipeIcon(engine::makeOutputPipe(port), true, nullptr);
    }
    for (int type = 3; type < 40; ++type) {
        // Zeroed first, so whatever the type setter leaves alone is zero rather than
        // indeterminate.
        engine::pipe_t p{};
        engine::pipeSetTypeId(p, uint8_t(type));
        icons << pipeIcon(p, false, nullptr);
    }
    for (bool modifier : {false, true}) {
        icons << pipeIcon(engine::makeBPMPipe(modifier), modifier, nullptr);
        icons << pipeIcon(engine::makeCCBankPipe(modifier), modifier, nullptr);
        icons << pipeIcon(engine::makeNRPNPipe(modifier), modifier, nullptr);
    }
    const int columns = 10;
    // Rounds up so a part-filled last row still gets space: 6 + 37 + 6 = 49 icons give (49 + 9) /
    // 10 = 5 rows.
    const int rows = (icons.size() + columns - 1) / columns;
    QImage sheet(columns * 128, rows * 160, QImage::Format_ARGB32);
    sheet.fill(QColor(240, 240, 240));
    QPainter painter(&sheet);
    for (int i = 0; i < icons.size(); ++i) {
        // A null icon ends the test here, before anything is saved, and prints its index in the
        // list.
        ASSERT_FALSE(icons[i].isNull()) << i;
        icons[i].paint(&painter, QRect((i % columns) * 128, (i / columns) * 160, 128, 160));
    }
    // Painting must finish before the image is written out.
    painter.end();
    EXPECT_TRUE(sheet.save(viewtest::screenshotPath(QStringLiteral("pipe_icons.png"))));
}
