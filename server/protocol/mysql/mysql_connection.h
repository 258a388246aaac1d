#pragma once
// One client connection of the MySQL protocol: its socket, its packet
// reader and writer (compressed once the client has negotiated it), the
// connection phase (greeting, handshake response, method switch, login) and
// what a command loop needs to read commands and answer them.
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/socket.h"
#include "server/protocol/mysql/byte_stream.h"
#include "server/protocol/mysql/command_loop.h"
#include "server/protocol/mysql/compressed_source.h"
#include "server/protocol/mysql/connection_socket.h"
#include "server/protocol/mysql/login.h"
#include "server/protocol/mysql/mysql_settings.h"
#include "server/protocol/mysql/packet_reader.h"
#include "server/protocol/mysql/packet_writer.h"
#include "server/protocol/mysql/response_packets.h"
#include "server/system/accounts/account_store.h"
#include "server/system/accounts/failed_password_gate.h"
#include "server/system/mysql_login_part.h"
#include "server/system/sessions/pre_login_pool.h"
#include "server/system/sessions/session_create.h"
#include "server/system/sessions/session_table.h"

namespace trelun::mysql {

class CMySQLSession;

// Clocks of the login, replaceable in tests.
class LoginClock {
 public:
  virtual ~LoginClock() = default;
  virtual uint64_t MonotonicMs() const;
  virtual uint64_t FileTime() const;
};

// How a connection asks its server to stop in order (the listener until
// the service host takes the role).
class ServiceStopControl {
 public:
  virtual ~ServiceStopControl() = default;
  // Returns at once; the stop runs on another thread.
  virtual void RequestStop() = 0;
};

// What every connection of one listener shares.
struct ConnectionServices {
  const MySqlSettings* settings = nullptr;
  AccountStore* store = nullptr;
  FailedPasswordGate* gate = nullptr;
  CommandLoop* loop = nullptr;
  const LoginClock* clock = nullptr;
  // This machine's IPv4 addresses: a client at one of them (or at a
  // loopback address) is "localhost". The first non-loopback one stands for
  // the server in host patterns.
  const std::vector<uint32_t>* local_addresses = nullptr;
  // The session table every connection's record is registered in, and the
  // system parameters the records take their defaults from (may be null).
  CSessionManage* sessions = nullptr;
  SessionParameterReader read_parameter = nullptr;
  // Connections between accept and the end of their login: each leaves it
  // (one less) when its login phase ends, whatever the outcome. May be null.
  std::atomic<int32_t>* logging_in = nullptr;
  // The listener's pool of connections not logged in yet, which the
  // connection's record is in until its login phase ends. May be null.
  PreLoginPool* pre_login = nullptr;
  const std::atomic<bool>* stop = nullptr;
  ServiceStopControl* stop_control = nullptr;
  uint64_t start_ms = 0;  // when the listener started (MonotonicMs)
};

class MySqlConnection {
 public:
  // record: the connection's session record, registered in the services'
  // session table, which outlives the connection's use of it (its id is
  // the connection id; its login part is the connection's). accepted_ms:
  // when the socket was accepted (platform::MonotonicMs); the login must
  // end within the settings' connect bound from then.
  MySqlConnection(platform::Socket socket, SessionInfo& record, const ConnectionServices& services,
                  uint64_t accepted_ms);
  ~MySqlConnection();
  MySqlConnection(const MySqlConnection&) = delete;
  MySqlConnection& operator=(const MySqlConnection&) = delete;

  // The connection phase: kOk once the client is logged in and has its OK;
  // otherwise the failing code (the client got an ERR when it was still
  // there to read one). Every wait in it ends by the login deadline.
  [[nodiscard]] int32_t Handshake();
  // The session object attached to the record, the handshake, then the
  // command loop, then the end of the session: the socket shut down and
  // the account's connection given back, after which the connection no
  // longer touches its record. False when the client never logged in.
  bool Run();

  // For command loops: the next command's payload (valid until the next
  // read), waiting at most the idle bound for it to begin; once begun it
  // has its packet deadline. Any failure ends the connection; a packet
  // refused (too large, out of order, a malformed frame, stalled) is
  // answered with the reason first.
  [[nodiscard]] IoStatus ReadCommand(std::span<const uint8_t>* payload);
  // Within a command: the client's next packet (a LOCAL INFILE file's
  // piece), numbered as the exchange goes; the same deadlines as a
  // command's packets.
  [[nodiscard]] IoStatus ReadInCommand(std::span<const uint8_t>* payload);
  [[nodiscard]] IoStatus SendOk(const OkFields& fields);
  [[nodiscard]] IoStatus SendError(int32_t code, std::string_view argument = {}, std::string_view suffix = {});
  [[nodiscard]] IoStatus SendEof(uint16_t warnings, uint16_t status);
  // A payload built by the caller, with the next sequence number.
  [[nodiscard]] IoStatus SendPacket(std::span<const uint8_t> payload);
  // Whole packets a result writer framed with this connection's sequence
  // numbers.
  [[nodiscard]] IoStatus SendPackets(std::span<const uint8_t> packets);
  // The sequence number the next packet takes: replies that follow a
  // handler's own packets, or retries, set it back.
  uint8_t sequence() const { return sequence_; }
  void set_sequence(uint8_t sequence) { sequence_ = sequence; }

  // COM_CHANGE_USER: the login of these credentials against the
  // connection's challenge (with the method switch when the client asks for
  // another method). On success the session takes the new identity, its
  // database (none when none is given) and character set, and the old
  // account's connection is given back; on failure the old identity stays.
  // The result code of the login.
  [[nodiscard]] int32_t ChangeUser(const ClientCredentials& credentials, std::string_view method);
  // After a change of user the session's settings are those a new login
  // gets (the global autocommit, sql_mode and isolation), not the old
  // user's, and its current database the one the packet named, or none.
  void StartSettingsAfresh();

  // Whether the session record carries a kill mark that ends the session
  // (raised by the session table's KillSession; the connection's waits
  // notice it within a wait slice).
  bool killed() const { return EndsSession(record_.kill_state.load(std::memory_order_acquire)); }
  SessionInfo& record() { return record_; }
  // The session object, attached before the login; valid while Run runs
  // (command loops serve it).
  CMySQLSession& session() { return *session_; }
  // Ends a command: buffers that it made grow beyond the packet buffer
  // size are dropped.
  void EndCommand();
  // The packet buffer a command may leave behind (0: the default).
  void SetPacketBufferSize(size_t bytes) { reader_.SetKeptPayloadSize(bytes); }
  size_t packet_buffer_size() const { return reader_.kept_payload_size(); }
  void Close() { socket_.Close(); }

  const MySqlLoginPart& login() const { return record_.login; }
  MySqlLoginPart& login() { return record_.login; }
  const ConnectionServices& services() const { return services_; }
  uint16_t StatusFlags() const;
  bool compressing() const { return writer_.compressing(); }

 private:
  // One packet numbered `sequence`; `idle_closes`: an idle wait that ends
  // before it begins closes the connection in silence (between commands).
  [[nodiscard]] IoStatus ReadPacketNumbered(PacketReader& reader, uint8_t sequence, bool idle_closes,
                                            std::span<const uint8_t>* payload);
  void IdentifyPeer();
  [[nodiscard]] IoStatus SendPayload(std::span<const uint8_t> payload);
  LoginEnvironment MakeLoginEnvironment() const;
  // Sends the method switch request and reads its answer into *auth: kOk,
  // kNetworkDown or kReadHandshakeFailed.
  [[nodiscard]] int32_t SwitchMethod(std::vector<uint8_t>* auth);
  // The deadline of a read before the login's result: its first byte by
  // first_byte_by, and nothing after the login deadline.
  ReadDeadline LoginReadDeadline(uint64_t first_byte_by) const;
  // What is left of the login's time (at least 1 ms, for the waits that
  // take 0 as "without limit").
  uint32_t LoginLeftMs() const;
  [[nodiscard]] IoStatus ReadPhasePacket(uint64_t first_byte_by, std::span<const uint8_t>* payload);
  // Answers a failed read with its reason where there is one to tell
  // (too_large_code for a packet above the limit, whose rest is read and
  // dropped first; the time-out code for a deadline passed), and closes the
  // connection.
  void EndAfterReadFault(IoStatus status, int32_t too_large_code);
  void EndAfterReadFault(PacketReader& reader, IoStatus status, int32_t too_large_code);
  void LeaveLoginPhase();
  // With the session attached: the handshake and, once logged in, the
  // command loop; the handshake's result.
  [[nodiscard]] int32_t RunHandshake(CMySQLSession& session);
  // Gives the account's connection and the session's login slot back once
  // (at the end of Run, or when the connection goes without having run).
  void ReleaseAccount();
  LoginSlots* Slots() const;
  [[nodiscard]] int32_t Refuse(int32_t code, std::string_view argument);

  ConnectionServices services_;
  ConnectionSocket socket_;
  uint8_t frame_sequence_ = 0;
  CompressedSource compressed_;
  PacketReader reader_;
  PacketReader in_command_reader_;  // packets within a command (a LOCAL INFILE file)
  PacketWriter writer_;
  uint8_t sequence_ = 0;
  uint64_t login_deadline_ms_;
  bool left_login_phase_ = false;
  bool account_released_ = false;
  SessionInfo& record_;
  MySqlLoginPart& login_;
  CMySQLSession* session_ = nullptr;
  std::vector<uint8_t> scratch_;
};

}  // namespace trelun::mysql
