// The MySQL front door against plain TCP on loopback:
//  - COM_PING round trips through the listener, the packet layer and the
//    stand-in command loop, against an echo server that answers the same 5
//    request bytes with the same 11 reply bytes (1 and 16 connections);
//  - connecting and logging in (greeting, native password, OK, COM_QUIT),
//    against connecting and seeing the server close the connection.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/common/result_codes.h"
#include "platform/socket.h"
#include "server/protocol/mysql/mysql_listener.h"
#include "bench/bench_listener.h"
#include "bench/loopback_echo_server.h"
#include "server/protocol/tests/mysql_listener/raw_client.h"
#include "server/protocol/tests/support/stand_in_command_loop.h"
#include "server/system/accounts/memory_account_store.h"

namespace trelun::mysql {
namespace {

using testing::Bytes;
using testing::RawClient;

struct Servers {
  Servers() { listener = StartBenchListener(store, &loop); }
  MemoryAccountStore store;
  StandInCommandLoop loop;
  std::unique_ptr<MySqlListener> listener;
  EchoServer echo{true};
  EchoServer closer{false};
};

Servers& TheServers() {
  static Servers* servers = new Servers;  // lives until the process ends
  return *servers;
}

bool RoundTrip(platform::Socket& socket) {
  uint8_t reply[kOkSize];
  return socket.SendAll(kPing, sizeof kPing) == platform::SocketStatus::kOk &&
         socket.ReceiveAll(reply, sizeof reply) == platform::SocketStatus::kOk;
}

void BM_PingMySql(benchmark::State& state) {
  RawClient client;
  Bytes answer;
  if (!TheServers().listener || !client.Connect(TheServers().listener->port()) ||
      !client.Login("root", kPassword, &answer) || answer[0] != kOkHead) {
    state.SkipWithError("no login");
    return;
  }
  for (auto _ : state) {
    if (!RoundTrip(client.socket())) state.SkipWithError("round trip failed");
  }
}
BENCHMARK(BM_PingMySql)->Threads(1)->Threads(16)->UseRealTime();

void BM_PingEcho(benchmark::State& state) {
  platform::Socket socket;
  if (platform::Socket::Connect("127.0.0.1", TheServers().echo.port(), 5000, &socket) != platform::SocketStatus::kOk ||
      socket.SetNoDelay(true) != platform::SocketStatus::kOk) {
    state.SkipWithError("no connection");
    return;
  }
  for (auto _ : state) {
    if (!RoundTrip(socket)) state.SkipWithError("round trip failed");
  }
}
BENCHMARK(BM_PingEcho)->Threads(1)->Threads(16)->UseRealTime();

void BM_ConnectAndLogin(benchmark::State& state) {
  const uint16_t port = TheServers().listener ? TheServers().listener->port() : 0;
  for (auto _ : state) {
    RawClient client;
    Bytes answer;
    if (!client.Connect(port) || !client.Login("root", kPassword, &answer) || answer[0] != kOkHead ||
        !client.Write({kComQuit}, 0)) {
      state.SkipWithError("login failed");
      break;
    }
  }
}
BENCHMARK(BM_ConnectAndLogin)->UseRealTime();

void BM_ConnectAndClose(benchmark::State& state) {
  const uint16_t port = TheServers().closer.port();
  for (auto _ : state) {
    platform::Socket socket;
    uint8_t byte = 0;
    size_t received = 0;
    if (platform::Socket::Connect("127.0.0.1", port, 5000, &socket) != platform::SocketStatus::kOk ||
        socket.Receive(&byte, 1, &received, 5000) != platform::SocketStatus::kClosed) {
      state.SkipWithError("connect failed");
      break;
    }
  }
}
BENCHMARK(BM_ConnectAndClose)->UseRealTime();

}  // namespace
}  // namespace trelun::mysql

BENCHMARK_MAIN();
