#pragma once
// A plain TCP server on loopback for the protocol benchmarks' baselines:
// it answers every COM_PING-sized request with an OK-sized reply, one
// thread per connection, or (echo off) closes each connection as soon as
// it is accepted.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "server/protocol/mysql/protocol_constants.h"

namespace trelun::mysql {

inline constexpr uint8_t kPing[] = {1, 0, 0, 0, kComPing};
inline constexpr size_t kOkSize = 11;  // header and a 7-byte OK

class EchoServer {
 public:
  explicit EchoServer(bool echo) : echo_(echo) {
    if (platform::Socket::Listen("127.0.0.1", 0, 64, &listener_) != platform::SocketStatus::kOk) return;
    port_ = listener_.LocalPort();
    accept_ = std::thread([this] { Accept(); });
  }
  ~EchoServer() {
    stop_.store(true);
    if (accept_.joinable()) accept_.join();
    for (std::thread& t : connections_) t.join();
  }
  uint16_t port() const { return port_; }

 private:
  void Accept() {
    while (!stop_.load()) {
      platform::Socket connection;
      if (listener_.Accept(&connection, 100) != platform::SocketStatus::kOk || !echo_) continue;
      connections_.emplace_back([socket = std::move(connection)]() mutable {
        uint8_t request[sizeof kPing];
        const uint8_t reply[kOkSize] = {7, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
        while (socket.ReceiveAll(request, sizeof request) == platform::SocketStatus::kOk &&
               socket.SendAll(reply, sizeof reply) == platform::SocketStatus::kOk) {
        }
      });
    }
  }

  const bool echo_;
  platform::Socket listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accept_;
  std::vector<std::thread> connections_;
};

}  // namespace trelun::mysql
