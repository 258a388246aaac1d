#include "server/sql/ddl_parser/built_in_parsers.h"

#include <mutex>

#include "server/sql/ddl_parser/account_statements.h"
#include "server/sql/ddl_parser/create_statement.h"
#include "server/sql/ddl_parser/session_statements.h"
#include "server/sql/front/ddl_kind_parsers.h"
#include "server/sql/front/statement_parsers.h"

namespace trelun {
namespace {

StatementParsers ParsersOfThisBuild() {
  StatementParsers parsers = FrontStatementParsers();
  parsers.grant = ParseGrant;
  parsers.revoke = ParseRevoke;
  parsers.rename = ParseRename;
  parsers.set = ParseSet;
  parsers.begin = ParseBegin;
  parsers.start_transaction = ParseStartTransaction;
  parsers.commit = ParseCommit;
  parsers.rollback = ParseRollback;
  parsers.prepare = ParsePrepare;
  parsers.execute = ParseExecute;
  parsers.use = ParseUse;
  parsers.kill = ParseKill;
  parsers.lock_tables = ParseLockTables;
  parsers.analyze = ParseAnalyze;
  parsers.check_table = ParseCheckTable;
  parsers.optimize = ParseOptimize;
  parsers.repair = ParseRepair;
  parsers.checksum = ParseChecksum;
  parsers.savepoint = ParseSavepoint;
  parsers.release_savepoint = ParseReleaseSavepoint;
  return parsers;
}

}  // namespace

void RegisterBuiltInParsers() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StatementParsers parsers = ParsersOfThisBuild();
    RegisterStatementParsers(&parsers);
    RegisterDdlKindParsers(&DdlKindParsersOfThisBuild());
  });
}

}  // namespace trelun
