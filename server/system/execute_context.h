#pragma once
// The execution context of one statement: the transaction stamp that holds
// its locks, its session, and the small caches that save the statement
// repeated work (visibility memos, its transaction record, its entry in a
// table's holder table). Storage and the system manager take it, so it sits
// below both; later layers add their own fields here.
#include <cstdint>

#include "core/session/statement_records.h"

namespace trelun {

struct SessionTransaction;
struct TransactionRecord;
struct ObjectInfo;

struct CExecuteContext {
  int64_t stamp = 0;  // the transaction stamp that holds the statement's locks
  SessionTransaction* session = nullptr;

  // Visibility memos: the last version stamp found visible and invisible.
  int64_t last_visible = 0;
  int64_t last_invisible = 0;

  // The record of the transaction, once a lookup found it.
  TransactionRecord* record = nullptr;

  // The statement's head record, null outside a statement.
  const StatementHeadRecord* statement_head = nullptr;

  // Index of this transaction's entry in a table's holder table (values of
  // 128 and more are not trusted); null when the statement keeps none.
  uint16_t* holder_cache = nullptr;
  // The table a lock call is working on.
  ObjectInfo* current_object = nullptr;

  void ForgetVisibilityMemos() {
    last_visible = 0;
    last_invisible = 0;
  }
};

}  // namespace trelun
