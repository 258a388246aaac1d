#pragma once
// The visible columns of a bound query block: each named by its alias, by
// the value of a quoted string alone, or by its display text; typed as the
// stored column it is alone, else as binding typed its expression (None
// where binding could not say); and, for a column of a user table alone,
// that column and its table, so a result describes it as stored.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/values/cell/value_cell.h"

namespace trelun {

class CDictionaryManage;
struct ExprEvaluator;
struct FieldInfo;
struct ObjectInfo;

struct SelectListColumns {
  std::vector<std::string> names;
  std::vector<ValueType> types;
  // The stored column each item is alone, with its table (null: none).
  std::vector<std::pair<const FieldInfo*, const ObjectInfo*>> stored;
};

// kOk, or kInvalidExpression when a record lies outside the arena. Without
// a dictionary no item is a stored column.
[[nodiscard]] int32_t ReadSelectListColumns(const ExprEvaluator& evaluator, uint32_t query_block,
                                            const CDictionaryManage* dictionary, SelectListColumns* out);

}  // namespace trelun
