// Every value row of every type against the engine: an edit's pairs, applied
// through the type's own parameter setter, read back through the same row as
// the value entered (or as close as the field holds it).

#include <gtest/gtest.h>

#include "properties/QtPrinters.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/DefaultPipes.h"
#include "engine/PipeFields.h"
#include "engine/PipeRegistry.h"
#include "engine/PipeState.h"
#include "properties/ModelPipe.h"
#include "properties/PipeParamsTestKit.h"

namespace {

using engine::pipe_t;

// Applies a change the way the document does, through the processor.
pipe_t applied(const pipe_t& record, const ParamChange& change) {
    pipe_t copy = record;
    engine::PipeState state{};
    state.clear();
    engine::PipeContext ctx;
    ctx.pipe = &copy;
    ctx.state = &state;
    ctx.id = 1;
    const engine::IPipe* processor = engine::pipeProcessorOf(copy);
    for (const auto& pair : change.values) processor->setParam(ctx, pair.first, pair.second);
    return copy;
}

// The edits worth trying for a value: each end, the middle, next to the ends,
// every choice, both states.
std::vector<QVariant> editsFor(const QVariant& v) {
    std::vector<QVariant> out;
    const int type = v.userType();
    if (type == registerIntegerValue()) {
        IntegerValue i = v.value<IntegerValue>();
        for (int n : {i.min, i.max, i.min + 1, i.max - 1, (i.min + i.max) / 2}) {
            i.value = std::clamp(n, i.min, i.max);
            out.push_back(QVariant::fromValue(i));
        }
    } else if (type == registerNoteValue()) {
        NoteValue n = v.value<NoteValue>();
        for (int x : {n.min, n.max, n.min + 1, (n.min + n.max) / 2}) {
            n.value = std::clamp(x, n.min, n.max);
            out.push_back(QVariant::fromValue(n));
        }
    } else if (type == registerRealValue()) {
        RealValue r = v.value<RealValue>();
        for (double x : {r.min, r.max, r.min + 1, (r.min + r.max) / 2, r.min + (r.max - r.min) / 7}) {
            r.value = std::clamp(x, r.min, r.max);
            out.push_back(QVariant::fromValue(r));
        }
    } else if (type == registerComboValue()) {
        ComboValue c = v.value<ComboValue>();
        const int count = int(c.items.size());
        for (int i = 0; i < count; ++i) {
            c.index = i;
            out.push_back(QVariant::fromValue(c));
        }
    } else if (type == registerBoolValue()) {
        out.push_back(boolVariant(true));
        out.push_back(boolVariant(false));
    }
    return out;
}

double numberOf(const QVariant& v) {
    const int type = v.userType();
    if (type == registerIntegerValue()) return v.value<IntegerValue>().value;
    if (type == registerNoteValue()) return v.value<NoteValue>().value;
    if (type == registerRealValue()) return v.value<RealValue>().value;
    if (type == registerComboValue()) return v.value<ComboValue>().index;
    if (type == registerBoolValue()) return v.value<BoolValue>().value;
    return std::nan("");
}

// Times in ms are stored in ticks of 0.32 ms and phases in steps of 1.4 degrees;
// percentages of a byte land on the percentage next to the one entered.
double tolerance(const QVariant& v, const QString& text) {
    if (v.userType() == registerRealValue()) return 0.75;
    return text.endsWith(QLatin1Char('%')) ? 1 : 0;
}

TEST(PipeParamsFactory, EveryTypeHasItsClassWithNamedRows) {
    std::set<int> types;
    for (const NamedRecord& r : defaultRecords()) {
        SCOPED_TRACE(r.name);
        types.insert(engine::pipeTypeId(r.record));
        const auto ui = createModelPipe(r.record, nullptr);
        EXPECT_EQ(dynamic_cast<const UnknownPipe*>(ui.get()), nullptr);
        const std::vector<IParam*> params = ui->params();
        ASSERT_GT(params.size(), 1u);
        std::set<int> indexes;
        for (const IParam* p : params) {
            EXPECT_FALSE(p->name(r.record).isEmpty()) << p->paramIndex();
            EXPECT_TRUE(indexes.insert(p->paramIndex()).second) << "twice: " << p->paramIndex();
            EXPECT_GE(p->paramIndex(), 0);
            EXPECT_LE(p->paramIndex(), MAX_PARAM_INDEX);
        }
        // The rows the factory appends for some types are there, in order, after the bypass.
        const std::vector<ParamSpec> appended = factoryParamList(engine::pipeTypeId(r.record));
        for (size_t i = 0; i < appended.size(); ++i) {
            EXPECT_EQ(params[i + 1]->paramIndex(), appended[i].paramIndex);
            EXPECT_EQ(params[i + 1]->flags(), appended[i].flags);
        }
    }
    EXPECT_EQ(types.size(), 37u);
}

// Files and devices may hold any byte: a field that indexes past its list
// selects nothing and its text is the row's own or none.
TEST(PipeParamsFactory, FieldsPastTheirListsReadNothingOutsideIt) {
    registerParamValueTypes();
    for (const NamedRecord& r : defaultRecords()) {
        engine::pipe_t full = r.record;
        for (int i = 0; i < 10; ++i) full.bytes[i] = 0xFF;
        SCOPED_TRACE(r.name);
        const auto ui = createModelPipe(full, nullptr);
        for (const IParam* p : ui->params()) {
            const QVariant v = p->value(full);
            if (v.userType() != registerComboValue()) continue;
            const ComboValue c = v.value<ComboValue>();
            EXPECT_GE(c.index, -1) << p->paramIndex();
            EXPECT_LE(c.index, c.items.size()) << p->paramIndex();
            (void)p->valueText(full).toString();
            (void)p->toolTip(full);
        }
    }
}

TEST(PipeParamsRoundTrip, EveryValueRowReadsBackWhatWasEntered) {
    registerParamValueTypes();
    for (const NamedRecord& r : representativeRecords()) {
        const auto ui = createModelPipe(r.record, nullptr);
        for (const IParam* param : ui->params()) {
            if (param->isLiveValue() || param->paramIndex() <= 0) continue;
            const QVariant current = param->value(r.record);
            std::vector<QVariant> edits = editsFor(current);
            std::sort(edits.begin(), edits.end(),
                      [](const QVariant& a, const QVariant& b) { return numberOf(a) < numberOf(b); });
            // What the largest entry reads back: the longest the field holds.
            double top = 0;
            if (!edits.empty()) {
                const ParamChange change = param->setValue(r.record, edits.back());
                top = numberOf(param->value(change.changesNothing() ? r.record : applied(r.record, change)));
            }
            for (const QVariant& edit : edits) {
                SCOPED_TRACE(r.name + " / " + param->name(r.record).toStdString() + " = " +
                             std::to_string(numberOf(edit)));
                const ParamChange change = param->setValue(r.record, edit);
                if (change.preview) continue;  // run-time values, not stored
                const pipe_t after = change.changesNothing() ? r.record : applied(r.record, change);
                const double back = numberOf(param->value(after));
                const double tol = tolerance(edit, param->valueText(after).toString());
                if (change.changesNothing()) {
                    EXPECT_NEAR(numberOf(current), numberOf(edit), tol)
                        << "an edit that changes the value wrote nothing";
                } else if (std::abs(back - numberOf(edit)) > tol) {
                    // Beyond what the field holds: the longest it holds, never a wrapped value.
                    EXPECT_LT(back, numberOf(edit));
                    EXPECT_NEAR(back, top, tol) << "not written as the longest the field holds";
                }
            }
        }
    }
}

}  // namespace
