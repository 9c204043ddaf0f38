#pragma once
// The main window's port-name and microtuning commands, so that its slots are
// one-line calls: edit one name table, import names from a pipelines file and
// merge them, and the two dialog runs other windows share.

#include <QString>

#include <cstdint>
#include <functional>

#include "properties/PipeNameProvider.h"

class IDuplicateCornerCaseHandler;
class IPrompt;
class ISync;
class PipelineModel;
class QDialog;
class QWidget;
class VelmoraSync;

// Where the dialog runs go for the usage record (the main window logs them).
class IPortNameEvents {
public:
    virtual ~IPortNameEvents() = default;
    // names: the accepted names, null when rejected (zero statistics then);
    // before: the names before the edit; 32 each, index pnid. result: 1 accepted, 0 not.
    virtual void portNamesEdited(int source, int result, const QString names[32], const QString before[32]) = 0;
    // result 1 accepted, 0 cancelled, -1 nothing to import, -2 already identical;
    // the three sets (64 names each) are null for the last two (zero statistics).
    virtual void portNamesMerged(int source, int result, const QString* merged, const QString* current,
                                 const QString* incoming) = 0;
};

// Merge modes: which tables an import lists and writes.
enum PortNameMergeMode { MERGE_PRESET = 1, MERGE_DEFAULTS = 2, MERGE_BOTH = 3 };

class PortNameCommands {
public:
    // window: the parent of dialogs and boxes; provider: the window's name
    // provider; duplicates: given to temporary documents; prompt: runs the
    // dialogs and shows the boxes. None is owned.
    PortNameCommands(QWidget* window, IPipeNameProvider* provider, IDuplicateCornerCaseHandler* duplicates,
                     IPrompt& prompt);

    void setDocument(PipelineModel* document) { document_ = document; }
    void setSync(ISync* sync) { sync_ = sync; }
    void setEvents(IPortNameEvents* events) { events_ = events; }

    // How the window chooses a pipelines file (its own start folder); unset,
    // the prompt asks plainly.
    std::function<QString()> askPipelinesFile;

    // Edits the document's preset names (defaultNames false, one undo step)
    // or its device default names (outside the undo history). port: the pnid
    // to focus, 32 for none.
    void editPortNames(uint16_t port, bool defaultNames);
    // Asks for a pipelines file and merges its names into the document.
    void importPortNames(bool defaultNames);
    // The same with a chosen file. Writes only what the mode covers: without a
    // device the preset names, for defaults the MIDI and USB default names,
    // with a device both tables; each only when it changed.
    bool importPortNamesFrom(const QString& path, bool defaultNames);

    // The window's shared dialog runs. names: 32 out; merged: 64 out.
    bool openPortNamesDialog(int source, QString names[32], QWidget* parent, IPipeNameProvider* provider,
                             bool defaultNames, bool synchronised, uint16_t focusPnid);
    bool openMergePortNamesDialog(int source, QWidget* parent, const QString& title, QString merged[64],
                                  PipelineModel* current, PipelineModel* incoming, int mode, bool onlyDiffering,
                                  bool skipEmptyCheck, uint64_t* mask, bool usePreviousMask, bool defaultsInUndo);

    // Runs the microtunings dialog over the synchroniser's slots (the window
    // then has the properties model emit layoutChanged).
    void manageMicrotunings(VelmoraSync* sync);

private:
    void message(QWidget* parent, bool critical, const QString& title, const QString& text);

    QWidget* window_;
    IPipeNameProvider* provider_;
    IDuplicateCornerCaseHandler* duplicates_;
    IPrompt& prompt_;
    PipelineModel* document_ = nullptr;
    ISync* sync_ = nullptr;
    IPortNameEvents* events_ = nullptr;
};

// The 64 names of a document as the merge collects them in a mode: each
// table in the mode's style, factory names left empty, and a virtual port's
// default moved to its preset entry when that is empty.
void collectMergeNames(PipelineModel* document, int mode, bool incoming, QString out[64]);
