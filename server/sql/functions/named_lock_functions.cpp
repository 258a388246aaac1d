#include "server/sql/functions/named_lock_functions.h"

#include "core/common/result_codes.h"
#include "server/sql/functions/text_characters.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/session_view.h"

namespace trelun {
namespace {

// MySQL refuses an empty name and one longer than 64 characters.
constexpr size_t kLongestLockName = 64;

const NamedLockAccess* AccessOf(const FunctionCall& call) {
  if (call.session == nullptr) return nullptr;
  const NamedLockAccess* access = call.session->NamedLocks();
  return access != nullptr && access->table != nullptr && access->caller.session != nullptr ? access : nullptr;
}

bool NameUsable(std::string_view name) {
  return !name.empty() && CharacterCount(name, false) <= kLongestLockName;
}

int32_t AnswerResult(const UserLockAnswer& answer, ValueCell& result) {
  if (answer.is_null) return NullResult(result);
  ReplaceValue(result, IntCell(static_cast<int32_t>(answer.value)));
  return kOk;
}

// The checks every body with a name shares: a session, a usable name.
int32_t PrepareNamed(const FunctionCall& call, const ValueCell& name_cell, const NamedLockAccess*& access,
                     std::string_view& name) {
  access = AccessOf(call);
  if (access == nullptr) return kNullArgument;
  name = TextOf(name_cell);
  return NameUsable(name) ? kOk : kBadArgument;
}

}  // namespace

int32_t GetLockBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  const NamedLockAccess* access = nullptr;
  std::string_view name;
  if (const int32_t code = PrepareNamed(call, args[0], access, name); code != kOk) return code;
  int64_t seconds = 0;
  if (!ReadArgumentInteger(args[1], call.pool, seconds)) seconds = 0;  // NULL waits none
  if (access->services == nullptr) return kNullArgument;
  UserLockAnswer answer;
  const int32_t code =
      access->table->GetUserLock(access->caller, name.data(), name.size(), seconds, *access->services, &answer);
  if (code != kOk) {
    ReplaceValue(result, NullCell());
    return code;
  }
  return AnswerResult(answer, result);
}

int32_t ReleaseLockBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  const NamedLockAccess* access = nullptr;
  std::string_view name;
  if (const int32_t code = PrepareNamed(call, args[0], access, name); code != kOk) return code;
  return AnswerResult(access->table->ReleaseUserLock(access->caller, name.data(), name.size()), result);
}

int32_t IsFreeLockBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  const NamedLockAccess* access = nullptr;
  std::string_view name;
  if (const int32_t code = PrepareNamed(call, args[0], access, name); code != kOk) return code;
  return AnswerResult(access->table->IsFreeUserLock(name.data(), name.size()), result);
}

int32_t IsUsedLockBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  const NamedLockAccess* access = nullptr;
  std::string_view name;
  if (const int32_t code = PrepareNamed(call, args[0], access, name); code != kOk) return code;
  const UserLockAnswer answer = access->table->IsUsedUserLock(name.data(), name.size());
  if (answer.is_null) return NullResult(result);
  ValueCell id = IntCell(static_cast<int32_t>(answer.value));
  id.sign = 1;  // a connection id, unsigned as CONNECTION_ID() gives it
  ReplaceValue(result, id);
  return kOk;
}

int32_t ReleaseAllLocksBody(const FunctionCall& call, const ValueCell*, ValueCell& result) {
  const NamedLockAccess* access = AccessOf(call);
  if (access == nullptr) return kNullArgument;
  return AnswerResult(access->table->ReleaseAllUserLocks(access->caller.session), result);
}

}  // namespace trelun
