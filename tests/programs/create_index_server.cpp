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
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/config/config_access.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/host/service_manager.h"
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
  int32_t MakeTable(int rows) {
    ObjectInfo* table = nullptr;
    return sbtest::MakeTable(runtime_, rows, int64_t{64} << 20, int64_t{64} << 20, &table);
  }
  int32_t AddKey() {
    ObjectInfo* table = Table();
    return table != nullptr ? sbtest::AddKey(runtime_, *table) : kTableNotFound;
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
