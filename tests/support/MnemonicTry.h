#pragma once
// A mnemonic tried on an unasked box in its quiet time, then the box answered
// as a user would: posted before the box shows, run once it is the modal one.
//
//   MnemonicTry tried;
//   tryMnemonicThenAnswer(tried, byMouse, "&Cancel");   // before the box is asked
//   ... ask ...; EXPECT_TRUE(tried.active && tried.openAfterMnemonic);
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTest>
#include <QTimer>

namespace testsupport {

struct MnemonicTry {
    bool active = false;             // the box was the active window when Alt+D came
    bool openAfterMnemonic = false;  // and Alt+D did not answer it
};

// Once the box shows: Alt+D while it is the active window, then, still open,
// a click on the button `click` (byMouse) or Alt+C after the quiet time.
inline void tryMnemonicThenAnswer(MnemonicTry& tried, bool byMouse, const QString& click) {
    QTimer::singleShot(0, [&tried, byMouse, click] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        tried.active = QTest::qWaitFor([box] { return QApplication::activeWindow() == box; }, 5000);
        QTest::keyClick(box, Qt::Key_D, Qt::AltModifier);
        QTest::qWait(300);  // longer than a button's click takes
        tried.openAfterMnemonic = box->isVisible();
        if (!tried.openAfterMnemonic) return;
        if (byMouse) {
            for (QAbstractButton* b : box->buttons())
                if (b->text() == click) QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
        QTest::qWait(200);
        QTest::keyClick(box, Qt::Key_C, Qt::AltModifier);
    });
}

}  // namespace testsupport
