#pragma once
// What one schema statement hands the schema operations beside the
// services: its stamp and session, the table lock the transaction layer
// owns, and where a refusal's text argument goes.
#include <cstddef>
#include <cstdint>

#include "core/locks/core_session_context.h"
#include "server/catalog/schema/create_table.h"

namespace trelun {

struct CExecuteContext;
struct SessionTransaction;
struct ObjectInfo;
class CSessionManage;

// The exclusive object lock of a table, taken before the dictionary lock
// by every statement that drops or empties it.
class SchemaObjectLock {
 public:
  virtual ~SchemaObjectLock() = default;
  // kOk, or the lock's failure (a table being dropped refuses: 4).
  [[nodiscard]] virtual int32_t LockObject(ObjectInfo& table) = 0;
  virtual void UnlockObject(ObjectInfo& table) = 0;
};

struct SchemaCall {
  int64_t stamp = 0;                    // the statement's change stamp
  CoreSessionContext* session = nullptr;
  // The statement itself, for work that reads or writes rows; null where
  // none runs (tests of the records alone).
  CExecuteContext* exec = nullptr;
  // The statement's records (a key's JSON path among them); null where
  // the call carries none.
  const CBaseBson* arena = nullptr;
  CSessionManage* sessions = nullptr;   // told when a database goes
  SchemaObjectLock* object_lock = nullptr;
  uint8_t current_database = 0;
  bool foreign_key_checks = true;
  // The text a refusal quotes (a name, a list of names); null for none.
  char* error_argument = nullptr;
  size_t error_argument_size = 0;
  // A note the statement reports with its success (a name IF EXISTS let
  // pass); 0 for none.
  int32_t* note_code = nullptr;
};

// The statement's session as index locks know it; null without a statement.
SessionTransaction* TransactionOf(const SchemaCall& call);

// Copies `text` into the call's error argument, cut to fit.
void SetErrorArgument(const SchemaCall& call, const char* text);

// The holder of one table's object lock, released on every path.
class ObjectLockScope {
 public:
  ObjectLockScope(const SchemaCall& call, ObjectInfo& table);
  ~ObjectLockScope();
  ObjectLockScope(const ObjectLockScope&) = delete;
  ObjectLockScope& operator=(const ObjectLockScope&) = delete;
  int32_t result() const { return result_; }

 private:
  SchemaObjectLock* lock_;
  ObjectInfo& table_;
  int32_t result_;
};

}  // namespace trelun
