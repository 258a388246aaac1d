#pragma once
// One connection of the client library to a server over the native
// protocol: reaching the server (starting the local services once when a
// local connect fails), cluster awareness, login, logout, database switch,
// and the locked request procedure every request of the connection uses.
//
// Waits are bounded: a connect attempt by the connect time-out, every reply
// by the receive bound (TCP keep-alive finds a vanished peer sooner). A
// request sent whole is never sent again: when its reply does not come the
// connection is closed and the next request reconnects and logs in first.
// The connection keeps SHA1(password), never the password, and clears it
// at logout and destruction.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "client/connection/cluster_status.h"
#include "client/connection/local_service_start.h"
#include "client/connection/reply_reader.h"
#include "core/digest/sha1_digest.h"
#include "core/locks/core_session_context.h"
#include "core/locks/lock_pair.h"
#include "formats/native_command_header.h"
#include "platform/socket.h"

namespace trelun::client {

inline constexpr uint16_t kDefaultServerPort = 8000;
inline constexpr size_t kUserNameLimit = 32;
// Database names shorter than this are sent; longer ones are refused unsent.
inline constexpr size_t kDatabaseNameLimit = 32;
// The member walk found no member other than the current address.
inline constexpr int32_t kNoOtherMember = -3;

struct ConnectionOptions {
  uint32_t connect_timeout_ms = 10000;
  // The server's own idle time-out: a reply later than that will not come.
  uint32_t receive_bound_ms = 28800u * 1000u;
  // A connection idle this long is checked for a peer that hung up before
  // a request goes out.
  uint32_t idle_probe_ms = 1000;
  // Further connect attempts when asked to retry, and the pause between.
  int32_t connect_retries = 4;
  uint32_t retry_pause_ms = 100;
  // Starts the local services; null: the registered services of this
  // instance, each wait bounded by connect_timeout_ms x 6.
  std::shared_ptr<LocalServiceStarter> local_starter;
  // Called just before each request of the locked procedure is sent.
  std::function<void()> before_request_send;
};

class NativeConnection {
 public:
  explicit NativeConnection(ConnectionOptions options = {});
  ~NativeConnection();
  NativeConnection(const NativeConnection&) = delete;
  NativeConnection& operator=(const NativeConnection&) = delete;

  // Opens by dotted IPv4 address and port, or, when the text is no address
  // or the port is 0, by connection name (the descriptor's addresses in
  // turn; the first that logs in wins). 0, 909, 910, 1 when no address
  // logged in, or a connect or login code for an address.
  [[nodiscard]] int32_t OpenAddress(std::string_view server, uint32_t port, std::string_view user,
                                    std::string_view password);
  // Opens by connection name, taking DIRECTCONNECT and WriteLog from it.
  [[nodiscard]] int32_t Open(std::string_view name, std::string_view user, std::string_view password);
  // Logs out when logged in, closes the socket and forgets the database.
  void Close();

  // The steps the opens and requests are made of.
  [[nodiscard]] int32_t Connect(bool retry);
  [[nodiscard]] int32_t ConnectToService(bool retry, bool walk_only);
  [[nodiscard]] int32_t GetClusterStatus(ClusterStatus* status);
  [[nodiscard]] int32_t UserLogin();
  [[nodiscard]] int32_t UserLogout();
  [[nodiscard]] int32_t UseDatabase(std::string_view name);
  [[nodiscard]] int32_t ConnectAndLogin(bool retry, bool walk_only);

  // Sends one request (the 112-byte header, then the body) under the
  // connection lock and reads its reply header into *reply: 0 (a success
  // reply; its body, reply->body_length bytes, is then read with
  // ReceiveBody before the lock is left), the server's failure code, or a
  // transport code (903-908), after which the socket is closed. The header's
  // serial is set here. A connection found broken before the send is
  // re-established (at most twice a call); once sent whole, the request is
  // never sent again.
  [[nodiscard]] int32_t RunLockedRequest(CoreSessionContext* call, const formats::NativeCommandHeader& request,
                                         const void* body, size_t body_length, formats::NativeCommandHeader* reply);
  [[nodiscard]] int32_t ReceiveBody(void* buffer, size_t size);

  void SetServer(uint32_t ipv4, uint16_t port);
  void SetCredentials(std::string_view user, std::string_view password);
  void SetDirectConnect(bool on) { direct_connect_ = on ? 1 : 0; }
  LockPair& lock() { return lock_; }

  bool logged_in() const { return logged_in_ != 0; }
  bool socket_open() const { return socket_.valid(); }
  int socket_fd() const { return socket_.fd(); }
  uint32_t server_ipv4() const { return server_ipv4_; }
  uint16_t server_port() const { return server_port_; }
  uint16_t database_id() const { return database_id_; }
  uint8_t database_number() const { return database_number_; }
  int32_t member_count() const { return member_count_; }
  int32_t session_id() const { return session_id_; }
  bool write_log() const { return write_log_ != 0; }
  const std::string& remembered_database() const { return remembered_database_; }
  // TCP connects tried since construction.
  int32_t connect_attempts() const { return connect_attempts_; }

 private:
  uint8_t NewSerial();
  void CloseSocket();
  [[nodiscard]] int32_t ConnectOnce();
  [[nodiscard]] bool SendWhole(const void* header, const void* body, size_t body_length);
  [[nodiscard]] int32_t Exchange(const void* request, uint8_t serial, int stale_limit, bool check_marker,
                                 formats::NativeCommandHeader* reply);
  // Sends a whole request and reads its reply; a send that fails or a reply
  // that breaks the stream closes the socket.
  [[nodiscard]] int32_t Exchange(const void* request, const ReplyRules& rules, formats::NativeCommandHeader* reply);
  // Reads the reply to a request just sent, closing the socket when the
  // stream can no longer be trusted.
  [[nodiscard]] int32_t AwaitReply(const ReplyRules& rules, formats::NativeCommandHeader* reply);
  [[nodiscard]] int32_t RequestChallenge(uint8_t challenge[20]);
  void FillLoginRequest(formats::NativeLoginRequest* request, uint8_t kind);
  [[nodiscard]] int32_t MoveToMaster(const ClusterStatus& status);
  [[nodiscard]] int32_t WalkMembers(int32_t result);
  void KeepMembers(const ClusterStatus& status);
  [[nodiscard]] int32_t OpenDescriptor(std::string_view name, std::string_view user, std::string_view password,
                                       bool apply_options);
  // Re-establishes a connection found broken before a send.
  [[nodiscard]] int32_t Reestablish();
  bool PeerGone();
  void ClearSecrets();
  void ResetForOpen();

  ConnectionOptions options_;
  platform::Socket socket_;
  LockPair lock_;
  uint32_t server_ipv4_ = 0x7F000001;
  uint16_t server_port_ = kDefaultServerPort;
  int32_t direct_connect_ = 1;
  int32_t write_log_ = 0;
  int32_t logged_in_ = 0;
  int32_t local_start_tried_ = 0;
  int32_t session_id_ = 0;
  int32_t server_thread_id_ = 0;
  uint16_t database_id_ = 0;
  uint8_t database_number_ = 0;
  uint8_t last_serial_ = 0;
  int32_t member_count_ = 0;
  int32_t current_member_ = 0;
  ClusterMember members_[kClusterMemberSlots];
  std::string user_;
  unsigned char password_hash_[kSha1DigestSize] = {};
  bool has_password_ = false;
  std::string remembered_database_;
  uint64_t last_used_ms_ = 0;
  int32_t connect_attempts_ = 0;
  int last_connect_error_ = 0;  // errno of the last failed connect
};

}  // namespace trelun::client
