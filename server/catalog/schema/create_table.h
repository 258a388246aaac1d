#pragma once
// CREATE TABLE in its two phases. ProcessAddTable checks the definition
// before anything is written and hands out the ids of the table and its
// keys; AddTable writes the table, key and CHECK records, creates the
// table and its keys in their files, saves the system file and only then
// registers the descriptors. A failing AddTable leaves nothing behind: the
// records are taken back, the storage made is dropped, nothing stays
// registered.
#include <cstdint>

#include "core/document/base_bson.h"
#include "core/locks/core_session_context.h"
#include "core/locks/lock_pair.h"
#include "server/catalog/schema/schema_files.h"

namespace trelun {

struct SessionTransaction;

class AutoIncrementStore;
class CDictionaryManage;
class SystemBlocks;
class TableEmptiedLog;

// The longest a statement waits for the dictionary lock, which another
// DDL statement holds at most through its save.
inline constexpr uint32_t kDictionaryLockWaitMs = 180000;

// The parts of the system manager that schema management uses.
struct SchemaServices {
  SystemBlocks* blocks = nullptr;
  CDictionaryManage* dictionary = nullptr;
  SchemaFileTable* files = nullptr;
  SystemFileSave* save = nullptr;
  LockPair* dictionary_lock = nullptr;  // taken with the session
  uint16_t default_max_trans = 0;       // system parameter 34
  // Past it a statement gives up with kLockWaitTimeout (27).
  uint32_t dictionary_lock_wait_ms = kDictionaryLockWaitMs;
  // Reads a table's largest key and saves its counter (TRUNCATE).
  AutoIncrementStore* auto_increment = nullptr;
  // Where TRUNCATE records that it emptied a table; null: nothing recorded.
  TableEmptiedLog* emptied_log = nullptr;
};

// One CREATE TABLE statement: its arena, the CreateTableRecord and the
// file names of its CREATE record (null when absent).
struct AddTableCall {
  CBaseBson* arena = nullptr;
  uint32_t table = 0;
  const char* data_file = nullptr;
  const char* tree_file = nullptr;
  const char* kv_file = nullptr;
  int64_t stamp = 0;                    // the statement's change timestamp
  uint8_t current_database = 0;
  CoreSessionContext* session = nullptr;
  SessionTransaction* transaction = nullptr;  // holds the index locks an undo takes
  // FOREIGN_KEY_CHECKS: with 0 a key may name a table not made yet.
  bool foreign_key_checks = true;
};

// Where the definition's written-back ids live: the CreateTableRecord's
// reserved head holds the table's DataID (8 bytes) and id (4); a key's
// head its record's DataID and key id, byte 81 its index file slot; a
// CHECK's head its check id.
inline constexpr uint32_t kDefinitionIdOffset = 8;

[[nodiscard]] int32_t ProcessAddTable(const SchemaServices& services, const AddTableCall& call);
[[nodiscard]] int32_t AddTable(const SchemaServices& services, const AddTableCall& call);

// Failures AddTable can be made to meet after its first write, for tests.
enum class AddTableFault : int32_t {
  kNone,
  kKeyStorage,
  kCreateObject,
  kDescriptor,
  kSave,
};
void InjectAddTableFault(AddTableFault fault);

}  // namespace trelun
