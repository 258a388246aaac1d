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

#include "bench/bench_instance.h"
#include "bench/bench_listener.h"
#include "platform/paths.h"
#include "platform/socket.h"
#include "server/protocol/mysql/command_dispatcher.h"

namespace trelun::mysql {
namespace {

struct StandIn {
  StandIn() { listener = StartBenchListener(store, &dispatcher); }
  MemoryAccountStore store;
  UnbuiltStatementEngine engine;
  CommandDispatcher dispatcher{&engine, nullptr};
  std::unique_ptr<MySqlListener> listener;
};

bench::RunningInstance* instance = nullptr;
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
  instance = new trelun::bench::RunningInstance(TRELUN_BENCH_BIN_DIR,
                                                "--system-size 4 --cache-size 32 --table-size 16 --index-size 16");
  stand_in = new StandIn;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete stand_in;
  delete instance;
  return 0;
}
