#pragma once
// A server on 127.0.0.1 that plays a script per accepted connection, for
// tests of the client's side of the native protocol. Each script gets the
// connection as a ScriptedPeer; the server keeps every byte it received.
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/native_command_header.h"
#include "platform/socket.h"

namespace trelun::client::testing {

using formats::NativeCommandHeader;

class ScriptedPeer {
 public:
  static constexpr uint8_t kLogout = 21;

  ScriptedPeer(platform::Socket& socket, std::string& received, std::mutex& mutex)
      : socket_(socket), received_(received), mutex_(mutex) {}

  // The next request header (false when the client closed).
  bool Read(NativeCommandHeader* header) {
    if (socket_.ReceiveAll(header, sizeof *header) != platform::SocketStatus::kOk) return false;
    std::lock_guard<std::mutex> hold(mutex_);
    received_.append(reinterpret_cast<const char*>(header), sizeof *header);
    return true;
  }
  NativeCommandHeader ReadOrEmpty() {
    NativeCommandHeader header{};
    if (!Read(&header)) header.marker = 0xFF;
    return header;
  }
  void Send(const void* data, size_t size) { (void)socket_.SendAll(data, size); }
  // A reply header of `type` to `serial`, with a body when one is given.
  void Reply(uint8_t serial, uint8_t type, uint32_t value = 0, const std::string& body = {}, uint8_t option = 0) {
    NativeCommandHeader reply{};
    static_cast<formats::NativeHead&>(reply) = formats::MakeHead(serial, type, value);
    reply.option = option;
    reply.body_length = static_cast<uint32_t>(body.size());
    Send(&reply, sizeof reply);
    if (!body.empty()) Send(body.data(), body.size());
  }
  // Answers the challenge request and the login that follows.
  NativeCommandHeader AnswerLogin(uint16_t database_id = 7, uint32_t session_id = 11) {
    const NativeCommandHeader ask = ReadOrEmpty();
    formats::NativeChallengeReply challenge{};
    challenge.head = formats::MakeHead(ask.serial, formats::kNativeReplySuccess);
    for (size_t i = 0; i < sizeof challenge.challenge; ++i) challenge.challenge[i] = static_cast<uint8_t>(i + 1);
    Send(&challenge, sizeof challenge);
    const NativeCommandHeader login = ReadOrEmpty();
    formats::NativeLoginReply reply{};
    reply.head = formats::MakeHead(login.serial, formats::kNativeReplySuccess, database_id);
    reply.session_id = session_id;
    reply.thread_id = 3;
    Send(&reply, sizeof reply);
    return login;
  }
  // Answers a cluster status request as a single node on `port`.
  void AnswerClusterStatus(uint16_t port) {
    const NativeCommandHeader ask = ReadOrEmpty();
    formats::NativeSingleNodeStatus status{};
    status.head.advised_ipv4 = 0x7F000001;
    status.head.advised_port = port;
    status.head.entry_count = 1;
    status.head.answering_ipv4 = 0x7F000001;
    status.self.ipv4 = 0x7F000001;
    status.self.port = port;
    Reply(ask.serial, formats::kNativeReplySuccess, 0, std::string(reinterpret_cast<const char*>(&status), sizeof status));
  }
  // The usual start of a connection: cluster status, then the login.
  void AnswerOpen(uint16_t port, uint16_t database_id = 7) {
    AnswerClusterStatus(port);
    AnswerLogin(database_id);
  }
  // Ends the connection with a reset rather than an orderly close.
  void Reset() {
    linger hard{1, 0};
    setsockopt(socket_.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    socket_.Close();
  }
  void Close() { socket_.Close(); }
  // Waits until the client closes its end, answering a logout.
  void WaitForClose() {
    NativeCommandHeader request;
    while (Read(&request)) {
      if (request.command == kLogout) Reply(request.serial, formats::kNativeReplySuccess);
    }
  }

 private:
  platform::Socket& socket_;
  std::string& received_;
  std::mutex& mutex_;
};

class ScriptedServer {
 public:
  using Script = std::function<void(ScriptedPeer&)>;

  explicit ScriptedServer(const std::string& host = "127.0.0.1", uint16_t port = 0) {
    if (platform::Socket::Listen(host, port, 16, &listener_) == platform::SocketStatus::kOk) {
      port_ = listener_.LocalPort();
    }
  }
  ~ScriptedServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  // Scripts for the next connections, in order; a connection past the last
  // script is closed at once.
  void Play(std::vector<Script> scripts) {
    scripts_ = std::move(scripts);
    thread_ = std::thread([this] { Run(); });
  }

  uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }
  int finished() const { return finished_.load(); }
  std::string received() {
    std::lock_guard<std::mutex> hold(mutex_);
    return received_;
  }
  // The request headers of one command received so far, all connections.
  std::vector<NativeCommandHeader> Requests(uint8_t command) {
    const std::string bytes = received();
    std::vector<NativeCommandHeader> found;
    for (size_t at = 0; at + sizeof(NativeCommandHeader) <= bytes.size(); at += sizeof(NativeCommandHeader)) {
      NativeCommandHeader header;
      std::memcpy(&header, bytes.data() + at, sizeof header);
      if (header.command == command) found.push_back(header);
    }
    return found;
  }

 private:
  void Run() {
    for (size_t next = 0; !stop_;) {
      platform::Socket connection;
      if (listener_.Accept(&connection, 50) != platform::SocketStatus::kOk) continue;
      ++connections_;
      if (next < scripts_.size()) {
        ScriptedPeer peer(connection, received_, mutex_);
        scripts_[next++](peer);
      }
      connection.Close();
      ++finished_;
    }
  }

  platform::Socket listener_;
  uint16_t port_ = 0;
  std::vector<Script> scripts_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> finished_{0};
  std::mutex mutex_;
  std::string received_;
};

}  // namespace trelun::client::testing
