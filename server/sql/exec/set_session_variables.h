#pragma once
// SET of system variables: the assignments the SET parser recorded, each
// checked as MySQL checks it and written into the session's values, which
// @@name and SHOW VARIABLES then read. Either every assignment of a
// statement is taken or none is.
//
// Only session values are written here: the global values are the system
// parameters, which ALTER SYSTEM changes. User variables (@name) are the
// statement executor's.
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/session/admin_statement_records.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

class CBaseBson;
struct SessionInfo;

// One assignment with its value as a cell (null for DEFAULT).
struct VariableAssignment {
  std::string_view name;
  AssignmentScope scope = AssignmentScope::kSession;
  const ValueCell* value = nullptr;
};

// Evaluates a value the parser left as an expression (its ExprNodeRecord
// root) into the cell.
using EvaluateSetValue = std::function<int32_t(uint32_t expression, ValueCell& value)>;

// Takes the assignments of the chain from `first` (the SET record's
// detail: the last assignment first) in statement order. kOk, or the first
// assignment's refusal, with nothing changed:
//   kUnknownSystemVariable  a name the server does not have (1193);
//   kVariableWrongValue     a value the variable does not take (1231);
//   kVariableWrongType      a value of a type it does not take (1232);
//   kVariableSessionOnly    SET GLOBAL of a session value (1228);
//   kVariableGlobalOnly     SET SESSION of a server-wide value (1229);
//   kVariableReadOnly       SET GLOBAL of a value that only reads (1238);
//   kInvalidExpression      a broken record chain;
// or the evaluation's code.
[[nodiscard]] int32_t ApplySetAssignments(const CBaseBson& arena, uint32_t first, SessionInfo& session,
                                          const EvaluateSetValue& evaluate);

// One assignment on its own, with the same checks.
[[nodiscard]] int32_t AssignSessionVariable(SessionInfo& session, const VariableAssignment& assignment);

}  // namespace trelun
