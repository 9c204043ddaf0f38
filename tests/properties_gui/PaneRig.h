/*
 * Builds, in one constructor, a simulated device with two small pipelines, brings its contents
 * over through the synchroniser, and puts a document, a tree view and the pane on top. From then
 * on a change on the device reaches the document and then the pane by signal, and an edit in the
 * pane goes through the document to the device. A test picks the pane's pipe with show, after any
 * choice of parameter lists, since these are copied when the UI pipe is made. Model tester
 * warnings are gathered in one process-wide list for the tests to check.
 */
#pragma once
// The properties pane as a main window sets it up: a tree view with the
// delegate, the model over a document on the real synchroniser and the
// simulated device, a live-device interface over the synchroniser, and the
// document's and the synchroniser's change signals connected. Settings go to a
// throw-away folder.
//
// The document's Transpose pipes get a small UI pipe of the test's own (its
// parameter list is the test's to choose); every other type gets the
// factory's class.

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "engine/PipeFields.h"
#include "engine/PipesBuilder.h"
#include "pipeline/EditHistory.h"
#include "pipeline/PipelineModel.h"
#include "properties/ILiveDeviceInfo.h"
#include "properties/ModelPipe.h"
#include "properties/ParamChange.h"
#include "properties/ParamDelegate.h"
#include "properties/ParamValues.h"
#include "properties/PipeModel.h"
#include "properties/PipeNameProvider.h"
#include "tests/device/SyncRig.h"

// One parameter of the test's UI pipe.
struct TestParam {
    // Picks three things in TestPipe: the type of QVariant handed to the delegate, the way an edit
    // is read back, and, for LIVE, creation through addLiveParam.
    enum Kind { INTEGER, COMBO, BUTTON, CHECK, LIVE, REBUILDING, REAL, NOTE, RANGE, PORT };
    const char* name;
    int flags;
    ParamIndex paramIndex;
    Kind kind;
    QVariant toolTip = QVariant();
};

// A UI pipe whose parameters read and write engine parameters directly.
class TestPipe : public BasePipe, public BaseParamHandler {
public:
    explicit TestPipe(std::vector<TestParam> params, QStringList actions = {})
        : params_(std::move(params)), actions_(std::move(actions)) {
        // Indices given out start at 1, so the entry at position 0 becomes parameter 1 and entry()
        // subtracts 1 again. This fits just the parameters this pipe made itself.
        for (size_t i = 0; i < params_.size(); ++i) {
            if (params_[i].kind == TestParam::LIVE)
                addLiveParam(int(i + 1), params_[i].flags, params_[i].paramIndex, this);
            else
                addParam(int(i + 1), params_[i].flags, params_[i].paramIndex, this);
        }
    }

    const TestParam& entry(const IParam& p) const { return params_[size_t(p.index() - 1)]; }
    // Must not be reached for an entry with NO_PARAM_INDEX. BUTTON keeps to that: value, valueText
    // and setValue all return for it without reading the record.
    int raw(const engine::pipe_t& pipe, const IParam& p) const { return engine::pipeGetParam(pipe, p.paramIndex()); }

    QString name(const engine::pipe_t&, const IParam& p) const override { return QString::fromUtf8(entry(p).name); }
    QVariant value(const engine::pipe_t& pipe, const IParam& p) const override {
        switch (entry(p).kind) {
        case TestParam::INTEGER:
        case TestParam::REBUILDING:
            return integerVariant(raw(pipe, p), -64, 63);
        case TestParam::COMBO:
            return comboVariant(comboItems(), raw(pipe, p));
        case TestParam::BUTTON:
            return buttonVariant("Edit...");
        case TestParam::CHECK:
            return boolVariant(raw(pipe, p) != 0);
        case TestParam::LIVE:
            return integerVariant(static_cast<const LiveParam&>(p).liveValue(), 0, 127);
        case TestParam::REAL:
            return realVariant(raw(pipe, p), -64, 63, 0.5, 1);
        case TestParam::NOTE:
            // The record's number is an offset from note 60: -5 is shown as note 55, and setValue
            // takes the 60 off again.
            return noteVariant(raw(pipe, p) + 60, 0, 127, NoteValue::NOTE_NUMBER_KIND);
        case TestParam::RANGE:
            return rangeVariant(RangeValue(4, 1, 16, false, {{1, 3}, {5, 5}}));
        case TestParam::PORT:
            return portVariant(engine::port_t(raw(pipe, p)));
        }
        return QVariant();
    }
    QVariant valueText(const engine::pipe_t& pipe, const IParam& p) const override {
        if (entry(p).kind == TestParam::INTEGER) return QString::number(raw(pipe, p));
        if (entry(p).kind == TestParam::LIVE) return QString::number(static_cast<const LiveParam&>(p).liveValue());
        return value(pipe, p);
    }
    QVariant toolTip(const engine::pipe_t&, const IParam& p) const override { return entry(p).toolTip; }
    // Nothing is written here. The edit is turned into a ParamChange that the caller carries out,
    // and an edit that equals the record's present value gives emptyParamChange. REBUILDING and
    // BUTTON return before that comparison, so a REBUILDING edit asks for a rebuild even when the
    // number stays the same.
    ParamChange setValue(const engine::pipe_t& pipe, const IParam& p, const QVariant& v) const override {
        int wanted = 0;
        switch (entry(p).kind) {
        case TestParam::INTEGER:
            wanted = qvariant_cast<IntegerValue>(v).value;
            break;
        case TestParam::REBUILDING: {
            ParamChange c(p.paramIndex(), int32_t(qvariant_cast<IntegerValue>(v).value));
            c.rebuild = true;
            return c;
        }
        case TestParam::COMBO:
            wanted = v.value<ComboValue>().index;
            break;
        case TestParam::CHECK:
            wanted = v.toBool() ? 1 : 0;
            break;
        case TestParam::BUTTON: {
            // A press arrives as true. The change then holds no values, just an action to be run
            // on the IPipeModelActions it is given.
            if (!v.toBool()) return emptyParamChange;
            ParamChange c;
            c.action = [](IPipeModelActions& a) { a.editPortName(pnid(0, 5)); };
            return c;
        }
        case TestParam::LIVE:
        case TestParam::RANGE:
            return emptyParamChange;
        case TestParam::REAL:
            // The engine holds whole numbers, so the fraction is cut towards zero: 2.5 is stored
            // as 2 and -2.5 as -2.
            wanted = int(qvariant_cast<RealValue>(v).value);
            break;
        case TestParam::NOTE:
            wanted = v.value<NoteValue>().value - 60;
            break;
        case TestParam::PORT:
            wanted = v.toInt();
            break;
        }
        if (wanted == raw(pipe, p)) return emptyParamChange;
        return ParamChange(p.paramIndex(), int32_t(wanted));
    }
    QStringList actions() const override { return actions_; }
    ParamChange triggerAction(const engine::pipe_t&, const QString& name) override {
        return name == QLatin1String("Zero") ? ParamChange(1, int32_t(0)) : emptyParamChange;
    }
    static QStringList comboItems() { return {QStringLiteral("Zero"), QStringLiteral("One"), QStringLiteral("Two")}; }

private:
    std::vector<TestParam> params_;
    QStringList actions_;
};

// Transpose pipes show the test's parameters.
class TestPipeModel : public PipeModel {
public:
    using PipeModel::PipeModel;
    // The first four entries all sit on engine parameter 1, as a number and as a choice, with and
    // without PARAM_NO_PREVIEW, so an edit through one of them changes what the others show.
    // makeModelPipe copies the list, so a change to it takes effect when the next UI pipe is made.
    std::vector<TestParam> transposeParams = {
        {"Semitones", 0, 1, TestParam::INTEGER},
        {"Semitones on close", PARAM_NO_PREVIEW, 1, TestParam::INTEGER},
        {"Choice", 0, 1, TestParam::COMBO},
        {"Choice on close", PARAM_NO_PREVIEW, 1, TestParam::COMBO},
        {"Port name", PARAM_UNMAPPABLE, NO_PARAM_INDEX, TestParam::BUTTON},
    };
    QStringList transposeActions;
    // False: Transpose pipes get the factory's class too.
    bool testTranspose = true;
    // When not empty: the parameters of Input pipes.
    std::vector<TestParam> inputParams;

protected:
    std::shared_ptr<IModelPipe> makeModelPipe(const engine::pipe_t& record) override {
        const uint8_t type = engine::pipeTypeId(record);
        std::shared_ptr<TestPipe> pipe;
        if (type == engine::PT_TRANSPOSE && testTranspose)
            pipe = std::make_shared<TestPipe>(transposeParams, transposeActions);
        else if (type == engine::PT_INPUT && !inputParams.empty())
            pipe = std::make_shared<TestPipe>(inputParams);
        else
            return PipeModel::makeModelPipe(record);
        pipe->setContext(this, nullptr, nullptr);
        return pipe;
    }
};

// The main window's answers about the device, over the synchroniser.
class SyncLiveInfo : public ILiveDeviceInfo {
public:
    explicit SyncLiveInfo(VelmoraSync* sync) : sync_(sync) {}
    uint8_t tuningSlotCount() const override { return 8; }
    const QString* tuningName(uint8_t) const override { return nullptr; }
    int liveParamValue(engine::pipe_id_t pipe, int paramIndex) override {
        // Counted before the early return, so a question answered with 0 counts as well. The index
        // is checked before it is narrowed: 256 as a uint8_t would ask for parameter 0.
        ++questions;
        if (!sync_->isSynchronized() || paramIndex > MAX_PARAM_INDEX) return 0;
        return int(sync_->paramValue(pipe, uint8_t(paramIndex)));
    }
    int questions = 0;

private:
    VelmoraSync* sync_;
};

// What QAbstractItemModelTester reported (it warns "FAIL! ..." in Warning mode).
inline QStringList& testerFailures() {
    static QStringList failures;
    return failures;
}
inline void watchTesterFailures() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // Static because a lambda with captures could not be passed as a plain function pointer.
    // Calling with nullptr first fetches the handler in force, and messages are passed on to it,
    // so the log keeps the warnings too.
    static QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.startsWith(QLatin1String("FAIL!"))) testerFailures().append(text);
        if (previous) previous(type, context, text);
    });
}

// QSettings of the run go to a folder of their own.
inline void useThrowAwaySettings() {
    // One folder serves the whole run and is deleted when the program ends. The rig's constructor
    // calls this first, before the document and the pane are made.
    static QTemporaryDir dir;
    QCoreApplication::setOrganizationName(QStringLiteral("VelmoraPaneTest"));
    QCoreApplication::setApplicationName(QStringLiteral("pane"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
}

struct PaneRig {
    PaneRig() {
        useThrowAwaySettings();
        watchTesterFailures();
        testerFailures().clear();
        registerParamValueTypes();
        qRegisterMetaType<QList<QPersistentModelIndex>>();
        qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
        engine::PipesBuilder::Cursor input = rig.device.builder().addInput(0);
        engine::PipesBuilder::Cursor t = input.appendTranspose(2);
        transpose = t.id();
        engine::PipesBuilder::Cursor lfo = t.appendLFO(true);
        lfoA = lfo.id();
        engine::PipesBuilder::Cursor lfo2 = lfo.appendLFO(true);
        lfoB = lfo2.id();
        engine::PipesBuilder::Cursor eq = lfo2.appendEqualizer();
        equalizer = eq.id();
        engine::PipesBuilder::Cursor cc = eq.appendCC();
        ccPipe = cc.id();
        engine::PipesBuilder::Cursor out = cc.appendOutput(0);
        output = out.id();
        inputId = input.id();
        // A second pipeline: controller values reach a CC pipe, then a filter.
        engine::PipesBuilder::Cursor input1 = rig.device.builder().addInput(1);
        engine::PipesBuilder::Cursor cc2 = input1.appendCC();
        liveCC = cc2.id();
        engine::PipesBuilder::Cursor filter = cc2.appendFilterType(0xFFFFF);
        filterId = filter.id();
        filter.appendOutput(1);
        rig.device.live().clearDirtyMap();
        // The device is filled before connecting, so the pipelines arrive in the document's
        // storage by synchronisation and leave no undo step. A failed connection is just noted,
        // because googletest's ASSERT macros cannot be used in a constructor.
        connected = rig.connect() == CONNECT_OK;
        rig.synchronize();

        document = std::make_unique<PipelineModel>(nullptr, &stack, rig.document, rig.document, nullptr, nullptr,
                                                   &rig.sync, nullptr);
        document->setCommentBudget(1024);
        document->setPipesListener(rig.sync.pipesListener());
        document->setMappingsListener(rig.sync.paramListener());
        // Connected ahead of the pane's slot for the same signal. Qt calls slots in the order of
        // connection, so the pane finds the document already up to date.
        QObject::connect(&rig.sync, &VelmoraSync::pipeChanged, document.get(), &PipelineModel::onPipeChanged);
        QObject::connect(&rig.sync, &VelmoraSync::pipelineChanged, document.get(), &PipelineModel::onPipelineChanged);

        window.resize(520, 560);
        // Layout, splitter, tree and delegate belong to their Qt parents and go with the window;
        // that is why plain pointers are enough for them.
        layout = new QVBoxLayout(&window);
        splitter = new QSplitter(Qt::Vertical, &window);
        tree = new QTreeView(splitter);
        splitter->addWidget(tree);
        layout->addWidget(splitter);
        delegate = new ParamDelegate(tree);
        tree->setItemDelegate(delegate);
        pane = std::make_unique<TestPipeModel>(&window, layout, splitter, delegate, &names);
        tester = std::make_unique<QAbstractItemModelTester>(pane.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
        tree->setModel(pane.get());
        tree->setColumnWidth(0, 220);
        tree->setColumnWidth(1, 160);

        // As the main window connects the pane.
        QObject::connect(&rig.sync, &VelmoraSync::pipeChanged, pane.get(),
                         qOverload<engine::pipe_id_t, engine::pipe_t>(&PipeModel::onPipeChanged));
        QObject::connect(document.get(), &PipelineModel::pipeChanged, pane.get(),
                         qOverload<const QModelIndex&>(&PipeModel::onPipeChanged));
        QObject::connect(&rig.sync, &VelmoraSync::statusChanged, pane.get(), &PipeModel::onSyncStatusChanged);
        // The status was reached before the signal was connected, so the pane has to be told once
        // by hand.
        pane->onSyncStatusChanged(rig.sync.status());
    }
    ~PaneRig() {
        // The view lets go of the model first, then the tester, which watches the pane, then the
        // pane, while window and delegate still exist. The synchroniser's listeners are taken off
        // the document last, before the members are destroyed.
        tree->setModel(nullptr);
        tester.reset();
        pane.reset();
        document->setPipesListener(nullptr);
        document->setMappingsListener(nullptr);
    }

    void show(engine::pipe_id_t id) { pane->setPipe(id, document.get(), &liveInfo, document->mappings().maxCount()); }
    QModelIndex cell(int row, int column, const QModelIndex& parent = QModelIndex()) const {
        return pane->index(row, column, parent);
    }
    // A copy, so it can be kept and compared after later edits. The id must be one the document
    // holds, as the pointer is dereferenced.
    engine::pipe_t record(engine::pipe_id_t id) const { return *document->pipe(id); }
    int semitones() const { return engine::transposeGetSemitones(record(transpose)); }

    // Order matters: members are destroyed from the bottom up, and the document points into rig
    // and stack, so these two come first.
    SyncRig rig;
    EditHistory stack;
    std::unique_ptr<PipelineModel> document;
    SyncLiveInfo liveInfo{&rig.sync};
    BasePipeNameProvider names;
    QWidget window;
    QVBoxLayout* layout = nullptr;
    QSplitter* splitter = nullptr;
    QTreeView* tree = nullptr;
    ParamDelegate* delegate = nullptr;
    std::unique_ptr<TestPipeModel> pane;
    std::unique_ptr<QAbstractItemModelTester> tester;
    bool connected = false;
    engine::pipe_id_t inputId = 0, transpose = 0, lfoA = 0, lfoB = 0, equalizer = 0, ccPipe = 0, output = 0;
    engine::pipe_id_t liveCC = 0, filterId = 0;
};
