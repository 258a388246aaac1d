#pragma once
// The MySQL listener: one listening socket (IPv6 with IPv4 mapped in when
// "EnableIPv6" is on, else IPv4), one accept thread that only accepts, and
// one thread per connection that identifies the peer, sends the greeting,
// logs the client in and runs the command loop. Nothing waits without a
// bound: the accept thread polls the stop flag, and connections wait within
// the bounds of the settings. A connection has the settings' connect bound
// from its accept to the result of its login, and until then it is in the
// listener's pre-login pool of the settings' pre-login limit
// (pre_login_pool.h), never counted against the connection limit: when the
// pool is full the oldest connection in it is ended to make room. Past
// twice the limit (those ended not gone yet) the accept thread answers a
// newcomer with ERR 1040 in place of the greeting and closes it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "server/protocol/mysql/command_loop.h"
#include "server/protocol/mysql/mysql_connection.h"
#include "server/protocol/mysql/mysql_settings.h"
#include "server/system/accounts/account_store.h"
#include "server/system/accounts/failed_password_gate.h"

namespace trelun::mysql {

class MySqlListener : public ServiceStopControl {
 public:
  // clock may be null (the real clocks). The store and the loop must outlive
  // the listener.
  MySqlListener(const MySqlSettings& settings, AccountStore* store, CommandLoop* loop,
                const LoginClock* clock = nullptr);

  // The session table the connections register their records in, and the
  // system parameters those take their defaults and admission limit from
  // (read may be null); before Start, and outliving the listener. Without
  // one the listener keeps a table of its own, whose ids start at the
  // settings' first connection id.
  void UseSessionTable(CSessionManage* sessions, SessionParameterReader read);
  CSessionManage& sessions() { return *sessions_; }
  ~MySqlListener();
  MySqlListener(const MySqlListener&) = delete;
  MySqlListener& operator=(const MySqlListener&) = delete;

  // Binds (retrying a busy port within the settings' budget) and starts the
  // accept thread: kOk, or kFailed with the reason logged. With port 0 and
  // any_free_port false the protocol is not served: kFailed.
  [[nodiscard]] int32_t Start(bool any_free_port = false);
  // Stops accepting and waits for every connection thread to end.
  void Stop();
  // Stops accepting and waits at most wait_ms for the connection threads:
  // true when every one has ended (the listener must then outlive them).
  [[nodiscard]] bool StopWithin(uint32_t wait_ms);
  // A client's shutdown: the listener stops accepting and its connections
  // end within a wait slice; the owner sees stop_requested() and calls Stop
  // (which a connection thread cannot, as Stop waits for it).
  void RequestStop() override;
  bool stop_requested() const { return stop_requested_.load(); }

  uint16_t port() const { return port_; }
  FailedPasswordGate& gate() { return gate_; }
  int32_t live_connections() const { return live_.load(); }
  // Accepted connections, and those that ended without logging in.
  uint64_t accepted_connections() const { return accepted_.load(); }
  uint64_t aborted_connects() const { return aborted_.load(); }
  // Connections (and their threads) between accept and the result of their
  // login; the most there ever were at once; those refused for the limit.
  int32_t logging_in() const { return logging_in_.load(); }
  int32_t most_logging_in() const { return most_logging_in_.load(); }
  uint64_t refused_connections() const { return refused_.load(); }

 private:
  [[nodiscard]] platform::SocketStatus Bind(const std::string& address, uint16_t port);
  void AcceptLoop();
  // Counts a new connection into the login phase: false (and nothing
  // counted) when the phase is full.
  bool EnterLoginPhase();
  void RefuseOverLimit(platform::Socket socket);
  // Answers a connection with an ERR in place of the greeting and closes it.
  static void RefuseConnection(platform::Socket socket, int32_t code);
  // The connection's session record, admitted and registered before the
  // greeting: kOk, or the refusal's code (kTooManyConnections beyond twice
  // the connection limit, kOutOfMemory).
  [[nodiscard]] int32_t RegisterConnection(const platform::Socket& socket, SessionInfo** record);
  void Serve(platform::Socket socket, uint64_t accepted_ms);
  ConnectionServices MakeServices();
  void EndConnection();

  MySqlSettings settings_;
  AccountStore* store_;
  CommandLoop* loop_;
  LoginClock default_clock_;
  const LoginClock* clock_;
  FailedPasswordGate gate_;
  PreLoginPool pre_login_;
  std::vector<uint32_t> local_addresses_;

  platform::Socket listener_;
  uint16_t port_ = 0;
  std::thread accept_thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> stop_requested_{false};
  uint64_t start_ms_ = 0;
  std::unique_ptr<CSessionManage> own_sessions_;
  CSessionManage* sessions_;
  SessionParameterReader read_parameter_ = nullptr;
  std::atomic<int32_t> live_{0};
  std::atomic<uint64_t> accepted_{0};
  std::atomic<uint64_t> aborted_{0};
  // Raised by the accept thread only, lowered by connection threads.
  std::atomic<int32_t> logging_in_{0};
  std::atomic<int32_t> most_logging_in_{0};
  std::atomic<uint64_t> refused_{0};
  std::mutex mutex_;
  std::condition_variable ended_;
};

}  // namespace trelun::mysql
