#pragma once
// Who runs the sub-queries an expression or a condition names: the
// statement's executor. The evaluator hands over itself, holding the outer
// row, and the sub-query's first block (a UNION chain follows from there);
// it gets the rows that run gave. A sub-query that refers to no outer
// level may be run once for the statement and its rows kept.
#include <cstdint>

namespace trelun {

struct ExprEvaluator;
class SubqueryRows;

class ISubqueryRunner {
 public:
  virtual ~ISubqueryRunner() = default;
  // kOk with `rows` valid until the next call for the same block, or the
  // run's code.
  [[nodiscard]] virtual int32_t RunSubquery(ExprEvaluator& outer, uint32_t block, SubqueryRows*& rows) = 0;
};

}  // namespace trelun
