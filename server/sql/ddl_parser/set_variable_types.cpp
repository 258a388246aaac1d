#include "server/sql/ddl_parser/set_variable_types.h"

#include "core/text/text_compare.h"

namespace trelun {
namespace {

struct NamedType {
  std::string_view name;
  SetVariableType type;
};

constexpr NamedType kTypes[] = {
    {"TIMEZONE", SetVariableType::kInt},
    {"AUTOCOMMIT", SetVariableType::kInt},
    {"PROFILING", SetVariableType::kInt},
    {"SQL_SAFE_UPDATES", SetVariableType::kInt},
    {"FOREIGN_KEY_CHECKS", SetVariableType::kInt},
    {"UNIQUE_CHECKS", SetVariableType::kInt},
    {"LONG_QUERY_TIME", SetVariableType::kInt},
    {"PROFILING_HISTORY_SIZE", SetVariableType::kInt},
    {"VALIDATE_PASSWORD_POLICY", SetVariableType::kInt},
    {"VALIDATE_PASSWORD_LENGTH", SetVariableType::kInt},
    {"NET_WRITE_TIMEOUT", SetVariableType::kInt},
    {"NET_READ_TIMEOUT", SetVariableType::kInt},
    {"NET_RETRY_COUNT", SetVariableType::kInt},
    {"SQL_BIG_SELECTS", SetVariableType::kInt},
    {"SQL_AUTO_IS_NULL", SetVariableType::kInt},
    {"TRELUN_SQLTRACE", SetVariableType::kInt},
    {"SUPPORT_NATIVE_JSON", SetVariableType::kInt},
    {"WAIT_TIMEOUT", SetVariableType::kInt},
    {"SQL_NOTES", SetVariableType::kInt},
    {"TRELUN_SLAVE", SetVariableType::kInt},
    {"MAX_ALLOWED_PACKET", SetVariableType::kInt},
    {"MAX_CONNECTIONS", SetVariableType::kInt},
    {"LOWER_CASE_TABLE_NAMES", SetVariableType::kInt},
    {"INTERACTIVE_TIMEOUT", SetVariableType::kInt},
    {"PGA_MAX_SIZE", SetVariableType::kInt},
    {"INNODB_LOCK_WAIT_TIMEOUT", SetVariableType::kInt},
    {"LOCK_WAIT_TIMEOUT", SetVariableType::kInt},
    {"RSC_TWOPHASECOMMIT", SetVariableType::kInt},
    {"TRELUN_DEVELOP_MODE", SetVariableType::kInt},
    {"GROUP_CONCAT_MAX_LEN", SetVariableType::kBigint},
    {"MAX_EXECUTION_TIME", SetVariableType::kInt},
    {"SQL_SELECT_LIMIT", SetVariableType::kBigint},
    {"MAX_ERROR_COUNT", SetVariableType::kInt},
    {"CTE_MAX_RECURSION_DEPTH", SetVariableType::kBigint},
    {"STATEMENT_MEMORY_LIMIT", SetVariableType::kBigint},
    {"CHARACTER_SET_CLIENT", SetVariableType::kCharset},
    {"CHARACTER_SET_CONNECTION", SetVariableType::kCharset},
    {"CHARACTER_SET_RESULTS", SetVariableType::kCharsetOrNull},
    {"COLLATION_CONNECTION", SetVariableType::kCollation},
    {"EVENT_SCHEDULER", SetVariableType::kEventScheduler},
};

}  // namespace

SetVariableType SetVariableTypeOf(std::string_view name) {
  for (const NamedType& entry : kTypes) {
    if (EqualsNoCase(entry.name, name)) return entry.type;
  }
  return SetVariableType::kText;
}

}  // namespace trelun
