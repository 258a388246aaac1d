/*
 * Turns the stored records of a CREATE TABLE with a SELECT into the text of an INSERT that fills
 * the new table. ReadTableFill collects the schema, table, column names and SELECT text into a
 * TableFill, and FillingInsertText joins them into one statement, so it needs a fill for which
 * *fills came back true.
 */
#include "server/sql/exec/maintenance/create_table_select.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/binder_records.h"
#include "core/session/ddl_records.h"
#include "core/session/insert_records.h"
#include "core/session/statement_records.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/sql/exec/maintenance/table_copy_plan.h"
#include "server/sql/binder/document_view.h"

namespace trelun {
namespace {

// A statement's text is far shorter; a longer run is a damaged record.
constexpr uint32_t kLongestSelectText = 1u << 24;
// Bounds the walk over the column definitions, so that a chain whose links form a loop still ends.
constexpr uint32_t kLongestChain = 4096;

// The name of the column numbered `number` of the definition chain.
bool ColumnName(const DocumentView& view, uint32_t first_column, uint8_t number, std::string* name) {
  uint32_t at = first_column;
  for (uint32_t n = 0; at != 0 && n < kLongestChain; ++n) {
    ColumnDefinition column{};
    if (!view.Load(at, column)) return false;
    if (column.number == number) {
      // The stored name may fill its whole array without a closing NUL, hence the bounded length.
      name->assign(column.name, strnlen(column.name, sizeof column.name));
      return true;
    }
    at = column.next;
  }
  return false;
}

}  // namespace

int32_t ReadTableFill(CServiceBson& arena, uint32_t first_record, const CDictionaryManage& dictionary,
                      TableFill* fill, bool* fills) {
  *fills = false;
  const DocumentView view(&arena);
  CreateRecord create{};
  if (!view.Load(first_record, create)) return kBadArgument;
  // Another kind of CREATE, or a table without a SELECT, is no error: the result is kOk with
  // *fills left false.
  if (create.kind != kCreateKindTable) return kOk;
  CreateTableRecord table{};
  if (!view.Load(create.definition, table)) return kBadArgument;
  if (table.as_select == 0) return kOk;
  const char* select = view.Text(table.select_text, kLongestSelectText);
  InsertRecord insert{};
  const DatabaseInfo* database = dictionary.GetDatabase(table.database_number);
  if (select == nullptr || database == nullptr || !view.Load(table.insert_record, insert)) return kBadArgument;
  *fill = TableFill{};
  fill->database_number = table.database_number;
  fill->schema.assign(ReadTextField(database->m_sDatabaseName));
  fill->table.assign(ReadTextField(table.name));
  fill->select = select;
  uint32_t cell = insert.first_cell;
  for (uint32_t n = 0; cell != 0; ++n) {
    BoundAssignment bound{};
    std::string name;
    // A chain longer than cell_count is refused: with a count of 2, a third cell gives
    // kBadArgument. Names gathered before a failure stay in the fill, but *fills is still false.
    if (n >= insert.cell_count || !view.Load(cell, bound) || !ColumnName(view, table.first_column, bound.column, &name)) {
      return kBadArgument;
    }
    fill->columns.push_back(std::move(name));
    cell = bound.next;
  }
  *fills = true;
  return kOk;
}

std::string FillingInsertText(const TableFill& fill) {
  std::string text = "INSERT INTO " + QuotedName(fill.schema) + "." + QuotedName(fill.table) + " (";
  // Names follow the order of the insert's cells, not of the table definition, because the
  // SELECT's values are matched to this list by position.
  for (size_t k = 0; k < fill.columns.size(); ++k) text += (k == 0 ? "" : ", ") + QuotedName(fill.columns[k]);
  return text + ") " + fill.select;
}

}  // namespace trelun
