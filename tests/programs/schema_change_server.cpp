// Plays TrelunService for the schema statements of the system table kind
// against the running TrelunStorage of the instance in TRELUN_HOME: the
// server's runtime attaches as the service does, and the handler runs the
// statements' records with the files, locks and save the host wires.
//   schema_change_server change
//       ALTER SYSTEM ADD of four refused files, then of a TABLEFILE and an
//       INDEXFILE; CREATE DATABASE Shop and Gone, DROP DATABASE Gone;
//       CREATE TABLE keep and gone, DROP TABLE gone; ALTER SYSTEM DROP of
//       the TABLEFILE (it holds keep: refused). Prints each statement's
//       code, then the state, and ends itself with SIGKILL once that is out.
//   schema_change_server state
//       prints the state as the start-up load made it, then stops in order
// The state: which of Shop, Gone, keep and gone exist, and the files.
// Exit 2: bad arguments; 3: the attach failed.
#include <signal.h>

#include <cstdio>
#include <string>

#include "core/common/result_codes.h"
#include "core/config/config_access.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/host/shell/service_manager.h"
#include "server/sql/tablekinds/system_file_commands.h"
#include "server/sql/tests/support/system_kind_statements.h"
#include "server/system/data_file_registry_commands.h"

namespace {

using namespace trelun;

constexpr uint8_t kTableFileType = 10;
constexpr uint8_t kIndexFileType = 11;
constexpr int64_t kFileSize = int64_t{64} << 20;

class Server {
 public:
  int32_t Start() {
    if (!GlobalConfig().Load(ConfigFilePath())) return kNullArgument;
    if (int32_t rc = runtime_.CreateMainSession(); rc != kOk) return rc;
    if (int32_t rc = manager_.LoadConfiguration({}); rc != kOk) return rc;
    if (int32_t rc = manager_.InitializeSystem(); rc != kOk) return rc;
    files_ = std::make_unique<ManagerFileCommands>(runtime_.manage()->file_commands());
    services_.schema = runtime_.schema_services();
    services_.sessions = &runtime_.sessions();
    services_.files = files_.get();
    SetSystemKindServices(&services_);
    return kOk;
  }
  void Stop() {
    SetSystemKindServices(nullptr);
    runtime_.RaiseStopping();
    manager_.Stop();
    manager_.Release();
  }
  // A statement of its own, with the server's stamp and main session.
  std::unique_ptr<testing::SystemKindStatements> Statement() {
    auto statement = std::make_unique<testing::SystemKindStatements>();
    statement->context.stamp = runtime_.stamps().GetTimestamp(nullptr);
    statement->context.session = &runtime_.main_session()->transaction;
    const DatabaseInfo* trelun = runtime_.dictionary().FindDatabase("Trelun");
    statement->head.database_number = trelun != nullptr ? trelun->m_nDatabaseNo : 0;
    return statement;
  }
  std::string State() {
    EpochGuard epoch;
    CDictionaryManage& d = runtime_.dictionary();
    const DatabaseInfo* trelun = d.FindDatabase("Trelun");
    const uint8_t number = trelun != nullptr ? trelun->m_nDatabaseNo : 0;
    auto yes = [](bool b) { return b ? "yes" : "no"; };
    std::string text = std::string("Shop ") + yes(d.FindDatabase("Shop") != nullptr) + ", Gone " +
                       yes(d.FindDatabase("Gone") != nullptr) + ", keep " +
                       yes(d.FindObject("keep", number) != nullptr) + ", gone " +
                       yes(d.FindObject("gone", number) != nullptr);
    for (const char* path : {"tables.dbf", "keys.dbf"}) {
      uint8_t file = 0;
      text += std::string(", ") + path + " " + (files_->FindFile(path, &file) == kOk ? "yes" : "no");
    }
    return text + "\n";
  }

 private:
  ServerRuntime runtime_;
  CGreshMemServiceManage manager_{runtime_};
  std::unique_ptr<ManagerFileCommands> files_;
  SystemKindServices services_;
};

int Change(Server& server) {
  using testing::SystemKindStatements;
  std::string codes = "refused";
  const AlterSystemFile refused[] = {
      SystemKindStatements::NewFile("a.dbf", "A", kTableFileType, 0),
      SystemKindStatements::NewFile("", "A", kTableFileType, kFileSize),
      SystemKindStatements::NewFile("a.dbf", "", kTableFileType, kFileSize),
      SystemKindStatements::NewFile("a.dbf", "A", 5, kFileSize),
  };
  for (const AlterSystemFile& file : refused) {
    codes += " " + std::to_string(server.Statement()->File(kSystemActionAddFile, file));
  }
  codes += "\nfiles";
  codes += " " + std::to_string(server.Statement()->File(
                     kSystemActionAddFile, SystemKindStatements::NewFile("tables.dbf", "Tables", kTableFileType, kFileSize)));
  codes += " " + std::to_string(server.Statement()->File(
                     kSystemActionAddFile, SystemKindStatements::NewFile("keys.dbf", "Keys", kIndexFileType, kFileSize)));
  codes += "\ndatabases";
  codes += " " + std::to_string(server.Statement()->CreateDatabase("Shop"));
  codes += " " + std::to_string(server.Statement()->CreateDatabase("Gone"));
  codes += " " + std::to_string(server.Statement()->Drop(kDropDatabase, {"Gone"}));
  codes += "\ntables";
  codes += " " + std::to_string(server.Statement()->Table("keep"));
  codes += " " + std::to_string(server.Statement()->Table("gone"));
  codes += " " + std::to_string(server.Statement()->Drop(kDropTable, {"gone"}));
  AlterSystemFile drop{};
  std::strcpy(drop.path, "tables.dbf");
  codes += "\ndrop file " + std::to_string(server.Statement()->File(kSystemActionDropFile, drop)) + "\n";
  std::printf("%s%s", codes.c_str(), server.State().c_str());
  std::fflush(stdout);
  raise(SIGKILL);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string mode = argv[1];
  if (mode != "change" && mode != "state") return 2;
  Server server;
  if (server.Start() != kOk) return 3;
  if (mode == "change") return Change(server);
  std::printf("%s", server.State().c_str());
  server.Stop();
  return 0;
}
