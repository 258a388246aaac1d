#pragma once
// The fixed shares of a table's rows that one comparison on one column
// selects when the column has no statistics, by operator, column type and
// table size. Finite, in [0, 1].
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

struct ObjectInfo;

// N of the formulas: the table's row counter (at least 1), or
// kRowsWithoutCounter.
double EstimateTableRows(const ObjectInfo* table);

// `column` compared by `code`; for the ranges 27 to 30 the bounds (null
// when not known), whose width is measured for number and date columns.
double ColumnComparisonHeuristic(const ObjectInfo* table, uint8_t column, uint8_t code, const ValueCell* low,
                                 const ValueCell* high);

// `column` IN (or NOT IN) a list of `count` values. Above 1 for no column
// it cannot judge; the caller then takes the default selectivity.
double InListHeuristic(const ObjectInfo* table, uint8_t column, uint8_t code, int32_t count);

// A bound as a number in the kind of a column of `column_type` (days for
// dates), converted when it is not of that type. False when it has no such
// measure.
bool MeasureBound(const ValueCell& bound, ValueType column_type, double& out);

}  // namespace trelun
