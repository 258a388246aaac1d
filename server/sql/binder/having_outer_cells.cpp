// A sub-query of HAVING tested as a set (EXISTS, IN, ALL, ANY) runs once
// per group, after the group's rows are gone: a column of the grouped
// block it names is read from the grouped row instead. Each such column
// gets a hidden select item of its own (a copy of the reference, read from
// the group's rows as any item is), and the reference inside the sub-query
// keeps that item's place.
#include <cstring>

#include "core/common/result_codes.h"
#include "server/sql/binder/operator_result_type.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/records/column_reference.h"

namespace trelun {
namespace {

constexpr int32_t kLongestName = 255;  // with its NUL

}  // namespace

int32_t CExecutePlanManager::GiveOuterColumnsGroupedCells(uint32_t block, uint32_t chain) {
  // Every block's references include those of the blocks inside it.
  for (uint32_t n = 0; chain != 0 && n < kMaxChainLength; ++n) {
    QueryBlock b{};
    if (!view_.Load(chain, b)) return kBadArgument;
    for (uint32_t i = 0; i < b.reference_count; ++i) {
      uint32_t handle = 0;
      if (!view_.Load(b.references + i * uint32_t{sizeof handle}, handle)) return kInvalidExpression;
      if (int32_t rc = GiveGroupedCell(block, handle); rc != kOk) return rc;
    }
    SetOperationLink link{};
    chain = b.set_link != 0 && view_.Load(b.set_link, link) ? link.right : 0;
  }
  return kOk;
}

int32_t CExecutePlanManager::GiveGroupedCell(uint32_t block, uint32_t reference) {
  ColumnReference c{};
  if (!view_.Load(reference, c)) return kInvalidExpression;
  if (c.query_level != query_level_ || c.grouped_cell != 0) return kOk;
  // A path or a pseudo-column has no plain value to copy.
  if (c.path_form != 0 || c.all_columns != 0 || c.column == 0 || c.column >= kRowTimestampColumn) {
    return kUnderDevelopment;
  }
  if (c.length < 0 || c.length > kLongestName) return kInvalidExpression;
  const uint32_t size = uint32_t{sizeof c} + static_cast<uint32_t>(c.length);
  uint32_t copy = 0;
  uint32_t node = 0;
  if (int32_t rc = view_.Append(size, true, copy); rc != kOk) return rc;
  if (int32_t rc = view_.Append(sizeof(ExprNodeRecord), true, node); rc != kOk) return rc;
  const uint8_t* from = view_.At(reference, size);
  uint8_t* to = view_.At(copy, size);
  uint8_t* node_place = view_.At(node, sizeof(ExprNodeRecord));
  if (from == nullptr || to == nullptr || node_place == nullptr) return kOutOfMemory;
  std::memcpy(to, from, size);
  StorePreloadedOffset(to, kNotPreloaded);
  ExprNodeRecord plain{};
  plain.left_kind = kOperandIsValue;
  plain.right_kind = kNoRightOperand;
  plain.left = copy;
  StoreRecord(node_place, plain);
  node_place[kResultTypeByte] = c.type;
  if (int32_t rc = AddHiddenItem(block, node); rc != kOk) return rc;
  if (!view_.Load(node, plain)) return kInvalidExpression;
  c.grouped_cell = plain.reserved[2];  // the item's place, as AddHiddenItem gave it
  (void)view_.Store(reference, c);  // loaded above
  return kOk;
}

}  // namespace trelun
