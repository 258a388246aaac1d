#pragma once
// CREATE VIEW as the host runs it: the statement's records read into a
// ViewToAdd, and the view's columns from its query's described select list
// and the statement's column list.
#include <cstdint>
#include <string>
#include <vector>

#include "server/catalog/schema/views.h"

namespace trelun {

class CBaseBson;
class CDictionaryManage;

struct ViewStatement {
  ViewToAdd view;  // name and text point into the strings below
  std::string name;
  std::string text;
  std::vector<std::string> column_list;  // as written after the name
  std::string schema;                    // the database written before the name
};

// kOk; kUnknownDatabase for a database written before the name that does
// not exist; kNullArgument for records outside the arena.
[[nodiscard]] int32_t ReadViewStatement(const CBaseBson& arena, uint32_t first_record,
                                        const CDictionaryManage& dictionary, uint8_t current_database,
                                        ViewStatement* out);

// The view's columns: the query's names, or the column list's when one was
// written. kOk; kViewColumnCountMismatch when the list does not count the
// query's columns; kCreateDuplicateColumnName (`duplicate` names it) when
// two columns share a name, case ignored.
[[nodiscard]] int32_t ChooseViewColumns(const std::vector<std::string>& query_names,
                                        const std::vector<uint8_t>& query_types, ViewStatement* statement,
                                        std::string* duplicate);

}  // namespace trelun
