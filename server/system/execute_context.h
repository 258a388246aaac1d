#pragma once
// The execution context of one statement: the transaction stamp that holds
// its locks, its session, and the small caches that save the statement
// repeated work (visibility memos, its transaction record, its entry in a
// table's holder table). Storage and the system manager take it, so it sits
// below both; later layers add their own fields here.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/session/statement_records.h"
#include "core/text/sql_mode.h"

namespace trelun {

class CServiceBson;
struct SessionTransaction;
struct TableKindServices;
struct TransactionRecord;
struct ObjectInfo;
class CExecutePlanManager;

// Bits of CExecuteContext::flags.
inline constexpr uint32_t kContextReplay = 1u << 3;
// With kContextReplay: the steps run are being taken back (a row change the
// disk never saw has nothing to take back).
inline constexpr uint32_t kContextTakingBack = 1u << 4;
inline constexpr uint32_t kContextRollbackAfterTimeout = 1u << 7;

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

  // ---- Statement execution on a table ----
  // The statement arena: its head, table nodes, record heads and step
  // lists; handles of the statement resolve through it.
  CServiceBson* arena = nullptr;
  // The table node being worked on (the statement record of one target
  // table).
  uint8_t* table_node = nullptr;
  // Rows the statement changed (its chained statements included).
  uint32_t affected_rows = 0;
  // Rows counted for plan information.
  uint64_t row_count = 0;
  uint32_t flags = 0;  // kContextReplay, kContextRollbackAfterTimeout
  // The session's sql_mode bits (strict unless the session says otherwise).
  uint32_t sql_mode = sql_mode::kStrictAllTables;
  // The session's import flag: on, except while the import command loads
  // rows (indexes rebuilt then check no uniqueness).
  bool import_checks = true;
  // A warning reported with the statement's result, 0 none.
  int32_t note_code = 0;
  // The session's message text, which names what an error is about.
  char* message_text = nullptr;
  uint32_t message_size = 0;
  // What the table-kind handlers reach through interfaces: the row
  // containers, data files, query driver and result writer.
  TableKindServices* services = nullptr;

  // ---- What the binder leaves ----
  // The statement's TableSlot array in the arena (handle) and its count;
  // the catalogue object of each table number (index = number), kept
  // outside the document; the main table; the binder; the read-table list
  // (handle of the first ReadTableEntry, 0 none).
  uint32_t table_slots = 0;
  uint32_t table_slot_count = 0;
  ObjectInfo* const* slot_objects = nullptr;
  ObjectInfo* main_object = nullptr;
  CExecutePlanManager* plan_manager = nullptr;
  uint32_t read_tables = 0;
  // The session's group_concat_max_len: where GROUP_CONCAT cuts its text.
  uint64_t group_concat_max_len = 1024;
  // The session's cte_max_recursion_depth: the runs a recursive WITH may take.
  uint32_t cte_max_recursion_depth = 1000;

  void ForgetVisibilityMemos() {
    last_visible = 0;
    last_invisible = 0;
  }
};

// A field of the statement's head by its offset (`none` without a head).
// Heads of chained statements lie wherever their buffer put them, so the
// head is read byte-wise, never through a typed member.
template <typename T>
T StatementHeadField(const CExecuteContext& context, size_t offset, T none = 0) {
  if (context.statement_head == nullptr) return none;
  T value;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(context.statement_head) + offset, sizeof value);
  return value;
}

}  // namespace trelun
