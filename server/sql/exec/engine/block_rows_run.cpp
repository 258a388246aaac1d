#include "server/sql/exec/engine/block_rows_run.h"

#include <new>

#include "core/common/result_codes.h"
#include "core/session/query_records.h"
#include "server/sql/exec/engine/chain_result_rows.h"
#include "server/sql/exec/engine/limited_result_rows.h"

namespace trelun {
namespace {

// The cells a row of the sub-query gives: all, or those not hidden.
uint8_t VisibleWidth(const mysql::ResultRowSource& source, CopiedCells cells) {
  uint8_t width = 0;
  for (uint32_t c = 0; c < source.CellCount() && width < 255; ++c) {
    if (cells == CopiedCells::kAll || !source.Hidden(c)) ++width;
  }
  return width;
}

}  // namespace

int32_t BlockRowsRun::Run(ISubqueryBlockRun& run, ExprEvaluator& evaluator, uint32_t block, CopiedCells cells,
                          SubqueryRows& rows) {
  const uint8_t* place = evaluator.At(block, sizeof(QueryBlock));
  if (place == nullptr) return kInvalidExpression;
  const auto query = LoadRecord<QueryBlock>(place);
  if (query.set_link == 0) {
    DriverLimit limit;
    container_.Reset();
    if (int32_t code = run.RunSubqueryBlock(query, container_, checker, limit); code != kOk) return code;
    LimitedResultRows source(container_, limit);
    return CopyRows(source, cells, rows);
  }
  ChainRun chain_run(run, checker);
  try {
    chain_.emplace(budget_);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  if (int32_t code = ExecuteQueryChain(evaluator, block, chain_run, budget_, *chain_); code != kOk) return code;
  ChainResultRows source(*chain_);
  return CopyRows(source, cells, rows);
}

int32_t BlockRowsRun::ChainRun::RunBlock(uint32_t, const QueryBlock& query, CQueryDataID& rows, DriverLimit& limit) {
  return run.RunSubqueryBlock(query, rows, checker, limit);
}

int32_t BlockRowsRun::CopyRows(mysql::ResultRowSource& source, CopiedCells cells, SubqueryRows& rows) {
  rows.Clear();
  if (int32_t code = source.MoveFirst(); code != kOk) return code;
  ValueCell copied[255];
  for (;;) {
    const ValueCell* row = nullptr;
    if (int32_t code = source.NextRow(&row); code != kOk) return code;
    if (row == nullptr) {
      rows.SetEmptyWidth(VisibleWidth(source, cells));
      return kOk;
    }
    // The all-NULL combination of a driver that found no row.
    if (source.CellCount() != 0 && row[0].type == ValueType::NoRow) continue;
    uint8_t width = 0;
    for (uint32_t c = 0; c < source.CellCount() && width < 255; ++c) {
      if (cells == CopiedCells::kAll || !source.Hidden(c)) copied[width++] = row[c];
    }
    if (int32_t code = rows.Append(copied, width); code != kOk) return code;
  }
}

}  // namespace trelun
