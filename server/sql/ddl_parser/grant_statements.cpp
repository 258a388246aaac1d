// GRANT and REVOKE: an ALTER head of the user group (action 8 or 9) whose
// detail is the GrantRecord: the privileges as written (each with its
// column list), the object, the grantees. Lists are built newest first.
// The binder turns the words into bits and the names into ids.
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/session/admin_statement_records.h"
#include "core/session/grant_records.h"
#include "server/sql/ddl_parser/account_statements.h"
#include "server/sql/ddl_parser/account_words.h"
#include "server/sql/ddl_parser/qualified_name.h"
#include "server/sql/ddl_parser/session_statements.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_first_record.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/front/parse_sql.h"
#include "server/system/accounts/account_specs.h"

namespace trelun {
namespace {

// The text buffer is one byte longer than this, so a text of full length still ends in NUL.
constexpr int32_t kLongestPrivilegeText = 127;
// The privilege and column loops allow 256 entries: a comma after the 256th runs the loop out and
// fails the statement.
constexpr int32_t kLongestList = 256;

uint8_t Kind(GrantObjectKind kind) { return static_cast<uint8_t>(kind); }

// Reads the statement in one forward pass: `at` is the index of the next unread word, handed by
// reference from method to method, while grant_ collects the result. GRANT and REVOKE share this
// code and differ in the action, the error code, the word before the grantees and the clauses that
// revoke_ admits. An object serves one Run, since grant_ and detail_ are not reset.
class GrantParser {
 public:
  GrantParser(ServerSqlParser& parser, TokenList& list, bool revoke)
      : p_(parser),
        w_(parser, list),
        revoke_(revoke),
        syntax_(revoke ? kRevokeStatementSyntaxError : kGrantStatementSyntaxError),
        to_(revoke ? "FROM" : "TO") {}

  // Head and detail are reserved first, but grant_ is written into the detail only at the end,
  // when its list heads are final. The object kind has to be settled before Grantees runs, because
  // the default host depends on it.
  int32_t Run() {
    uint32_t head = 0;
    if (int32_t rc = AppendDdlObject(p_, kAdminGroupUser, revoke_ ? kUserActionRevoke : kUserActionGrant, head);
        rc != kOk) {
      return rc;
    }
    if (int32_t rc = AppendDdlDetail(p_, head, sizeof(GrantRecord), detail_); rc != kOk) return rc;
    int32_t at = 0;
    if (int32_t rc = Privileges(at); rc != kOk) return rc;
    if (w_.Is(at, "ON")) {
      ++at;
      if (int32_t rc = Object(at); rc != kOk) return rc;
    } else if (grant_.all == 0) {
      // Without ON, the words already collected as privileges count as role names: GRANT reader TO
      // bob gets this kind, GRANT ALL TO bob the global one.
      grant_.object_kind = Kind(GrantObjectKind::kRoles);
    } else {
      grant_.object_kind = Kind(GrantObjectKind::kGlobal);
    }
    if (!w_.Is(at, to_)) return w_.Fail(syntax_, at);
    ++at;
    if (int32_t rc = Grantees(at); rc != kOk) return rc;
    WriteRecord(*p_.arena, detail_, grant_);
    return kOk;
  }

 private:
  // ALL [PRIVILEGES] [, GRANT OPTION] | privilege [(columns)] [, ...]
  int32_t Privileges(int32_t& at) {
    // ALL sets a flag and leaves first_privilege at 0, so no list accompanies it.
    if (w_.Is(at, "ALL")) {
      grant_.all = 1;
      ++at;
      if (w_.Is(at, "PRIVILEGES")) ++at;
      // This form exists for REVOKE alone; GRANT sets the same flag from WITH GRANT OPTION, in
      // Grantees.
      if (revoke_ && w_.IsChar(at, ',') && w_.Is(at + 1, "GRANT") && w_.Is(at + 2, "OPTION")) {
        grant_.grant_option = 1;
        at += 3;
        // REVOKE ALL, GRANT OPTION takes everything, on every level.
        if (w_.Is(at, "ON")) return w_.Fail(syntax_, at);
      }
      // When the words run out after ALL, the error is placed on word 1, as there is no word at
      // `at` to point to.
      return w_.Is(at, "ON") || w_.Is(at, to_) ? kOk : w_.Fail(syntax_, w_.Has(at) ? at : 1);
    }
    for (int32_t n = 0; n < kLongestList; ++n) {
      if (int32_t rc = Privilege(at); rc != kOk) return rc;
      if (w_.Is(at, "ON") || w_.Is(at, to_)) return kOk;
      if (!w_.IsChar(at, ',')) return w_.Fail(syntax_, at);
      ++at;
    }
    return w_.Fail(syntax_, at);
  }

  // The words of one privilege up to "(", ",", ON or TO, joined by blanks.
  int32_t Privilege(int32_t& at) {
    char text[kLongestPrivilegeText + 1] = {};
    int32_t length = 0;
    // CREATE TEMPORARY TABLES ON ... stops at ON with one text of 6 + 1 + 9 + 1 + 6 = 23 bytes.
    for (; w_.IsNameWord(at) && !w_.Is(at, "ON") && !w_.Is(at, to_); ++at) {
      const std::string_view word = w_.Word(at);
      const int32_t size = static_cast<int32_t>(word.size());
      // The joining blank is counted before anything is copied, so neither it nor the word can run
      // past the buffer.
      if (length + (length > 0 ? 1 : 0) + size > kLongestPrivilegeText) return w_.Fail(syntax_, at);
      if (length > 0) text[length++] = ' ';
      std::memcpy(text + length, word.data(), word.size());
      length += size;
    }
    if (length == 0) return w_.Fail(syntax_, at);
    uint32_t entry_handle = 0;
    uint32_t name = 0;
    // The entry gets its place before its text and columns do, but is filled in last, when the
    // handles of both are known.
    if (int32_t rc = AppendRecord<PrivilegeEntry>(*p_.arena, entry_handle); rc != kOk) return rc;
    if (int32_t rc = AppendText(*p_.arena, text, length, name); rc != kOk) return rc;
    PrivilegeEntry entry{};
    entry.name = name;
    entry.next = grant_.first_privilege;
    if (w_.IsChar(at, '(')) {
      if (int32_t rc = Columns(at, entry); rc != kOk) return rc;
    }
    WriteRecord(*p_.arena, entry_handle, entry);
    // SELECT, INSERT leaves INSERT at the head, its `next` leading to SELECT.
    grant_.first_privilege = entry_handle;
    return kOk;
  }

  // ( column [, column]... )
  int32_t Columns(int32_t& at, PrivilegeEntry& entry) {
    // Steps over the "(" that Privilege has seen but not consumed.
    ++at;
    for (int32_t n = 0; n < kLongestList; ++n) {
      char name[ServerSqlParser::kNameBufferSize];
      PrivilegeColumnEntry column{};
      // A name must be shorter than the field: the copy below leaves out the NUL and relies on the
      // zeroed entry to supply it.
      if (!w_.ReadName(at, name) || std::strlen(name) >= sizeof column.name) return w_.Fail(syntax_, at);
      std::memcpy(column.name, name, std::strlen(name));
      column.next = entry.columns;
      uint32_t handle = 0;
      if (int32_t rc = AppendRecord<PrivilegeColumnEntry>(*p_.arena, handle); rc != kOk) return rc;
      WriteRecord(*p_.arena, handle, column);
      entry.columns = handle;
      ++at;
      if (w_.IsChar(at, ')')) {
        ++at;
        return kOk;
      }
      if (!w_.IsChar(at, ',')) return w_.Fail(syntax_, at);
      ++at;
    }
    return w_.Fail(syntax_, at);
  }

  // [TABLE | PROCEDURE | FUNCTION] {* | *.* | db.* | db.name | name}
  int32_t Object(int32_t& at) {
    // kDatabase doubles as "no object word was written"; the checks below use it to refuse TABLE *
    // and TABLE db.*, since a wildcard takes no object word.
    uint8_t kind = Kind(GrantObjectKind::kDatabase);
    if (w_.Is(at, "TABLE")) kind = Kind(GrantObjectKind::kTable);
    if (w_.Is(at, "PROCEDURE")) kind = Kind(GrantObjectKind::kProcedure);
    if (w_.Is(at, "FUNCTION")) kind = Kind(GrantObjectKind::kFunction);
    if (kind != Kind(GrantObjectKind::kDatabase)) ++at;
    if (w_.IsChar(at, '*')) {
      if (w_.IsChar(at + 1, '.')) {
        if (!w_.IsChar(at + 2, '*') || kind != Kind(GrantObjectKind::kDatabase)) return w_.Fail(syntax_, at + 2);
        grant_.object_kind = Kind(GrantObjectKind::kGlobal);
        at += 3;
        return kOk;
      }
      // ON * is the whole current database.
      if (kind != Kind(GrantObjectKind::kDatabase)) return w_.Fail(syntax_, at);
      // ON * keeps the database kind but records no name, which is what tells it from db.*.
      grant_.object_kind = kind;
      ++at;
      return kOk;
    }
    char first[64] = {};
    char second[64] = {};
    if (w_.IsChar(at + 1, '.')) {
      if (!ReadWholeName(w_, at, first)) return w_.Fail(syntax_, at);
      // Passes the database and its dot, leaving `at` on the "*" or on the object's name.
      at += 2;
      if (w_.IsChar(at, '*')) {
        if (kind != Kind(GrantObjectKind::kDatabase)) return w_.Fail(syntax_, at);
        // Points the error back at the database name, two words before the "*".
        if (!SetGrantFirstName(grant_, ReadTextField(first))) return w_.Fail(syntax_, at - 2);
        grant_.object_kind = kind;
        ++at;
        return kOk;
      }
    }
    if (!ReadWholeName(w_, at, second)) return w_.Fail(syntax_, at);
    ++at;
    if (!SetGrantFirstName(grant_, ReadTextField(first))) return w_.Fail(syntax_, at);
    // Copies the whole field, not a string: a name of 64 bytes has no NUL to stop at.
    std::memcpy(grant_.second_name, second, sizeof second);
    // A name alone is a table of the current database, as MySQL reads it.
    grant_.object_kind = kind == Kind(GrantObjectKind::kDatabase) && first[0] == '\0' ? Kind(GrantObjectKind::kTable)
                                                                                        : kind;
    return kOk;
  }

  // account [IDENTIFIED BY [PASSWORD] 'x'] [, ...] [WITH GRANT OPTION]
  int32_t Grantees(int32_t& at) {
    for (int32_t n = 0; n < kLongestList; ++n) {
      GrantUserSpec user{};
      if (!ReadAccountWords(w_, at, user.name, user.host)) return w_.Fail(syntax_, at);
      // GRANT SELECT ON *.* TO bob stores bob with host '%'; in GRANT reader TO bob the host stays
      // empty. REVOKE applies the same default, so both statements name the same account.
      if (user.host[0] == '\0' && grant_.object_kind != Kind(GrantObjectKind::kRoles)) user.host[0] = '%';
      if (!revoke_ && w_.Is(at, "IDENTIFIED")) {
        if (int32_t rc = Identified(at, user); rc != kOk) return rc;
      }
      uint32_t handle = 0;
      if (int32_t rc = AppendRecord<GrantUserSpec>(*p_.arena, handle); rc != kOk) return rc;
      user.next = grant_.grantees;
      WriteRecord(*p_.arena, handle, user);
      grant_.grantees = handle;
      if (!w_.IsChar(at, ',')) break;
      ++at;
    }
    if (!w_.Has(at)) return kOk;
    // The clause has to close the statement: a word after OPTION makes the test fail and the
    // statement is refused at WITH.
    if (!revoke_ && w_.Is(at, "WITH") && w_.Is(at + 1, "GRANT") && w_.Is(at + 2, "OPTION") && !w_.Has(at + 3)) {
      grant_.grant_option = 1;
      return kOk;
    }
    return w_.Fail(syntax_, at);
  }

  // IDENTIFIED BY 'text' | IDENTIFIED BY PASSWORD '*hash'
  int32_t Identified(int32_t& at, GrantUserSpec& user) {
    if (!w_.Is(at + 1, "BY")) return w_.Fail(syntax_, at + 1);
    at += 2;
    // PASSWORD introduces a hash only if another word follows; as the last word it goes on to the
    // plain text branch.
    if (w_.Is(at, "PASSWORD") && w_.Has(at + 1)) {
      if (!ReadNativeHash(w_, at + 1, user.native_hash)) return w_.Fail(syntax_, at + 1);
      user.hash_length = kNativeHashBytes;
      at += 2;
      return kOk;
    }
    if (int32_t rc = StorePasswordWord(p_, w_, at, user.password_text); rc != kOk) return rc;
    // A zero handle means that no text was stored, which is refused here rather than passed on as
    // an account without a password.
    if (user.password_text == 0) return w_.Fail(syntax_, at);
    // Has to follow StorePasswordWord, which still reads the word.
    ForgetPasswordWord(w_, at);
    ++at;
    return kOk;
  }

  ServerSqlParser& p_;
  const DdlWords w_;
  const bool revoke_;
  const int32_t syntax_;
  const char* const to_;
  uint32_t detail_ = 0;
  GrantRecord grant_{};
};

// Each step runs only if the one before gave kOk, so the first error is returned unchanged and
// FinishStatement is not reached after a failed Run.
int32_t ParseGrantOrRevoke(ServerSqlParser& parser, const StatementCall& call, bool revoke) {
  TokenList list;
  if (int32_t rc = SplitStatementWords(parser, call, list); rc != kOk) return rc;
  GrantParser grant(parser, list, revoke);
  if (int32_t rc = grant.Run(); rc != kOk) return rc;
  return parser.FinishStatement();
}

}  // namespace

int32_t ParseGrant(ServerSqlParser& parser, const StatementCall& call) {
  return ParseGrantOrRevoke(parser, call, false);
}

int32_t ParseRevoke(ServerSqlParser& parser, const StatementCall& call) {
  return ParseGrantOrRevoke(parser, call, true);
}

}  // namespace trelun
