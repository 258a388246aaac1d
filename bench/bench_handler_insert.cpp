// A million single-row INSERTs into a cached table with an INT primary key,
// run by a server started in this process over the real TrelunStorage of a
// new instance: each statement goes to the statement engine of a MySQL
// session as a client's COM_QUERY or COM_STMT_EXECUTE reaches it (parse or
// prepared plan, bind, the table handler's row and key writes, the
// statement's redo record), without a socket or a client round trip. The
// rows are committed in transactions of 10,000 (one transaction of all of
// them outgrows the redo log, which keeps every record of a running
// transaction); the COMMITs, where the only redo waits are, run outside the
// timed part, so the figure is the write path without redo waits. Their
// time is shown beside it (commit_ms).
//
// Baseline, in the same run: SQLite inserting the same rows into an
// in-memory table in one transaction through a prepared statement with
// bound parameters, the key as the table's own B-tree key (INTEGER PRIMARY
// KEY, its strongest form) and as a key beside the rows (INT PRIMARY KEY,
// the server's shape: rows and a separate key). The load average is printed
// at the start and the end; compare the medians of the five repetitions.
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_client.h"
#include "bench/sqlite_inserts.h"
#include "bench/storage_instance.h"
#include "bench/temporary_instance.h"
#include "core/common/result_codes.h"
#include "core/config/config_access.h"
#include "core/sync/epoch_reclaimer.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/service/service_control.h"
#include "platform/socket.h"
#include "server/host/entry/host_statements.h"
#include "server/host/entry/host_system_kind.h"
#include "server/host/shell/mysql_service.h"
#include "server/host/wiring/server_runtime.h"
#include "server/host/shell/service_manager.h"
#include "server/protocol/mysql/command_arguments.h"
#include "server/protocol/mysql/mysql_connection.h"
#include "server/protocol/mysql/mysql_session.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/system/accounts/loaded_account_store.h"
#include "server/system/mysql_login_part.h"
#include "server/system/sessions/global_session_defaults.h"
#include "server/system/sessions/session_create.h"
#include "server/system/sessions/session_info.h"

namespace trelun::bench {
namespace {

constexpr int64_t kRows = 1000000;
constexpr int64_t kRowsPerTransaction = 10000;
constexpr uint8_t kComQuery = 0x03;
constexpr uint8_t kComStmtExecute = 0x17;
constexpr uint8_t kTypeLongLong = 8;

// The server of a new instance in this process, and one session logged in
// as root whose statements this thread runs.
class InProcessServer {
 public:
  InProcessServer() { ready_ = Start(); }
  ~InProcessServer() { Stop(); }
  InProcessServer(const InProcessServer&) = delete;
  InProcessServer& operator=(const InProcessServer&) = delete;

  bool ready() const { return ready_; }
  // The text of the last statement that failed.
  const std::string& failed() const { return failed_; }
  // The rows the last statement changed.
  uint64_t affected() const { return affected_; }

  // One statement as a COM_QUERY runs it: kOk or the statement's code.
  int32_t Run(const std::string& text) {
    session_->BeginCommand(kComQuery);
    mysql::StatementRun run;
    run.text = text;
    run.next_offset = text.size();
    session_->part().last_insert_id = 0;
    const int32_t code = statements_->engine().RunQuery(*session_, &run);
    EndCommand(text);
    affected_ = run.affected_rows;
    if (code != kOk) failed_ = text;
    return code;
  }

  // Prepares `text` (its answer goes to the socket's drain): the statement
  // id, 0 on failure.
  uint32_t Prepare(const std::string& text) {
    const uint32_t id = static_cast<uint32_t>(session_->next_prepared_id());
    session_->BeginCommand(0x16);
    const int32_t code = statements_->engine().Prepare(*session_, text);
    EndCommand(text);
    return code == kOk ? id : 0;
  }

  // Executes prepared statement `id` with two BIGINT parameters, as a
  // COM_STMT_EXECUTE packet carries them (types sent with every execution,
  // as the client library sends them).
  int32_t Execute(uint32_t id, int64_t first, int64_t second) {
    packet_.clear();
    packet_.push_back(kComStmtExecute);
    Append(&id, 4);
    packet_.push_back(0);  // no cursor
    const uint32_t iterations = 1;
    Append(&iterations, 4);
    packet_.push_back(0);  // null bitmap: no NULLs
    packet_.push_back(1);  // types follow
    for (int i = 0; i < 2; ++i) {
      packet_.push_back(kTypeLongLong);
      packet_.push_back(0);
    }
    Append(&first, 8);
    Append(&second, 8);
    mysql::CommandArguments arguments;
    if (!mysql::ParseCommandArguments(packet_, &arguments)) return kBadArgument;
    session_->BeginCommand(kComStmtExecute);
    mysql::StatementRun run;
    session_->part().last_insert_id = 0;
    const int32_t code = statements_->engine().Execute(*session_, arguments, &run);
    EndCommand({});
    affected_ = run.affected_rows;
    if (code != kOk) failed_ = "the prepared INSERT";
    return code;
  }

 private:
  void Append(const void* bytes, size_t size) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    packet_.insert(packet_.end(), from, from + size);
  }

  // What the command dispatcher does after every statement.
  void EndCommand(std::string_view text) {
    session_->RecordStatement(text);
    session_->ResetCommandState();
    connection_->EndCommand();
  }

  bool Start() {
    const std::string bin = TRELUN_BENCH_BIN_DIR;
    const std::string home = TheInstance().home + "/inst";
    std::ofstream(TheInstance().home + "/password") << "Bench-Password-1\n";
    if (std::system((bin + "/trelun-config create " + home +
                     " --preset single --system-size 4 --cache-size 256 --table-size 64 --index-size 64" +
                     " --mysql-port " + FreeMySqlPort() + " --password-file " + TheInstance().home +
                     "/password --yes >/dev/null 2>&1")
                        .c_str()) != 0) {
      return false;
    }
    setenv("TRELUN_HOME", (home + "/").c_str(), 1);
    object_folder_ = platform::InstanceObjectFolder();
    if (std::system((bin + "/TrelunStorage /RegServer >/dev/null 2>&1").c_str()) != 0) return false;
    if (platform::StartService("TrelunStorage", 60000) != platform::ServiceResult::kOk) return false;
    storage_started_ = true;
    if (!GlobalConfig().Load(ConfigFilePath())) return false;
    runtime_ = std::make_unique<ServerRuntime>();
    manager_ = std::make_unique<CGreshMemServiceManage>(*runtime_);
    if (runtime_->CreateMainSession() != kOk || manager_->LoadConfiguration({}) != kOk ||
        manager_->InitializeSystem() != kOk) {
      return false;
    }
    server_started_ = true;
    CSystemManage* manage = runtime_->manage();
    system_kind_ = std::make_unique<HostSystemKind>(*runtime_);
    system_kind_->Register();
    statements_ = std::make_unique<HostStatements>(*runtime_);
    statements_->executor().MarkStarted();
    return OpenSession(*manage);
  }

  bool OpenSession(CSystemManage& manage) {
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    drain_ = std::thread([fd = ends[1]] {
      char bytes[4096];
      while (read(fd, bytes, sizeof bytes) > 0) {
      }
      close(fd);
    });
    settings_ = BuildMySqlSettings(GlobalConfig(), &ServerRuntime::ReadParameter, manage.system_file());
    NewSession request;
    request.kind = kSessionMySql;
    request.thread_name = "BenchSession";
    request.socket_fd = ends[0];
    request.sql_mode = SessionDefaults().sql_mode();
    if (CreateSession(runtime_->sessions(), &ServerRuntime::ReadParameter, request, &record_) != kOk) {
      close(ends[0]);
      return false;
    }
    mysql::ConnectionServices services;
    services.settings = &settings_;
    services.store = &manage.accounts();
    services.sessions = &runtime_->sessions();
    services.read_parameter = &ServerRuntime::ReadParameter;
    connection_ = std::make_unique<mysql::MySqlConnection>(platform::Socket(ends[0]), *record_, services,
                                                           platform::MonotonicMs());
    session_ = std::make_unique<mysql::CMySQLSession>(*connection_);
    if (session_->Attach() != kOk) return false;
    MySqlLoginPart& part = session_->part();
    {
      EpochGuard guard;
      const LoadedAccount* root = manage.accounts().FindAccount("root", "localhost");
      if (root == nullptr) root = manage.accounts().FindAccount("root", "");
      if (root == nullptr) return false;
      part.user_id = root->account_id;
    }
    std::strcpy(part.user_name, "root");
    std::strcpy(part.account_host, "localhost");
    std::strcpy(part.host_name, "localhost");
    part.logged_in = 1;
    session_->BeginLoggedIn();
    return true;
  }

  void Stop() {
    if (session_ != nullptr) {
      statements_->engine().ResetSession(*session_);
      session_->part().logged_in = 0;  // the login never took a connection of the account
    }
    session_.reset();
    if (connection_ != nullptr) connection_->Close();
    connection_.reset();
    if (record_ != nullptr) UnregisterSession(runtime_->sessions(), &record_);
    if (drain_.joinable()) drain_.join();
    if (server_started_) {
      runtime_->RaiseStopping();
      manager_->Stop();
      manager_->Release();
    }
    statements_.reset();
    system_kind_.reset();
    manager_.reset();
    runtime_.reset();
    if (storage_started_) (void)platform::StopService("TrelunStorage", 60000);
    std::error_code error;
    if (!object_folder_.empty()) std::filesystem::remove_all(object_folder_, error);
  }

  bool ready_ = false;
  bool storage_started_ = false;
  bool server_started_ = false;
  std::string object_folder_;
  std::unique_ptr<ServerRuntime> runtime_;
  std::unique_ptr<CGreshMemServiceManage> manager_;
  std::unique_ptr<HostSystemKind> system_kind_;
  std::unique_ptr<HostStatements> statements_;
  mysql::MySqlSettings settings_;
  SessionInfo* record_ = nullptr;
  std::unique_ptr<mysql::MySqlConnection> connection_;
  std::unique_ptr<mysql::CMySQLSession> session_;
  std::thread drain_;
  std::vector<uint8_t> packet_;
  std::string failed_;
  uint64_t affected_ = 0;
};

InProcessServer* server = nullptr;
int tables_made = 0;

// Fills a new table per iteration through `insert(table, row)`, committing
// every kRowsPerTransaction rows untimed; the table is dropped untimed.
template <typename InsertRow>
void TimeServerInserts(benchmark::State& state, InsertRow insert) {
  if (server == nullptr || !server->ready()) {
    state.SkipWithError("the server did not start");
    return;
  }
  double commit_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string table = "t" + std::to_string(tables_made++);
    int32_t code = server->Run("CREATE TABLE " + table + " (id INT PRIMARY KEY, v INT)");
    state.ResumeTiming();
    for (int64_t first = 0; first < kRows && code == kOk; first += kRowsPerTransaction) {
      code = server->Run("BEGIN");
      for (int64_t i = first; i < first + kRowsPerTransaction && code == kOk; ++i) {
        code = insert(table, i);
        // An INSERT that answers without its row is no insert.
        if (code == kOk && server->affected() != 1) code = kBadArgument;
      }
      state.PauseTiming();
      const auto commit_start = std::chrono::steady_clock::now();
      if (code == kOk) code = server->Run("COMMIT");
      commit_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - commit_start).count();
      state.ResumeTiming();
    }
    state.PauseTiming();
    if (code == kOk) code = server->Run("DROP TABLE " + table);
    state.ResumeTiming();
    if (code != kOk) {
      state.SkipWithError(("code " + std::to_string(code) + " after " + server->failed()).c_str());
      break;
    }
  }
  state.counters["commit_ms"] = benchmark::Counter(commit_ms / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ServerTextInserts(benchmark::State& state) {
  TimeServerInserts(state, [](const std::string& table, int64_t i) {
    const std::string row = std::to_string(i);
    return server->Run("INSERT INTO " + table + " VALUES (" + row + ", " + row + ")");
  });
}
BENCHMARK(BM_ServerTextInserts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ServerPreparedInserts(benchmark::State& state) {
  std::string prepared_for;
  uint32_t id = 0;
  TimeServerInserts(state, [&](const std::string& table, int64_t i) {
    if (table != prepared_for) {
      prepared_for = table;
      id = server->Prepare("INSERT INTO " + table + " VALUES (?, ?)");
      if (id == 0) return kBadArgument;
    }
    return server->Execute(id, i, i);
  });
}
BENCHMARK(BM_ServerPreparedInserts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_SqliteRowidKeyInserts(benchmark::State& state) {
  TimeSqliteInserts(state, "CREATE TABLE t (id INTEGER PRIMARY KEY, v INT)", kRows);
}
BENCHMARK(BM_SqliteRowidKeyInserts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_SqliteSeparateKeyInserts(benchmark::State& state) {
  TimeSqliteInserts(state, "CREATE TABLE t (id INT PRIMARY KEY, v INT)", kRows);
}
BENCHMARK(BM_SqliteSeparateKeyInserts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace trelun::bench

int main(int argc, char** argv) {
  using namespace trelun::bench;
  InitializeWithFiveRepetitions(argc, argv);
  server = new InProcessServer();
  // A new instance has no file for tables and keys yet.
  for (const char* statement : {"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 256M",
                                "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 256M", "CREATE DATABASE b",
                                "USE b"}) {
    if (!server->ready()) break;
    if (const int32_t code = server->Run(statement); code != trelun::kOk) {
      std::fprintf(stderr, "%s: code %d\n", statement, static_cast<int>(code));
      break;
    }
  }
  PrintLoadAverage("at the start");
  benchmark::RunSpecifiedBenchmarks();
  PrintLoadAverage("at the end");
  benchmark::Shutdown();
  delete server;
  return 0;
}
