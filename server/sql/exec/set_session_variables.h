#pragma once
// SET of system variables: the assignments the SET parser recorded, each
// checked as MySQL checks it and written into the session's values, which
// @@name and SHOW VARIABLES then read. Either every assignment of a
// statement is taken or none is.
//
// Session values are written into the session; the global values that
// SET GLOBAL takes are system parameters, written through the caller's
// writer. User variables (@name) of the statement are evaluated with the
// others and assigned after them, into the session's user variables.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/locks/core_session_context.h"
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

// Writes system parameter `parameter` (the system manager's
// SetParameterValue): kOk or its failure.
using SystemParameterWriter = std::function<int32_t(int32_t parameter, int32_t value)>;

// Takes the assignments of the chain from `first` (the SET record's
// detail: the last assignment first) in statement order: every value is
// checked and evaluated first, then all are assigned. kOk, or the first
// assignment's refusal, with nothing changed:
//   kUnknownSystemVariable  a name the server does not have (1193);
//   kVariableWrongValue     a value the variable does not take (1231);
//   kVariableWrongType      a value of a type it does not take (1232);
//   kVariableSessionOnly    SET GLOBAL of a session value (1228);
//   kVariableGlobalOnly     SET SESSION of a server-wide value (1229);
//   kVariableReadOnly       SET GLOBAL of a value that only reads (1238);
//   kSessionVariableReadOnly SET SESSION of max_allowed_packet (1621);
//   kInvalidExpression      a broken record chain;
// or the evaluation's code.
// Without `write_parameter` SET GLOBAL of a settable value answers
// kVariableSessionOnly. User variables go into the ring of
// `user_variables` (null: the session record's own); without a ring a
// statement that assigns one answers kNullArgument. A refused system
// variable's name goes to `refused_name` (when given), for the error text.
[[nodiscard]] int32_t ApplySetAssignments(const CBaseBson& arena, uint32_t first, SessionInfo& session,
                                          const EvaluateSetValue& evaluate,
                                          const SystemParameterWriter& write_parameter = {},
                                          CoreSessionContext* user_variables = nullptr,
                                          std::string* refused_name = nullptr);

// ALTER SYSTEM SET: the chain from `first` (the last assignment first, each
// record's parameter number bound), every value evaluated and checked
// before the first is written, then written in statement order. kOk;
// kVariableWrongType for a value that is no whole number (DEFAULT among
// them); kVariableWrongValue outside the 32 bits a parameter holds;
// kInvalidSystemParameterName for a number outside 1 to 59;
// kUnderDevelopment for one a running server may not change
// (IsLiveParameter);
// kInvalidExpression for a broken chain; the evaluation's or the write's
// code.
[[nodiscard]] int32_t ApplySystemParameters(const CBaseBson& arena, uint32_t first, const EvaluateSetValue& evaluate,
                                            const SystemParameterWriter& write_parameter);

// One assignment on its own, with the same checks.
[[nodiscard]] int32_t AssignSessionVariable(SessionInfo& session, const VariableAssignment& assignment);

}  // namespace trelun
