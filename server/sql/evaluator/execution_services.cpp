/*
 * Answers the evaluator's requests by choosing on the record's kind and passing the work to the
 * session's variables, the system variable reader, the function dispatch or a lookup callback.
 * Reads and assignments of user variables measure the name with the same helper, so both use the
 * same bytes. A read never creates the session's variable ring; the first assignment does.
 */
#include "server/sql/evaluator/execution_services.h"

#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/locks/core_session_context.h"
#include "core/session/user_variables.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/catalog/views/system_variables.h"
#include "server/sql/functions/call_function.h"
#include "core/session/constant_folding.h"

namespace trelun {
namespace {

// Name bytes of a variable record: its payload up to the NUL.
int32_t NameLength(const OperandRecord& head, const uint8_t* payload) {
  // The record's length bounds the scan, so a payload without a NUL counts in full: length 8
  // holding "abc" and a NUL gives 3.
  return static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(payload), static_cast<size_t>(head.length)));
}

}  // namespace

int32_t ContextServices::GetConstantValue(const OperandRecord& head, const uint8_t* payload, bool folding,
                                          CTrelunBufferPool& pool, ValueCell& out) {
  (void)folding;
  switch (static_cast<OperandKind>(head.kind)) {
    case OperandKind::kLiteral:
      return LiteralToCell(head, payload, out);
    case OperandKind::kUserVariable: {
      SetValueNull(out);
      // `out` is already NULL here, so a missing session, a missing ring and an unknown name all
      // read as NULL with kOk.
      if (session_ == nullptr || session_->userVariables == nullptr) return kOk;
      const UserVariable* variable =
          FindUserVariable(*session_, reinterpret_cast<const char*>(payload), NameLength(head, payload));
      return variable == nullptr ? kOk : LoadUserVariableValue(*variable, out);
    }
    case OperandKind::kSystemVariable:
    case OperandKind::kGlobalSystemVariable:
    case OperandKind::kSessionSystemVariable:
      // The flag decides, not the pointers, because a null session is a valid source.
      if (!reads_system_variables_) return kUnderDevelopment;
      return ReadSystemVariable(head, payload, pool, out);
    default:
      return kUnderDevelopment;
  }
}

int32_t ContextServices::ReadSystemVariable(const OperandRecord& head, const uint8_t* payload,
                                            CTrelunBufferPool& pool, ValueCell& out) const {
  // A plain system variable reads the session scope, like the explicit session kind.
  const auto scope = static_cast<OperandKind>(head.kind) == OperandKind::kGlobalSystemVariable
                         ? VariableScope::kGlobal
                         : VariableScope::kSession;
  const std::string_view name(reinterpret_cast<const char*>(payload), static_cast<size_t>(NameLength(head, payload)));
  return GetSystemVariableValue(pool, system_file_, variable_session_, name, out, scope, false);
}

int32_t ContextServices::SetVariableValue(const OperandRecord& head, const uint8_t* payload, const ValueCell& value) {
  if (static_cast<OperandKind>(head.kind) != OperandKind::kUserVariable) return kUnderDevelopment;
  if (session_ == nullptr) return kNullArgument;
  // The new ring stays with the session even when the assignment below fails.
  if (session_->userVariables == nullptr) {
    session_->userVariables = NewUserVariableRing();
    if (session_->userVariables == nullptr) return kOutOfMemory;
  }
  return SetUserVariableValue(*session_->userVariables, reinterpret_cast<const char*>(payload),
                              NameLength(head, payload), value);
}

int32_t ContextServices::CallFunction(CTrelunBufferPool& pool, uint8_t code, const FunctionArgList& call,
                                      const ValueCell* args, ValueCell& out, RandomState* random) {
  // The qualifier is needed: unqualified, the name would find this member and hide the free
  // function.
  return trelun::CallFunction(pool, view_, code, call, args, out, random);
}

int32_t ContextServices::GetTableObject(int32_t object_id, uint8_t object_kind, const ObjectInfo*& object) {
  // `object` is written on failure too, as null.
  object = find_ == nullptr ? nullptr : find_(object_id, object_kind, find_context_);
  return object == nullptr ? kInvalidObjectId : kOk;
}

}  // namespace trelun
