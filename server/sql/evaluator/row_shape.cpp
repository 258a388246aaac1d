#include "server/sql/evaluator/row_shape.h"

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/evaluator/expr_evaluator.h"

namespace trelun {
namespace {

constexpr uint32_t kMostMembers = 255;
// Rows nested deeper than this are left to the flat comparison (the walk
// keeps its members on the stack).
constexpr uint32_t kDeepestNesting = 16;

struct Member {
  uint8_t kind;
  uint32_t handle;
};

struct Members {
  Member at[kMostMembers];
  uint32_t count = 0;
};

// The node under any parentheses around an operand, or null.
bool InnerNode(const ExprEvaluator& e, uint8_t& kind, uint32_t& handle, ExprNodeRecord& node) {
  for (uint32_t depth = 0; depth < kDeepestNesting; ++depth) {
    if (kind != kOperandIsNode) return false;
    const uint8_t* place = e.At(handle, sizeof(ExprNodeRecord));
    if (place == nullptr) return false;
    node = LoadRecord<ExprNodeRecord>(place);
    if (node.left_kind == kOperandIsCall) return true;
    if (node.op != 0 && node.op != evaluator_detail::kOperatorParenthesis) return true;
    kind = node.left_kind;
    handle = node.left;
  }
  return false;
}

// Whether the operand is a row constructor, and closed in parentheses of
// its own when `closed_only`.
bool IsRow(const ExprEvaluator& e, uint8_t kind, uint32_t handle, bool closed_only) {
  ExprNodeRecord node{};
  if (!InnerNode(e, kind, handle, node)) return false;
  if (node.left_kind == kOperandIsCall || node.op != evaluator_detail::kOperatorRow) return false;
  if (!closed_only) return true;
  const uint8_t* place = e.At(handle, sizeof(ExprNodeRecord));
  return place != nullptr && place[kClosedRowByte] != 0;
}

// The members of the row at the operand: its commas' operands, a closed
// inner row standing as one member.
bool CollectMembers(const ExprEvaluator& e, uint8_t kind, uint32_t handle, bool top, uint32_t depth,
                    Members& out) {
  if (depth > kMostMembers) return false;  // a chain of commas is no longer than its members
  if (!top && IsRow(e, kind, handle, true)) {
    if (out.count == kMostMembers) return false;
    out.at[out.count++] = {kind, handle};
    return true;
  }
  ExprNodeRecord node{};
  uint8_t inner_kind = kind;
  uint32_t inner = handle;
  if (InnerNode(e, inner_kind, inner, node) && node.left_kind != kOperandIsCall &&
      node.op == evaluator_detail::kOperatorRow) {
    return CollectMembers(e, node.left_kind, node.left, false, depth + 1, out) &&
           CollectMembers(e, node.right_kind, node.right, false, depth + 1, out);
  }
  if (out.count == kMostMembers) return false;
  out.at[out.count++] = {kind, handle};
  return true;
}

int32_t Compare(const ExprEvaluator& e, Member left, Member right, uint32_t depth, uint32_t& width) {
  // Rows beyond what the walk can hold are left to the flat comparison.
  Members lefts_kept;
  Members rights_kept;
  Members* lefts = &lefts_kept;
  Members* rights = &rights_kept;
  int32_t code = kOk;
  if (depth < kDeepestNesting && CollectMembers(e, left.kind, left.handle, true, 0, *lefts) &&
      CollectMembers(e, right.kind, right.handle, true, 0, *rights)) {
    if (lefts->count != rights->count) {
      width = lefts->count;
      code = kFieldNumberError;
    }
    for (uint32_t i = 0; i < lefts->count && code == kOk; ++i) {
      const Member& a = lefts->at[i];
      const Member& b = rights->at[i];
      const bool a_row = IsRow(e, a.kind, a.handle, false);
      const bool b_row = IsRow(e, b.kind, b.handle, false);
      if (a_row && b_row) {
        code = Compare(e, a, b, depth + 1, width);
      } else if (a_row != b_row && evaluator_detail::SubqueryBlockOf(e, a_row ? b.kind : a.kind,
                                                                     a_row ? b.handle : a.handle) == 0) {
        Members inner;
        width = a_row && CollectMembers(e, a.kind, a.handle, true, 0, inner) ? inner.count : 1;
        code = kFieldNumberError;
      }
    }
  }
  return code;
}

}  // namespace

int32_t CompareRowShapes(const ExprEvaluator& e, uint8_t left_kind, uint32_t left, uint8_t right_kind,
                         uint32_t right, uint32_t& width) {
  if (!IsRow(e, left_kind, left, false) || !IsRow(e, right_kind, right, false)) return kOk;
  return Compare(e, {left_kind, left}, {right_kind, right}, 0, width);
}

}  // namespace trelun
