#pragma once
// LOAD DATA [LOCAL] INFILE: the file read (from the client, or from the
// server's file folder for an account holding FILE), cut into rows, and
// the rows inserted through multi-row INSERT (IGNORE) or REPLACE
// statements of the table's own insert path, all in one transaction: the
// statement's OK comes once every row is committed, or nothing of it stays.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "server/system/server_file_settings.h"

namespace trelun {

namespace mysql {
class CMySQLSession;
struct StatementOutcome;
}  // namespace mysql

class CDictionaryManage;
class NestedStatementRunner;
struct SessionInfo;

struct LoadDataParts {
  NestedStatementRunner* nested = nullptr;
  CDictionaryManage* dictionary = nullptr;
  const ServerFileSettings* files = nullptr;
  // Whether the session's account holds FILE.
  std::function<bool()> holds_file_right;
  std::function<int32_t(SessionInfo&)> begin;
  std::function<int32_t(SessionInfo&)> commit;
  std::function<void(SessionInfo&)> rollback;
};

[[nodiscard]] int32_t RunLoadData(const LoadDataParts& parts, mysql::CMySQLSession& session, std::string_view text,
                                  mysql::StatementOutcome* outcome);

}  // namespace trelun
