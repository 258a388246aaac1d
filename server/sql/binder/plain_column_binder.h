#pragma once
// Binds the column names of an expression to the tables of the query block
// being bound: a plain or qualified column name becomes the column of the
// one FROM table that has it (its level, column, table number, object id
// and kind written into the operand). Stars are left to the select list.
// It knows nothing of aliases, outer blocks, pseudo-columns or JSON paths;
// the full column binder replaces it.
#include <cstdint>

#include "server/sql/binder/expression_binder.h"

namespace trelun {

class PlainColumnBinder final : public ExpressionBinder {
 public:
  // kOk; kUnknownColumn (554) for a name no table has, kAmbiguousColumn
  // (552) for one two tables have; kInvalidExpression for a tree deeper
  // than any parse.
  [[nodiscard]] int32_t BindExpression(CExecutePlanManager& manager, uint32_t root) override;
};

}  // namespace trelun
