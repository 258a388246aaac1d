/*
 * Lets schema operations use a SchemaCall whose statement, error buffer or object lock may be
 * absent; each helper then does nothing or answers null.
 */
#include "server/catalog/schema/schema_call.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "server/system/execute_context.h"

namespace trelun {

SessionTransaction* TransactionOf(const SchemaCall& call) {
  return call.exec != nullptr ? call.exec->session : nullptr;
}

void SetErrorArgument(const SchemaCall& call, const char* text) {
  if (call.error_argument == nullptr || call.error_argument_size == 0) return;
  // One byte is kept for the NUL: a buffer of 4 takes at most 3 characters.
  const size_t length = strnlen(text, call.error_argument_size - 1);
  std::memcpy(call.error_argument, text, length);
  call.error_argument[length] = '\0';
}

ObjectLockScope::ObjectLockScope(const SchemaCall& call, ObjectInfo& table)
    : lock_(call.object_lock), table_(table), result_(lock_ != nullptr ? lock_->LockObject(table) : kOk) {}

ObjectLockScope::~ObjectLockScope() {
  // A refused lock was not taken, so there is nothing to release.
  if (lock_ != nullptr && result_ == kOk) lock_->UnlockObject(table_);
}

}  // namespace trelun
