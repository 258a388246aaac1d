/*
 * Answers the parser's questions straight from the live session, keeping no copy, so a change made
 * by USE or SET shows at the next call. Right checks go to the account store and answer with a
 * result code; a refused table check also leaves its full message in the session's error argument.
 */
#include "server/host/entry/host_parse_session.h"

#include <cstdio>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/maps/trelun_map_cache.h"
#include "core/session/user_variables.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/protocol/mysql/mysql_session.h"
#include "server/sql/binder/privilege_names.h"
#include "server/system/sessions/session_info.h"

namespace trelun {

uint32_t HostParseSession::SqlMode() const { return session_.record().settings.sql_mode; }

bool HostParseSession::CurrentDatabase(uint8_t& number) const {
  // The name decides whether a database is current, not the number: a login without a database
  // carries number 0, which is also a valid database number. On false the output is left as it
  // was.
  const MySqlLoginPart& part = session_.part();
  if (part.database[0] == '\0') return false;
  number = part.database_number;
  return true;
}

bool HostParseSession::CurrentDatabaseName(std::string_view& name) const {
  const MySqlLoginPart& part = session_.part();
  if (part.database[0] == '\0') return false;
  name = ReadTextField(part.database);
  return true;
}

// Literals arrive in character_set_client, as SET NAMES last left it.
uint8_t HostParseSession::Collation() const { return session_.record().variables.client_charset; }

// Resets only the count and the last error; the session's error argument is not touched.
void HostParseSession::ClearDiagnostics() {
  MySqlLoginPart& part = session_.part();
  part.warning_count = 0;
  part.last_error = 0;
}

// SQL PREPARE keeps its statements in the session's named-statement map,
// which a connection reset empties.
CTrelunMapCache* HostParseSession::PreparedStatements() { return &session_.named_statements(); }

void HostParseSession::RemovePreparedStatement(const char* name) {
  // A null or empty name is ignored and never reaches the map.
  if (name == nullptr || name[0] == '\0') return;
  session_.ForgetNamedStatement(name);
}

// PREPARE ... FROM @v takes the variable's text; a number or NULL is no
// statement text (MySQL refuses those too).
bool HostParseSession::UserVariableText(std::string_view upperName, std::string_view& text) const {
  // The name is looked up exactly as given, so the caller must have put it in upper case already.
  const UserVariable* variable = session_.FindUserVariable(upperName);
  if (variable == nullptr) return false;
  const auto type = static_cast<ValueType>(variable->valueType);
  if (type != ValueType::Varchar && type != ValueType::Blob) return false;
  // No copy is made: the view points into the variable's own storage and must not be used after
  // the variable is assigned again or removed.
  text = std::string_view(reinterpret_cast<const char*>(variable->Value()), static_cast<size_t>(variable->valueLength));
  return true;
}

// Null is stored as an empty argument, which replaces an earlier one.
void HostParseSession::SetMessageText(const char* text) { session_.SetErrorArgument(text != nullptr ? text : ""); }

uint32_t HostParseSession::account() const { return session_.part().user_id; }

int32_t HostParseSession::CheckServerRight(uint32_t bits) {
  // This test comes before the one for zero bits, so asking for no right at all still succeeds
  // only for a session with an account.
  if (accounts_ == nullptr || account() == 0) return kAccessDenied;
  if (bits == 0) return kOk;
  int32_t through = 0;
  return accounts_->CheckUserPrivilege(account(), bits, &through) ? kOk : kAccessDenied;
}

// Zero bits are passed on to the store rather than granted here, as DescribeTable does to ask
// whether the account holds anything on the table. A refusal of such a check names SELECT.
int32_t HostParseSession::CheckTableRight(const ObjectInfo& object, uint32_t bits) {
  int32_t column = 0;
  if (accounts_ != nullptr && account() != 0 &&
      accounts_->CheckTablePrivilege(account(), object.m_nDatabaseNo, static_cast<uint32_t>(object.m_nObjectID),
                                     bits, &column)) {
    return kOk;
  }
  // The refusal names the right, the account and the table, as MySQL's does.
  const MySqlLoginPart& part = session_.part();
  char text[256];
  // The names are fixed-size fields that need not end in a zero byte, so each is measured within
  // its field and printed with that length. A longer message is cut to the buffer's 255
  // characters.
  std::snprintf(text, sizeof text, "%s command denied to user '%.*s'@'%.*s' for table '%.*s'",
                PrivilegeWord(bits != 0 ? bits : kPrivilegeSelect),
                static_cast<int>(strnlen(part.user_name, sizeof part.user_name)), part.user_name,
                static_cast<int>(strnlen(part.account_host, sizeof part.account_host)), part.account_host,
                static_cast<int>(strnlen(object.m_sObjectName, kObjectNameSize)), object.m_sObjectName);
  session_.SetErrorArgument(text);
  return kTableAccessDenied;
}

}  // namespace trelun
