#pragma once
// The records of the statements a session uses to steer itself and the
// server: savepoints, USE, database options, data files and tablespaces,
// system and session variables (SET, ALTER SYSTEM SET, KILL SESSION) and a
// storage's method. The server's parser and the client library write them
// alike and they travel as they are, so every byte is fixed: packed,
// little-endian, read and written through LoadRecord / StoreRecord.
#include <cstddef>
#include <cstdint>

#include "core/session/statement_records.h"

namespace trelun {

#pragma pack(push, 1)

// SAVEPOINT, RELEASE SAVEPOINT and ROLLBACK TO: named by the head's first
// record. ROLLBACK of the whole transaction has none.
struct SavepointRecord {
  uint64_t transaction;  // the executor's: the transaction the savepoint belongs to
  int16_t sequence;      // the executor's: the savepoint's number in it
  uint8_t reserved10[2];
  char name[64];         // upper-cased, without quotes, NUL-terminated
};
static_assert(sizeof(SavepointRecord) == static_cast<uint32_t>(StatementRecord::kSavepoint));
static_assert(offsetof(SavepointRecord, sequence) == 8);
static_assert(offsetof(SavepointRecord, reserved10) == 10);
static_assert(offsetof(SavepointRecord, name) == 12);

inline constexpr int32_t kSavepointNameLimit = 63;

// START TRANSACTION READ ONLY or READ WRITE, named by the head's first
// record; without one the session's tx_read_only decides.
inline constexpr uint8_t kTransactionAccessUnset = 0;
inline constexpr uint8_t kTransactionReadWrite = 1;
inline constexpr uint8_t kTransactionReadOnly = 2;
struct TransactionStartRecord {
  uint8_t access;  // kTransactionReadWrite or kTransactionReadOnly
  uint8_t reserved1[7];
};
static_assert(sizeof(TransactionStartRecord) == static_cast<uint32_t>(StatementRecord::kTransactionStart));
// The assignment SET TRANSACTION READ ONLY / READ WRITE (without a scope)
// makes: a name no SET statement can spell, for the next transaction only.
inline constexpr char kNextTransactionReadOnly[] = "#NEXT_TRANSACTION_READ_ONLY";

// USE: the database to make current.
struct UseRecord {
  char database[64];  // without quotes, NUL-terminated
  uint8_t reserved64[4];
};
static_assert(sizeof(UseRecord) == 68);
static_assert(offsetof(UseRecord, database) == 0);
static_assert(offsetof(UseRecord, reserved64) == 64);

// CREATE and ALTER DATABASE (and SCHEMA).
struct DatabaseOptions {
  char name[64];          // empty in ALTER DATABASE without a name: the current database
  uint8_t charset;        // the number of the set's default collation
  uint8_t collation;
  uint8_t if_not_exists;  // CREATE only
  uint8_t reserved67;
};
static_assert(sizeof(DatabaseOptions) == 68);
static_assert(offsetof(DatabaseOptions, charset) == 64);
static_assert(offsetof(DatabaseOptions, collation) == 65);
static_assert(offsetof(DatabaseOptions, if_not_exists) == 66);
static_assert(offsetof(DatabaseOptions, reserved67) == 67);

// A data file of ALTER SYSTEM ADD, DROP and MODIFY, and the tablespace of
// CREATE, ALTER and DROP TABLESPACE.
struct AlterSystemFile {
  uint8_t reserved0[4];
  int32_t state;          // 1: MODIFY names the file by its tablespace; RENAME; DROP TABLESPACE
  uint8_t file_number;    // the binder's
  uint8_t file_type;      // DataFileType; 0 when none was given
  uint8_t reserved10[2];
  char path[256];         // the existing file (DROP, MODIFY)
  char new_path[256];     // the new file (ADD, CREATE TABLESPACE), MODIFY ... TO; RENAME: the new name
  char tablespace_name[64];
  int64_t size;           // bytes of the new file, or MODIFY's new size
  int32_t add_option;     // handed to the add-file operation
};
static_assert(sizeof(AlterSystemFile) == static_cast<uint32_t>(StatementRecord::kAlterHead));
static_assert(offsetof(AlterSystemFile, state) == 4);
static_assert(offsetof(AlterSystemFile, file_number) == 8);
static_assert(offsetof(AlterSystemFile, file_type) == 9);
static_assert(offsetof(AlterSystemFile, reserved10) == 10);
static_assert(offsetof(AlterSystemFile, path) == 12);
static_assert(offsetof(AlterSystemFile, new_path) == 268);
static_assert(offsetof(AlterSystemFile, tablespace_name) == 524);
static_assert(offsetof(AlterSystemFile, size) == 588);
static_assert(offsetof(AlterSystemFile, add_option) == 596);

inline constexpr int32_t kAlterSystemFileState = 1;
inline constexpr int64_t kDefaultTablespaceSize = 268435456;

// DataFileType of AlterSystemFile::file_type.
inline constexpr uint8_t kSystemDataFile = 1;
inline constexpr uint8_t kDataFile = 2;
inline constexpr uint8_t kTreeFile = 3;
inline constexpr uint8_t kKeyValueFile = 4;
inline constexpr uint8_t kTableFile = 10;
inline constexpr uint8_t kIndexFile = 11;

// One assignment of SET, ALTER SYSTEM SET or the session of KILL SESSION:
// this fixed part, then the value from `value` on. The record is
// kAlterSystemValueFixed bytes plus the value's stored size, never less
// than sizeof(AlterSystemValue).
//
//   value_type  value at 47                 expression at 43
//   INT (1)     int32                       0
//   BIGINT (2)  int64                       0
//   text (6)    the text and a NUL          0
//   NULL (10)   nothing                     0
//   0           nothing (user variable:     the value's ExprNodeRecord,
//               its name and a NUL)         evaluated when the statement runs
struct AlterSystemValue {
  uint8_t value_type;      // ValueType; 0: the value is the expression at 43
  int32_t parameter;       // the binder's: the parameter's number
  uint8_t scope;           // AssignmentScope; KILL: a flag of the ending
  uint8_t is_default;      // 1: DEFAULT was written (the value is INT 0)
  char name[32];           // as written; no NUL when it fills the field
  uint32_t next;           // the assignment written before this one; 0 for the first
  uint32_t expression;     // root ExprNodeRecord of a value left to the executor
  uint8_t value[1];
};
static_assert(sizeof(AlterSystemValue) == 48);
static_assert(offsetof(AlterSystemValue, parameter) == 1);
static_assert(offsetof(AlterSystemValue, scope) == 5);
static_assert(offsetof(AlterSystemValue, is_default) == 6);
static_assert(offsetof(AlterSystemValue, name) == 7);
static_assert(offsetof(AlterSystemValue, next) == 39);
static_assert(offsetof(AlterSystemValue, expression) == 43);
static_assert(offsetof(AlterSystemValue, value) == 47);

inline constexpr uint32_t kAlterSystemValueFixed = offsetof(AlterSystemValue, value);
inline constexpr int32_t kVariableNameField = 32;
inline constexpr int32_t kUserVariableNameLimit = 511;

// The record size for a value of `valueBytes` stored bytes.
inline constexpr uint32_t AlterSystemValueSize(uint32_t valueBytes) {
  return valueBytes > 1 ? kAlterSystemValueFixed + valueBytes : static_cast<uint32_t>(sizeof(AlterSystemValue));
}

enum class AssignmentScope : uint8_t {
  kNone = 0,
  kSession = 1,
  kGlobal = 2,
  kUserVariable = 3,
};

// The value types the records above store.
inline constexpr uint8_t kStoredInt = 1;
inline constexpr uint8_t kStoredBigint = 2;
inline constexpr uint8_t kStoredText = 6;
inline constexpr uint8_t kStoredNull = 10;

// ALTER SYSTEM STORAGE 'name' MOTHED n [BUFFERSIZE m]; the name is the
// head's text.
struct StorageMethodRecord {
  int32_t method;
  int32_t buffer_size;  // 0 when none was given
};
static_assert(sizeof(StorageMethodRecord) == 8);
static_assert(offsetof(StorageMethodRecord, buffer_size) == 4);

// SET PASSWORD [FOR account] = ...: the account and the clear text, which
// lives in the statement buffer only and is wiped when the statement ends
// (WipeSetPassword). An empty user means the session's own account.
struct SetPasswordRecord {
  char user[36];
  char password_head[24];  // the first bytes of the clear text
  uint8_t reserved60[6];
  uint8_t password_form;   // 2: clear text given
  uint8_t reserved67[9];
  char host[64];
  uint32_t password;       // handle of the whole clear text, NUL-terminated
  uint8_t reserved144[66];
};
static_assert(sizeof(SetPasswordRecord) == static_cast<uint32_t>(StatementRecord::kUserAccount));
static_assert(offsetof(SetPasswordRecord, password_head) == 36);
static_assert(offsetof(SetPasswordRecord, reserved60) == 60);
static_assert(offsetof(SetPasswordRecord, password_form) == 66);
static_assert(offsetof(SetPasswordRecord, reserved67) == 67);
static_assert(offsetof(SetPasswordRecord, host) == 76);
static_assert(offsetof(SetPasswordRecord, password) == 140);
static_assert(offsetof(SetPasswordRecord, reserved144) == 144);

inline constexpr uint8_t kClearTextPassword = 2;
inline constexpr int32_t kAccountUserLimit = 30;

#pragma pack(pop)

// Head groups and actions (bytes 0 and 1 of the ALTER head) of the
// statements above.
inline constexpr uint8_t kAdminGroupSystem = 2;
inline constexpr uint8_t kAdminGroupUser = 3;
inline constexpr uint8_t kSystemActionOther = 2;
inline constexpr uint8_t kSystemActionAddFile = 4;
inline constexpr uint8_t kSystemActionDropFile = 5;
inline constexpr uint8_t kSystemActionModifyFile = 6;
inline constexpr uint8_t kSystemActionSetParameter = 7;
inline constexpr uint8_t kUserActionSetPassword = 10;
inline constexpr uint8_t kSystemActionKillSession = 18;
inline constexpr uint8_t kSystemActionActivateStandby = 20;
inline constexpr uint8_t kSystemActionVariables = 21;
inline constexpr uint8_t kSystemActionRenameTablespace = 39;
inline constexpr uint8_t kSystemActionStorage = 250;

}  // namespace trelun
