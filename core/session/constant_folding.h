#pragma once
// Constant folding: the parsers evaluate a constant expression tree of the
// statement document while they parse. Operators are evaluated here; a
// call only through the CallFolder the caller passes (the server passes its
// function table, the client library has none); anything else answers kInvalidFunctionType
// and the parser keeps the expression for run time. Functions whose value
// changes between calls (RAND, NOW) are never folded.
//
// The tree is walked with an explicit stack, so a deep chain costs memory,
// not machine stack.
#include <cstdint>

#include "core/document/base_bson.h"
#include "core/session/statement_records.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// How folding reaches function bodies: the caller's function table.
class CallFolder {
 public:
  virtual ~CallFolder() = default;
  // False for a call that evaluates only the arguments it chooses (IF,
  // CASE): a walk that evaluates every argument first cannot fold it.
  virtual bool EvaluatesEveryArgument(uint8_t code) const = 0;
  // Folds one call of `code` on evaluated arguments (count cells, not
  // written): 1502 unless the table evaluates the code with that count.
  [[nodiscard]] virtual int32_t Fold(CTrelunBufferPool& pool, uint8_t code, uint8_t sub_code, const ValueCell* args,
                                     uint8_t count, ValueCell& result) const = 0;
};

// Evaluates the expression node at `node` (an offset in `document`; 0: the
// result is INT 1) into `result`; texts live in `pool`; calls go to `calls`
// (null: a call is not folded). 0, 1502 for what folding does not
// evaluate, 1500 for a record outside the document, 3 when memory runs
// out, or the first failure code of an operator or body.
[[nodiscard]] int32_t EvaluateFunctionNode(const CBaseBson& document, CTrelunBufferPool& pool, uint32_t node,
                                           ValueCell& result, const CallFolder* calls);

// The value of the literal operand record at `offset`: 0; 1500 for a
// record outside the document or whose payload does not fit its type;
// 1502 for a record that is no literal (a column, parameter or variable)
// or a literal type that folding does not read. Text cells refer into the
// record.
[[nodiscard]] int32_t ReadLiteralOperand(const CBaseBson& document, uint32_t offset, ValueCell& cell);
// The same for a record head whose `head.length` payload bytes the caller
// has checked.
[[nodiscard]] int32_t LiteralToCell(const OperandRecord& head, const uint8_t* payload, ValueCell& cell);


}  // namespace trelun
