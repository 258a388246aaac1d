#pragma once
// A plain TCP server on loopback for the protocol benchmarks' baselines:
// it answers every COM_PING-sized request with an OK-sized reply, one
// thread per connection, or (echo off) closes each connection as soon as
// it is accepted.
#include <algorithm>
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
  explicit EchoServer(bool echo) : EchoServer(echo, sizeof kPing, kOkSize) {}
  // Answers every request of request_size bytes with reply_size bytes (the
  // sizes of another protocol's round trip).
  EchoServer(bool echo, size_t request_size, size_t reply_size)
      : echo_(echo), request_size_(request_size), reply_size_(reply_size) {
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
      connections_.emplace_back([this, socket = std::move(connection)]() mutable {
        std::vector<uint8_t> request(request_size_);
        std::vector<uint8_t> reply(reply_size_);
        const uint8_t ok[kOkSize] = {7, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
        std::copy(ok, ok + std::min(kOkSize, reply.size()), reply.begin());
        while (socket.ReceiveAll(request.data(), request.size()) == platform::SocketStatus::kOk &&
               socket.SendAll(reply.data(), reply.size()) == platform::SocketStatus::kOk) {
        }
      });
    }
  }

  const bool echo_;
  const size_t request_size_;
  const size_t reply_size_;
  platform::Socket listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accept_;
  std::vector<std::thread> connections_;
};

}  // namespace trelun::mysql
