#include "server/sql/exec/set_operation_counts.h"

#include <algorithm>

#include "core/session/query_records.h"

namespace trelun {

uint64_t KeptCopies(uint8_t op, uint64_t left, uint64_t right) {
  switch (op) {
    case kSetOpUnionAll:
      return left + right;
    case kSetOpUnion:
      return left + right > 0 ? 1 : 0;
    case kSetOpIntersect:
      return left > 0 && right > 0 ? 1 : 0;
    case kSetOpIntersectAll:
      return std::min(left, right);
    case kSetOpExcept:
      return left > 0 && right == 0 ? 1 : 0;
    case kSetOpExceptAll:
      return left > right ? left - right : 0;
    default:
      return 0;
  }
}

bool BindsTighter(uint8_t op) { return op == kSetOpIntersect || op == kSetOpIntersectAll; }

}  // namespace trelun
