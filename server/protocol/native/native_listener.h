#pragma once
// The listener of the native protocol: one listening socket on the address
// and port of parameters 3 and 4, one accept thread, and one thread per
// connection that registers the connection's session and runs its loop.
// Until it logs in a connection is in the listener's pre-login pool
// (pre_login_pool.h), which ends its oldest member to make room.
// Waits are sliced so that the stop flag ends them all within a slice.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "server/protocol/native/native_session.h"
#include "server/system/sessions/pre_login_pool.h"
#include "server/system/sessions/session_create.h"

namespace trelun::native {

// Starts fn on a thread of its own: false when no thread could be started.
using ThreadStarter = std::function<bool(std::function<void()> fn)>;

// Start's results.
inline constexpr int32_t kListenerStarted = 0;
inline constexpr int32_t kListenerSocketFailed = 1;
inline constexpr int32_t kListenerBindFailed = 2;
inline constexpr int32_t kListenerThreadFailed = 5;

class NativeListener {
 public:
  // The store, the gate, the transactions (may be null) and the session
  // table outlive the listener; clock null: the real clocks; read: the
  // parameters sessions take their defaults and admission limit from.
  NativeListener(const NativeSettings& settings, AccountStore* store, FailedPasswordGate* gate,
                 NativeTransactions* transactions, CSessionManage* sessions, SessionParameterReader read,
                 const mysql::LoginClock* clock = nullptr);
  ~NativeListener();
  NativeListener(const NativeListener&) = delete;
  NativeListener& operator=(const NativeListener&) = delete;

  // How connection threads are started (tests inject a failure).
  void SetThreadStarter(ThreadStarter starter) { start_thread_ = std::move(starter); }

  // Binds (a busy port retried within the settings' budget) and starts the
  // accept thread. Port 0 starts nothing (logged) and answers
  // kListenerStarted with running() false, unless any_free_port asks for a
  // port the system picks (tests).
  [[nodiscard]] int32_t Start(bool any_free_port = false);
  // Stops accepting; the sessions end within a slice. Waits at most
  // wait_ms for the connection threads: true when none runs.
  [[nodiscard]] bool StopWithin(uint32_t wait_ms);
  void Stop();

  bool running() const { return accept_thread_.joinable(); }
  uint16_t port() const { return port_; }
  int32_t live_connections() const { return live_.load(); }

 private:
  [[nodiscard]] platform::SocketStatus Bind(const std::string& address);
  void AcceptLoop();
  void Serve(platform::Socket socket);
  void EndConnection();

  NativeSettings settings_;
  PreLoginPool pre_login_;
  NativeServices services_;
  mysql::LoginClock default_clock_;
  SessionParameterReader read_;
  std::vector<uint32_t> local_addresses_;
  ThreadStarter start_thread_;

  platform::Socket listener_;
  uint16_t port_ = 0;
  std::thread accept_thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int32_t> live_{0};
  std::mutex mutex_;
  std::condition_variable ended_;
};

}  // namespace trelun::native
