#pragma once
// ALTER TABLE's column clauses, and the key clauses and table options
// beside them, carried out by copy: the table as CREATE TABLE would make
// it again (its columns with their definitions and the old column each is
// filled from, its keys, its options), changed clause by clause, then
// written as the statements that make the new table and copy the rows into
// it. Copying through INSERT … SELECT converts every value by the rules an
// INSERT follows (strict or not), and the new table's keys are built as
// its rows arrive, so a new unique key that rows break refuses the copy.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/document/base_bson.h"

namespace trelun {

struct ObjectInfo;

struct CopiedKeyPart {
  std::string column;  // the old column's name; a key the statement adds: the new one's
  std::string length;  // "(n)" for a prefix, else empty
  bool current = false;  // `column` names a column of the new table
  // A key on a path of the extra JSON column: the path and its type as a
  // key definition writes them (no column: no clause drops it).
  std::string path;
};

struct CopiedKey {
  std::string kind;  // "PRIMARY KEY", "UNIQUE KEY", "FULLTEXT KEY", "KEY" …
  std::string name;  // empty: chosen when the table is made
  std::string method;  // " USING HASH" or empty
  std::vector<CopiedKeyPart> parts;
  bool invisible = false;
};

// One clause of the statement, read out of its records.
struct AlterColumnClause {
  uint8_t kind = 0;        // a column, key or table option action
  std::string name;        // the column as the table had it; ADD: the new one; a key's; an option's word
  std::string new_name;    // ADD, CHANGE, MODIFY and RENAME COLUMN; RENAME INDEX
  std::string definition;  // ADD, CHANGE, MODIFY: as written, the name first
  bool placed = false;     // FIRST (after empty) or AFTER after
  std::string after;
  bool has_default = false;  // ALTER COLUMN: SET DEFAULT default_value
  std::string default_value;
  CopiedKey key;           // ADD INDEX
  bool keep_existing = false;  // ADD INDEX IF NOT EXISTS: a key of its name stays, none is added
  bool invisible = false;  // ALTER INDEX
  std::string value;       // a table option's value as written
};

struct AlterColumnStatement {
  std::string schema;  // empty: the session's database
  std::string table;
  // RENAME [TO] beside the clauses: the table's new name (its database
  // empty: the table's own), empty for none.
  std::string new_schema;
  std::string new_table;
  std::vector<AlterColumnClause> clauses;
};

// The chain of actions from `first_action`: kOk, or kBadArgument for a
// record out of the arena, a link that runs back or a clause that is
// neither a column nor a key clause nor a table option, or
// kUnderDevelopment for a key the copy does not build (over a JSON path).
[[nodiscard]] int32_t ReadAlterColumnStatement(const CBaseBson& arena, uint32_t first_action,
                                               AlterColumnStatement* statement);

// A chain of clauses that all change nothing (ENGINE, ALGORITHM, ENABLE
// KEYS …): the table it names and how many of its clauses are ENABLE or
// DISABLE KEYS.
struct UnchangedAlter {
  std::string schema;  // empty: the session's database
  std::string table;
  uint32_t key_switches = 0;
};

// The chain from `first_action`: kOk, or kBadArgument for a record out of
// the arena, a link that runs back or an action that changes something.
[[nodiscard]] int32_t ReadUnchangedAlter(const CBaseBson& arena, uint32_t first_action, UnchangedAlter* alter);

struct CopiedColumn {
  std::string name;
  std::string source;  // the old column it is filled from; empty for an added one
  // Written as "`name` " + written when a clause gave it, otherwise from
  // its parts.
  std::string written;
  std::string type;  // with NOT NULL
  std::string default_value;
  std::string tail;  // AUTO_INCREMENT, ON UPDATE
  std::string attributes;  // COMMENT
  // The type in parts, for a column written with its character set named
  // (`explicit_charset`): the type alone, NOT NULL or nothing, and for a
  // text column its character set and collation (0: the set's default);
  // 0 for a column of other values.
  std::string type_name;
  std::string nullness;
  uint8_t charset = 0;
  uint8_t collation = 0;
  bool explicit_charset = false;
  // An added NOT NULL column without a default: the value its rows get
  // (0 or ''), as MySQL gives them; empty otherwise.
  std::string filler;
};

// A CHECK constraint: its name, its condition's text and the columns it
// reads (their names in the table as it is).
struct CopiedCheck {
  std::string name;
  std::string text;
  std::vector<std::string> columns;
};

struct CopiedTable {
  std::string name;  // the table's own name
  std::vector<CopiedColumn> columns;
  std::vector<CopiedKey> keys;
  std::vector<CopiedCheck> checks;
  // After the column list, each with its leading blank or empty.
  std::string auto_increment;  // " AUTO_INCREMENT=n"
  std::string charset;         // " DEFAULT CHARSET=x[ COLLATE=y]"
  std::string comment;         // " COMMENT='y'"
  // The data and index files (their tablespace names) the table's rows
  // and keys are in; empty: the first of their kind.
  std::string table_file;
  std::string index_file;
  // A session's temporary table: the copy is one too, of the same session.
  bool temporary = false;
};

// The table as it is (read inside the caller's epoch): everything CREATE
// TABLE can say of it again, so that what the clauses do not change stays.
// `file_name` gives the tablespace name of a file number.
CopiedTable CopyOfTable(const ObjectInfo& table, const std::function<std::string(uint8_t file_no)>& file_name);

// The clauses, in order, on `table`: kOk, or with the name in `named`
// kUnknownCollation for a table option naming a collation this server
// lacks,
// kUnknownColumn for an AFTER (or a clause) that names no column,
// kDropColumnNotFound (kRenameIndexNotFound for RENAME and ALTER INDEX) for
// a key clause that names no key, kIndexFieldNotFound for a key the clauses add over a
// column they drop (a dropped column leaves the table's own keys),
// kColumnUsedByCheck for a column a CHECK reads dropped or renamed, or
// kUnderDevelopment for SET DEFAULT on a column a clause of the same
// statement defines anew.
[[nodiscard]] int32_t ApplyAlterClauses(const std::vector<AlterColumnClause>& clauses, CopiedTable& table,
                                        std::string* named);

// The fillers of the added columns, from the table made anew (read inside
// the caller's epoch).
void SetImplicitFillers(const ObjectInfo& made, CopiedTable& table);

// `name` between backquotes, a backquote in it doubled.
std::string QuotedName(const std::string& name);
// CREATE TABLE `schema`.`name` with the table's columns, keys, options and
// files.
std::string CreateTableText(const CopiedTable& table, const std::string& schema, const std::string& name);
// The statements that make the invisible keys of `name` so again.
std::vector<std::string> InvisibleKeyTexts(const CopiedTable& table, const std::string& schema,
                                           const std::string& name);
// INSERT INTO the new table the rows of the old, column by column; added
// columns take their defaults.
std::string CopyRowsText(const CopiedTable& table, const std::string& schema, const std::string& from,
                         const std::string& to);
// The rows an ALTER copies in one run at most, and the run of `rows` rows
// of the copy `copy_text` after the first `done` in the old table's scan
// order.
inline constexpr uint64_t kTableCopyRun = 65536;
std::string CopyRunText(const std::string& copy_text, uint64_t done, uint64_t rows);

}  // namespace trelun
