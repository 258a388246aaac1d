#pragma once
// The visible columns of a bound query block: each named by its alias or
// by its display text, typed as binding typed its expression (None where
// binding could not say).
#include <cstdint>
#include <string>
#include <vector>

#include "core/values/cell/value_cell.h"

namespace trelun {

struct ExprEvaluator;

struct SelectListColumns {
  std::vector<std::string> names;
  std::vector<ValueType> types;
};

// kOk, or kInvalidExpression when a record lies outside the arena.
[[nodiscard]] int32_t ReadSelectListColumns(const ExprEvaluator& evaluator, uint32_t query_block,
                                            SelectListColumns* out);

}  // namespace trelun
