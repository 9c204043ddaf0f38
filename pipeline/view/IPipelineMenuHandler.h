#pragma once
// The grid's context menu: its entries for a cell, and running one.

#include <QList>
#include <QString>

class IModelDataProvider;

struct MenuEntry {
    enum Kind { Plain = 0, CheckableOff = 1, CheckableOn = 2, Separator = 3 };
    QList<MenuEntry> children;  // non-empty: a submenu
    bool enabled = true;
    int id = -1;  // -1 runs nothing
    int kind = Plain;
    QString text;
};

class IPipelineMenuHandler {
public:
    // Entries for the cell; none for row or column -1.
    virtual QList<MenuEntry> contextMenuEntries(int row, int column) = 0;
    virtual void executeMenuEntry(IModelDataProvider* provider, int row, int column, int id) = 0;

protected:
    ~IPipelineMenuHandler() = default;
};
