// The client library's cost over the wire and in its log:
//  - UseDatabase through the library against a hand-written send and
//    receive of the same two headers, each on one loopback connection to a
//    server thread that answers at once;
//  - Trace0 (prefix, copy and queue) against snprintf of the same line into
//    a buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "client/connection/native_connection.h"
#include "client/trace/client_trace_log.h"
#include "client/trace/trace_exports.h"
#include "core/messages/log_entries.h"
#include "formats/native_command_header.h"
#include "platform/paths.h"
#include "platform/socket.h"

namespace {

using trelun::formats::NativeCommandHeader;

// Answers every request of one connection at once: the cluster status as a
// single node, the login challenge and login, and anything else with a bare
// success.
class AnsweringServer {
 public:
  AnsweringServer() {
    (void)trelun::platform::Socket::Listen("127.0.0.1", 0, 4, &listener_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~AnsweringServer() { thread_.join(); }
  uint16_t port() const { return listener_.LocalPort(); }

 private:
  void Serve() {
    trelun::platform::Socket peer;
    if (listener_.Accept(&peer) != trelun::platform::SocketStatus::kOk) return;
    NativeCommandHeader request;
    while (peer.ReceiveAll(&request, sizeof request) == trelun::platform::SocketStatus::kOk) {
      NativeCommandHeader reply{};
      static_cast<trelun::formats::NativeHead&>(reply) =
          trelun::formats::MakeHead(request.serial, trelun::formats::kNativeReplySuccess, 1);
      if (request.command == 65) {
        trelun::formats::NativeSingleNodeStatus status{};
        status.head.entry_count = 1;
        reply.body_length = sizeof status;
        (void)peer.SendAll(&reply, sizeof reply);
        (void)peer.SendAll(&status, sizeof status);
        continue;
      }
      (void)peer.SendAll(&reply, sizeof reply);
    }
  }

  trelun::platform::Socket listener_;
  std::thread thread_;
};

void BM_UseDatabaseThroughTheLibrary(benchmark::State& state) {
  AnsweringServer server;
  trelun::client::NativeConnection connection;
  if (connection.OpenAddress("127.0.0.1", server.port(), "bench", "bench") != 0) {
    state.SkipWithError("open failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(connection.UseDatabase("Trelun"));
  connection.Close();
}
BENCHMARK(BM_UseDatabaseThroughTheLibrary);

void BM_UseDatabaseHandWritten(benchmark::State& state) {
  AnsweringServer server;
  trelun::platform::Socket socket;
  if (trelun::platform::Socket::Connect("127.0.0.1", server.port(), 5000, &socket) !=
      trelun::platform::SocketStatus::kOk) {
    state.SkipWithError("connect failed");
    return;
  }
  (void)socket.SetNoDelay(true);
  trelun::formats::NativeUseRequest request{};
  std::memcpy(request.database, "Trelun", 6);
  NativeCommandHeader reply;
  uint8_t serial = 0;
  for (auto _ : state) {
    request.head = trelun::formats::MakeHead(++serial == 0 ? ++serial : serial, 25);
    (void)socket.SendAll(&request, sizeof request);
    benchmark::DoNotOptimize(socket.ReceiveAll(&reply, sizeof reply));
  }
}
BENCHMARK(BM_UseDatabaseHandWritten);

void BM_Trace0(benchmark::State& state) {
  trelun::client::ProcessTraceLog();
  int64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Trace0("Bench", 0, kLogLoginSuccessful.code, "Login successful (SessionID: 12, ThreadID: 34)!"));
    if (++n % 900 == 0) {
      // Keep the queue from filling: lines beyond it would only be dropped.
      state.PauseTiming();
      trelun::client::ProcessTraceLog().RunPass();
      state.ResumeTiming();
    }
  }
  trelun::client::StopProcessTraceLog();
}
BENCHMARK(BM_Trace0);

void BM_SnprintfLine(benchmark::State& state) {
  char line[512];
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(line, sizeof line, "\r\n%04d-%02d-%02d %02d:%02d:%02d.%03d %d\t% 2d   % 10d %s %s",
                                           2026, 12, 17, 21, 0, 0, 0, 1234, 0, 888000001, "Bench",
                                           "Login successful (SessionID: 12, ThreadID: 34)!"));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SnprintfLine);

}  // namespace

BENCHMARK_MAIN();
