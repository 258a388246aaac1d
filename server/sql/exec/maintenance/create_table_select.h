#pragma once
// CREATE TABLE … [AS] SELECT: once the table is made, its rows come from
// the SELECT through an INSERT … SELECT into the columns its select list
// made, run in the same session as if the client had sent it; the binder
// has chosen those columns and their types.
#include <cstdint>
#include <string>
#include <vector>

namespace trelun {

class CDictionaryManage;
class CServiceBson;

struct TableFill {
  std::string schema;                // the new table's database
  uint8_t database_number = 0;
  std::string table;
  std::vector<std::string> columns;  // the columns the select list fills, in its order
  std::string select;                // the SELECT's text
};

// The fill of the bound CREATE statement at `first_record`: kOk with
// *fills false for a CREATE that is no CREATE TABLE … SELECT;
// kBadArgument for a record that resolves to nothing.
[[nodiscard]] int32_t ReadTableFill(CServiceBson& arena, uint32_t first_record, const CDictionaryManage& dictionary,
                                    TableFill* fill, bool* fills);

// INSERT INTO `schema`.`table` (`column`, …) SELECT …
std::string FillingInsertText(const TableFill& fill);

}  // namespace trelun
