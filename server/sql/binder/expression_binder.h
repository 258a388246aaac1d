#pragma once
// How the plan manager binds the names inside one expression tree (column
// binding and typing). The plan manager calls it for every select item;
// the column binder of the server implements it.
#include <cstdint>

namespace trelun {

class CExecutePlanManager;

class ExpressionBinder {
 public:
  virtual ~ExpressionBinder() = default;
  // Binds the expression whose root ExprNode is at `root` in the statement
  // being bound, at the manager's current query level. kOk or a code.
  [[nodiscard]] virtual int32_t BindExpression(CExecutePlanManager& manager, uint32_t root) = 0;
};

}  // namespace trelun
