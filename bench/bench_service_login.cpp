// A whole client visit through the client library: connect, log in,
// COM_PING and quit, against the running TrelunService of a new instance
// (made by trelun-config in a temporary folder, started with TrelunStorage),
// against the same listener and command dispatcher that
// mysql_stand_in_server runs, in this process over an account held in
// memory. The ratio is what the server process adds to a visit: the loaded
// account store, its session and thread set-up, and the service's own
// threads competing for the cores.
#include <mysql.h>
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_listener.h"
#include "platform/paths.h"
#include "platform/socket.h"
#include "server/protocol/mysql/command_dispatcher.h"

namespace trelun::mysql {
namespace {

namespace fs = std::filesystem;

const std::string kBin = TRELUN_BENCH_BIN_DIR;

int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

uint16_t FreePort() {
  platform::Socket socket;
  if (platform::Socket::Listen("127.0.0.1", 0, 1, &socket) != platform::SocketStatus::kOk) return 0;
  return socket.LocalPort();
}

// A free port other than `taken`.
uint16_t NativePort(uint16_t taken) {
  uint16_t port = FreePort();
  while (port == taken) port = FreePort();
  return port;
}

// A new instance with both services running, stopped and removed at the end.
struct RunningInstance {
  std::string home;
  std::string object_folder;
  uint16_t port = 0;
  bool running = false;

  RunningInstance() {
    std::string pattern = (fs::temp_directory_path() / "trelun-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    home = pattern + "/";
    setenv("TRELUN_HOME", home.c_str(), 1);
    object_folder = platform::InstanceObjectFolder();
    port = FreePort();
    std::ofstream(home + "password") << kPassword << "\n";
    running = Run(kBin + "/trelun-config create " + home + "inst --preset single --system-size 4 --cache-size 32" +
                  " --table-size 16 --index-size 16 --mysql-port " + std::to_string(port) + " --port " +
                  std::to_string(NativePort(port)) + " --password-file " +
                  home + "password --yes") == 0 &&
              Run(kBin + "/trelun-config start " + home + "inst") == 0;
    home += "inst/";
    setenv("TRELUN_HOME", home.c_str(), 1);
  }
  ~RunningInstance() {
    (void)Run(kBin + "/trelun-config stop " + home);
    std::error_code error;
    fs::remove_all(platform::InstanceObjectFolder(), error);
    fs::remove_all(object_folder, error);
    fs::remove_all(fs::path(home).parent_path().parent_path(), error);
  }
};

struct StandIn {
  StandIn() { listener = StartBenchListener(store, &dispatcher); }
  MemoryAccountStore store;
  UnbuiltStatementEngine engine;
  CommandDispatcher dispatcher{&engine, nullptr};
  std::unique_ptr<MySqlListener> listener;
};

RunningInstance* instance = nullptr;
StandIn* stand_in = nullptr;

void Visit(benchmark::State& state, uint16_t port) {
  for (auto _ : state) {
    MYSQL* mysql = mysql_init(nullptr);
    if (mysql_real_connect(mysql, "127.0.0.1", "root", kPassword, nullptr, port, nullptr, 0) == nullptr ||
        mysql_ping(mysql) != 0) {
      state.SkipWithError(mysql_error(mysql));
    }
    mysql_close(mysql);
  }
}

void BM_VisitTrelunService(benchmark::State& state) {
  if (!instance->running) {
    state.SkipWithError("the instance did not start");
    return;
  }
  Visit(state, instance->port);
}
BENCHMARK(BM_VisitTrelunService)->UseRealTime();

void BM_VisitStandInServer(benchmark::State& state) {
  if (!stand_in->listener) {
    state.SkipWithError("the stand-in listener did not start");
    return;
  }
  Visit(state, stand_in->listener->port());
}
BENCHMARK(BM_VisitStandInServer)->UseRealTime();

}  // namespace
}  // namespace trelun::mysql

int main(int argc, char** argv) {
  using namespace trelun::mysql;
  benchmark::Initialize(&argc, argv);
  instance = new RunningInstance;
  stand_in = new StandIn;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete stand_in;
  delete instance;
  return 0;
}
