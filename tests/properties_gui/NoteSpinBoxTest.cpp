// The note spin box in a real widget: typing names and numbers, stepping at
// both bounds, Enter, and its user property through an item delegate.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTest>

#include <memory>

#include "properties/NoteSpinBox.h"

namespace {

class NoteSpin : public ::testing::Test {
protected:
    void SetUp() override {
        registerParamValueTypes();
        saved_ = NoteValue::globalDisplayStyle();
        NoteValue::setGlobalDisplayStyle(NoteValue::MIDDLE_C4);
    }
    void TearDown() override { NoteValue::setGlobalDisplayStyle(saved_); }

    std::unique_ptr<NoteSpinBox> make(int value, int min, int max) {
        auto box = std::make_unique<NoteSpinBox>(nullptr, NoteValue{value, min, max, 1, -1});
        box->show();
        box->activateWindow();
        box->setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        return box;
    }

private:
    int saved_ = NoteValue::MIDDLE_C4;
};

TEST_F(NoteSpin, ShowsTheValueAndTakesATypedNoteOnEnter) {
    auto box = make(60, 0, 127);
    QLineEdit* edit = box->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("C4"));
    QSignalSpy changed(box.get(), &NoteSpinBox::valueChanged);
    QSignalSpy finished(box.get(), &QAbstractSpinBox::editingFinished);
    edit->selectAll();
    QTest::keyClicks(box.get(), QStringLiteral("D#4"));
    EXPECT_EQ(box->value().value, 63);  // read while typing
    QTest::keyClick(box.get(), Qt::Key_Return);
    EXPECT_EQ(finished.count(), 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<NoteValue>().value, 63);
    EXPECT_EQ(box->value().value, 63);
    // A number is taken too; lower case is refused by the line edit's validator.
    edit->selectAll();
    QTest::keyClicks(box.get(), QStringLiteral("72"));
    QTest::keyClick(box.get(), Qt::Key_Enter);
    EXPECT_EQ(box->value().value, 72);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(NoteSpin, SteppingStopsAtBothBounds) {
    auto box = make(126, 0, 127);
    QSignalSpy changed(box.get(), &NoteSpinBox::valueChanged);
    QTest::keyClick(box.get(), Qt::Key_Up);
    EXPECT_EQ(box->value().value, 127);
    EXPECT_EQ(box->findChild<QLineEdit*>()->text(), QStringLiteral("G9"));
    EXPECT_EQ(changed.count(), 1);
    box->stepBy(1);
    EXPECT_EQ(changed.count(), 1);  // at max nothing changes, nothing is emitted
    box->stepBy(-200);
    EXPECT_EQ(box->value().value, 0);
    EXPECT_EQ(changed.count(), 2);
    QTest::keyClick(box.get(), Qt::Key_Down);
    EXPECT_EQ(changed.count(), 2);

    // Only the open direction is offered.
    auto top = make(127, 0, 127);
    auto bottom = make(0, 0, 127);
    auto middle = make(60, 0, 127);
    // The protected member is reached through a member pointer on the box
    // itself: a box is no Probe, so casting it to one would be undefined.
    struct Probe : NoteSpinBox {
        static StepEnabled of(const NoteSpinBox& box) { return (box.*&Probe::stepEnabled)(); }
    };
    EXPECT_EQ(Probe::of(*top), QAbstractSpinBox::StepDownEnabled);
    EXPECT_EQ(Probe::of(*bottom), QAbstractSpinBox::StepUpEnabled);
    EXPECT_EQ(Probe::of(*middle), QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled);
}

TEST_F(NoteSpin, SetValueWithTheShownTextStoresNothing) {
    auto box = make(60, 0, 127);
    QSignalSpy changed(box.get(), &NoteSpinBox::valueChanged);
    box->setValue(NoteValue{60, 50, 70, 1, -1});
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(box->value().min, 0);  // the new bounds were not taken
    box->setValue(NoteValue{61, 50, 70, 1, -1});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(box->value(), (NoteValue{61, 50, 70, 1, -1}));
}

TEST_F(NoteSpin, ATypedNoteOutsideTheBoundsIsNotTaken) {
    auto box = make(60, 48, 72);
    QSignalSpy changed(box.get(), &NoteSpinBox::valueChanged);
    QLineEdit* edit = box->findChild<QLineEdit*>();
    edit->setText(QStringLiteral("C6"));  // 84: the validator refuses it
    box->editingFinished();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(box->value().value, 60);
}

// The delegate finds the editor's data through its user property.
class NoteDelegate : public QStyledItemDelegate {
public:
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return new NoteSpinBox(parent, index.data(Qt::EditRole).value<NoteValue>());
    }
};

TEST_F(NoteSpin, ItemDelegatesReadAndWriteTheUserProperty) {
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QVariant::fromValue(NoteValue{60, 0, 127, 1, -1}), Qt::EditRole);
    NoteDelegate delegate;
    QWidget parent;
    QWidget* editor = delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0));
    auto* box = qobject_cast<NoteSpinBox*>(editor);
    ASSERT_NE(box, nullptr);
    box->setValue(NoteValue{64, 0, 127, 1, -1});
    delegate.setModelData(editor, &model, model.index(0, 0));
    EXPECT_EQ(model.data(model.index(0, 0), Qt::EditRole).value<NoteValue>().value, 64);
    model.setData(model.index(0, 0), QVariant::fromValue(NoteValue{30, 0, 127, 1, -1}), Qt::EditRole);
    delegate.setEditorData(editor, model.index(0, 0));
    EXPECT_EQ(box->value().value, 30);
    EXPECT_EQ(box->findChild<QLineEdit*>()->text(), QStringLiteral("F#1"));
}

}  // namespace
