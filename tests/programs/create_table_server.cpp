// Plays TrelunService for CREATE TABLE against the running TrelunStorage of
// the instance in TRELUN_HOME: the server's runtime attaches as the service
// does, a CREATE TABLE text goes through the real parser and both phases of
// CREATE TABLE with the files and the save the host wires.
//   create_table_server create <sql>
//       adds a TABLEFILE and an INDEXFILE, creates the table, prints
//       "created <result>" and then the table as the dictionary holds it,
//       and ends itself with SIGKILL once that is out
//   create_table_server load <name>
//       prints the table as the start-up load made it ("missing" when the
//       dictionary has no such table), then stops in order
//   create_table_server time <count>
//       creates <count> tables and prints, for each, the microseconds of
//       the whole statement and of its forced save, and how many saves it
//       made: "<total> <save> <saves>"
// Exit 2: bad arguments; 3: the attach failed; 4: a file could not be added.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "core/config/config_access.h"
#include "core/sync/epoch_reclaimer.h"
#include "formats/data_file_types.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/tests/support/table_description.h"
#include "server/host/shell/service_manager.h"
#include "server/sql/tests/support/parsed_create_table.h"
#include "server/system/data_file_registry_commands.h"

namespace {

using namespace trelun;
using Clock = std::chrono::steady_clock;

int64_t Microseconds(Clock::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); }

// The save the host wires, timed.
class TimedSave final : public SystemFileSave {
 public:
  explicit TimedSave(SystemFileSave* save) : save_(save) {}
  int32_t SaveSystemFile() override {
    const Clock::time_point start = Clock::now();
    const int32_t rc = save_->SaveSystemFile();
    spent += Clock::now() - start;
    ++saves;
    return rc;
  }
  Clock::duration spent{};
  int saves = 0;

 private:
  SystemFileSave* save_;
};

// The table as the dictionary holds it, and whether its files hold it:
// its data file's entry and each key's index file.
std::string Describe(const ObjectInfo& t) {
  int bound = 0;
  for (const IndexInfo* k = t.m_pIndexList; k != nullptr; k = k->m_pNext) bound += k->m_pIndexFile != nullptr;
  return testing::DescribeTable(t) + "storage " + (t.m_pObjectManage != nullptr ? "yes" : "no") + ", keys bound " +
         std::to_string(bound) + "\n";
}

class Server {
 public:
  int32_t Start() {
    if (!GlobalConfig().Load(ConfigFilePath())) return kNullArgument;
    if (int32_t rc = runtime_.CreateMainSession(); rc != kOk) return rc;
    if (int32_t rc = manager_.LoadConfiguration({}); rc != kOk) return rc;
    return manager_.InitializeSystem();
  }
  void Stop() {
    runtime_.RaiseStopping();
    manager_.Stop();
    manager_.Release();
  }
  int32_t AddFiles() {
    const int64_t stamp = runtime_.stamps().GetTimestamp(nullptr);
    DataFileCommands& commands = runtime_.manage()->file_commands();
    const auto table = static_cast<uint8_t>(formats::DataFileType::kCachedTableDataFile);
    const auto index = static_cast<uint8_t>(formats::DataFileType::kCachedIndexFile);
    if (int32_t rc = commands.AddQuoltFile(stamp, "tables.dbf", "Tables", table, int64_t{64} << 20, 10); rc != kOk) {
      return rc;
    }
    return commands.AddQuoltFile(stamp, "keys.dbf", "Keys", index, int64_t{64} << 20, 10);
  }
  // Both phases of one statement: kOk or the failing phase's code.
  int32_t Create(const std::string& sql, TimedSave* timed = nullptr) {
    const DatabaseInfo* database = runtime_.dictionary().FindDatabase("Trelun");
    if (database == nullptr) return kNullArgument;
    testing::ParsedCreateTable parsed(database->m_nDatabaseNo);
    if (int32_t rc = parsed.Parse(sql); rc != kOk) return rc;
    SchemaServices services = runtime_.schema_services();
    if (timed != nullptr) services.save = timed;
    AddTableCall call = parsed.call(runtime_.stamps().GetTimestamp(nullptr));
    call.session = &runtime_.main_session()->core;
    if (int32_t rc = ProcessAddTable(services, call); rc != kOk) return rc;
    return AddTable(services, call);
  }
  std::string Table(const char* name) {
    EpochGuard epoch;
    const DatabaseInfo* database = runtime_.dictionary().FindDatabase("Trelun");
    const ObjectInfo* table = database != nullptr ? runtime_.dictionary().FindObject(name, database->m_nDatabaseNo)
                                                  : nullptr;
    return table != nullptr ? Describe(*table) : "missing\n";
  }
  SystemFileSave* save() { return runtime_.schema_services().save; }

 private:
  ServerRuntime runtime_;
  CGreshMemServiceManage manager_{runtime_};
};

int Create(Server& server, const std::string& sql, const std::string& name) {
  if (server.AddFiles() != kOk) return 4;
  const int32_t rc = server.Create(sql);
  std::printf("created %d\n%s", rc, server.Table(name.c_str()).c_str());
  std::fflush(stdout);
  raise(SIGKILL);
  return 0;
}

int Time(Server& server, int count) {
  if (server.AddFiles() != kOk) return 4;
  TimedSave timed(server.save());
  for (int n = 0; n < count; ++n) {
    timed.spent = {};
    timed.saves = 0;
    const std::string sql = "CREATE TABLE timed" + std::to_string(n) +
                            " (id INT PRIMARY KEY, name VARCHAR(40), body TEXT, KEY (name))";
    const Clock::time_point start = Clock::now();
    const int32_t rc = server.Create(sql, &timed);
    const int64_t total = Microseconds(Clock::now() - start);
    if (rc != kOk) {
      std::printf("failed %d\n", rc);
      break;
    }
    std::printf("%lld %lld %d\n", static_cast<long long>(total), static_cast<long long>(Microseconds(timed.spent)),
                timed.saves);
  }
  server.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[1];
  if (mode != "create" && mode != "load" && mode != "time") return 2;
  Server server;
  if (server.Start() != kOk) return 3;
  if (mode == "create") {
    // The table's name is the word after CREATE TABLE.
    const std::string sql = argv[2];
    const size_t start = sql.find_first_not_of(' ', std::strlen("CREATE TABLE "));
    return Create(server, sql, sql.substr(start, sql.find_first_of(" (", start) - start));
  }
  if (mode == "time") return Time(server, std::atoi(argv[2]));
  std::printf("%s", server.Table(argv[2]).c_str());
  server.Stop();
  return 0;
}
