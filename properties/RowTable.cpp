/*
 * Turns a table of rows into a pipe's parameters and answers later questions about them from the
 * same rows. addParamsTo creates the parameters; after that each handler call finds the row by
 * ParamIndex and passes the record, the parameter and the UI pipe to the row's function. A missing
 * row or function has a default answer. Edits come back as a ParamChange and are not applied to
 * the record here.
 */
#include "properties/RowTable.h"

void RowTable::addParamsTo(BasePipe& ui) const {
    for (const ParamRow& r : rows) {
        // A negative index means atIndex was not called; the display index is then the ParamIndex.
        const int index = r.index < 0 ? r.paramIndex : r.index;
        if (r.kind == ParamRow::LIVE)
            ui.addLiveParam(index, r.flags, r.paramIndex);
        else
            ui.addParam(index, r.flags, r.paramIndex);
    }
}

QString TableHandler::name(const engine::pipe_t& pipe, const IParam& param) const {
    const ParamRow* row = table_->find(param.paramIndex());
    if (!row) return *table_->unknownName ? QString::fromUtf8(table_->unknownName) : QString();
    if (row->nameOf) return row->nameOf(RowContext{pipe, param, *ui_});
    return QString::fromUtf8(row->fixedName);
}

bool TableHandler::rowApplies(const engine::pipe_t& pipe, const IParam& param) const {
    const ParamRow* row = table_->find(param.paramIndex());
    return row && (!row->applies || row->applies(RowContext{pipe, param, *ui_}));
}

QVariant TableHandler::value(const engine::pipe_t& pipe, const IParam& param) const {
    const ParamRow* row = table_->find(param.paramIndex());
    if (!row || !row->value || !rowApplies(pipe, param)) return QVariant();
    return row->value(RowContext{pipe, param, *ui_});
}

QVariant TableHandler::valueText(const engine::pipe_t& pipe, const IParam& param) const {
    const ParamRow* row = table_->find(param.paramIndex());
    if (!row) return QVariant();
    if (!rowApplies(pipe, param)) return rows::notApplicable();
    if (row->text) return row->text(RowContext{pipe, param, *ui_});
    return value(pipe, param);
}

ParamChange TableHandler::setValue(const engine::pipe_t& pipe, const IParam& param, const QVariant& value) const {
    const ParamRow* row = table_->find(param.paramIndex());
    if (!row || !row->set || !rowApplies(pipe, param)) return emptyParamChange;
    return row->set(RowContext{pipe, param, *ui_}, value);
}

QVariant TableHandler::toolTip(const engine::pipe_t& pipe, const IParam& param) const {
    const ParamRow* row = table_->find(param.paramIndex());
    if (row && row->toolTip) return row->toolTip(RowContext{pipe, param, *ui_});
    return BaseParamHandler::toolTip(pipe, param);
}

bool TableHandler::isEnabled(const engine::pipe_t& pipe, const IParam& param) const {
    const ParamRow* row = table_->find(param.paramIndex());
    // An unknown ParamIndex counts as enabled. Applicability is not consulted: a row that does not
    // apply still answers by its enabled test alone.
    return !row || !row->enabled || row->enabled(RowContext{pipe, param, *ui_});
}
