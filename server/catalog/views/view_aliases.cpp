// The second names of the built-in views, under which MySQL clients and
// tools find them: information_schema.TABLES is the view V$TABLES, mysql.user
// the view V$USER. A second name is one more key in a database's object map
// whose value is the view's own descriptor, so the view keeps its name, id
// and database, and clearing the dictionary frees it once, through the id
// map.
#include <cstdint>

#include "core/text/text_compare.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/views/builtin_objects.h"

namespace trelun {
namespace {

constexpr uint8_t kMySqlDatabase = 0;
constexpr uint8_t kInformationSchema = 1;
constexpr uint8_t kPerformanceSchema = 2;

struct ViewAlias {
  uint8_t database_no;
  const char* name;  // entered upper-cased
  const char* view;  // in the system database
};

// In the order they are entered.
constexpr ViewAlias kViewAliases[] = {
    {kInformationSchema, "USER_PRIVILEGES", "V$USER"},
    {kInformationSchema, "SCHEMA_PRIVILEGES", "V$DBPRIV"},
    {kInformationSchema, "TABLE_PRIVILEGES", "V$TABLESPRIV"},
    {kInformationSchema, "COLUMN_PRIVILEGES", "V$COLUMNSPRIV"},
    {kInformationSchema, "PROCESSLIST", "V$PROCESSLIST"},
    {kInformationSchema, "PROFILE", "V$PROFILE"},
    {kInformationSchema, "TABLES", "V$TABLES"},
    {kInformationSchema, "EVENTS", "V$EVENTS"},
    {kInformationSchema, "ENGINES", "V$ENGINES"},
    {kInformationSchema, "FILES", "V$FILES"},
    {kInformationSchema, "TRIGGERS", "V$TRIGGERS"},
    {kInformationSchema, "COLUMNS", "V$COLUMNS"},
    {kInformationSchema, "PROFILING", "V$PROFILING"},
    {kInformationSchema, "COLLATIONS", "V$COLLATIONS"},
    {kInformationSchema, "CHARACTER_SETS", "V$CHARSET"},
    {kInformationSchema, "SCHEMATA", "V$SCHEMATA"},
    {kInformationSchema, "VIEWS", "V$VIEWS"},
    {kInformationSchema, "ROUTINES", "V$ROUTINES"},
    {kInformationSchema, "PARTITIONS", "V$PARTITIONS"},
    {kInformationSchema, "TABLE_CONSTRAINTS", "V$CONSTRAINTS"},
    {kInformationSchema, "REFERENTIAL_CONSTRAINTS", "V$REFCONSTRAINTS"},
    {kInformationSchema, "KEY_COLUMN_USAGE", "V$KEYCOLUMNUSAGE"},
    {kInformationSchema, "PARAMETERS", "V$PARAMETERS"},
    {kInformationSchema, "STATISTICS", "V$INDEXSTATISTICS"},
    {kMySqlDatabase, "user", "V$USER"},
    {kMySqlDatabase, "proc", "V$PROC"},
    {kMySqlDatabase, "db", "V$DBPRIV"},
    {kMySqlDatabase, "tables_priv", "V$TABLESPRIV"},
    {kMySqlDatabase, "procs_priv", "V$PROCSPRIV"},
    {kMySqlDatabase, "columns_priv", "V$COLUMNSPRIV"},
    {kMySqlDatabase, "func", "V$FUNC"},
    {kPerformanceSchema, "EVENTS_STATEMENTS_CURRENT", "V$EVENTS_STATEMENTS_CURRENT"},
    {kPerformanceSchema, "EVENTS_WAITS_HISTORY_LONG", "V$EVENTS_WAITS_HISTORY_LONG"},
    {kPerformanceSchema, "EVENTS_STAGES_HISTORY_LONG", "V$EVENTS_STAGES_HISTORY_LONG"},
    {kPerformanceSchema, "USER_VARIABLES_BY_THREAD", "V$USERVARIABLESBYTHREAD"},
    {kPerformanceSchema, "VARIABLES_BY_THREAD", "V$VARIABLESBYTHREAD"},
    {kSystemDatabase, "SESSION", "X$SESSION"},
};

}  // namespace

bool IsMySqlDatabaseView(std::string_view view_name) {
  for (const ViewAlias& alias : kViewAliases) {
    if (alias.database_no == kMySqlDatabase && EqualsNoCase(view_name, alias.view)) return true;
  }
  return false;
}

void RegisterViewAliases(CDictionaryManage& dictionary) {
  const DatabaseInfo* system = dictionary.GetDatabase(kSystemDatabase);
  if (system == nullptr) return;
  for (const ViewAlias& alias : kViewAliases) {
    DatabaseInfo* target = dictionary.GetDatabase(alias.database_no);
    void* view = system->m_mapObjects.Find(alias.view);
    if (target == nullptr || view == nullptr) continue;
    // A name the map cannot take is left out: the view keeps its own name.
    (void)target->m_mapObjects.Insert(alias.name, view, 0);
  }
}

}  // namespace trelun
