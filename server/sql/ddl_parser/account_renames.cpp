// RENAME USER old TO new [, old TO new]...: an ALTER head of the user group
// whose detail is a chain of GrantUserSpec records, each old account
// followed by the new one.
#include "core/common/result_codes.h"
#include "core/session/admin_statement_records.h"
#include "server/sql/ddl_parser/account_statements.h"
#include "server/sql/ddl_parser/account_words.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_first_record.h"
#include "server/sql/front/ddl_words.h"
#include "server/system/accounts/account_specs.h"

namespace trelun {
namespace {

constexpr int32_t kLongestList = 256;

}  // namespace

int32_t ParseRenameUser(ServerSqlParser& parser, TokenList& words) {
  const DdlWords w(parser, words);
  uint32_t head = 0;
  if (int32_t rc = AppendDdlObject(parser, kAdminGroupUser, kUserActionRename, head); rc != kOk) return rc;
  uint32_t previous = 0;
  int32_t at = 1;
  for (int32_t n = 0; n < 2 * kLongestList; ++n) {
    GrantUserSpec account{};
    if (!ReadAccountWords(w, at, account.name, account.host)) return w.Fail(kAlterSyntaxError, at);
    if (account.host[0] == '\0') account.host[0] = '%';
    uint32_t handle = 0;
    if (previous == 0) {
      if (int32_t rc = AppendDdlDetail(parser, head, sizeof(GrantUserSpec), handle); rc != kOk) return rc;
    } else {
      if (int32_t rc = AppendRecord<GrantUserSpec>(*parser.arena, handle); rc != kOk) return rc;
      GrantUserSpec before = ReadRecord<GrantUserSpec>(*parser.arena, previous);
      before.next = handle;
      WriteRecord(*parser.arena, previous, before);
    }
    WriteRecord(*parser.arena, handle, account);
    previous = handle;
    // An old name is followed by TO, a new one by a comma or the end.
    const bool old_name = n % 2 == 0;
    if (old_name) {
      if (!w.Is(at, "TO")) return w.Fail(kAlterSyntaxError, at);
      ++at;
      continue;
    }
    if (!w.Has(at)) return kOk;
    if (!w.IsChar(at, ',')) return w.Fail(kAlterSyntaxError, at);
    ++at;
  }
  return w.Fail(kAlterSyntaxError, at);
}

}  // namespace trelun
