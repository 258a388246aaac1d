// A MySQL listener on loopback whose statements go through the real command
// dispatcher and query handler to a test statement executor that answers a
// fixed table of statement texts (what the stock command-line client sends
// at start-up and for `use`, `status` and the like), for the end-to-end
// tests and by hand:
//
//   mysql_query_server --password PW
//
// Account: root@% with the given password. Databases: "Trelun", "testdb"
// (tables T1 and T2) and "SYS" (the views V$SESSION and V$PARAMETER). Each
// statement run and each field list asked is appended to statements.log in
// the working folder, one line each. It listens on a free port, prints
// "PORT <n>" on a line of its own and serves until its standard input
// closes.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/protocol/mysql/command_dispatcher.h"
#include "server/protocol/mysql/mysql_listener.h"
#include "server/protocol/mysql/mysql_session.h"
#include "server/protocol/mysql/query_statement_engine.h"
#include "server/sql/binder/block_planner.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/statement_parsers.h"
#include "server/sql/optimizer/join_block_planner.h"
#include "server/system/accounts/memory_account_store.h"
#include "server/system/mysql_login_part.h"
#include "tests/programs/listener_program.h"

using namespace trelun;
using namespace trelun::mysql;

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The tables of each database (upper-case names).
const std::map<std::string, std::vector<std::string>>& Tables() {
  static const std::map<std::string, std::vector<std::string>> tables = {
      {"testdb", {"T1", "T2"}}, {"SYS", {"V$SESSION", "V$PARAMETER"}}, {"Trelun", {}}};
  return tables;
}

// Rows of text cells (null entries stand for NULL).
class TextRows final : public ResultRowSource {
 public:
  explicit TextRows(uint32_t columns) : columns_(columns) {}
  void Add(const std::vector<const char*>& row) {
    for (const char* text : row) {
      cells_.push_back(text == nullptr ? NullCell()
                                       : BytesCell(ValueType::Varchar, text, static_cast<uint32_t>(std::strlen(text))));
    }
  }
  void AddInt(int32_t value) { cells_.push_back(IntCell(value)); }
  int32_t MoveFirst() override {
    next_ = 0;
    return kOk;
  }
  int32_t NextRow(const ValueCell** row) override {
    *row = next_ + columns_ <= cells_.size() ? &cells_[next_] : nullptr;
    next_ += columns_;
    return kOk;
  }
  uint32_t CellCount() const override { return columns_; }
  bool Hidden(uint32_t) const override { return false; }

 private:
  uint32_t columns_;
  std::vector<ValueCell> cells_;
  size_t next_ = 0;
};

// SHOW has no parser of its own yet: here it is taken as it is, so that the
// executor sees its text.
int32_t AcceptShow(ServerSqlParser& parser, const StatementCall&) { return parser.FinishStatement(); }

class TestExecutor final : public StatementExecutor {
 public:
  TestExecutor() : parsers_(BuiltInStatementParsers()) { parsers_.show = AcceptShow; }

  void ConfigureParser(CMySQLSession&, ServerSqlParser& parser) override { parser.parsers = &parsers_; }

  int32_t Execute(CMySQLSession& session, const StatementToRun& statement, ResultSetStarter& results,
                  StatementOutcome*) override {
    Log(statement.text);
    const std::string text = Lower(statement.text);
    const MySqlLoginPart& part = session.part();
    const char* database = part.database[0] != 0 ? part.database : nullptr;
    if (text == "select 1") return Answer(results, {"1"}, {}, 1);
    if (text == "select 1+1") return Answer(results, {"1+1"}, {}, 2);
    if (text == "select @@version_comment limit 1") {
      return Answer(results, {"@@version_comment"}, {{"Trelun Professional Server"}});
    }
    if (text == "select database()") return Answer(results, {"DATABASE()"}, {{database}});
    if (text == "select database(), user() limit 1") {
      return Answer(results, {"DATABASE()", "USER()"}, {{database, "root@localhost"}});
    }
    if (text == "select @@character_set_client, @@character_set_connection, @@character_set_server, "
                "@@character_set_database limit 1") {
      return Answer(results,
                    {"@@character_set_client", "@@character_set_connection", "@@character_set_server",
                     "@@character_set_database"},
                    {{"utf8mb4", "utf8mb4", "utf8mb4", "utf8mb4"}});
    }
    if (text == "show databases") {
      std::vector<std::vector<const char*>> rows;
      for (const auto& [name, tables] : Tables()) rows.push_back({name.c_str()});
      return Answer(results, {"Database"}, rows);
    }
    if (text.rfind("show tables", 0) == 0) {
      heading_ = std::string("Tables_in_") + (database != nullptr ? database : "");
      std::vector<std::vector<const char*>> rows;
      const auto found = Tables().find(database != nullptr ? database : "");
      if (found != Tables().end()) {
        for (const std::string& table : found->second) rows.push_back({table.c_str()});
      }
      return Answer(results, {heading_}, rows);
    }
    return kUnderDevelopment;
  }

  int32_t DescribeTable(CMySQLSession& session, std::string_view table, std::span<const ResultColumn>* columns) override {
    Log("FIELD_LIST " + std::string(table));
    table_ = table;
    database_ = session.part().database;
    for (ResultColumn& column : described_) {
      column.expression = false;
      column.definition.schema = database_;
      column.definition.table = column.definition.org_table = table_;
      column.definition.org_name = column.definition.name;
    }
    described_[0].definition.name = described_[0].definition.org_name = "ID";
    described_[0].definition.type = kTypeLong;
    described_[0].definition.length = 11;
    described_[0].definition.charset = kCharsetBinary;
    described_[1].definition.name = described_[1].definition.org_name = "NAME";
    described_[1].definition.type = kTypeVarString;
    described_[1].definition.length = 60;
    described_[1].definition.charset = 33;
    *columns = {described_, 2};
    return kOk;
  }
  bool ReadOnly(const CMySQLSession&) const override { return false; }
  bool InTransaction(const CMySQLSession&) const override { return false; }

 private:
  // One result of text columns, or of one INT column holding `number`.
  int32_t Answer(ResultSetStarter& results, std::vector<std::string> headings,
                 const std::vector<std::vector<const char*>>& rows, int32_t number = 0) {
    headings_ = std::move(headings);
    columns_.assign(headings_.size(), ResultColumn{});
    for (size_t i = 0; i < headings_.size(); ++i) {
      columns_[i].definition.name = headings_[i];
      columns_[i].static_type = rows.empty() ? ValueType::Int : ValueType::Varchar;
    }
    TextRows source(static_cast<uint32_t>(headings_.size()));
    if (rows.empty()) {
      source.AddInt(number);
    } else {
      for (const auto& row : rows) source.Add(row);
    }
    CRecordSetBson* writer = results.StartResult(columns_);
    return writer == nullptr ? kOutOfMemory : writer->Write(source, true);
  }

  void Log(std::string_view line) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (FILE* log = std::fopen("statements.log", "a"); log != nullptr) {
      std::fprintf(log, "%.*s\n", static_cast<int>(line.size()), line.data());
      std::fclose(log);
    }
  }

  StatementParsers parsers_;
  std::mutex mutex_;
  std::vector<std::string> headings_;
  std::vector<ResultColumn> columns_;
  std::string heading_;
  std::string table_;
  std::string database_;
  ResultColumn described_[2];
};

class Catalog final : public TableCatalog {
 public:
  bool TableExists(uint8_t, const char* name) const override {
    for (const auto& [database, tables] : Tables()) {
      for (const std::string& table : tables) {
        if (table == name) return true;
      }
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  RegisterBuiltInParsers();
  RegisterBlockPlanner(&BuiltInBlockPlanner());
  MySqlSettings settings;
  settings.listen_ipv4 = kLoopbackIpv4;
  settings.bind_retry_budget_s = 0;
  std::string password;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--password" && i + 1 < argc) {
      password = argv[++i];
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
      return 2;
    }
  }
  MemoryAccountStore store;
  (void)test_programs::AddRootAccount(store, password);
  for (const auto& [database, tables] : Tables()) store.AddDatabase(database);

  TestExecutor executor;
  QueryStatementEngine engine(executor);
  Catalog catalog;
  CommandDispatcher dispatcher(&engine, &catalog);
  MySqlListener listener(settings, &store, &dispatcher);
  return test_programs::ServeUntilInputCloses(listener, [](MySqlListener&, char) {});
}
