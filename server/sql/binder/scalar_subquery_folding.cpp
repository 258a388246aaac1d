// A scalar sub-query inside a condition that names no column of a block
// outside it has one value for the whole statement: it runs once while the
// statement is bound and the condition compares with the stored value. A
// sub-query of two rows or more is refused (1531, MySQL's 1242); one of no
// row gives NULL. A correlated sub-query, or a binder without a runner,
// leaves the operand for execution.
#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

int32_t CExecutePlanManager::ChainIsCorrelated(uint32_t block, bool& correlated) const {
  correlated = false;
  for (uint32_t n = 0; block != 0 && n < kMaxChainLength && !correlated; ++n) {
    if (int32_t rc = IsCorrelatedBlock(block, correlated); rc != kOk) return rc;
    QueryBlock b{};
    SetOperationLink link{};
    if (!view_.Load(block, b)) return kBadArgument;
    block = b.set_link != 0 && view_.Load(b.set_link, link) ? link.right : 0;
  }
  return kOk;
}

int32_t CExecutePlanManager::RunScalarSubquery(uint32_t node, bool left_side) {
  if (services_.subqueries == nullptr) return kOk;
  ExprNodeRecord n{};
  if (!view_.Load(node, n)) return kInvalidExpression;
  const uint32_t block = left_side ? n.left : n.right;
  bool correlated = false;
  if (int32_t rc = ChainIsCorrelated(block, correlated); rc != kOk || correlated) return rc;
  ValueCell value{};
  uint32_t rows = 0;
  if (int32_t rc = services_.subqueries->RunScalar(*arena_, block, value, rows); rc != kOk) {
    if (value.OwnsBuffer()) value.ReleaseBuffer();
    return rc;
  }
  if (rows != 1 && value.OwnsBuffer()) value.ReleaseBuffer();
  if (rows > 1) return kSubqueryRecordCountIncorrect;
  if (rows == 0) value = NullCell();
  uint32_t stored = 0;
  if (int32_t rc = StoreValue(value, stored); rc != kOk) return rc;
  if (!view_.Load(node, n)) return kInvalidExpression;
  (left_side ? n.left_kind : n.right_kind) = kOperandIsStoredValue;
  (left_side ? n.left : n.right) = stored;
  (void)view_.Store(node, n);  // loaded above
  return kOk;
}

}  // namespace trelun
