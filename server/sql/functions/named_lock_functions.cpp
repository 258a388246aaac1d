#include "server/sql/functions/named_lock_functions.h"

#include <cstdio>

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

// MySQL refuses a NULL or empty name (3057) and one past 64 characters
// (3058).
int32_t CheckName(const ValueCell& name_cell, std::string_view name) {
  if (IsMissing(name_cell) || name.empty()) return kUserLockWrongName;
  return CharacterCount(name, false) > kLongestLockName ? kUserLockOverlongName : kOk;
}

int32_t AnswerResult(const UserLockAnswer& answer, ValueCell& result) {
  if (answer.is_null) return NullResult(result);
  ReplaceValue(result, IntCell(static_cast<int32_t>(answer.value)));
  return kOk;
}

// The checks every body with a name shares: a session, a usable name.
// `text` holds the name's bytes for the call.
int32_t PrepareNamed(const FunctionCall& call, const ValueCell& name_cell, const NamedLockAccess*& access,
                     ArgumentText& text, std::string_view& name) {
  const bool present = !IsMissing(name_cell) && ReadArgumentText(name_cell, call.pool, text);
  name = present ? text.text : std::string_view();
  if (const int32_t code = CheckName(name_cell, name); code != kOk) return code;
  access = AccessOf(call);
  return access == nullptr ? kNullArgument : kOk;
}

}  // namespace

void DescribeLockNameRefusal(const ValueCell& name_cell, CTrelunBufferPool& pool, char* message, size_t size) {
  if (message == nullptr || size == 0) return;
  ArgumentText text;
  const bool present = !IsMissing(name_cell) && ReadArgumentText(name_cell, pool, text);
  const std::string_view shown = present ? text.text : std::string_view(IsMissing(name_cell) ? "NULL" : "");
  std::snprintf(message, size, "%.*s", static_cast<int>(shown.size()), shown.data());
}

int32_t GetLockBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  const NamedLockAccess* access = nullptr;
  ArgumentText text;
  std::string_view name;
  if (const int32_t code = PrepareNamed(call, args[0], access, text, name); code != kOk) return code;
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
  ArgumentText text;
  std::string_view name;
  if (const int32_t code = PrepareNamed(call, args[0], access, text, name); code != kOk) return code;
  return AnswerResult(access->table->ReleaseUserLock(access->caller, name.data(), name.size()), result);
}

int32_t IsFreeLockBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  const NamedLockAccess* access = nullptr;
  ArgumentText text;
  std::string_view name;
  if (const int32_t code = PrepareNamed(call, args[0], access, text, name); code != kOk) return code;
  return AnswerResult(access->table->IsFreeUserLock(name.data(), name.size()), result);
}

int32_t IsUsedLockBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  const NamedLockAccess* access = nullptr;
  ArgumentText text;
  std::string_view name;
  if (const int32_t code = PrepareNamed(call, args[0], access, text, name); code != kOk) return code;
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
