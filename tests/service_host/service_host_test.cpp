// TrelunService as a user meets it: started, stopped and restarted with
// trelun-config beside TrelunStorage, logged into with the stock mariadb
// client, killed, stopped with SIGTERM and crashed on purpose.
#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/status_block_view.h"
#include "platform/clock.h"
#include "platform/service/service_control.h"
#include "platform/shared_memory.h"
#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

namespace fs = std::filesystem;
using platform::ServiceState;

constexpr const char* kCrashStatement = "select 'crash the server now'";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The status block of the instance's persistence service.
struct StatusBlock {
  platform::SharedMemory memory;
  formats::StatusBlockView view;
  bool Open() {
    if (memory.Open(formats::kStatusBlockName) != 0) return false;
    view = formats::StatusBlockView(static_cast<std::byte*>(memory.data()), memory.size());
    return view.valid();
  }
};

TEST_F(ServiceInstance, StartsLogsInStopsAndStartsAgain) {
  CommandResult run = Config("start");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "TrelunStorage is running.\nTrelunService is running.")) << run.output;

  // A query without tables reaches the client as a result set: its
  // column named by the select item's text, then its one row.
  run = Client(password_, "-e 'select 1'");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "1\n1\n") << run.output;
  run = Client("wrong-password", "-e 'select 1'");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(Contains(run.output, "ERROR 1045 (28000)")) << run.output;

  run = Config("status");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "TrelunStorage: running (process ")) << run.output;
  EXPECT_TRUE(Contains(run.output, "TrelunService: running (process ")) << run.output;
  run = Config("start");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(Contains(run.output, "TrelunStorage is already running.\nTrelunService is already running.")) << run.output;

  run = Config("stop");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "TrelunService stopped.\nTrelunStorage stopped.")) << run.output;
  EXPECT_EQ(Config("status").exit_code, 1);

  run = Config("start");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  run = RunCommand("mariadb-admin --no-defaults --connect-timeout=10 -h127.0.0.1 -P" + std::to_string(port_) +
                   " -uroot -p" + password_ + " ping");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "mysqld is alive")) << run.output;
  ASSERT_EQ(Config("stop").exit_code, 0);

  // Both runs wrote their start and stop lines; an unset HTTP port is said once a run.
  const std::string log = FilesText(LogFolder(), "TrelunService");
  EXPECT_TRUE(Contains(log, " 3 10001001 Run The database main service starts (1.1.1.20210923)")) << log;
  EXPECT_TRUE(Contains(log, " 3 10001999 Run The end of the database main service!")) << log;
  EXPECT_TRUE(Contains(log, " 3 310099004 InitializeSystem Http Check Port Not Find!")) << log;
  // An orderly stop ends every thread of the persistence service before its
  // shared state goes: the first run, long ended, crashed in none.
  const std::string storage_log = FilesText(LogFolder(), "TrelunStorage");
  EXPECT_FALSE(Contains(storage_log, "ExceptionHandler")) << storage_log;
}

// Queries without tables, as the stock client sends them: each answers
// its result set (a header line naming the column, then the rows), from
// the session where the value is the session's.
TEST_F(ServiceInstance, QueriesWithoutTablesAnswerTheirRows) {
  ASSERT_EQ(Config("start").exit_code, 0);
  struct Case {
    const char* sql;
    const char* expected;  // the client's batch output
  };
  const Case cases[] = {
      {"select 1", "1\n1\n"},
      {"select 1 + 2 as three, \"x\" as letter", "three\tletter\n3\tx\n"},
      {"select database()", "database()\nNULL\n"},
      {"select 2 from dual where 1 = 0", ""},
      {"select 3 limit 0", ""},
      {"select 4 limit 1, 1", ""},
      {"select 5 from dual where 1 = 1", "5\n5\n"},
      // A chain comes out ordered by its columns, duplicates removed but by UNION ALL.
      {"select 2 union select 1 union select 2", "2\n1\n2\n"},
      {"select 2 union all select 1 union all select 2", "2\n1\n2\n2\n"},
      {"select 7 from dual where 1 = 0 union select 8", "7\n8\n"},
      {"select 1 as n union select 2 except select 1", "n\n2\n"},
      // A user variable a SET wrote is read back by the next statement.
      {"set @x = 5; select @x, @x + 1", "@x\t@x + 1\n5\t6\n"},
  };
  for (const Case& c : cases) {
    const CommandResult run = Client(password_, std::string("-e '") + c.sql + "'");
    EXPECT_EQ(run.exit_code, 0) << c.sql << ": " << run.output;
    EXPECT_EQ(run.output, c.expected) << c.sql;
  }
  // The version comment the client asks for at login is a value, not an error.
  const CommandResult comment = Client(password_, "-e 'select @@version_comment'");
  EXPECT_EQ(comment.exit_code, 0) << comment.output;
  EXPECT_TRUE(Contains(comment.output, "@@version_comment\n")) << comment.output;
  // A statement class still missing answers its clear error, never rows.
  const CommandResult chained = Client(password_, "-e \"select 1 into sqlfile '/tmp/never-written'\"");
  EXPECT_EQ(chained.exit_code, 1) << chained.output;
  EXPECT_TRUE(Contains(chained.output, "ERROR 1235")) << chained.output;
  // A file outside the server's file folder is never written.
  const CommandResult outside = Client(password_, "-e \"select 1 into outfile '/tmp/never-written'\"");
  EXPECT_EQ(outside.exit_code, 1) << outside.output;
  EXPECT_TRUE(Contains(outside.output, "ERROR 1290")) << outside.output;
  EXPECT_FALSE(fs::exists("/tmp/never-written"));
  ASSERT_EQ(Config("stop").exit_code, 0);
}

// The lines of a client's batch output, its header line first.
std::vector<std::string> Lines(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(output.substr(start, end - start));
  }
  return lines;
}

// A server view read as a table: its WHERE, ORDER BY, LIMIT, aggregates and INTO
// agree with its whole ordered list.
TEST_F(ServiceInstance, AServerViewAnswersItsWhereOrderLimitCountAndInto) {
  ASSERT_EQ(Config("start").exit_code, 0);
  const auto query = [&](const std::string& sql) {
    const CommandResult run = Client(password_, "-e \"" + sql + "\"");
    EXPECT_EQ(run.exit_code, 0) << sql << ": " << run.output;
    return Lines(run.output);
  };
  const std::vector<std::string> all = query("select variable_name as name from v\\$variables order by name");
  ASSERT_GE(all.size(), 4u);  // the header and at least three rows
  const size_t rows = all.size() - 1;
  struct Case {
    std::string sql;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"select variable_name as name from v\\$variables order by name limit 1, 2", {"name", all[2], all[3]}},
      {"select variable_name as name from v\\$variables order by name desc limit 1", {"name", all[rows]}},
      {"select variable_name as name from v\\$variables order by name limit " + std::to_string(rows) + ", 5", {}},
      {"select count(*) as n from v\\$variables", {"n", std::to_string(rows)}},
      {"select variable_name as name from v\\$variables where variable_name = '" + all[1] + "'", {"name", all[1]}},
      {"select count(*) as n from v\\$variables where 1 = 0", {"n", "0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(query(c.sql), c.expected) << c.sql;

  // SELECT ... INTO takes the single row; no row leaves the variables as
  // they were; a second row is refused before any variable changes.
  const std::string first = "select variable_name, 42 into @a, @b from v\\$variables order by variable_name limit 1; ";
  const std::vector<std::string> assigned = {"@a\t@b", all[1] + "\t42"};
  EXPECT_EQ(query(first + "select @a, @b"), assigned);
  EXPECT_EQ(query(first + "select 'x', 0 into @a, @b from v\\$variables where 1 = 0; select @a, @b"), assigned);
  const CommandResult many = Client(password_, "-e \"select variable_name into @a from v\\$variables\"");
  EXPECT_EQ(many.exit_code, 1) << many.output;
  EXPECT_TRUE(Contains(many.output, "ERROR 1172")) << many.output;
  ASSERT_EQ(Config("stop").exit_code, 0);
}

TEST_F(ServiceInstance, TheStateWordShowsWhoRunsAndAServerStartedFirstWaitsForTheStorage) {
  ASSERT_EQ(RunCommand(kBinFolder + "/TrelunStorage /RegServer").exit_code, 0);
  ASSERT_EQ(RunCommand(kBinFolder + "/TrelunService -RegServer").exit_code, 0);
  // The server alone: it waits for the persistence service's objects.
  const CommandResult started = RunCommand(kBinFolder + "/TrelunService -Service >/dev/null 2>&1 & echo $!");
  ASSERT_EQ(started.exit_code, 0);
  ASSERT_TRUE(WaitUntil([] { return StatusOf("TrelunService").state == ServiceState::kStartPending; }));
  EXPECT_EQ(StatusOf("TrelunStorage").state, ServiceState::kStopped);

  ASSERT_EQ(platform::StartService("TrelunStorage", 60000), platform::ServiceResult::kOk);
  StatusBlock block;
  ASSERT_TRUE(block.Open());
  ASSERT_TRUE(WaitUntil([] { return StatusOf("TrelunService").state == ServiceState::kRunning; }));
  EXPECT_EQ(block.view.StateByte(), static_cast<uint8_t>(formats::StorageState::kServerRunning));
  EXPECT_EQ(block.view.Presence(), formats::ServerPresence::kAttached);
  EXPECT_EQ(Client(password_, "-e 'select 1'").output, "1\n1\n");
}

TEST_F(ServiceInstance, AKilledServerIsStartedAgainAndSigtermStopsItForGood) {
  ASSERT_EQ(Config("start").exit_code, 0);
  const pid_t first = StatusOf("TrelunService").process.pid;
  ASSERT_GT(first, 0);
  kill(first, SIGKILL);
  ASSERT_TRUE(WaitForServerRestart(first));
  CommandResult run = Client(password_, "-e 'select 1'");
  EXPECT_EQ(run.output, "1\n1\n") << run.output;

  const platform::ServiceStatus second = StatusOf("TrelunService");
  kill(second.process.pid, SIGTERM);
  ASSERT_TRUE(WaitUntil([&] { return !platform::IsProcessAlive(second.process); }));
  StatusBlock block;
  ASSERT_TRUE(block.Open());
  // An orderly stop leaves the restart byte 0: the watchdog, which reads
  // it every loop turn, leaves the server stopped.
  EXPECT_EQ(block.view.Presence(), formats::ServerPresence::kNone);
  platform::SleepMs(500);
  EXPECT_EQ(StatusOf("TrelunService").state, ServiceState::kStopped);
  EXPECT_EQ(StatusOf("TrelunService").exit_code, 0);
}

// A server stopped after its persistence service has gone: nobody can
// answer the stop's save any more, so the stop notices the service is gone
// and ends at once instead of waiting out the save's bound (ten minutes;
// the wait below is only a safety net).
TEST_F(ServiceInstance, AStopAfterTheStorageHasGoneDoesNotWaitForItsSave) {
  ASSERT_NO_FATAL_FAILURE(AddSystemKeys("AutoStartService=0\r\n"));
  ASSERT_EQ(Config("start").exit_code, 0);
  const CommandResult changed = Client(password_, "-e 'CREATE DATABASE d'");
  ASSERT_EQ(changed.exit_code, 0) << changed.output;
  const platform::ServiceStatus storage = StatusOf("TrelunStorage");
  ASSERT_GT(storage.process.pid, 0);
  kill(storage.process.pid, SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return !platform::IsProcessAlive(storage.process); }));
  const platform::ServiceStatus server = StatusOf("TrelunService");
  ASSERT_GT(server.process.pid, 0);
  kill(server.process.pid, SIGTERM);
  EXPECT_TRUE(WaitUntil([&] { return !platform::IsProcessAlive(server.process); }, 300000))
      << FilesText(LogFolder(), "TrelunService");
}

// A libmariadb connection as root, closed when it goes.
struct LibraryClient {
  MYSQL* handle = mysql_init(nullptr);
  ~LibraryClient() { mysql_close(handle); }
  bool Connect(const std::string& password, uint16_t port) {
    unsigned int timeout = 10;
    mysql_options(handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    return mysql_real_connect(handle, "127.0.0.1", "root", password.c_str(), nullptr, port, nullptr, 0) != nullptr;
  }
};

// COM_PROCESS_KILL through the client library's command path (its
// mysql_kill sends a KILL statement, which is not served yet): 0 or the
// error the server answered.
int ProcessKill(MYSQL* client, unsigned long id) {
  const char argument[4] = {static_cast<char>(id), static_cast<char>(id >> 8), static_cast<char>(id >> 16),
                            static_cast<char>(id >> 24)};
  return client->methods->db_command(client, COM_PROCESS_KILL, argument, sizeof argument, 0, nullptr);
}

TEST_F(ServiceInstance, AKillFromASecondClientEndsTheFirstSession) {
  ASSERT_EQ(Config("start").exit_code, 0);
  LibraryClient victim;
  LibraryClient killer;
  ASSERT_TRUE(victim.Connect(password_, port_)) << mysql_error(victim.handle);
  ASSERT_TRUE(killer.Connect(password_, port_)) << mysql_error(killer.handle);
  const unsigned long victim_id = mysql_thread_id(victim.handle);
  ASSERT_NE(victim_id, mysql_thread_id(killer.handle));

  // An id no session has is answered as MySQL answers it.
  EXPECT_NE(ProcessKill(killer.handle, 999999), 0);
  EXPECT_EQ(mysql_errno(killer.handle), 1094u);
  EXPECT_STREQ(mysql_sqlstate(killer.handle), "HY000");
  EXPECT_TRUE(Contains(mysql_error(killer.handle), "Unknown thread id: 999999")) << mysql_error(killer.handle);

  ASSERT_EQ(mysql_ping(victim.handle), 0);
  ASSERT_EQ(ProcessKill(killer.handle, victim_id), 0) << mysql_error(killer.handle);
  // The victim's session ends: once its connection is gone it stays gone.
  EXPECT_TRUE(WaitUntil([&] { return mysql_ping(victim.handle) != 0; }));
  EXPECT_EQ(mysql_ping(killer.handle), 0);
  // Its id is free: a second kill finds no session.
  EXPECT_TRUE(WaitUntil([&] { return ProcessKill(killer.handle, victim_id) != 0; }));
  EXPECT_EQ(mysql_errno(killer.handle), 1094u);
}

TEST_F(ServiceInstance, EveryLoggedInClientIsCountedAndNoServerThread) {
  ASSERT_EQ(Config("start").exit_code, 0);
  // "Threads" of the statistics counts the client connections: each
  // client's record is registered before its login is answered, so every
  // client sees itself and those before it, and none of the server's own
  // threads (its main thread and the system thread have records too).
  constexpr int kClients = 3;
  LibraryClient clients[kClients];
  for (int i = 0; i < kClients; ++i) {
    ASSERT_TRUE(clients[i].Connect(password_, port_)) << mysql_error(clients[i].handle);
    const char* statistics = mysql_stat(clients[i].handle);
    ASSERT_NE(statistics, nullptr) << mysql_error(clients[i].handle);
    int threads = -1;
    ASSERT_EQ(std::sscanf(std::strstr(statistics, "Threads: "), "Threads: %d", &threads), 1) << statistics;
    EXPECT_EQ(threads, i + 1) << statistics;
  }
}

TEST_F(ServiceInstance, SigtermWhileTheServerWaitsForTheStorageEndsItsStart) {
  ASSERT_EQ(RunCommand(kBinFolder + "/TrelunStorage /RegServer").exit_code, 0);
  ASSERT_EQ(RunCommand(kBinFolder + "/TrelunService -RegServer").exit_code, 0);
  ASSERT_EQ(RunCommand(kBinFolder + "/TrelunService -Service >/dev/null 2>&1 &").exit_code, 0);
  ASSERT_TRUE(WaitUntil([] { return StatusOf("TrelunService").state == ServiceState::kStartPending; }));
  const platform::ServiceStatus waiting = StatusOf("TrelunService");
  ASSERT_GT(waiting.process.pid, 0);
  kill(waiting.process.pid, SIGTERM);
  // The wait for TrelunStorage would go on for minutes; the stop request
  // ends it at once (the bound is only a safety net).
  ASSERT_TRUE(WaitUntil([&] { return !platform::IsProcessAlive(waiting.process); }));
  const platform::ServiceStatus stopped = StatusOf("TrelunService");
  EXPECT_EQ(stopped.state, ServiceState::kStopped);
  EXPECT_EQ(stopped.exit_code, 0);
  const std::string log = FilesText(home_, "TrelunService.log") + FilesText(LogFolder(), "TrelunService");
  EXPECT_TRUE(Contains(log, "A stop request ended the wait for the storage service")) << log;
  EXPECT_TRUE(Contains(log, "A stop request ended the start of the database main service")) << log;
}

class CrashingServer : public ServiceInstance, public ::testing::WithParamInterface<int> {};

TEST_P(CrashingServer, ACrashInASessionThreadIsLoggedDumpedAsAskedAndTheServerRestarts) {
  const bool dump = GetParam() != 0;
  ASSERT_NO_FATAL_FAILURE(AddSystemKeys(std::string("DebugDumpFile=") + (dump ? "1" : "0") + "\r\n"));
  setenv("TRELUN_CRASH_TEST_STATEMENT", kCrashStatement, 1);
  const CommandResult started = Config("start");
  unsetenv("TRELUN_CRASH_TEST_STATEMENT");
  ASSERT_EQ(started.exit_code, 0) << started.output;
  const pid_t first = StatusOf("TrelunService").process.pid;

  const CommandResult crashed = Client(password_, std::string("-e \"") + kCrashStatement + "\"");
  EXPECT_NE(crashed.exit_code, 0);
  ASSERT_TRUE(WaitForServerRestart(first));
  EXPECT_EQ(Client(password_, "-e 'select 1'").output, "1\n1\n");

  const std::string log = FilesText(home_, "TrelunService.log");
  EXPECT_TRUE(Contains(log, " 0 100000000 ExceptionHandler")) << log;
  EXPECT_TRUE(Contains(log, "SIGSEGV")) << log;
  bool dumped = false;
  for (const auto& entry : fs::directory_iterator(LogFolder())) {
    const std::string name = entry.path().filename().string();
    dumped = dumped || (name.rfind("TrelunService", 0) == 0 && entry.path().extension() == ".dmp");
  }
  EXPECT_EQ(dumped, dump);
}

INSTANTIATE_TEST_SUITE_P(DumpSwitch, CrashingServer, ::testing::Values(1, 0));

}  // namespace
}  // namespace trelun::e2e
