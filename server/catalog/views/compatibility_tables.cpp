// The compatibility tables: objects of the MySQL databases that clients and
// tools look for, with MySQL's names and columns and no rows of their own.
// Built with the built-in views at every load, never stored.
#include "server/catalog/views/builtin_objects.h"

namespace trelun {
namespace {

using T = ValueType;

constexpr uint8_t kMySqlDatabase = 0;
constexpr auto kSystemView = ObjectKind::SystemView;

// The server's query logs, which mysqldump and the admin tools read; this
// server writes neither, so both stay empty.
constexpr BuiltinColumn kGeneralLogColumns[] = {
    {"EVENT_NAME", T::Varchar}, {"USER_HOST", T::Varchar},    {"THREAD_ID", T::Varchar},
    {"SERVER_ID", T::Varchar},  {"COMMAND_TYPE", T::Varchar}, {"ARGUMENT", T::Varchar}};
constexpr BuiltinColumn kSlowLogColumns[] = {
    {"START_TIME", T::Varchar},     {"USER_HOST", T::Varchar},      {"QUERY_TIME", T::Varchar},
    {"LOCK_TIME", T::Varchar},      {"ROWS_SENT", T::Varchar},      {"ROWS_EXAMINED", T::Varchar},
    {"DB", T::Varchar},             {"LAST_INSERT_ID", T::Varchar}, {"INSERT_ID", T::Varchar},
    {"SERVER_ID", T::Varchar},      {"SQL_TEXT", T::Varchar},       {"THREAD_ID", T::Varchar}};

constexpr BuiltinObjectDefinition kTables[] = {
    {"GENERAL_LOG", -102, kMySqlDatabase, kSystemView, kSystemTableClass, kGeneralLogColumns},
    {"SLOW_LOG", -118, kMySqlDatabase, kSystemView, kSystemTableClass, kSlowLogColumns},
};

}  // namespace

std::span<const BuiltinObjectDefinition> CompatibilityTableDefinitions() { return kTables; }

}  // namespace trelun
