// CREATE TABLE binding: the table's database fixed, a LIKE source's columns
// and keys copied, a key added for each foreign key no key of the table
// covers, and the primary key's columns marked. Other CREATE statements
// pass as the parser left them.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "core/common/result_codes.h"
#include "core/encoding/index_key_type.h"
#include "core/encoding/key_length_limit.h"
#include "core/session/ddl_records.h"
#include "core/session/foreign_key_records.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/evaluator/check_condition.h"

namespace trelun {
namespace {

// Key types of keys over several columns: numbers and the like, and those
// whose first column is a text.
constexpr uint8_t kMultiColumnKey = 15;
constexpr uint8_t kTextFirstMultiColumnKey = 28;
// The text key of the second text-index variant (FULLTEXT2, SUFFIX2).
constexpr uint8_t kTextKeyType18 = 18;
// MySQL type codes of the texts a multi-column key puts first.
constexpr uint8_t kTypeVarchar = 15;
constexpr uint8_t kTypeVarString = 253;
constexpr uint8_t kTypeString = 254;

bool IsKeyText(uint8_t type_code) {
  return type_code == kTypeVarchar || type_code == kTypeVarString || type_code == kTypeString;
}

// A key serves a foreign key when the foreign key's columns are its first
// columns, in order.
bool KeyCovers(const ObjectKeyRecord& key, const std::vector<uint8_t>& columns) {
  if (key.columns[0] == kJsonPathKeyColumn || columns.size() > kMaxKeyColumns) return false;
  for (size_t k = 0; k < columns.size(); ++k) {
    if (key.columns[k] != columns[k]) return false;
  }
  return true;
}

// A key's JSON path as the statement's path record (IndexPathHead, then
// IndexPathSteps naming their texts), for a key copied from a table.
int32_t AppendKeyPath(DocumentView& view, const IndexKeyPath* path, uint32_t& handle) {
  const int32_t steps = path != nullptr ? path->m_nStepCount : 0;
  if (steps <= 0 || steps > 255 || path->m_pSteps == nullptr) return kBadArgument;
  const auto size = static_cast<uint32_t>(sizeof(IndexPathHead) + steps * sizeof(IndexPathStep));
  if (int32_t rc = view.Append(size, false, handle); rc != kOk) return rc;
  IndexPathHead head{};
  head.count = static_cast<uint8_t>(steps);
  (void)view.Store(handle, head);  // just appended
  for (int32_t k = 0; k < steps; ++k) {
    IndexPathStep step{};
    const char* name = path->m_pSteps[k] != nullptr ? path->m_pSteps[k] : "";
    step.key_length = static_cast<uint8_t>(strnlen(name, 255));
    if (step.key_length != 0) {
      if (int32_t rc = view.AppendText(name, step.key_length + 1u, step.key_text); rc != kOk) return rc;
    }
    if (path->m_pStepInfo != nullptr) {
      step.has_subscript = path->m_pStepInfo[k].m_nFlag;
      step.subscript = static_cast<int16_t>(path->m_pStepInfo[k].m_nArrayIndex);
    }
    (void)view.Store(handle + static_cast<uint32_t>(sizeof(IndexPathHead) + k * sizeof(IndexPathStep)), step);
  }
  return kOk;
}

// Copies a name into a zeroed field of `room` bytes, with its NUL.
void CopyName(char* to, size_t room, const char* from, size_t from_room) {
  const size_t length = strnlen(from, std::min(room - 1, from_room));
  std::memcpy(to, from, length);
}

}  // namespace

int32_t CExecutePlanManager::BindCreate() {
  StatementHeadRecord head{};
  CreateRecord create{};
  if (!LoadHead(head) || !view_.Load(head.first_record, create)) return kBadArgument;
  if (create.kind != kCreateKindTable) return kOk;
  const uint32_t record = create.definition;
  CreateTableRecord table{};
  if (!view_.Load(record, table)) return kBadArgument;
  const TerminatedField database(table.database_name);
  table.database_number = DatabaseNamed(database.c_str());
  if (table.database_number == kNoDatabase) return Refuse(kUnknownDatabase, "%s", database.c_str());
  if (table.temporary != 0) {
    // The session's own table, under the hidden name it has or gets.
    if (services_.dictionary == nullptr) return kNullArgument;
    const TerminatedField name(table.name);
    char hidden[kObjectNameSize + 1] = {};
    if (int32_t rc = services_.dictionary->temporary_tables().Claim(table.database_number, name.c_str(), hidden);
        rc != kOk) {
      return rc;
    }
    std::memset(table.name, 0, sizeof table.name);
    std::memcpy(table.name, hidden, std::min(std::strlen(hidden), sizeof table.name));
  }
  (void)view_.Store(record, table);  // loaded above
  if (table.as_select != 0) {
    if (int32_t rc = BindCreateTableAsSelect(record); rc != kOk) return rc;
    // The statement makes a table: the SELECT's tables do not choose its
    // handler (the INSERT that fills it runs on its own).
    context_->main_object = nullptr;
  }
  if (table.like != 0) {
    if (int32_t rc = CopyTableDefinition(record); rc != kOk) return rc;
  } else if (int32_t rc = InheritDatabaseCharset(record); rc != kOk) {
    return rc;
  }
  if (int32_t rc = AddForeignKeyIndexes(record); rc != kOk) return rc;
  if (int32_t rc = BindCheckConstraints(record); rc != kOk) return rc;
  if (int32_t rc = FitKeyLengths(record); rc != kOk) return rc;
  if (int32_t rc = MarkPrimaryKeyColumns(record); rc != kOk) return rc;
  return CheckColumnDefaults(record);
}

// A table that names no character set takes its database's, and so do its
// columns that name none, as MySQL gives them (SHOW CREATE TABLE and what
// the columns keep follow it).
int32_t CExecutePlanManager::InheritDatabaseCharset(uint32_t record) {
  CreateTableRecord table{};
  if (!view_.Load(record, table)) return kBadArgument;
  if (table.charset != 0 || services_.dictionary == nullptr) return kOk;
  const DatabaseInfo* database = services_.dictionary->GetDatabase(table.database_number);
  if (database == nullptr || database->m_nCharset == 0) return kOk;
  table.charset = database->m_nCharset;
  (void)view_.Store(record, table);  // loaded above
  for (uint32_t at = table.first_column, n = 0; at != 0; ++n) {
    ColumnDefinition column{};
    if (n >= kMaxChainLength || !view_.Load(at, column)) return kNullArgument;
    if (column.charset == 0) {
      column.charset = table.charset;
      (void)view_.Store(at, column);  // loaded above
    }
    at = column.next;
  }
  return kOk;
}

// Keys over long texts: a plain key is cut to the prefix that fits, with
// MySQL's warning; a unique key, or a key too long in all, is refused.
// Text-index keys (FULLTEXT) are not bound so.
int32_t CExecutePlanManager::FitKeyLengths(uint32_t record) {
  CreateTableRecord table{};
  if (!view_.Load(record, table)) return kBadArgument;
  std::vector<ColumnDefinition> columns(256);
  for (uint32_t at = table.first_column, n = 0; at != 0; ++n) {
    ColumnDefinition column{};
    if (n >= kMaxChainLength || !view_.Load(at, column)) return kNullArgument;
    columns[column.number] = column;
    at = column.next;
  }
  for (uint32_t at = table.first_key, n = 0; at != 0; ++n) {
    ObjectKeyRecord key{};
    if (n >= kMaxChainLength || !view_.Load(at, key)) return kNullArgument;
    const bool text_index = key.key_type == kTextKeyType25 || key.key_type == kTextKeyType18;
    if (!text_index && key.columns[0] != kJsonPathKeyColumn) {
      KeyPartShape parts[kMaxKeyColumns];
      int32_t count = 0;
      for (; count < kMaxKeyColumns && key.columns[count] != 0; ++count) {
        const ColumnDefinition& column = columns[key.columns[count]];
        parts[count] = {column.type_code, column.charset, column.binary != 0, column.length, key.prefixes[count]};
      }
      bool cut = false;
      if (FitKeyLength(parts, count, key.uniqueness != kKeyPlain, &cut) != kOk) return kKeySizeInvalid;
      if (cut) {
        for (int32_t i = 0; i < count; ++i) key.prefixes[i] = static_cast<int16_t>(parts[i].prefix);
        (void)view_.Store(at, key);  // loaded above
        WarnKeyCut();
      }
    }
    at = key.next;
  }
  return kOk;
}

int32_t CExecutePlanManager::BindCheckConstraints(uint32_t record) {
  CreateTableRecord table{};
  if (!view_.Load(record, table)) return kBadArgument;
  if (table.first_check == 0) return kOk;
  std::vector<ColumnDefinition> columns;
  for (uint32_t at = table.first_column, n = 0; at != 0; ++n) {
    ColumnDefinition column{};
    if (n >= kMaxChainLength || !view_.Load(at, column)) return kNullArgument;
    column.name[sizeof column.name - 1] = '\0';
    columns.push_back(column);
    at = column.next;
  }
  const CheckCondition::ColumnLookup lookup = [&columns](std::string_view name) -> uint8_t {
    for (const ColumnDefinition& column : columns) {
      if (strnlen(column.name, sizeof column.name) == name.size() &&
          strncasecmp(column.name, name.data(), name.size()) == 0) {
        return column.number;
      }
    }
    return 0;
  };
  std::vector<std::string> names;
  uint32_t previous = 0;  // the record that links to the current one, 0 the table's
  for (uint32_t at = table.first_check, n = 0; at != 0; ++n) {
    CheckConstraintRecord check{};
    if (n >= kMaxChainLength || !view_.Load(at, check) || check.area_size <= 0) return kNullArgument;
    check.name[sizeof check.name - 1] = '\0';
    for (const std::string& earlier : names) {
      if (strcasecmp(earlier.c_str(), check.name) == 0) return Refuse(kCheckDuplicateName, "%s", check.name);
    }
    names.emplace_back(check.name);
    const char* text = view_.Text(at + uint32_t{sizeof check}, static_cast<uint32_t>(check.area_size));
    if (text == nullptr) return kNullArgument;
    CheckCondition condition;
    std::string argument;
    if (int32_t rc = condition.Prepare(check.name, text, lookup, &argument); rc != kOk) {
      return Refuse(rc, "%s", argument.c_str());
    }
    // An auto-increment value is not known when the row is checked, as in
    // MySQL; a generated column's value is not made yet when an INSERT's
    // row is checked.
    for (const uint8_t number : condition.Columns()) {
      for (const ColumnDefinition& column : columns) {
        if (column.number != number) continue;
        if (column.auto_increment != 0) return Refuse(kCheckAutoIncrementColumn, "%s", check.name);
        if (column.generated != 0) return Refuse(kCheckGeneratedColumn, "%s", column.name);
      }
    }
    // The record again, with the text as shown, in the old one's place.
    const std::string shown = condition.Text();
    uint32_t handle = 0;
    const auto size = static_cast<uint32_t>(shown.size() + 1);
    if (int32_t rc = view_.Append(uint32_t{sizeof check} + size, false, handle); rc != kOk) return rc;
    check.area_size = static_cast<int32_t>(size);
    uint8_t* place = view_.At(handle, uint32_t{sizeof check} + size);
    if (place == nullptr) return kNullArgument;
    StoreRecord(place, check);
    std::memcpy(place + sizeof check, shown.c_str(), size);
    if (previous == 0) {
      if (!view_.Load(record, table)) return kBadArgument;
      table.first_check = handle;
      (void)view_.Store(record, table);  // loaded above
    } else {
      CheckConstraintRecord before{};
      if (!view_.Load(previous, before)) return kNullArgument;
      before.next = handle;
      (void)view_.Store(previous, before);  // loaded above
    }
    previous = handle;
    at = check.next;
  }
  return kOk;
}

int32_t CExecutePlanManager::AddForeignKeyIndexes(uint32_t record) {
  CreateTableRecord table{};
  if (!view_.Load(record, table)) return kBadArgument;
  for (uint32_t at = table.first_foreign_key, n = 0; at != 0; ++n) {
    ForeignKeyRecord foreign{};
    if (n >= kMaxChainLength || !view_.Load(at, foreign)) return kNullArgument;
    if (foreign.column_count == 0 || foreign.column_count > kMaxKeyColumns) return kBadArgument;
    std::vector<uint8_t> columns;
    std::vector<ColumnDefinition> definitions;
    for (uint32_t k = 0; k < foreign.column_count; ++k) {
      ForeignKeyColumn column{};
      ColumnDefinition definition{};
      if (!view_.Load(at + uint32_t{sizeof foreign} + k * uint32_t{sizeof column}, column) ||
          !view_.Load(column.definition, definition)) {
        return kNullArgument;
      }
      columns.push_back(column.number);
      definitions.push_back(definition);
    }
    bool covered = false;
    for (uint32_t key = table.first_key, m = 0; key != 0 && !covered; ++m) {
      ObjectKeyRecord existing{};
      if (m >= kMaxChainLength || !view_.Load(key, existing)) return kNullArgument;
      covered = KeyCovers(existing, columns);
      key = existing.next;
    }
    if (!covered) {
      if (int32_t rc = PushForeignKeyIndex(record, foreign, columns, definitions); rc != kOk) return rc;
      if (!view_.Load(record, table)) return kBadArgument;
    }
    at = foreign.next;
  }
  return kOk;
}

// The key of a foreign key: one column keyed as CREATE TABLE keys it; a
// text among several goes first (the last such), the others follow.
int32_t CExecutePlanManager::PushForeignKeyIndex(uint32_t record, const ForeignKeyRecord& foreign,
                                                 const std::vector<uint8_t>& columns,
                                                 const std::vector<ColumnDefinition>& definitions) {
  ObjectKeyRecord key{};
  key.uniqueness = kKeyPlain;
  const char* name = foreign.index_name[0] != '\0' ? foreign.index_name : foreign.constraint_name;
  CopyName(key.name, sizeof key.name, name, sizeof foreign.index_name);
  if (columns.size() == 1) {
    key.columns[0] = columns[0];
    uint8_t file = kIndexFileUndecided;
    const ColumnDefinition& column = definitions[0];
    if (int32_t rc = GetMultiIndexKeyType(&file, column.type_code, kIndexMethodNone, column.binary != 0,
                                          static_cast<uint32_t>(column.length), &key.key_type);
        rc != kOk) {
      return rc;
    }
  } else {
    size_t first = columns.size();
    for (size_t k = 0; k < columns.size(); ++k) {
      if (IsKeyText(definitions[k].type_code)) first = k;
    }
    key.key_type = first < columns.size() ? kTextFirstMultiColumnKey : kMultiColumnKey;
    size_t placed = 0;
    if (first < columns.size()) key.columns[placed++] = columns[first];
    for (size_t k = 0; k < columns.size(); ++k) {
      if (k != first) key.columns[placed++] = columns[k];
    }
  }
  CreateTableRecord table{};
  if (!view_.Load(record, table)) return kBadArgument;
  if (int32_t rc = PushTableKey(table, key); rc != kOk) return rc;
  (void)view_.Store(record, table);  // loaded above
  return kOk;
}

// Keys are listed newest first.
int32_t CExecutePlanManager::PushTableKey(CreateTableRecord& table, ObjectKeyRecord key) {
  uint32_t handle = 0;
  if (int32_t rc = view_.Append(sizeof key, false, handle); rc != kOk) return rc;
  key.next = table.first_key;
  (void)view_.Store(handle, key);  // just appended
  table.first_key = handle;
  return kOk;
}

// True when the column's default is a bare DEFAULT NULL: a default
// record with neither a value nor an ON UPDATE expression.
bool CExecutePlanManager::HasNullDefault(const ColumnDefinition& column) {
  if (column.has_default == 0 || column.default_value == 0) return false;
  DefaultValueRecord value{};
  if (!view_.Load(column.default_value, value)) return false;
  return value.text_size == 0 && value.area_size == 0 && value.update_area_size == 0;
}

int32_t CExecutePlanManager::MarkPrimaryKeyColumns(uint32_t record) {
  CreateTableRecord table{};
  if (!view_.Load(record, table)) return kBadArgument;
  ObjectKeyRecord primary{};
  bool found = false;
  for (uint32_t key = table.first_key, n = 0; key != 0 && !found; ++n) {
    if (n >= kMaxChainLength || !view_.Load(key, primary)) return kNullArgument;
    found = primary.uniqueness == kKeyPrimary;
    key = primary.next;
  }
  for (uint32_t at = table.first_column, n = 0; at != 0; ++n) {
    ColumnDefinition column{};
    if (n >= kMaxChainLength || !view_.Load(at, column)) return kNullArgument;
    const uint8_t* begin = primary.columns;
    const uint8_t* end = begin + kMaxKeyColumns;
    if (found && column.number != 0 && std::find(begin, end, column.number) != end) {
      // A key column never holds NULL: MySQL makes it NOT NULL, and drops
      // a DEFAULT NULL, whatever the definition said.
      column.primary_key = 1;
      column.nullable = 0;
      if (HasNullDefault(column)) {
        column.has_default = 0;
        column.default_value = 0;
      }
      (void)view_.Store(at, column);  // loaded above
    } else if (column.nullable == 0 && HasNullDefault(column)) {
      column.name[sizeof column.name - 1] = '\0';
      return Refuse(kInvalidDefaultValue, "%s", column.name);
    }
    at = column.next;
  }
  return kOk;
}

// CREATE TABLE ... LIKE: the source's columns in its display order,
// numbered from 1 in that order, with their defaults and ENUM and SET
// members, and its keys over the new numbers.
int32_t CExecutePlanManager::CopyTableDefinition(uint32_t record) {
  CreateTableRecord table{};
  if (!view_.Load(record, table)) return kBadArgument;
  ObjectInfo* source = nullptr;
  if (int32_t rc = FindNamedTable(TerminatedField(table.like_database).c_str(),
                                  TerminatedField(table.like_table).c_str(), &source);
      rc != kOk) {
    return rc;
  }
  if (int32_t rc = CheckDefinitionRead(*source); rc != kOk) return rc;
  if (source->m_pTableSchema == nullptr || source->m_pTableSchema->m_pTableFieldInfo == nullptr ||
      source->m_pFieldInfo == nullptr) {
    return kNullArgument;
  }
  std::vector<const FieldInfo*> shown;
  for (uint32_t i = 0; i < source->m_nFieldNum; ++i) {
    const FieldInfo& field = source->m_pFieldInfo[i];
    if (field.m_nFieldNo != 0 && field.m_nFieldNo != kJsonDocumentColumn) shown.push_back(&field);
  }
  std::stable_sort(shown.begin(), shown.end(),
                   [](const FieldInfo* a, const FieldInfo* b) { return a->m_nPosition < b->m_nPosition; });
  std::array<uint8_t, 256> renumbered{};
  uint32_t last = 0;
  for (size_t k = 0; k < shown.size(); ++k) {
    const TableFieldInfo& from = source->m_pTableSchema->m_pTableFieldInfo[shown[k]->m_nFieldNo - 1];
    // Generated expressions are not copied yet: refused rather than made
    // into plain columns.
    if (from.m_bExpression != 0) return kUnderDevelopment;
    ColumnDefinition column = ColumnFromDefinition(from);
    column.number = static_cast<uint8_t>(k + 1);
    if (int32_t rc = CopyColumnDefaults(from, column); rc != kOk) return rc;
    if (int32_t rc = CopyColumnMembers(from, column); rc != kOk) return rc;
    uint32_t handle = 0;
    if (int32_t rc = view_.Append(sizeof column, false, handle); rc != kOk) return rc;
    (void)view_.Store(handle, column);  // just appended
    if (last == 0) {
      table.first_column = handle;
    } else {
      ColumnDefinition previous{};
      (void)view_.Load(last, previous);  // appended before
      previous.next = handle;
      (void)view_.Store(last, previous);
    }
    last = handle;
    renumbered[shown[k]->m_nFieldNo] = column.number;
  }
  table.column_count = static_cast<uint8_t>(shown.size());
  table.object_kind = source->m_nObjectType;
  // The copy starts its AUTO_INCREMENT counter afresh, as MySQL's does:
  // the source's counter is its own rows' history.
  table.charset = source->m_pTableSchema->m_nCharset;
  table.insert_method = 0;
  table.row_format = 0;
  // The keys come in the source's order: each pushed in front, so the
  // list ends with the source's first.
  EpochGuard epoch;
  for (const IndexInfo* index = source->m_pIndexList; index != nullptr; index = index->m_pNext) {
    ObjectKeyRecord key{};
    // A name of 64 bytes fills the key record's field whole.
    std::memcpy(key.name, index->m_sIndexName, strnlen(index->m_sIndexName, sizeof key.name));
    key.key_type = index->m_nIndexType;
    key.uniqueness = index->m_nIndexKind;
    for (int k = 0; k < kMaxKeyColumns; ++k) key.columns[k] = renumbered[index->m_nKeyFields[k]];
    // A key on a path of the JSON document keeps its column.
    if (index->m_nKeyFields[0] == kKeyOnJsonColumn) {
      key.columns[0] = kJsonPathKeyColumn;
      // The key record is a stored layout: its field takes the handle by
      // value, never bound to a reference (it need not be aligned).
      uint32_t path = 0;
      if (int32_t rc = AppendKeyPath(view_, index->m_pKeyPath, path); rc != kOk) return rc;
      key.path = path;
    }
    if (int32_t rc = PushTableKey(table, key); rc != kOk) return rc;
  }
  (void)view_.Store(record, table);  // loaded above
  return kOk;
}

int32_t CExecutePlanManager::CopyColumnDefaults(const TableFieldInfo& from, ColumnDefinition& column) {
  const bool has_value = from.m_pDefaultText != nullptr && from.m_pDefaultExpr != nullptr &&
                         from.m_nDefaultExprLen > 0;
  const bool has_update = from.m_pOnUpdateText != nullptr && from.m_pOnUpdateExpr != nullptr &&
                          from.m_nOnUpdateExprLen > 0;
  if (from.m_bHasDefault == 0 && !has_value && !has_update) return kOk;
  // The DEFAULT area follows its record directly.
  const uint32_t area = has_value ? static_cast<uint32_t>(from.m_nDefaultExprLen) : 0;
  uint32_t handle = 0;
  if (int32_t rc = view_.Append(uint32_t{sizeof(DefaultValueRecord)} + area, false, handle); rc != kOk) return rc;
  DefaultValueRecord value{};
  if (has_value) {
    std::memcpy(view_.At(handle + uint32_t{sizeof value}, area), from.m_pDefaultExpr, area);
    value.area_size = from.m_nDefaultExprLen;
    value.root = static_cast<uint32_t>(from.m_nDefaultExprRoot);
    value.text_size = static_cast<int32_t>(std::strlen(from.m_pDefaultText) + 1);
    if (int32_t rc = view_.AppendText(from.m_pDefaultText, static_cast<uint32_t>(value.text_size), value.text);
        rc != kOk) {
      return rc;
    }
  }
  if (has_update) {
    const auto size = static_cast<uint32_t>(from.m_nOnUpdateExprLen);
    if (int32_t rc = view_.Append(size, false, value.update_area); rc != kOk) return rc;
    std::memcpy(view_.At(value.update_area, size), from.m_pOnUpdateExpr, size);
    value.update_area_size = from.m_nOnUpdateExprLen;
    value.update_root = static_cast<uint32_t>(from.m_nOnUpdateExprRoot);
    value.update_text_size = static_cast<int32_t>(std::strlen(from.m_pOnUpdateText) + 1);
    if (int32_t rc = view_.AppendText(from.m_pOnUpdateText, static_cast<uint32_t>(value.update_text_size),
                                      value.update_text);
        rc != kOk) {
      return rc;
    }
  }
  (void)view_.Store(handle, value);  // appended above
  column.has_default = 1;
  column.default_value = handle;
  return kOk;
}

int32_t CExecutePlanManager::CopyColumnMembers(const TableFieldInfo& from, ColumnDefinition& column) {
  if (from.m_nEnumCount < 1 || from.m_pEnumNames == nullptr) return kOk;
  const auto members = static_cast<uint32_t>(from.m_nEnumCount - 1);
  uint32_t handle = 0;
  const uint32_t size = uint32_t{sizeof(EnumValueListHead)} + members * uint32_t{sizeof(EnumValuePair)};
  if (int32_t rc = view_.Append(size, true, handle); rc != kOk) return rc;
  EnumValueListHead head{};
  head.count = from.m_nEnumCount;
  (void)view_.Store(handle, head);  // just appended
  for (uint32_t m = 1; m <= members; ++m) {
    const char* name = from.m_pEnumNames[m] != nullptr ? from.m_pEnumNames[m] : "";
    EnumValuePair pair{};
    pair.length = static_cast<int32_t>(std::strlen(name) + 1);
    if (int32_t rc = view_.AppendText(name, static_cast<uint32_t>(pair.length), pair.text); rc != kOk) return rc;
    (void)view_.Store(handle + uint32_t{sizeof head} + (m - 1) * uint32_t{sizeof pair}, pair);  // appended above
  }
  column.values = handle;
  return kOk;
}

}  // namespace trelun
