// The native protocol's front door against plain TCP on loopback, in one
// program:
//  - connecting, asking for a challenge and logging in, then 1,000
//    command-0 round trips (112 bytes each way), against an echo server
//    that answers the same 112 request bytes with 112 reply bytes after a
//    connect and two such exchanges;
//  - the command-0 round trip alone, against the echo server.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/loopback_echo_server.h"
#include "formats/native_command_header.h"
#include "server/protocol/native/native_listener.h"
#include "server/protocol/tests/support/native_client.h"
#include "server/system/accounts/memory_account_store.h"

namespace trelun::native {
namespace {

using testing::NativeClient;
using testing::NativeReply;

constexpr const char* kPassword = "bench-password";
constexpr int kProbes = 1000;

struct Servers {
  Servers() {
    MemoryAccountStore::AccountSpec root;
    root.name = "root";
    root.password = kPassword;
    store.AddAccount(root);
    store.AddDatabase("Trelun");
    settings.listen_ipv4 = kLoopbackIpv4;
    settings.default_database = "Trelun";
    listener = std::make_unique<NativeListener>(settings, &store, &gate, nullptr, &table, nullptr);
    if (listener->Start(true) != kListenerStarted) listener.reset();
  }
  MemoryAccountStore store;
  FailedPasswordGate gate;
  CSessionManage table;
  NativeSettings settings;
  std::unique_ptr<NativeListener> listener;
  mysql::EchoServer echo{true, formats::kNativeHeaderBytes, formats::kNativeHeaderBytes};
};

Servers& TheServers() {
  static Servers* servers = new Servers;  // lives until the process ends
  return *servers;
}

bool Probe(platform::Socket& socket) {
  formats::NativeCommandHeader request{};
  static_cast<formats::NativeHead&>(request) = formats::MakeHead(1, 0);
  formats::NativeCommandHeader reply;
  return socket.SendAll(&request, sizeof request) == platform::SocketStatus::kOk &&
         socket.ReceiveAll(&reply, sizeof reply) == platform::SocketStatus::kOk;
}

void BM_LoginAndProbesNative(benchmark::State& state) {
  if (!TheServers().listener) {
    state.SkipWithError("no listener");
    return;
  }
  for (auto _ : state) {
    NativeClient client;
    NativeReply reply;
    if (!client.Connect(TheServers().listener->port()) || !client.Login("root", kPassword, &reply) ||
        reply.header.command != formats::kNativeReplySuccess) {
      state.SkipWithError("login failed");
      return;
    }
    for (int i = 0; i < kProbes; ++i) {
      if (!Probe(client.socket())) state.SkipWithError("probe failed");
    }
  }
}
BENCHMARK(BM_LoginAndProbesNative)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LoginAndProbesEcho(benchmark::State& state) {
  for (auto _ : state) {
    platform::Socket socket;
    if (platform::Socket::Connect("127.0.0.1", TheServers().echo.port(), 5000, &socket) != platform::SocketStatus::kOk ||
        socket.SetNoDelay(true) != platform::SocketStatus::kOk) {
      state.SkipWithError("no connection");
      return;
    }
    // The challenge and the login: two exchanges of the same size.
    for (int i = 0; i < kProbes + 2; ++i) {
      if (!Probe(socket)) state.SkipWithError("round trip failed");
    }
  }
}
BENCHMARK(BM_LoginAndProbesEcho)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelun::native

BENCHMARK_MAIN();
