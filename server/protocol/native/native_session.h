#pragma once
// One connection of the native protocol, from its binding to its end: the
// loop reads one 112-byte command header at a time, checks it, passes the
// login gate and dispatches to the command's handler, which answers with
// one reply header (a few with a body).
//
// Nothing a peer sends makes the session wait, read or allocate without
// bound: every wait runs in slices that see the stop flag and the kill
// mark; idle time counts from the end of the last whole request; a session
// not logged in ends at its anonymous bound whatever it sends; a request
// once begun must be whole within its deadline; a body is never allocated,
// only skipped, and one above its command's limit closes the connection.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/digest/native_password.h"
#include "formats/native_command_header.h"
#include "server/protocol/mysql/mysql_connection.h"
#include "server/protocol/native/native_commands.h"
#include "server/protocol/native/native_settings.h"
#include "server/protocol/native/native_stream.h"
#include "server/protocol/native/native_transactions.h"
#include "server/system/accounts/account_store.h"
#include "server/system/accounts/failed_password_gate.h"
#include "server/system/sessions/pre_login_pool.h"
#include "server/system/sessions/session_create.h"
#include "server/system/sessions/session_info.h"
#include "server/system/sessions/session_table.h"

namespace trelun::native {

// What every session of a listener shares; all outlive the sessions.
struct NativeServices {
  const NativeSettings* settings = nullptr;
  AccountStore* store = nullptr;
  FailedPasswordGate* gate = nullptr;
  NativeTransactions* transactions = nullptr;  // null: BEGIN answers 99
  const mysql::LoginClock* clock = nullptr;
  CSessionManage* sessions = nullptr;
  PreLoginPool* pre_login = nullptr;  // where sessions not logged in are; may be null
  // The system parameters; parameter 1 (max_connections) is read at each
  // login, so SET GLOBAL max_connections holds for this port too. May be
  // null: the settings' limit.
  SessionParameterReader read_parameter = nullptr;
  const std::vector<uint32_t>* local_addresses = nullptr;
  const std::atomic<bool>* stop = nullptr;
  uint16_t listening_port = 0;
};

// Why a session ended.
enum class SessionEnd : uint8_t {
  kPeerClosed,
  kStopping,
  kKilled,
  kIdle,
  kAnonymousBound,
  kRequestDeadline,
  kReceiveErrors,
  kBadMarker,
  kNotLoggedIn,
  kUnknownCommand,
  kClusterGreeting,
  kOversizedBody,
  kSendFailed,
};

class NativeSession {
 public:
  // The record is registered and outlives the session.
  NativeSession(NativeStream* stream, SessionInfo* record, const NativeServices& services);
  // Gives back what the session holds: its open transaction and its
  // account's connection count.
  ~NativeSession();
  NativeSession(const NativeSession&) = delete;
  NativeSession& operator=(const NativeSession&) = delete;

  SessionEnd Run();

  // Commands that only cluster links may send are served on this session
  // (set by tests until peers authenticate).
  void MarkClusterLink() { cluster_link_ = true; }
  bool logged_in() const { return record_->login.logged_in != 0; }

 private:
  using Header = formats::NativeCommandHeader;

  // ---- Receiving (native_session_receive.cpp) ----
  // Reads exactly size bytes; false with end_ set when the session must end.
  [[nodiscard]] bool ReceiveExact(void* out, size_t size);
  // Reads and discards exactly size bytes.
  [[nodiscard]] bool Skip(uint32_t size);
  // Discards what the peer has sent already, without waiting.
  void Drain();
  [[nodiscard]] bool MustEnd();
  void BeginRequest();
  void EndRequest();

  // ---- The loop (native_session.cpp) ----
  [[nodiscard]] bool Serve(const Header& request);
  [[nodiscard]] bool Dispatch(const Header& request, const CommandTraits& traits);
  [[nodiscard]] bool CheckBody(const Header& request);
  [[nodiscard]] bool HandleException(const Header& request);
  [[nodiscard]] bool Reply(const Header& request, uint8_t type, uint32_t value, uint8_t option = 0);
  [[nodiscard]] bool Fail(const Header& request, int32_t code) {
    return Reply(request, formats::kNativeReplyFailure, static_cast<uint32_t>(code));
  }
  [[nodiscard]] bool SendHeader(const void* header, const void* body = nullptr, size_t body_size = 0);
  [[nodiscard]] bool End(SessionEnd why) {
    end_ = why;
    return false;
  }

  // ---- Commands (native_session_commands.cpp) ----
  [[nodiscard]] bool Test(const Header& request);
  [[nodiscard]] bool ClusterGreeting(const Header& request);
  [[nodiscard]] bool Begin(const Header& request);
  [[nodiscard]] bool CommitOrRollback(const Header& request, bool commit);
  [[nodiscard]] bool Use(const Header& request);
  [[nodiscard]] bool ClusterStatus(const Header& request);
  [[nodiscard]] bool NodeSessionList(const Header& request);

  // ---- Login and logout (native_session_login.cpp) ----
  [[nodiscard]] bool Login(const Header& request);
  [[nodiscard]] bool Authenticate(const formats::NativeLoginRequest& request);
  [[nodiscard]] bool SendChallenge(const Header& request);
  [[nodiscard]] bool Logout(const Header& request);
  void IdentifyPeer();
  void DropLogin();

  NativeStream* stream_;
  SessionInfo* record_;
  NativeServices services_;
  const NativeSettings& settings_;
  SessionEnd end_ = SessionEnd::kPeerClosed;
  bool cluster_link_ = false;
  bool challenge_pending_ = false;
  char challenge_[kNativeChallengeBytes] = {};
  uint32_t receive_errors_ = 0;
  bool request_begun_ = false;
  uint64_t request_begun_ms_ = 0;
  uint64_t last_request_end_ms_ = 0;
  uint64_t anonymous_since_ms_ = 0;  // since the start or the last logout
  std::vector<int64_t> open_stamps_;  // command 66's list, kept for reuse
};

// The peer's address as log lines show it: "a.b.c.d:port".
struct PeerText {
  explicit PeerText(const SessionInfo& record);
  char text[64];
};

}  // namespace trelun::native
