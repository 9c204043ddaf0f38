// The rows a UI pipe shows are those of its type's table, with its flags,
// display index and kind, whether the class or the factory appends them: all of
// them in the table's order, but for the CC and RPN/NRPN pipes, which show a
// subset by class and modifier bit.

#include <gtest/gtest.h>

#include "properties/QtPrinters.h"

#include "engine/PipeFields.h"
#include "properties/RowTable.h"
#include "tests/properties/PipeParamsTestKit.h"

namespace {

bool listedByController(uint8_t type) {
    return type == engine::PT_CC || type == engine::PT_RPN || type == engine::PT_NRPN;
}

TEST(RowTables, EveryTypeShowsTheRowsOfItsTable) {
    for (const NamedRecord& r : representativeRecords()) {
        SCOPED_TRACE(r.name);
        const auto ui = createModelPipe(r.record, nullptr);
        const auto* handler = dynamic_cast<const TableHandler*>(ui.get());
        ASSERT_NE(handler, nullptr);
        const RowTable& table = handler->table();
        const std::vector<IParam*> params = ui->params();
        ASSERT_FALSE(params.empty());
        const bool subset = listedByController(engine::pipeTypeId(r.record));
        if (!subset) {
            ASSERT_EQ(params.size() - 1, table.rows.size());
        }
        for (size_t i = 1; i < params.size(); ++i) {
            const IParam& p = *params[i];
            SCOPED_TRACE(p.paramIndex());
            const ParamRow* row = subset ? table.find(p.paramIndex()) : &table.rows[i - 1];
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(p.paramIndex(), row->paramIndex);
            // A LiveParam always needs a device and is live.
            const int liveFlags = row->kind == ParamRow::LIVE ? PARAM_NEEDS_DEVICE | PARAM_LIVE : 0;
            EXPECT_EQ(p.flags(), row->flags | liveFlags);
            EXPECT_EQ(p.isLiveValue(), row->kind == ParamRow::LIVE);
            EXPECT_EQ(p.index(), row->index < 0 ? row->paramIndex : row->index);
        }
    }
}

}  // namespace
