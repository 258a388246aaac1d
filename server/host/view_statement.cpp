/*
 * Turns the CREATE VIEW record of a statement document into a ViewStatement and settles the view's
 * column names. ReadViewStatement runs first, because ChooseViewColumns takes the explicit column
 * list it read, or the query's own names if that list is empty. Either can fail with its output
 * partly filled, so the result counts only on kOk.
 */
#include "server/host/view_statement.h"

#include <cstring>
#include <strings.h>

#include "core/common/result_codes.h"
#include "core/document/base_bson.h"
#include "core/session/statement_records.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/sql/records/ddl_statement_records.h"

namespace trelun {
namespace {

const char* TextAt(const CBaseBson& arena, uint32_t handle) {
  return handle != 0 ? reinterpret_cast<const char*>(arena.ConvertOffset2Addr(handle)) : nullptr;
}

}  // namespace

// Column names are appended and the schema is set only when given, so `out` should arrive empty.
int32_t ReadViewStatement(const CBaseBson& arena, uint32_t first_record, const CDictionaryManage& dictionary,
                          uint8_t current_database, ViewStatement* out) {
  const uint8_t* create_place = arena.ConvertOffset2Addr(first_record);
  if (create_place == nullptr) return kNullArgument;
  const auto create = LoadRecord<CreateRecord>(create_place);
  const uint8_t* place = arena.ConvertOffset2Addr(create.definition);
  if (create.kind != kCreateKindView || place == nullptr) return kNullArgument;
  const auto record = LoadRecord<CreateViewRecord>(place);
  out->name.assign(ReadTextField(record.name));
  const char* text = TextAt(arena, record.text);
  // The end of the text must resolve as well as its start, before text_length bytes are copied.
  if (text == nullptr || arena.ConvertOffset2Addr(record.text + record.text_length) == nullptr) return kNullArgument;
  out->text.assign(text, record.text_length);
  // The query may end exactly where the text does: in 50 bytes, offset 20 with length 30 passes
  // and length 31 fails.
  if (size_t{record.select_offset} + record.select_length > out->text.size()) return kNullArgument;
  uint8_t database = current_database;
  if (const char* schema = TextAt(arena, record.schema); schema != nullptr) {
    out->schema = schema;
    const DatabaseInfo* found = dictionary.FindDatabase(schema);
    if (found == nullptr) return kUnknownDatabase;
    database = found->m_nDatabaseNo;
  }
  const uint8_t* names = arena.ConvertOffset2Addr(record.column_names);
  // Names lie in slots of fixed width; strnlen stops at the slot's end when a name fills it
  // without a terminator.
  for (uint32_t k = 0; names != nullptr && k < record.column_count; ++k) {
    const auto* name = reinterpret_cast<const char*>(names + k * kViewColumnNameRoom);
    out->column_list.emplace_back(name, strnlen(name, kViewColumnNameRoom));
  }
  out->view.name = out->name;
  out->view.text = out->text;
  out->view.database_no = database;
  // With current database 3 and a schema that is database 5, the view belongs to 5 and its query
  // to 3; without a current database both are 5.
  out->view.query_database_no = current_database != kNoDatabase ? current_database : database;
  out->view.or_replace = record.or_replace != 0;
  out->view.select_offset = record.select_offset;
  out->view.select_length = record.select_length;
  return kOk;
}

int32_t ChooseViewColumns(const std::vector<std::string>& query_names, const std::vector<uint8_t>& query_types,
                          ViewStatement* statement, std::string* duplicate) {
  const std::vector<std::string>& names = statement->column_list.empty() ? query_names : statement->column_list;
  // Can fail only with an explicit list, as otherwise `names` is query_names itself.
  if (names.size() != query_names.size()) return kViewColumnCountMismatch;
  std::vector<ViewColumn>& columns = statement->view.columns;
  columns.clear();
  // Renamed columns keep the names their items gave, to be checked at
  // every read against what the items give then.
  statement->view.item_names.clear();
  if (!statement->column_list.empty()) statement->view.item_names = query_names;
  for (size_t k = 0; k < names.size(); ++k) {
    ViewColumn column;
    column.name = StoredViewColumnName(names[k]);
    column.value_type = k < query_types.size() ? query_types[k] : 0;
    for (const ViewColumn& earlier : columns) {
      // Compares the stored forms without regard to ASCII case, so `Id` and `ID` clash, as do
      // names that become equal only once converted for storage.
      if (strcasecmp(earlier.name.c_str(), column.name.c_str()) == 0) {
        *duplicate = column.name;
        return kCreateDuplicateColumnName;
      }
    }
    columns.push_back(std::move(column));
  }
  return kOk;
}

}  // namespace trelun
