#pragma once
// The three columns of a properties tree: Name, Value and Map (the last one
// stretches over what is left). The user sizes them by their header. Widths
// the user left last time come back as they were and stay so. Where there are
// none, until the user sizes the columns, the design widths hold as far as the
// pane allows them to show every name of the pipe shown and the two Map
// buttons whole: the Name column grows for a longer name, the Value column
// gives way for the buttons.

#include <QObject>

#include <array>

class ParamDelegate;
class QTreeView;

class PropertiesColumns : public QObject {
    Q_OBJECT
public:
    // The tree must have its model; the delegate draws its Map buttons.
    PropertiesColumns(QTreeView* tree, ParamDelegate* delegate);

    // The design widths: a long name, a value, the Map buttons.
    std::array<int, 3> designWidths() const;
    // The width of a pane that shows the design widths whole, its frame and
    // vertical scroll bar included.
    int paneWidth() const;
    // The design widths.
    void reset();
    // Widths the user left, applied as they are and kept; a negative width
    // leaves that column's as it is, to be fitted.
    void restore(int name, int value, int map = -1);
    // Whether the user has sized a column since the widths were given.
    bool userSized() const { return userSized_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The widest name of every row of the model, shown or folded, with its indent.
    int namesWidth() const;
    // The widths given, with every name and the Map buttons whole, in the
    // columns that hold no width the user left.
    void fit();
    void setWidths(const std::array<int, 3>& widths);

    QTreeView* tree_;
    QObject* viewport_ = nullptr;
    ParamDelegate* delegate_;
    // The Name and Value widths given.
    std::array<int, 2> given_{};
    // Name and Value hold widths the user left: the fit leaves them alone.
    std::array<bool, 2> kept_{};
    bool userSized_ = false;
    bool setting_ = false;
};
