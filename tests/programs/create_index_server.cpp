// Plays TrelunService for CREATE INDEX over sysbench's table against the
// running TrelunStorage of the instance in TRELUN_HOME: the server's
// runtime attaches as the service does, the table comes from CREATE TABLE
// in added cached files, its rows are placed through the table file's
// slots, and the key is added by the schema operation the statement runs.
//   create_index_server build <rows>
//       prints "built <result> <keys>" once the key is answered for, and
//       ends itself with SIGKILL once that is out
//   create_index_server cut <rows> <keys>
//       prints "used <blocks>", the index file's blocks that have an owner
//       before the build, then builds the key and is lost (SIGKILL) once
//       the build has put <keys> keys in
//   create_index_server check
//       prints "keys <count> <sorted>" as the index file's scan reads the
//       key after the start-up load ("missing" without the key), then
//       "used <blocks>" as above, and stops in order
// Exit 2: bad arguments; 3: the attach failed; 4: the table could not be
// made or filled.
#include <signal.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/config/config_access.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/host/shell/service_manager.h"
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
  // "used <blocks>": the blocks of the table's index file that belong to
  // a key, as its block map names their owners.
  std::string UsedBlocks() {
    EpochGuard epoch;
    ObjectInfo* table = Table();
    IndexInfo* primary = table != nullptr ? sbtest::IndexNamed(*table, "PRIMARY") : nullptr;
    auto* file = primary != nullptr ? static_cast<CCacheIndexFile*>(primary->m_pIndexFile) : nullptr;
    if (file == nullptr || file->header() == nullptr) return "used ?";
    int64_t used = 0;
    for (int32_t block = 1; block < file->header()->NextBlockNumber; ++block) {
      if (file->GetBlockOwner(static_cast<uint32_t>(block)) != 0) ++used;
    }
    return "used " + std::to_string(used);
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
  if (mode == "cut" && argc == 4) {
    if (server.Start() != kOk) return 3;
    if (server.MakeTable(std::atoi(argv[2])) != kOk) return 4;
    std::printf("%s\n", server.UsedBlocks().c_str());
    std::fflush(stdout);
    // The build's own crash hook ends the process half way.
    setenv("TRELUN_CRASH_TEST_BUILD_KEYS", argv[3], 1);
    const int32_t rc = server.AddKey();
    std::printf("built %d\n", rc);  // not reached while the hook works
    return 5;
  }
  if (mode != "check" || argc != 2) return 2;
  if (server.Start() != kOk) return 3;
  std::printf("%s\n%s\n", server.Keys().c_str(), server.UsedBlocks().c_str());
  server.Stop();
  return 0;
}
