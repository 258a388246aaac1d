#pragma once
// The built-in objects of the dictionary: views of the server's state and
// of its catalogue, built in memory at every load and never stored. They
// have no data file, no rows of their own and no spare column entry, and
// every column accepts NULL.
#include <cstdint>
#include <span>
#include <string_view>

#include "core/values/cell/value_cell.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/object_kind.h"

namespace trelun {

class CDictionaryManage;

// m_nImplementClass of built-in objects: the system table kind, and the
// common table kind of the view that stands in for table references
// without an object of their own.
inline constexpr uint8_t kSystemTableClass = 1;
inline constexpr uint8_t kCommonTableClass = 2;
inline constexpr int32_t kTempViewId = -29;

struct BuiltinColumn {
  const char* name;  // exact, case and blanks included
  ValueType type;
};

struct BuiltinObjectDefinition {
  const char* name;
  int32_t id;  // below 100, unique among built-in objects
  uint8_t database_no;
  ObjectKind kind;
  uint8_t implement_class;
  std::span<const BuiltinColumn> columns;
};

// Every definition, in the order of construction.
std::span<const BuiltinObjectDefinition> BuiltinObjectDefinitions();
// The compatibility tables of the MySQL databases (mysql.general_log,
// mysql.slow_log): built after the views, scanned without rows.
std::span<const BuiltinObjectDefinition> CompatibilityTableDefinitions();

// Builds and registers one object per definition of both lists. A definition whose
// database is not in the dictionary is skipped. kOk; kOutOfMemory (the
// objects registered before stay, and the caller fails the load).
[[nodiscard]] int32_t CreateSystemObjects(CDictionaryManage& dictionary);

// Enters the second names of the built-in views (information_schema.TABLES
// for V$TABLES, mysql.user for V$USER, Sys.SESSION for X$SESSION, ...) into
// the object maps of databases 0, 1, 2 and 5, after CreateSystemObjects. A
// missing database or view skips its names; a name already in a map now
// names the view.
void RegisterViewAliases(CDictionaryManage& dictionary);
// Whether the built-in view of that name (V$USER) is a table of the mysql
// database under its second name (mysql.user): the accounts and their
// grants.
bool IsMySqlDatabaseView(std::string_view view_name);

}  // namespace trelun
