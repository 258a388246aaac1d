#pragma once
// A native session on a scripted byte stream and a hand-moved clock: the
// requests are queued as bytes (or as socket failures), a responder may
// queue more as replies arrive (the answer to a challenge), and a wait on
// an empty stream moves the clock by the slice it would have waited.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/digest/native_password.h"
#include "formats/native_command_header.h"
#include "server/protocol/native/native_session.h"
#include "server/system/accounts/memory_account_store.h"
#include "server/system/sessions/session_create.h"

namespace trelun::native::testing {

using Bytes = std::vector<uint8_t>;
using formats::NativeCommandHeader;

class HandClock : public mysql::LoginClock {
 public:
  uint64_t MonotonicMs() const override { return now_ms; }
  uint64_t FileTime() const override { return 134116128000000000ull + now_ms * 10000; }
  uint64_t now_ms = 1000;
};

inline NativeCommandHeader RequestHeader(uint8_t command, uint8_t serial, uint32_t value = 0, uint32_t body_length = 0,
                                         uint8_t option = 0, uint8_t marker = formats::kNativeMarker) {
  NativeCommandHeader header{};
  header.marker = marker;
  header.command = command;
  header.serial = serial;
  header.option = option;
  header.value = value;
  header.body_length = body_length;
  return header;
}

template <typename Record>
Bytes BytesOf(const Record& record) {
  Bytes bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

inline Bytes Request(uint8_t command, uint8_t serial, uint32_t value = 0, uint32_t body_length = 0, uint8_t option = 0,
                     uint8_t marker = formats::kNativeMarker) {
  return BytesOf(RequestHeader(command, serial, value, body_length, option, marker));
}

// An account of the given name and password, the rest as the store's
// defaults.
inline MemoryAccountStore::AccountSpec Account(const std::string& name, const std::string& password = "") {
  MemoryAccountStore::AccountSpec spec;
  spec.name = name;
  spec.password = password;
  return spec;
}

inline formats::NativeLoginRequest ChallengeRequest(uint8_t serial) {
  formats::NativeLoginRequest request{};
  request.head = formats::MakeHead(serial, kCommandLogin);
  request.kind = formats::kNativeLoginKindChallenge;
  return request;
}

inline formats::NativeLoginRequest LoginRequest(uint8_t serial, const std::string& user, const std::string& password,
                                                const uint8_t* challenge) {
  formats::NativeLoginRequest request{};
  request.head = formats::MakeHead(serial, kCommandLogin);
  request.kind = formats::kNativeLoginKindLogin;
  std::memcpy(request.program, "rig-client", 10);
  request.process_id = 4242;
  request.thread_id = 17;
  std::memcpy(request.user, user.data(), std::min(user.size(), sizeof request.user));
  const Bytes answer = ScrambleNativePassword(password, reinterpret_cast<const char*>(challenge));
  if (!answer.empty()) std::memcpy(request.answer, answer.data(), answer.size());
  request.answer_length = static_cast<uint8_t>(answer.size());
  return request;
}

inline Bytes UseRequest(uint8_t serial, const std::string& database) {
  formats::NativeUseRequest use{};
  use.head = formats::MakeHead(serial, kCommandUse);
  std::memcpy(use.database, database.data(), std::min(database.size(), sizeof use.database));
  return BytesOf(use);
}

inline Bytes LogoutRequest(uint8_t serial, const std::string& user) {
  formats::NativeLogoutRequest logout{};
  logout.head = formats::MakeHead(serial, kCommandLogout);
  std::memcpy(logout.user, user.data(), std::min(user.size(), sizeof logout.user));
  return BytesOf(logout);
}

// One reply as the session sent it.
struct SentReply {
  NativeCommandHeader header;
  Bytes body;
};

class ScriptedStream final : public NativeStream {
 public:
  explicit ScriptedStream(HandClock* clock) : clock_(clock) {}

  void Push(const Bytes& bytes) { steps_.push_back({bytes, platform::SocketStatus::kOk}); }
  void PushFront(const Bytes& bytes) { steps_.push_front({bytes, platform::SocketStatus::kOk}); }
  void PushFailure(platform::SocketStatus status) { steps_.push_back({{}, status}); }
  // Once the script is used up, the peer waits (the clock moves a slice per
  // receive) rather than closing.
  void WaitWhenEmpty() { wait_when_empty_ = true; }
  // Delivers at most this many bytes per receive and moves the clock by
  // step_ms each time (a peer that trickles).
  void Trickle(size_t bytes, uint64_t step_ms) {
    trickle_bytes_ = bytes;
    trickle_ms_ = step_ms;
  }
  // Called when the bytes of a pushed step have all been received.
  std::function<void()> on_step_received;
  // Called with every reply; it may push more requests.
  std::function<void(const SentReply&, ScriptedStream&)> responder;

  const std::vector<SentReply>& replies() const { return replies_; }
  size_t bytes_left() const {
    size_t left = 0;
    for (const Step& step : steps_) left += step.bytes.size();
    return left;
  }

  [[nodiscard]] platform::SocketStatus Receive(void* buffer, size_t capacity, size_t* received,
                                               uint32_t timeout_ms) override {
    *received = 0;
    if (steps_.empty()) {
      if (!wait_when_empty_) return platform::SocketStatus::kClosed;
      clock_->now_ms += timeout_ms;
      return platform::SocketStatus::kTimeout;
    }
    Step& step = steps_.front();
    if (step.status != platform::SocketStatus::kOk) {
      const platform::SocketStatus status = step.status;
      steps_.pop_front();
      if (status == platform::SocketStatus::kTimeout) clock_->now_ms += timeout_ms;
      return status;
    }
    size_t n = std::min(capacity, step.bytes.size());
    if (trickle_bytes_ != 0) {
      n = std::min(n, trickle_bytes_);
      clock_->now_ms += trickle_ms_;
    }
    std::memcpy(buffer, step.bytes.data(), n);
    step.bytes.erase(step.bytes.begin(), step.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    if (step.bytes.empty()) {
      steps_.pop_front();
      if (on_step_received) on_step_received();
    }
    *received = n;
    return platform::SocketStatus::kOk;
  }

  [[nodiscard]] platform::SocketStatus Send(const void* data, size_t size) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (pending_body_ != 0) {
      replies_.back().body.assign(bytes, bytes + size);
      pending_body_ = 0;
      Answer();
      return platform::SocketStatus::kOk;
    }
    SentReply reply{};
    std::memcpy(&reply.header, bytes, sizeof reply.header);
    replies_.push_back(reply);
    pending_body_ = reply.header.body_length;
    if (pending_body_ == 0) Answer();
    return platform::SocketStatus::kOk;
  }

 private:
  struct Step {
    Bytes bytes;
    platform::SocketStatus status;
  };
  void Answer() {
    if (responder) responder(replies_.back(), *this);
  }

  HandClock* clock_;
  std::deque<Step> steps_;
  bool wait_when_empty_ = false;
  size_t trickle_bytes_ = 0;
  uint64_t trickle_ms_ = 0;
  uint32_t pending_body_ = 0;
  std::vector<SentReply> replies_;
};

// Stands in for the transaction entry points: a transaction opens on
// BEGIN and ends on COMMIT or ROLLBACK.
class FakeTransactions final : public NativeTransactions {
 public:
  bool HasTransaction(SessionInfo&) override { return open; }
  [[nodiscard]] int32_t Begin(SessionInfo&, BeginStamps* stamps) override {
    if (throw_on_begin) throw std::runtime_error("begin failed");
    open = true;
    *stamps = {1001, 1002, 1003, 1004};
    return kOk;
  }
  [[nodiscard]] int32_t Commit(SessionInfo&) override {
    open = false;
    ++commits;
    return kOk;
  }
  [[nodiscard]] int32_t Rollback(SessionInfo&) override {
    open = false;
    ++rollbacks;
    return kOk;
  }
  void ReleaseAfterFailure(SessionInfo&) noexcept override { ++releases; }
  void ListOpenTransactions(size_t limit, std::vector<int64_t>* stamps) override {
    for (size_t i = 0; i < open_elsewhere.size() && i < limit; ++i) stamps->push_back(open_elsewhere[i]);
  }
  [[nodiscard]] int32_t CheckNodeSession(SessionInfo&, uint16_t, int64_t stamp, uint8_t) override {
    return std::find(open_elsewhere.begin(), open_elsewhere.end(), stamp) != open_elsewhere.end() ? kOk : 5012;
  }

  std::vector<int64_t> open_elsewhere;  // other sessions' open transactions

  bool open = false;
  bool throw_on_begin = false;
  int commits = 0;
  int rollbacks = 0;
  int releases = 0;
};

inline constexpr const char* kPassword = "s3cret";

// A session over a scripted stream, with accounts "alice" (password
// kPassword), "nopass" (no password) and the databases Trelun and Other.
struct NativeRig {
  NativeRig() : stream(&clock) {
    settings.slice_ms = 1000;
    settings.default_database = "Trelun";
    settings.database_id = 7;
    alice = store.AddAccount(Account("alice", kPassword));
    store.AddAccount(Account("nopass"));
    store.AddDatabase("Trelun");
    store.AddDatabase("Other");
    NewSession request;
    request.kind = kSessionNative;
    if (CreateSession(table, nullptr, request, &record) != kOk) record = nullptr;
    (void)ClientAddressFromText("10.1.2.3", &record->login.client);
    record->login.client_port = 40000;
  }
  ~NativeRig() {
    if (record != nullptr) UnregisterSession(table, &record);
  }

  NativeServices Services() {
    NativeServices services;
    services.settings = &settings;
    services.store = &store;
    services.gate = &gate;
    services.transactions = transactions;
    services.clock = &clock;
    services.sessions = &table;
    services.stop = &stop;
    services.listening_port = 3307;
    return services;
  }

  SessionEnd Run(bool cluster_link = false) {
    NativeSession session(&stream, record, Services());
    if (cluster_link) session.MarkClusterLink();
    return session.Run();
  }

  // Queues a challenge request; the responder answers the challenge with a
  // login of user and password (serials 1 and 2).
  void LogInFirst(const std::string& user = "alice", const std::string& password = kPassword) {
    stream.Push(BytesOf(ChallengeRequest(1)));
    AnswerChallengeWith(user, password, 2);
  }
  // The first challenge that arrives is answered with a login of user and
  // password at the given serial, ahead of what is queued.
  void AnswerChallengeWith(const std::string& user, const std::string& password, uint8_t serial) {
    stream.responder = [user, password, serial, answered = false](const SentReply& reply,
                                                                  ScriptedStream& s) mutable {
      if (answered || reply.header.command != formats::kNativeReplySuccess) return;
      answered = true;
      s.PushFront(BytesOf(LoginRequest(serial, user, password, reply_bytes(reply) + 12)));
    };
  }
  static const uint8_t* reply_bytes(const SentReply& reply) { return reinterpret_cast<const uint8_t*>(&reply.header); }

  HandClock clock;
  MemoryAccountStore store;
  FailedPasswordGate gate{3};
  CSessionManage table;
  NativeSettings settings;
  FakeTransactions* transactions = nullptr;
  std::atomic<bool> stop{false};
  ScriptedStream stream;
  SessionInfo* record = nullptr;
  uint32_t alice = 0;
};

}  // namespace trelun::native::testing
