#pragma once
// What the SQL parser reads of, and does to, the session it parses for. The
// session fills it; tests use a fake. A parser without a session reads
// none of it: no ANSI quotes, backslash escapes on, utf8; and it has no
// account, so the SHOW and DESCRIBE forms that check rights are refused.
#include <cstdint>
#include <string_view>

#include "core/common/result_codes.h"

namespace trelun {

class CTrelunMapCache;
struct ObjectInfo;

class ParseSessionView {
 public:
  static constexpr int kRecentStatements = 15;

  virtual ~ParseSessionView() = default;
  virtual uint32_t SqlMode() const = 0;
  // The current database's number, or false when none is selected.
  virtual bool CurrentDatabase(uint8_t& number) const = 0;
  // The current database's name; false when none is selected.
  virtual bool CurrentDatabaseName(std::string_view& /*name*/) const { return false; }
  // The connection's collation number.
  virtual uint8_t Collation() const = 0;
  // Sets the warning and error counts of the previous statement to 0.
  virtual void ClearDiagnostics() = 0;
  // The ring of the session's last statements: the index of the entry of
  // the statement now running, and the text of an entry (NUL-terminated;
  // null for an entry not in use).
  virtual int CurrentRecentIndex() const = 0;
  virtual const char* RecentStatement(int index) const = 0;
  // Removes the prepared statement of that name with its data; an unknown
  // name is no error.
  virtual void RemovePreparedStatement(const char* name) = 0;
  // The name a refusal is about (an unknown database, a column name that is
  // too long), for the message of the code the statement returns.
  virtual void SetMessageText(const char* /*text*/) {}
  // The session's prepared statements of SQL PREPARE by name (the query
  // handler's records; the parser only asks whether a name is held); null
  // for a session that keeps none.
  virtual CTrelunMapCache* PreparedStatements() { return nullptr; }
  // The text value of the user variable `upperName`; false when it is
  // unknown or holds no text (PREPARE ... FROM @variable).
  virtual bool UserVariableText(std::string_view /*upperName*/, std::string_view& /*text*/) const { return false; }
  // The rights a SHOW or DESCRIBE checks while it is rewritten, decided by
  // the session's account: 0, or kAccessDenied when the account is unknown
  // or lacks `bits` (0 asks only that it exists) on the server, in any
  // grant; for a table 0 or kTableAccessDenied, its refusal text given to
  // SetMessageText. A session that does not decide them refuses: what an
  // account may see is never shown because a session forgot to ask. One
  // that grants everything (a tool, a test of the grammar) says so itself.
  virtual int32_t CheckServerRight(uint32_t /*bits*/) { return kAccessDenied; }
  virtual int32_t CheckTableRight(const ObjectInfo& /*object*/, uint32_t /*bits*/) { return kTableAccessDenied; }
};

}  // namespace trelun
