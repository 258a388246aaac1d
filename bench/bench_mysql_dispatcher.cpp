// mysql_ping through the client library against the command dispatcher
// (listener, packet layer, command table, session object), against a raw
// loopback round trip of the same size: 5 request bytes answered with 11.
#include <mysql.h>

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_listener.h"
#include "bench/loopback_echo_server.h"
#include "core/common/result_codes.h"
#include "server/protocol/mysql/command_dispatcher.h"
#include "server/protocol/mysql/mysql_listener.h"
#include "server/system/accounts/memory_account_store.h"

namespace trelun::mysql {
namespace {

// Members are built in declaration order and the constructor body runs last, so the dispatcher
// already has its engine, and the echo server exists, when the listener starts. A listener that is
// null afterwards means the start failed.
struct Servers {
  Servers() { listener = StartBenchListener(store, &dispatcher); }
  MemoryAccountStore store;
  UnbuiltStatementEngine engine;
  CommandDispatcher dispatcher{&engine, nullptr};
  std::unique_ptr<MySqlListener> listener;
  EchoServer echo{true};
};

Servers& TheServers() {
  static Servers* servers = new Servers;  // lives until the process ends
  return *servers;
}

void BM_MySqlPingThroughLibrary(benchmark::State& state) {
  MYSQL* mysql = mysql_init(nullptr);
  // The null check comes first, so port() is not called on a listener that did not start.
  // Connecting and logging in stay outside the timed loop.
  if (!TheServers().listener || mysql_real_connect(mysql, "127.0.0.1", "root", kPassword, nullptr,
                                                   TheServers().listener->port(), nullptr, 0) == nullptr) {
    state.SkipWithError("no login");
    mysql_close(mysql);
    return;
  }
  for (auto _ : state) {
    if (mysql_ping(mysql) != 0) state.SkipWithError("ping failed");
  }
  mysql_close(mysql);
}
// Real time, because the reply is made on the server's side while this thread waits, and its own
// CPU time would leave that out.
BENCHMARK(BM_MySqlPingThroughLibrary)->UseRealTime();

void BM_RawLoopbackRoundTrip(benchmark::State& state) {
  platform::Socket socket;
  if (platform::Socket::Connect("127.0.0.1", TheServers().echo.port(), 5000, &socket) != platform::SocketStatus::kOk ||
      socket.SetNoDelay(true) != platform::SocketStatus::kOk) {
    state.SkipWithError("no connection");
    return;
  }
  // Exactly one reply long: bytes left unread would be taken for the start of the next reply.
  uint8_t reply[kOkSize];
  for (auto _ : state) {
    if (socket.SendAll(kPing, sizeof kPing) != platform::SocketStatus::kOk ||
        socket.ReceiveAll(reply, sizeof reply) != platform::SocketStatus::kOk) {
      state.SkipWithError("round trip failed");
    }
  }
}
BENCHMARK(BM_RawLoopbackRoundTrip)->UseRealTime();

}  // namespace
}  // namespace trelun::mysql

BENCHMARK_MAIN();
