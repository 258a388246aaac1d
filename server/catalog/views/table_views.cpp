// V$TABLES (SHOW [FULL] TABLES, information_schema TABLES), V$TABLE (SHOW
// TABLE STATUS) and V$PARTITIONS: one row per object. Each lists the
// built-in views always and a user object only when the account may see it.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_field.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/views/charset_names.h"
#include "server/catalog/views/column_charset_of.h"
#include "server/catalog/views/listing_views.h"
#include "server/catalog/views/object_map_walk.h"
#include "server/catalog/views/schema_walk.h"
#include "server/catalog/views/view_file_figures.h"
#include "server/catalog/views/view_rights.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

enum TablesColumn : uint32_t {
  kCatalog,
  kSchema,
  kName,
  kTableType,
  kEngine,
  kVersion,
  kRowFormat,
  kTableRows,
  kAvgRowLength,
  kDataLength,
  kMaxDataLength,
  kIndexLength,
  kDataFree,
  kAutoIncrement,
  kCreateTime,
  kUpdateTime,
  kCheckTime,
  kTableCollation,
  kChecksum,
  kCreateOptions,
  kTableComment,
  kTablesColumns,
};
constexpr int32_t kSchemaColumn = kSchema + 1;  // 1-based, for the narrowing

// V$TABLE's columns are NAME, then V$TABLES' from ENGINE on.
constexpr uint32_t kTableShift = kEngine - 1;
constexpr uint32_t kTableColumns = kTablesColumns - kTableShift;

// V$PARTITIONS: the catalogue columns, the figures from TABLE_ROWS on.
constexpr uint32_t kPartitionRows = 12;
constexpr uint32_t kPartitionComment = 22;
constexpr uint32_t kPartitionsColumns = 25;

constexpr std::string_view kEngineName = "Trelun";
constexpr std::string_view kDefaultCollationName = "utf8_general_ci";
// Times at or below this day number were never recorded.
constexpr double kUnrecordedDays = 10;
constexpr int64_t kBlockBytes = 16384;
constexpr int32_t kTableVersion = 10;
// The space figures V$TABLES shows for every user table.
constexpr int32_t kNominalLength = 256;

bool IsUserTable(const ObjectInfo& object) {
  return object.m_nObjectID >= kFirstUserObjectId && object.m_nObjectType != static_cast<uint8_t>(ObjectKind::View);
}
bool IsView(const ObjectInfo& object) { return object.m_nObjectType == static_cast<uint8_t>(ObjectKind::View); }

// The name of a row: the map's key for a built-in view reached through a
// map, the object's own name otherwise; in lower case when the session
// compares table names so.
struct RowName {
  char text[kObjectNameSize + 4] = {};
  RowName(const ObjectInfo& object, const MapStringKey* key, bool lower_case) {
    const char* from = object.m_nObjectID < kFirstUserObjectId && key != nullptr ? key->text : object.m_sObjectName;
    std::memcpy(text, from, strnlen(from, kObjectNameSize));
    if (!lower_case) return;
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  std::string_view view() const { return text; }
};

bool LowerCaseNames(const SystemViewContext& context) {
  return context.session != nullptr && context.session->settings.table_name_case != 0;
}

void SetCounter(const uint64_t* counter, ValueCell& cell) {
  if (counter == nullptr) return;
  // A counter kept in a packed image may sit off its alignment: an atomic
  // view of it is undefined, a plain copy reads it (a figure for a view).
  uint64_t value = 0;
  if (reinterpret_cast<uintptr_t>(counter) % alignof(uint64_t) == 0) {
    value = std::atomic_ref<const uint64_t>(*counter).load(std::memory_order_relaxed);
  } else {
    std::memcpy(&value, counter, sizeof value);
  }
  SetValueBigint(cell, static_cast<int64_t>(value));
}

void SetDays(double days, ValueCell& cell) { ReplaceValue(cell, DoubleCell(days, ValueType::DateTime)); }

void SetCollation(const ObjectInfo& object, ValueCell& cell) {
  if (const char* name = CollationName(TableCollation(object)); name != nullptr) {
    SetViewText(cell, name);
  } else {
    SetViewText(cell, kDefaultCollationName);
  }
}

struct CommentText {
  char text[sizeof TableSchema::m_sOptionText + 1] = {};
  explicit CommentText(const TableSchema* schema) {
    if (schema != nullptr) std::memcpy(text, schema->m_sOptionText, strnlen(schema->m_sOptionText, sizeof text - 1));
  }
  std::string_view view() const { return text; }
};

// The object's space in its file, when the storage layer knows it.
bool ReadSpace(const SystemViewContext& context, const ObjectInfo& object, ObjectSpaceFigures& space) {
  return object.m_nObjectType != static_cast<uint8_t>(ObjectKind::SystemView) && context.file_figures != nullptr &&
         context.file_figures->ObjectSpace(object.m_nFileNo, object.m_nObjectID, object.m_nObjectType, space);
}

int64_t RowCount(const ObjectInfo& object) {
  if (object.m_pRowCount == nullptr) return 0;
  return static_cast<int64_t>(std::atomic_ref<const uint64_t>(*object.m_pRowCount).load(std::memory_order_relaxed));
}

// What SHOW TABLE STATUS shows of an object's space: 0 without figures.
struct StatusFigures {
  int64_t average_row = 0;
  int64_t data_length = 0;
  int64_t data_free = 0;
};

StatusFigures ReadStatusFigures(const SystemViewContext& context, const ObjectInfo& object) {
  ObjectSpaceFigures space;
  if (!ReadSpace(context, object, space)) return {};
  const int64_t rows = RowCount(object);
  return {rows > 0 ? space.total_blocks * kBlockBytes / rows : 0, space.total_bytes, space.free_blocks};
}

// The times a schema recorded (0: none), and the checksum with a check
// time, into four cells from CREATE_TIME on; `wide` sets the checksum as
// a BIGINT.
void SetRecordedTimes(const TableSchema* schema, ValueCell* cells, ValueCell& checksum, bool wide) {
  if (schema == nullptr) return;
  if (schema->m_dCreateTime != 0) SetDays(schema->m_dCreateTime, cells[0]);
  if (schema->m_dUpdateTime != 0) SetDays(schema->m_dUpdateTime, cells[1]);
  if (schema->m_dCheckTime == 0) return;
  SetDays(schema->m_dCheckTime, cells[2]);
  if (wide) {
    SetValueBigint(checksum, schema->m_nChecksum);
  } else {
    SetValueInt(checksum, schema->m_nChecksum);
  }
}

// The cells V$TABLE and V$PARTITIONS share, from NAME's place on in
// V$TABLE's numbering; `cells` begins at NAME.
void FillStatusCells(const SystemViewContext& context, const ObjectInfo& object, ValueCell* cells,
                     const CommentText& comment) {
  constexpr uint32_t kAt = kTableShift;
  const TableSchema* schema = object.m_pTableSchema;
  // A view has no storage: every figure NULL, its comment VIEW (a dump
  // tells views from tables by the NULL engine).
  if (IsView(object)) {
    SetViewText(cells[kTableComment - kAt], "VIEW");
    return;
  }
  SetViewText(cells[kEngine - kAt], kEngineName);
  if (IsUserTable(object)) {
    SetValueInt(cells[kVersion - kAt], kTableVersion);
    SetViewText(cells[kRowFormat - kAt], "Dynamic");
    SetCounter(object.m_pRowCount, cells[kTableRows - kAt]);
  } else if (!IsView(object)) {
    SetViewText(cells[kRowFormat - kAt], "Fixed");
  }
  const StatusFigures figures = ReadStatusFigures(context, object);
  SetValueInt(cells[kAvgRowLength - kAt], static_cast<int32_t>(figures.average_row));
  SetValueInt(cells[kDataLength - kAt], static_cast<int32_t>(figures.data_length));
  SetValueInt(cells[kMaxDataLength - kAt], 0);
  SetValueInt(cells[kIndexLength - kAt], 0);
  SetValueInt(cells[kDataFree - kAt], static_cast<int32_t>(figures.data_free));
  if (object.m_nAutoIncrementField != 0) SetCounter(object.m_pAutoIncrement, cells[kAutoIncrement - kAt]);
  SetRecordedTimes(schema, &cells[kCreateTime - kAt], cells[kChecksum - kAt], false);
  SetCollation(object, cells[kTableCollation - kAt]);
  SetViewText(cells[kCreateOptions - kAt], "");
  SetViewText(cells[kTableComment - kAt], comment.view());
}

void FillTablesCells(const ObjectInfo& object, SystemViewRow& row, const CommentText& comment) {
  ValueCell* cells = row.cells;
  const TableSchema* schema = object.m_pTableSchema;
  SetViewText(cells[kTableType], IsUserTable(object) ? "BASE TABLE" : "VIEW");
  if (!IsView(object)) SetViewText(cells[kEngine], kEngineName);
  if (!IsUserTable(object)) {
    if (!IsView(object)) SetViewText(cells[kRowFormat], "Fixed");
    SetViewText(cells[kTableComment], "VIEW");
    return;
  }
  SetValueInt(cells[kVersion], kTableVersion);
  SetViewText(cells[kRowFormat], "Dynamic");
  SetCounter(object.m_pRowCount, cells[kTableRows]);
  for (uint32_t c : {kAvgRowLength, kDataLength, kMaxDataLength, kIndexLength}) SetValueInt(cells[c], kNominalLength);
  SetValueInt(cells[kDataFree], 0);
  if (object.m_nAutoIncrementField != 0) SetCounter(object.m_pAutoIncrement, cells[kAutoIncrement]);
  if (schema != nullptr) {
    if (schema->m_dCreateTime != 0) SetDays(schema->m_dCreateTime, cells[kCreateTime]);
    if (schema->m_dUpdateTime > kUnrecordedDays) SetDays(schema->m_dUpdateTime, cells[kUpdateTime]);
    if (schema->m_dCheckTime > kUnrecordedDays) SetDays(schema->m_dCheckTime, cells[kCheckTime]);
    SetValueInt(cells[kChecksum], schema->m_nChecksum);
  }
  SetCollation(object, cells[kTableCollation]);
  SetViewText(cells[kCreateOptions], "");
  SetViewText(cells[kTableComment], comment.view());
}

// The databases V$TABLES and V$TABLE list: the one a SHOW names (an
// unknown name refused), the current one for a SHOW without a name (none
// selected: no rows), for V$TABLES a TABLE_SCHEMA equality (an unknown
// name: no rows), else every database.
int32_t ChooseTableSchemas(SystemViewContext& context, SystemViewScan* scan, SchemaChoice& choice) {
  choice = SchemaChoice{};
  if (context.show_argument) {
    if (context.show_database == nullptr || context.show_database[0] == '\0') {
      const DatabaseInfo* current =
          context.session != nullptr ? context.session->database.load(std::memory_order_acquire) : nullptr;
      if (current == nullptr) return kOk;
      const bool named = context.session->database_name[0] != '\0';
      choice.schema.Set(named ? ReadTextField(context.session->database_name, kSessionDatabaseNameBytes)
                              : ReadTextField(current->m_sDatabaseName, kDatabaseNameSize));
      choice.database = current;
      choice.kind = SchemaChoiceKind::kNamed;
      return kOk;
    }
    const std::string_view name = ReadTextField(context.show_database, kDatabaseNameSize + 1);
    choice.database = name.size() <= kDatabaseNameSize ? context.dictionary->FindDatabase(context.show_database)
                                                       : nullptr;
    if (choice.database == nullptr) return RefuseView(context, kUnknownDatabaseOnShow, "%s", context.show_database);
    choice.schema.Set(name);
    choice.kind = SchemaChoiceKind::kNamed;
    return kOk;
  }
  choice.kind = SchemaChoiceKind::kEvery;
  if (scan == nullptr) return kOk;
  ValueCell value{};
  bool found = false;
  const int32_t code = scan->FindEqualValue(kSchemaColumn, value, found);
  if (code == kOk && found && value.type == ValueType::Varchar && value.Text() != nullptr) {
    const std::string_view name(value.Text(), value.length > 0 ? strnlen(value.Text(), value.length - 1) : 0);
    choice.kind = SchemaChoiceKind::kNone;
    if (!name.empty() && name.size() <= kDatabaseNameSize) {
      choice.schema.Set(name);
      choice.database = context.dictionary->FindDatabase(choice.schema.text);
      if (choice.database != nullptr) choice.kind = SchemaChoiceKind::kNamed;
    }
  }
  value.Clear();
  return code;
}

// Calls `visit(object, key, schema)` for every object V$TABLES or V$TABLE
// lists.
template <typename Visit>
int32_t WalkListedObjects(SystemViewContext& context, SystemViewScan* narrowing, Visit&& visit) {
  if (context.dictionary == nullptr) return kNullArgument;
  const ViewRights rights(context.session, context.accounts);
  if (!rights.known()) return kAccessDenied;
  SchemaChoice choice;
  if (int32_t code = ChooseTableSchemas(context, narrowing, choice); code != kOk) return code;
  EpochGuard epoch;
  auto walk = [&](const DatabaseInfo& database, const SchemaText& schema) {
    return WalkDatabaseObjects(database, rights,
                               [&](const ObjectInfo& object, const MapStringKey& key) { return visit(object, key, schema); });
  };
  if (choice.kind == SchemaChoiceKind::kNone) return kOk;
  if (choice.kind == SchemaChoiceKind::kNamed) return walk(*choice.database, choice.schema);
  return WalkEveryDatabase(*context.dictionary, walk);
}

// One row of V$PARTITIONS: the catalogue names and V$TABLE's figures.
int32_t FillPartitionRow(const SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan,
                         const ObjectInfo& object, const SchemaText& schema) {
  const RowName name(object, nullptr, false);
  SetViewText(row.cells[0], "def");
  SetViewText(row.cells[1], schema.view());
  SetViewText(row.cells[2], name.view());
  if (IsUserTable(object)) SetCounter(object.m_pRowCount, row.cells[kPartitionRows]);
  const StatusFigures figures = ReadStatusFigures(context, object);
  SetValueBigint(row.cells[kPartitionRows + 1], figures.average_row);
  SetValueBigint(row.cells[kPartitionRows + 2], figures.data_length);
  SetValueBigint(row.cells[kPartitionRows + 3], 0);
  SetValueBigint(row.cells[kPartitionRows + 4], 0);
  SetValueBigint(row.cells[kPartitionRows + 5], figures.data_free);
  SetRecordedTimes(object.m_pTableSchema, &row.cells[kPartitionRows + 6], row.cells[kPartitionRows + 9], true);
  SetViewText(row.cells[kPartitionComment], "");
  SetViewText(row.cells[kPartitionComment + 1], "");
  return OfferViewRow(scan, row);
}

}  // namespace

int32_t FillTablesView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < kTablesColumns) return kInvalidDataType;
  const bool lower_case = LowerCaseNames(context);
  return WalkListedObjects(context, &scan, [&](const ObjectInfo& object, const MapStringKey& key,
                                               const SchemaText& schema) {
    const RowName name(object, &key, lower_case);
    const CommentText comment(object.m_pTableSchema);
    SetViewText(row.cells[kCatalog], "def");
    SetViewText(row.cells[kSchema], schema.view());
    SetViewText(row.cells[kName], name.view());
    FillTablesCells(object, row, comment);
    return OfferViewRow(scan, row);
  });
}

int32_t FillTableView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < kTableColumns) return kInvalidDataType;
  const bool lower_case = LowerCaseNames(context);
  return WalkListedObjects(context, nullptr, [&](const ObjectInfo& object, const MapStringKey& key,
                                                 const SchemaText&) {
    const RowName name(object, &key, lower_case);
    const CommentText comment(object.m_pTableSchema);
    SetViewText(row.cells[0], name.view());
    FillStatusCells(context, object, row.cells, comment);
    return OfferViewRow(scan, row);
  });
}

int32_t FillPartitionsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < kPartitionsColumns) return kInvalidDataType;
  return WalkOwnObjects(context, [&](const ObjectInfo& object, const SchemaText& schema) {
    return FillPartitionRow(context, row, scan, object, schema);
  });
}

}  // namespace trelun
