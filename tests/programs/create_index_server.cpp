// Plays TrelunService for CREATE INDEX over sysbench's table against the
// running TrelunStorage of the instance in TRELUN_HOME: the server's
// runtime attaches as the service does, the table comes from CREATE TABLE
// in added cached files, its rows are placed through the table file's
// slots, and the key is added by the schema operation the statement runs.
//   create_index_server build <rows>
//       prints "built <result> <keys>" once the key is answered for, and
//       ends itself with SIGKILL once that is out
//   create_index_server check
//       prints "keys <count> <sorted>" as the index file's scan reads the
//       key after the start-up load ("missing" without the key), then
//       stops in order
// Exit 2: bad arguments; 3: the attach failed; 4: the table could not be
// made or filled.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/config/config_access.h"
#include "core/sync/epoch_reclaimer.h"
#include "formats/data_file_types.h"
#include "server/catalog/schema/add_index.h"
#include "server/host/service_manager.h"
#include "server/sql/tests/support/parsed_create_table.h"
#include "server/system/data_file_registry_commands.h"
#include "tests/service_host/sbtest_rows.h"

namespace {

using namespace trelun;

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
  // The files, the table and its rows.
  int32_t MakeTable(int rows) {
    const int64_t stamp = runtime_.stamps().GetTimestamp(nullptr);
    DataFileCommands& commands = runtime_.manage()->file_commands();
    const auto table = static_cast<uint8_t>(formats::DataFileType::kCachedTableDataFile);
    const auto index = static_cast<uint8_t>(formats::DataFileType::kCachedIndexFile);
    if (int32_t rc = commands.AddQuoltFile(stamp, "tables.dbf", "Tables", table, int64_t{64} << 20, 10); rc != kOk) {
      return rc;
    }
    if (int32_t rc = commands.AddQuoltFile(stamp, "keys.dbf", "Keys", index, int64_t{64} << 20, 10); rc != kOk) {
      return rc;
    }
    testing::ParsedCreateTable parsed(Database());
    if (int32_t rc = parsed.Parse(sbtest::kCreateTable); rc != kOk) return rc;
    const SchemaServices services = runtime_.schema_services();
    AddTableCall call = parsed.call(runtime_.stamps().GetTimestamp(nullptr));
    call.session = &runtime_.main_session()->core;
    if (int32_t rc = ProcessAddTable(services, call); rc != kOk) return rc;
    if (int32_t rc = AddTable(services, call); rc != kOk) return rc;
    ObjectInfo* made = Table();
    if (made == nullptr) return kTableNotFound;
    std::vector<sbtest::Key> keys;
    return sbtest::PlaceRows(runtime_, *made, rows, &keys);
  }
  // CREATE INDEX k_1 ON sbtest1(k) as bound.
  int32_t AddKey() {
    ObjectInfo* table = Table();
    if (table == nullptr) return kTableNotFound;
    IndexDefinition index{};
    index.object_id = table->m_nObjectID;
    std::strcpy(index.index_name, "k_1");
    index.column_numbers[0] = 2;
    index.key_type = 11;
    // As a statement runs: its stamp and snapshot taken for the session,
    // its transaction ended after.
    SessionTransaction* session = &runtime_.main_session()->transaction;
    CExecuteContext exec;
    exec.session = session;
    exec.stamp = runtime_.stamps().GetTimestamp(session);
    SchemaCall call;
    call.stamp = exec.stamp;
    call.session = &runtime_.main_session()->core;
    call.exec = &exec;
    const int32_t rc = AddIndex(runtime_.schema_services(), call, index);
    runtime_.stamps().StopTimestampTransaction(exec.stamp, session, rc == kOk);
    return rc;
  }
  // "keys <count> <sorted>", or "missing".
  std::string Keys() {
    EpochGuard epoch;
    ObjectInfo* table = Table();
    IndexInfo* index = table != nullptr ? sbtest::IndexNamed(*table, "k_1") : nullptr;
    if (index == nullptr) return "missing";
    std::vector<sbtest::Key> keys;
    if (int32_t rc = sbtest::ScanKeys(runtime_, *index, &keys); rc != kOk) return "scan " + std::to_string(rc);
    const bool sorted = std::is_sorted(keys.begin(), keys.end());
    return "keys " + std::to_string(keys.size()) + (sorted ? " sorted" : " unsorted");
  }

 private:
  uint8_t Database() {
    const DatabaseInfo* database = runtime_.dictionary().FindDatabase("Trelun");
    return database != nullptr ? database->m_nDatabaseNo : 0;
  }
  ObjectInfo* Table() { return runtime_.dictionary().FindObject("sbtest1", Database()); }

  ServerRuntime runtime_;
  CGreshMemServiceManage manager_{runtime_};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  Server server;
  if (mode == "build" && argc == 3) {
    if (server.Start() != kOk) return 3;
    if (server.MakeTable(std::atoi(argv[2])) != kOk) return 4;
    const int32_t rc = server.AddKey();
    std::printf("built %d %s\n", rc, server.Keys().c_str());
    std::fflush(stdout);
    raise(SIGKILL);
    return 0;
  }
  if (mode != "check" || argc != 2) return 2;
  if (server.Start() != kOk) return 3;
  std::printf("%s\n", server.Keys().c_str());
  server.Stop();
  return 0;
}
