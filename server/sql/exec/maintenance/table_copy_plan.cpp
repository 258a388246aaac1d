/*
 * Plans an ALTER TABLE that is carried out by copying the table, and writes the SQL for it. The
 * statement's chain of arena records is read into clauses, the catalog's description of the table
 * is turned into a CopiedTable, and the clauses are applied to that plan in their order. The plan
 * then yields the CREATE TABLE of the copy, the statements that hide its invisible keys and the
 * INSERT … SELECT that moves the rows. A column's `source`, its name in the old table, ties the
 * steps together: clauses and old keys find columns by it and the row copy selects it, while an
 * added column has none. Implicit fillers need the catalog entry of the made table, so they are
 * set between the CREATE and the text of the row copy.
 */
#include "server/sql/exec/maintenance/table_copy_plan.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <strings.h>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "core/session/ddl_records.h"
#include "core/text/collation_ids.h"
#include "core/text/column_charset.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/check_constraint_info.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/dictionary/temporary_tables.h"
#include "server/catalog/schema/table_definition.h"
#include "server/catalog/views/charset_names.h"
#include "server/catalog/views/create_table_text.h"
#include "server/catalog/views/index_column_text.h"
#include "server/catalog/views/shown_index_order.h"
#include "server/catalog/views/view_text_builder.h"
#include "server/sql/exec/engine/path_record_text.h"
#include "server/sql/evaluator/check_condition.h"

namespace trelun {
namespace {

// Bounds both chain readers: a chain of 256 clauses is read, one with a further action after them
// is kBadArgument.
constexpr uint32_t kLongestChain = 256;
// A primary key has this name in the plan whether it comes from the catalog, from ADD PRIMARY KEY
// or from DROP PRIMARY KEY, so KeyNamed finds it like other keys.
constexpr char kPrimaryKeyName[] = "PRIMARY";

// Copies the record out instead of pointing into the arena, so its alignment there does not
// matter; R has to be a plain type that memcpy may fill. On false `out` is left as it was.
template <typename R>
bool ReadArenaRecord(const CBaseBson& arena, uint32_t handle, R* out) {
  const uint8_t* bytes = ArenaBytes(arena, handle, sizeof(R));
  if (bytes == nullptr) return false;
  std::memcpy(out, bytes, sizeof(R));
  return true;
}

// A NUL-ended text item; false when it does not end inside the arena.
bool ReadArenaText(const CBaseBson& arena, uint32_t handle, std::string* out) {
  // Handle 0 stands for no text, so a text that a clause must have fails here when its handle was
  // not set.
  if (handle == 0 || handle >= arena.Length()) return false;
  const uint8_t* bytes = ArenaBytes(arena, handle, 1);
  if (bytes == nullptr) return false;
  // The search for the NUL stops at the arena's end; a text that runs up to the end without one is
  // refused, not cut.
  const size_t room = arena.Length() - handle;
  const void* end = std::memchr(bytes, 0, room);
  if (end == nullptr) return false;
  out->assign(reinterpret_cast<const char*>(bytes), static_cast<const uint8_t*>(end) - bytes);
  return true;
}

// Compares byte by byte without regard to case. The sizes are compared first because std::equal
// reads as many bytes of `b` as `a` has. The casts keep bytes above 127 from reaching toupper as
// negative values, for which it is undefined.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// An added key as CREATE TABLE writes it.
bool ReadAddedKey(const CBaseBson& arena, const IndexDefinition& index, CopiedKey* key) {
  // Uniqueness is tested before the method, so a primary or unique key is written as such whatever
  // its method says.
  key->kind = index.uniqueness == kKeyPrimary                                         ? "PRIMARY KEY"
              : index.uniqueness == kKeyUnique                                        ? "UNIQUE KEY"
              : index.method == kIndexMethodText                                      ? "FULLTEXT KEY"
              : index.method == kIndexMethodText2                                     ? "FULLTEXT2 KEY"
                                                                                      : "KEY";
  key->name =
      index.uniqueness == kKeyPrimary ? std::string(kPrimaryKeyName) : std::string(ReadTextField(index.index_name));
  // The leading space matters: CreateTableText puts this text directly behind the closing
  // parenthesis of the key's parts.
  if (index.method == kIndexMethodHash && index.uniqueness != kKeyPrimary) key->method = " USING HASH";
  // A key on a JSON path is marked in its first column number. It becomes a single part that has a
  // path and no column, with the key's declared type written behind the path.
  if (index.column_numbers[0] == kJsonPathKeyColumn) {
    CopiedKeyPart part;
    if (PathRecordText(arena, index.path, true, &part.path) != kOk) return false;
    part.path += DeclaredPathKeyType(index.key_type);
    key->parts.push_back(std::move(part));
    return true;
  }
  // The column list ends at the first empty name or when the array is full.
  for (uint32_t k = 0; k < kMaxKeyColumns && index.key_columns[k][0] != '\0'; ++k) {
    CopiedKeyPart part;
    part.column = std::string(ReadTextField(index.key_columns[k], kColumnNameField));
    // A prefix of 10 becomes "(10)", written right after the column's name; 0 means the whole
    // column and writes nothing.
    if (index.prefixes[k] > 0) part.length = "(" + std::to_string(index.prefixes[k]) + ")";
    // The statement's own keys name columns as they stand after its clauses, so KeyColumn matches
    // this part by `name` and not by `source`.
    part.current = true;
    key->parts.push_back(std::move(part));
  }
  // A key without a single column is refused here, as "KEY ()" could not be created.
  return !key->parts.empty();
}

int32_t ReadKeyClause(const CBaseBson& arena, const AlterAction& action, AlterColumnClause* clause) {
  // DROP PRIMARY KEY has no name to read, so its detail record is not looked at; the fixed name
  // lets ApplyKeyClause drop it like a named key.
  if (action.kind == kAlterDropPrimaryKey) {
    clause->name = kPrimaryKeyName;
    return kOk;
  }
  IndexDefinition index{};
  if (!ReadArenaRecord(arena, action.detail, &index)) return kBadArgument;
  clause->name = std::string(ReadTextField(index.index_name));
  clause->new_name = std::string(ReadTextField(index.new_name));
  clause->invisible = index.state == kIndexInvisible;
  // The other key clauses need no more than names and the visibility; the key's columns are read
  // just for ADD.
  if (action.kind != kAlterAddIndex) return kOk;
  clause->keep_existing = index.keep_existing != 0;
  return ReadAddedKey(arena, index, &clause->key) ? kOk : kBadArgument;
}

// Which record `action.detail` points at depends on the kind, so keys and RENAME COLUMN must be
// sorted out before the rest is read as an AlterColumnChange.
int32_t ReadClause(const CBaseBson& arena, const AlterAction& action, AlterColumnClause* clause) {
  clause->kind = action.kind;
  if (IsAlterIndexAction(action.kind)) return ReadKeyClause(arena, action, clause);
  if (action.kind == kAlterRenameColumn) {
    RenameColumnRecord rename{};
    if (!ReadArenaRecord(arena, action.detail, &rename)) return kBadArgument;
    clause->name = std::string(ReadTextField(rename.column_name));
    clause->new_name = std::string(ReadTextField(rename.new_name));
    return kOk;
  }
  AlterColumnChange change{};
  if (!ReadArenaRecord(arena, action.detail, &change)) return kBadArgument;
  if (IsAlterCheckAction(action.kind)) {
    // A constraint's name takes the whole field.
    clause->name = std::string(ReadTextField(change.column_name));
    // DROP CHECK needs the name alone; ADD CHECK must bring its condition's text.
    return action.kind == kAlterDropCheck || ReadArenaText(arena, change.definition, &clause->definition)
               ? kOk
               : kBadArgument;
  }
  clause->name = std::string(ReadTextField(change.column_name, kColumnNameField));
  // One field of the record holds two names: the old one at its start and the new one at the
  // offset kAlterNewColumnName. Both reads are bounded by kColumnNameField, so the first does not
  // run into the second.
  clause->new_name = std::string(ReadTextField(change.column_name + kAlterNewColumnName, kColumnNameField));
  if (action.kind == kAlterTableOption) {
    return ReadArenaText(arena, change.value, &clause->value) ? kOk : kBadArgument;
  }
  if (action.kind == kAlterColumnDefault) {
    // A zero handle means the default is dropped. ApplyClause then stores an empty default, for
    // which CreateTableText writes no DEFAULT.
    clause->has_default = change.value != 0;
    return !clause->has_default || ReadArenaText(arena, change.value, &clause->default_value) ? kOk : kBadArgument;
  }
  if (action.kind == kAlterDropColumn) return kOk;
  if (!ReadArenaText(arena, change.definition, &clause->definition)) return kBadArgument;
  // A nonzero handle means a position was given. Its text is the column to stand after, and an
  // empty text means FIRST, which is how Place reads it.
  clause->placed = change.value != 0;
  return !clause->placed || ReadArenaText(arena, change.value, &clause->after) ? kOk : kBadArgument;
}

// The column the clause names: the one filled from that old column.
std::vector<CopiedColumn>::iterator FromSource(CopiedTable& table, const std::string& source) {
  // Looks by the old name, so after RENAME COLUMN a TO b a later clause of the same statement
  // still reaches the column as a. Added columns have an empty source and are not found.
  return std::find_if(table.columns.begin(), table.columns.end(),
                      [&](const CopiedColumn& c) { return !c.source.empty() && SameName(c.source, source); });
}

// Moves the column at `at` to FIRST or after `after`: false when no column
// has that name.
bool Place(CopiedTable& table, size_t at, const std::string& after) {
  // The column is taken out before the target is looked for, so a column cannot be placed after
  // itself. With columns a, b, c, moving c after a leaves a, b, then finds a and inserts behind
  // it: a, c, b. On false the column is already gone from the list, so the caller must give the
  // plan up.
  CopiedColumn moved = std::move(table.columns[at]);
  table.columns.erase(table.columns.begin() + static_cast<std::ptrdiff_t>(at));
  auto where = table.columns.begin();
  if (!after.empty()) {
    where = std::find_if(table.columns.begin(), table.columns.end(),
                         [&](const CopiedColumn& c) { return SameName(c.name, after); });
    if (where == table.columns.end()) return false;
    // insert puts the column before the position it is given, so the position moves one past the
    // named column.
    ++where;
  }
  table.columns.insert(where, std::move(moved));
  return true;
}

// Searches the keys' present names, so unlike a column clause a key clause sees the renames and
// additions made by clauses before it.
std::vector<CopiedKey>::iterator KeyNamed(CopiedTable& table, const std::string& name) {
  return std::find_if(table.keys.begin(), table.keys.end(), [&](const CopiedKey& k) { return SameName(k.name, name); });
}

int32_t ApplyKeyClause(const AlterColumnClause& clause, CopiedTable& table) {
  if (clause.kind == kAlterAddIndex) {
    // With keep_existing a key whose name is taken is left alone and the clause succeeds. A key
    // without a name cannot match and is added.
    if (clause.keep_existing && !clause.key.name.empty() && KeyNamed(table, clause.key.name) != table.keys.end()) {
      return kOk;
    }
    // The primary key goes first, as the table lists it.
    const bool primary = clause.key.kind == "PRIMARY KEY";
    table.keys.insert(primary ? table.keys.begin() : table.keys.end(), clause.key);
    return kOk;
  }
  const auto key = KeyNamed(table, clause.name);
  if (key == table.keys.end()) {
    // A missing key gives a different error for a drop than for a rename or a change of
    // visibility.
    const bool drop = clause.kind == kAlterDropIndex || clause.kind == kAlterDropPrimaryKey;
    return drop ? kDropColumnNotFound : kRenameIndexNotFound;
  }
  switch (clause.kind) {
    case kAlterRenameIndex: key->name = clause.new_name; break;
    case kAlterIndexState: key->invisible = clause.invisible; break;
    default: table.keys.erase(key); break;  // DROP INDEX, DROP PRIMARY KEY
  }
  return kOk;
}

// The TEXT types by the bytes they hold.
struct TextTypeSize {
  // Written into the copy's column type as it stands, and compared without regard to case.
  const char* name;
  uint64_t bytes;
};
// The order from small to large is needed: WidenTextType searches forward from the column's
// present type and takes the first that is large enough.
constexpr TextTypeSize kTextTypes[] = {
    {"tinytext", 255}, {"text", 65535}, {"mediumtext", 16777215}, {"longtext", 4294967295u}};

// A TEXT type holds bytes: converted to a set of wider characters, the
// column keeps the characters it could hold in the smallest TEXT type that
// holds them in the new set (latin1 TEXT becomes utf8mb4 MEDIUMTEXT), as
// MySQL widens it; never narrower. Other types stay.
void WidenTextType(CopiedColumn& column, uint8_t to) {
  const auto held = std::find_if(std::begin(kTextTypes), std::end(kTextTypes),
                                 [&](const TextTypeSize& t) { return SameName(column.type_name, t.name); });
  if (held == std::end(kTextTypes)) return;
  // For a latin1 TEXT going to utf8mb4, 65535 / 1 characters need 65535 * 4 = 262140 bytes, and
  // MEDIUMTEXT is the first type to hold them. The other way, 65535 / 4 = 16383 characters need
  // 16383 bytes; the search starts at TEXT, so the type stays.
  const uint64_t characters = held->bytes / static_cast<uint64_t>(WidestCharacterBytes(column.charset));
  const uint64_t needed = characters * static_cast<uint64_t>(WidestCharacterBytes(to));
  const auto wide = std::find_if(held, std::end(kTextTypes), [&](const TextTypeSize& t) { return t.bytes >= needed; });
  // When no type is large enough, as for a latin1 LONGTEXT going to utf8mb4, the column gets the
  // last and largest one.
  column.type_name = (wide != std::end(kTextTypes) ? wide : std::end(kTextTypes) - 1)->name;
}

// The table's default character set and collation become the ones of
// `value` (a collation's name). CHARSET leaves the text columns the table
// has in their own (written with it, as the default no longer gives it);
// CONVERT puts every one of them in the new set: the rows' texts are
// converted as they are copied, and a TEXT type made wide enough.
int32_t ApplyCharsetOption(const AlterColumnClause& clause, CopiedTable& table) {
  uint8_t collation = 0;
  // The value is resolved completely before a column is touched, so an unknown collation or one
  // without a named character set leaves the plan unchanged.
  if (!FindCollationCode(clause.value, collation)) return kUnknownCollation;
  const uint8_t charset = CharsetOfCollationId(collation);
  if (charset == 0 || CharsetName(charset) == nullptr) return kUnknownCollation;
  const bool convert = SameName(clause.name, "CONVERT");
  for (CopiedColumn& column : table.columns) {
    // Columns without a character set have nothing to convert, and a column that an earlier clause
    // wrote out keeps the definition text given there.
    if (column.charset == 0 || !column.written.empty()) continue;
    column.explicit_charset = true;
    if (!convert) continue;
    // The type must be widened while column.charset is still the old set, since the number of
    // characters it holds is worked out from that.
    WidenTextType(column, charset);
    column.charset = charset;
    // A collation whose id equals the set's own code is stored as 0, and TypeWithCharset then
    // writes no COLLATE.
    column.collation = collation != charset ? collation : uint8_t{0};
  }
  table.charset = DefaultCharsetText(charset, collation);
  return kOk;
}

// The option texts begin with a space because CreateTableText joins them without separators. The
// values go in as they were read, so a comment must arrive with its quotes. Names other than
// COMMENT and AUTO_INCREMENT are taken as a character set option.
int32_t ApplyTableOption(const AlterColumnClause& clause, CopiedTable& table) {
  if (SameName(clause.name, "COMMENT")) {
    table.comment = " COMMENT=" + clause.value;
  } else if (SameName(clause.name, "AUTO_INCREMENT")) {
    table.auto_increment = " AUTO_INCREMENT=" + clause.value;
  } else {
    return ApplyCharsetOption(clause, table);
  }
  return kOk;
}

// The column's type with its character set and collation named.
std::string TypeWithCharset(const CopiedColumn& column) {
  // Built from the bare type name, because the character set and collation have to stand between
  // it and the nullness. The column's set must be one that CharsetName knows.
  std::string text = column.type_name + " CHARACTER SET " + CharsetName(column.charset);
  if (column.collation != 0 && CollationName(column.collation) != nullptr) {
    text += " COLLATE ";
    text += CollationName(column.collation);
  }
  return text + column.nullness;
}

// ADD CHECK: the constraint with its name, or the table's next "t_chk_n"
// for one without (the table's name is its final one); DROP CHECK of a
// name the table's constraints do not have is kConstraintNotFound.
int32_t ApplyCheckClause(const AlterColumnClause& clause, CopiedTable& table, const std::string& table_name) {
  // Compares with the present list, so constraints added or dropped by earlier clauses of the
  // statement count.
  const auto named = [&](const std::string& name) {
    return std::find_if(table.checks.begin(), table.checks.end(),
                        [&](const CopiedCheck& c) { return SameName(c.name, name); });
  };
  if (clause.kind == kAlterDropCheck) {
    const auto found = named(clause.name);
    if (found == table.checks.end()) return kConstraintNotFound;
    table.checks.erase(found);
    return kOk;
  }
  CopiedCheck added;
  added.name = clause.name;
  if (added.name.empty()) {
    const std::string prefix = table_name + "_chk_";
    // The next number follows the highest in use and does not fill gaps: table t with t_chk_1 and
    // t_chk_3 gets t_chk_4. A name whose rest does not start with a number, such as t_chk_x,
    // counts as 0.
    int highest = 0;
    for (const CopiedCheck& check : table.checks) {
      if (check.name.size() > prefix.size() && strncasecmp(check.name.c_str(), prefix.c_str(), prefix.size()) == 0) {
        highest = std::max(highest, std::atoi(check.name.c_str() + prefix.size()));
      }
    }
    added.name = prefix + std::to_string(highest + 1);
  }
  // Names are unique within the table without regard to case; a name the user gave is checked here
  // too.
  if (named(added.name) != table.checks.end()) return kCheckDuplicateName;
  added.text = "(" + clause.definition + ")";
  table.checks.push_back(std::move(added));
  return kOk;
}

// Applies one clause and leaves in `named` what an error is about: the clause's name at first,
// then the option's value, or for a column being placed the column it should stand after.
int32_t ApplyClause(const AlterColumnClause& clause, CopiedTable& table, std::string* named) {
  *named = clause.name;
  if (IsAlterIndexAction(clause.kind)) return ApplyKeyClause(clause, table);
  if (IsAlterCheckAction(clause.kind)) {
    const int32_t rc = ApplyCheckClause(clause, table, table.name);
    if (rc == kCheckDuplicateName && !table.checks.empty()) *named = clause.name.empty() ? table.checks.back().name : clause.name;
    return rc;
  }
  if (clause.kind == kAlterTableOption) {
    *named = clause.value;
    return ApplyTableOption(clause, table);
  }
  if (clause.kind == kAlterAddColumn) {
    // The added column has no source, so the row copy gives it a filler or leaves it to the
    // INSERT. It goes to the end and is moved from there if a position was given.
    CopiedColumn added;
    added.name = clause.new_name;
    added.written = clause.definition;
    table.columns.push_back(std::move(added));
    *named = clause.after;
    return !clause.placed || Place(table, table.columns.size() - 1, clause.after) ? kOk : kUnknownColumn;
  }
  const auto column = FromSource(table, clause.name);
  if (column == table.columns.end()) return kUnknownColumn;
  switch (clause.kind) {
    case kAlterDropColumn:
      table.columns.erase(column);
      return kOk;
    case kAlterRenameColumn:
      column->name = clause.new_name;
      return kOk;
    case kAlterColumnDefault:
      // A column an earlier clause wrote out has its default inside that definition text, where it
      // cannot be exchanged separately, so the combination is refused.
      if (!column->written.empty()) return kUnderDevelopment;
      column->default_value = clause.has_default ? clause.default_value : std::string();
      return kOk;
    default:
      break;
  }
  column->name = clause.new_name;
  // The new definition replaces type, default and attributes when the CREATE is written. The
  // source stays, so the rows' values still come from the old column and old keys still find it.
  column->written = clause.definition;
  *named = clause.after;
  // Place needs the position as a number, because its erase makes the iterator invalid.
  const size_t at = static_cast<size_t>(column - table.columns.begin());
  return !clause.placed || Place(table, at, clause.after) ? kOk : kUnknownColumn;
}

// What an added NOT NULL column without a default holds in the rows
// already there, as MySQL gives it: zero for numbers, the empty string for
// texts and SETs, an ENUM's first member (written as its number), the JSON
// null for JSON, midnight for a TIME and the zero date for the date types,
// which the copy's INSERT then refuses or keeps by the session's SQL mode
// as MySQL does. Other types take what the INSERT gives them.
std::string ImplicitValue(uint8_t mysql_type) {
  // The results are SQL text that goes unchanged into the SELECT list, hence the quotes inside the
  // strings. An empty result leaves the filler empty, and CopyRowsText then does not name the
  // column.
  switch (mysql_type) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 8: case 9: case 13: case 16: case 246:
      return "0";
    case 15: case 248: case 249: case 250: case 251: case 252: case 253: case 254:
      return "''";
    case 247:
      return "1";
    case 11: case 19:
      return "'00:00:00'";
    case 10: case 14:
      return "'0000-00-00'";
    case 7: case 12: case 17: case 18:
      return "'0000-00-00 00:00:00'";
    case 245:  // JSON: the JSON null
      return "'null'";
    default:
      return {};
  }
}

// The column a key part names: the one filled from its old column, or
// for a key the statement adds the one of its name.
const CopiedColumn* KeyColumn(const CopiedTable& table, const CopiedKeyPart& part) {
  // With a renamed to b, an old key's part a finds the column through its source and an added
  // key's part b through its name. Null means the column is not in the plan.
  for (const CopiedColumn& c : table.columns) {
    if (part.current ? SameName(c.name, part.column) : !c.source.empty() && SameName(c.source, part.column)) return &c;
  }
  return nullptr;
}

// A column the clauses dropped leaves every key the table had, as MySQL
// does: a key of several columns keeps the others (a unique one then
// refuses rows that become equal, through the copy), a key left without
// columns goes. A key the statement adds over a column it drops is
// refused: false, with that column in `name`.
bool DropKeyPartsOfDroppedColumns(CopiedTable& table, std::string* name) {
  for (auto key = table.keys.begin(); key != table.keys.end();) {
    auto& parts = key->parts;
    for (auto part = parts.begin(); part != parts.end();) {
      // A path part names no column that could be looked up here, so it is kept.
      if (!part->path.empty() || KeyColumn(table, *part) != nullptr) {
        ++part;
      } else if (part->current) {
        *name = part->column;
        return false;
      } else {
        part = parts.erase(part);
      }
    }
    // Both ways of going on give a valid iterator: erase returns the key behind the removed one.
    // Keys with parts left stay in their order.
    key = parts.empty() ? table.keys.erase(key) : key + 1;
  }
  return true;
}

}  // namespace

// Refills the clauses and stops at the first record that cannot be read or is of a foreign kind,
// so on an error the statement may be partly filled.
int32_t ReadAlterColumnStatement(const CBaseBson& arena, uint32_t first_action, AlterColumnStatement* statement) {
  statement->clauses.clear();
  for (uint32_t at = first_action; at != 0;) {
    AlterAction action{};
    if (statement->clauses.size() >= kLongestChain || !ReadArenaRecord(arena, at, &action)) return kBadArgument;
    // The table's names come from the first action that has them; once a name or a clause has been
    // stored, later actions do not change them.
    if (statement->clauses.empty() && statement->table.empty()) {
      statement->schema = std::string(ReadTextField(action.schema_name));
      statement->table = std::string(ReadTextField(action.table_name));
    }
    // A rename of the table is no clause: it is kept beside them, and when the chain holds several
    // the last one counts.
    if (action.kind == kAlterRenameTable) {
      statement->new_schema = std::string(ReadTextField(action.new_schema_name));
      statement->new_table = std::string(ReadTextField(action.new_table_name));
    } else if (action.kind != kAlterNoChange) {
      if (!IsAlterColumnAction(action.kind) && !IsAlterIndexAction(action.kind) && action.kind != kAlterTableOption &&
          !IsAlterCheckAction(action.kind)) {
        return kBadArgument;
      }
      AlterColumnClause clause;
      if (int32_t rc = ReadClause(arena, action, &clause); rc != kOk) return rc;
      statement->clauses.push_back(std::move(clause));
    }
    // A chain runs forward through the arena: a link back would loop.
    if (action.next != 0 && action.next <= at) return kBadArgument;
    // Each link leads to a higher handle than the one before, so the loop ends even for actions
    // that add no clause and so do not count towards kLongestChain.
    at = action.next;
  }
  return statement->table.empty() ? kBadArgument : kOk;
}

// Accepts a chain made up solely of actions that change nothing; one of another kind makes it
// kBadArgument. Among them it counts the ENABLE and DISABLE words.
int32_t ReadUnchangedAlter(const CBaseBson& arena, uint32_t first_action, UnchangedAlter* alter) {
  *alter = UnchangedAlter{};
  uint32_t actions = 0;
  for (uint32_t at = first_action; at != 0;) {
    AlterAction action{};
    AlterColumnChange change{};
    if (++actions > kLongestChain || !ReadArenaRecord(arena, at, &action) || action.kind != kAlterNoChange ||
        !ReadArenaRecord(arena, action.detail, &change)) {
      return kBadArgument;
    }
    if (actions == 1) {
      alter->schema = std::string(ReadTextField(action.schema_name));
      alter->table = std::string(ReadTextField(action.table_name));
    }
    const std::string word(ReadTextField(change.column_name));
    if (strcasecmp(word.c_str(), "ENABLE") == 0 || strcasecmp(word.c_str(), "DISABLE") == 0) ++alter->key_switches;
    if (action.next != 0 && action.next <= at) return kBadArgument;
    at = action.next;
  }
  return alter->table.empty() ? kBadArgument : kOk;
}

namespace {

// The table's CHECK constraints, each with the columns its condition reads.
void CopyChecks(const ObjectInfo& table, CopiedTable& copy) {
  for (const CheckConstraintInfo* check = table.m_pChecks; check != nullptr; check = check->m_pNext) {
    CopiedCheck copied;
    copied.name = std::string(ReadTextField(check->m_sCheckName));
    const auto* text = reinterpret_cast<const char*>(check->m_pCondition);
    const size_t length = text == nullptr || check->m_nConditionLength <= 0 ? 0 : static_cast<size_t>(check->m_nConditionLength);
    // The text ends at its stored length or at a NUL before it, whichever comes first; a missing
    // condition gives an empty text.
    copied.text = std::string(text != nullptr ? text : "", text != nullptr ? strnlen(text, length) : 0);
    CheckCondition condition;
    std::string argument;
    // Gives the condition the number of a column by its name, or 0 when the table has none; slots
    // with field number 0 hold no column and are passed over.
    const auto lookup = [&table](std::string_view name) -> uint8_t {
      const FieldInfo* field = nullptr;
      for (uint32_t k = 0; table.m_pFieldInfo != nullptr && k < table.m_nFieldArraySize && field == nullptr; ++k) {
        const FieldInfo& f = table.m_pFieldInfo[k];
        if (f.m_nFieldNo != 0 && SameName(std::string(ReadTextField(f.m_sFieldName)), std::string(name))) field = &f;
      }
      return field != nullptr ? field->m_nFieldNo : uint8_t{0};
    };
    // Preparing the condition serves to learn which columns it reads. If that fails, the
    // constraint is still copied, with no columns listed.
    if (condition.Prepare(copied.name, copied.text, lookup, &argument) == kOk) {
      for (uint8_t number : condition.Columns()) {
        if (const FieldInfo* field = ObjectField(table, number); field != nullptr) {
          copied.columns.push_back(std::string(ReadTextField(field->m_sFieldName)));
        }
      }
    }
    copy.checks.insert(copy.checks.begin(), std::move(copied));  // the list runs newest first
  }
}

// A column a CHECK reads that the clauses dropped or renamed: its name.
bool CheckOverAChangedColumn(const CopiedTable& table, std::string* named) {
  // Constraints added by the statement list no columns and pass. A dropped column leaves no entry
  // with its source, and a renamed one has its source under another name; both leave `kept` false.
  // A rename that changes just the case passes.
  for (const CopiedCheck& check : table.checks) {
    for (const std::string& used : check.columns) {
      bool kept = false;
      for (const CopiedColumn& column : table.columns) {
        if (SameName(column.source, used)) kept = SameName(column.name, used);
      }
      if (!kept) {
        *named = used;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// Describes the table as it is before the clauses. `file_name` turns a file number into the name
// for the TABLEFILE and INDEXFILE options; an empty name leaves the option out.
CopiedTable CopyOfTable(const ObjectInfo& table, const std::function<std::string(uint8_t file_no)>& file_name) {
  CopiedTable copy;
  copy.name = std::string(ReadTextField(table.m_sObjectName));
  copy.temporary = IsTemporaryTable(table);
  if (table.m_pFieldInfo != nullptr) {
    for (uint32_t k = 0; k < table.m_nFieldNum && k < table.m_nFieldArraySize; ++k) {
      const FieldInfo& field = table.m_pFieldInfo[k];
      if (field.m_nFieldNo == 0) continue;
      // Takes the slot `k`, not the field number: the two differ, and slots without a column have
      // just been skipped.
      const ColumnDefinitionText parts = DescribeColumnDefinition(table, k);
      CopiedColumn column;
      column.name = std::string(ReadTextField(field.m_sFieldName));
      // Fixed here for the whole plan: clauses change `name`, while `source` keeps saying where
      // the rows' values are read.
      column.source = column.name;
      column.type = parts.type;
      column.default_value = parts.default_value;
      column.tail = parts.tail;
      column.attributes = parts.attributes;
      column.type_name = parts.type_name;
      column.nullness = parts.nullness;
      column.charset = parts.charset;
      column.collation = parts.collation;
      copy.columns.push_back(std::move(column));
    }
  }
  // In the order the table shows them, so that the copy shows the same.
  for (const IndexInfo* index : ShownIndexOrder(table)) {
    const bool primary = index->m_nIndexKind == kPrimaryIndexKind;
    CopiedKey key;
    key.kind = KeyKindText(*index);
    key.method = KeyMethodText(*index);
    key.name = primary ? std::string(kPrimaryKeyName) : std::string(ReadTextField(index->m_sIndexName));
    // A disabled key (its state byte set) is kept, not used.
    key.invisible = index->m_bState != 0;
    for (int k = 0; k < KeyColumnCount(*index); ++k) {
      if (index->m_nKeyFields[k] == kKeyOnJsonColumn) {
        CTrelunBufferPool pool;
        ViewTextBuilder path(&pool);
        AppendIndexPathText(index->m_pKeyPath, index->m_nIndexType, path, PathKeyTypeText::kDeclared);
        CopiedKeyPart part;
        part.path = std::string(path.view());
        key.parts.push_back(std::move(part));
        continue;
      }
      const FieldInfo* field = ObjectField(table, index->m_nKeyFields[k]);
      if (field == nullptr) continue;
      // The part is marked as not current, so it follows its column through renames and leaves the
      // key when the column is dropped.
      key.parts.push_back(
          {std::string(ReadTextField(field->m_sFieldName)), KeyPartLengthText(table, *index, k), false, {}});
    }
    // The CREATE text has room for one index file, so the first key in shown order that gives a
    // name decides it.
    if (copy.index_file.empty()) copy.index_file = file_name(index->m_nFileNo);
    copy.keys.push_back(std::move(key));
  }
  CopyChecks(table, copy);
  const TableOptionTexts options = DescribeTableOptions(table);
  copy.auto_increment = options.auto_increment;
  copy.charset = options.charset;
  copy.comment = options.comment;
  copy.table_file = file_name(table.m_nFileNo);
  return copy;
}

// Must run after the copy is created and before CopyRowsText: `made` is the new table, the one
// whose catalog entry knows the types of the added columns.
void SetImplicitFillers(const ObjectInfo& made, CopiedTable& table) {
  const TableFieldInfo* definitions =
      made.m_pTableSchema != nullptr ? made.m_pTableSchema->m_pTableFieldInfo : nullptr;
  if (made.m_pFieldInfo == nullptr || definitions == nullptr) return;
  for (CopiedColumn& column : table.columns) {
    if (!column.source.empty()) continue;
    for (uint32_t k = 0; k < made.m_nFieldNum && k < made.m_nFieldArraySize; ++k) {
      const FieldInfo& field = made.m_pFieldInfo[k];
      if (field.m_nFieldNo == 0 || !SameName(std::string(ReadTextField(field.m_sFieldName)), column.name)) {
        continue;
      }
      // Slot k of the schema's definitions describes the same column as slot k of the field list.
      const TableFieldInfo& definition = definitions[k];
      // A column that may be NULL, has a default or counts up by itself gets no filler, so the
      // INSERT leaves it out and it receives that value. For an added INT NOT NULL without a
      // default the filler is 0.
      if (field.m_bNullable == 0 && definition.m_bHasDefault == 0 && definition.m_bAutoIncrement == 0 &&
          made.m_nAutoIncrementField != field.m_nFieldNo) {
        column.filler = ImplicitValue(definition.m_nMySQLType);
      }
    }
  }
}

// The order of the clauses counts, as each works on what the ones before it left. On an error the
// plan is partly changed and must not be used.
int32_t ApplyAlterClauses(const std::vector<AlterColumnClause>& clauses, CopiedTable& table, std::string* named) {
  for (const AlterColumnClause& clause : clauses) {
    if (int32_t rc = ApplyClause(clause, table, named); rc != kOk) return rc;
  }
  // Keys and constraints are checked after the last clause, when the final columns are known.
  // After DROP COLUMN b, ADD COLUMN b an old key on b still loses that part, because the new b has
  // no source.
  if (!DropKeyPartsOfDroppedColumns(table, named)) return kIndexFieldNotFound;
  return CheckOverAChangedColumn(table, named) ? kColumnUsedByCheck : kOk;
}

// A backtick inside the name is doubled so that it does not end the quoted name: a`b becomes
// `a``b`.
std::string QuotedName(const std::string& name) {
  std::string quoted = "`";
  for (char c : name) {
    quoted += c;
    if (c == '`') quoted += '`';
  }
  return quoted + "`";
}

// Takes the name from its argument and not from the plan, so the copy can be made under a name of
// its own beside the old table.
std::string CreateTableText(const CopiedTable& table, const std::string& schema, const std::string& name) {
  std::string text = std::string(table.temporary ? "CREATE TEMPORARY TABLE " : "CREATE TABLE ") + QuotedName(schema) +
                     "." + QuotedName(name) + " (";
  const char* separator = "\n  ";
  for (const CopiedColumn& column : table.columns) {
    text += separator;
    // A written definition is the user's text and brings its own column name, so nothing is put
    // before or after it.
    if (!column.written.empty()) {
      text += column.written;
    } else {
      text += QuotedName(column.name) + " " + (column.explicit_charset ? TypeWithCharset(column) : column.type);
      if (!column.default_value.empty()) text += " DEFAULT " + column.default_value;
      text += column.tail + column.attributes;
    }
    separator = ",\n  ";
  }
  for (const CopiedKey& key : table.keys) {
    text += separator + key.kind;
    // A primary key is written without a name, and so is an added key that was given none.
    if (key.kind != "PRIMARY KEY" && !key.name.empty()) text += " " + QuotedName(key.name);
    text += " (";
    const char* comma = "";
    for (const CopiedKeyPart& part : key.parts) {
      // Looked up again so that the key shows the column's present name: after RENAME COLUMN a TO
      // b, an old key on a is written with b.
      const CopiedColumn* column = KeyColumn(table, part);
      text += comma + (!part.path.empty() ? part.path : QuotedName(column != nullptr ? column->name : part.column) +
                                                            part.length);
      comma = ",";
    }
    // The method follows the key list, where CREATE TABLE reads it.
    text += ")" + key.method;
  }
  for (const CopiedCheck& check : table.checks) {
    text += std::string(separator) + "CONSTRAINT " + QuotedName(check.name) + " CHECK (" + check.text + ")";
  }
  text += "\n)" + table.auto_increment + table.charset + table.comment;
  // File names are written as quoted strings, unlike the quoted identifiers above.
  if (!table.table_file.empty()) text += " TABLEFILE=" + QuotedText(table.table_file);
  if (!table.index_file.empty()) text += " INDEXFILE=" + QuotedText(table.index_file);
  return text;
}

// CreateTableText writes nothing about a key's visibility, so these statements have to be run on
// the copy once it is made. A table without invisible keys gives an empty list.
std::vector<std::string> InvisibleKeyTexts(const CopiedTable& table, const std::string& schema,
                                           const std::string& name) {
  std::vector<std::string> texts;
  for (const CopiedKey& key : table.keys) {
    if (!key.invisible) continue;
    texts.push_back("ALTER TABLE " + QuotedName(schema) + "." + QuotedName(name) + " ALTER INDEX " +
                    QuotedName(key.name) + " INVISIBLE");
  }
  return texts;
}

std::string CopyRowsText(const CopiedTable& table, const std::string& schema, const std::string& from,
                         const std::string& to) {
  std::string names;
  std::string sources;
  for (const CopiedColumn& column : table.columns) {
    // Names and sources must stay in step, so a column is left out of both. With a copied, b
    // filled with 0 and c without a filler, the lists are `a`,`b`,$JSON and `a`,0,$.
    if (column.source.empty() && column.filler.empty()) continue;
    if (!names.empty()) {
      names += ",";
      sources += ",";
    }
    names += QuotedName(column.name);
    // The value is read under the old name and stored under the new one, which is how a renamed
    // column keeps its contents.
    sources += column.source.empty() ? column.filler : QuotedName(column.source);
  }
  // Every row's extra JSON document goes with it.
  names += names.empty() ? "$JSON" : ",$JSON";
  sources += sources.empty() ? "$" : ",$";
  return "INSERT INTO " + QuotedName(schema) + "." + QuotedName(to) + " (" + names + ") SELECT " + sources +
         " FROM " + QuotedName(schema) + "." + QuotedName(from);
}

// Limits the copy to one run of rows, starting after those already done. With 1000 rows a run, the
// first adds LIMIT 1000 and the third, with 2000 done, LIMIT 1000 OFFSET 2000.
std::string CopyRunText(const std::string& copy_text, uint64_t done, uint64_t rows) {
  std::string text = copy_text + " LIMIT " + std::to_string(rows);
  if (done != 0) text += " OFFSET " + std::to_string(done);
  return text;
}

}  // namespace trelun
