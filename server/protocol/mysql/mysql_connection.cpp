/*
 * Carries one client from its accepted socket through greeting, login and commands to the release
 * of its account. Run attaches a session object, Handshake logs the client in, and the command
 * loop then reads with ReadCommand and answers with the Send methods. Replies built in scratch_
 * leave through SendPayload, and sequence_ runs on from reads to writes so that an answer
 * continues the client's numbering. login_ refers into the session record, so login state written
 * here is the record's at once. A failed read closes the socket, whereas a refused login sends its
 * ERR and leaves the closing to Run.
 */
#include "server/protocol/mysql/mysql_connection.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "platform/clock.h"
#include "platform/host_address.h"
#include "platform/host_name_lookup.h"
#include "server/protocol/mysql/connect_attributes.h"
#include "server/protocol/mysql/handshake.h"
#include "server/protocol/mysql/login.h"
#include "server/protocol/mysql/mysql_session.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/protocol_counters.h"
#include "server/protocol/mysql/session_charset.h"
#include "server/system/database_refusal.h"
#include "server/system/sessions/global_session_defaults.h"
#include "server/system/version_text.h"

namespace trelun::mysql {
namespace {

constexpr const char* kLogName = "authenticate_user";
constexpr char kLocalHostName[] = "localhost";

}  // namespace

// These clocks feed the login environment alone. The deadlines in MySqlConnection read
// platform::MonotonicMs directly, so a replaced clock does not move them.
uint64_t LoginClock::MonotonicMs() const { return platform::MonotonicMs(); }
uint64_t LoginClock::FileTime() const { return platform::FileTimeNow(); }

// The login deadline counts from the accept, not from here, so time spent starting the thread and
// registering the record is part of it. Both readers and the writer start on the plain socket;
// Handshake moves them to compression later.
MySqlConnection::MySqlConnection(platform::Socket socket, SessionInfo& record, const ConnectionServices& services,
                                 uint64_t accepted_ms)
    : services_(services),
      socket_(std::move(socket), services.stop),
      compressed_(&socket_, &frame_sequence_),
      reader_(&socket_),
      in_command_reader_(&socket_),
      writer_(&socket_),
      login_deadline_ms_(accepted_ms + services.settings->bounds.connect_ms),
      record_(record),
      login_(record.login) {
  login_.connection_id = record.id();
  login_.autocommit = services.settings->autocommit ? 1 : 0;
  // The mark lives in the record, so the record has to stay valid for as long as the socket may
  // still wait.
  socket_.SetKillMark(&record.kill_state);
}

// Covers a connection that goes without having run. After a Run that reached the handshake, both
// calls return at their flags.
MySqlConnection::~MySqlConnection() {
  LeaveLoginPhase();
  ReleaseAccount();
}

void MySqlConnection::ReleaseAccount() {
  if (account_released_) return;
  // Set before the login check, so the first call settles the matter even when nobody was logged
  // in. A later call then returns without reading login_, which lies in the record.
  account_released_ = true;
  if (login_.logged_in == 0) return;
  services_.store->ReleaseConnection(login_.user_id);
  if (LoginSlots* slots = Slots(); slots != nullptr) slots->Give();
}

LoginSlots* MySqlConnection::Slots() const {
  return services_.sessions != nullptr ? &services_.sessions->login_slots() : nullptr;
}

void MySqlConnection::LeaveLoginPhase() {
  if (left_login_phase_) return;
  left_login_phase_ = true;
  // The listener raised this count before it started the connection's thread and admits new
  // clients by it. The flag above keeps the count from being lowered twice.
  if (services_.logging_in != nullptr) services_.logging_in->fetch_sub(1);
  if (services_.pre_login != nullptr) services_.pre_login->Leave(record_.id());
}

uint16_t MySqlConnection::StatusFlags() const { return login_.autocommit != 0 ? kStatusAutocommit : 0; }

void MySqlConnection::IdentifyPeer() {
  platform::HostAddress peer;
  // Without a usable peer address the method stops here: the client fields get no port or host
  // name from it, and no trace is written.
  if (!platform::PeerAddressOf(socket_.fd(), &peer) || !ClientAddressOf(peer, &login_.client)) return;
  login_.client_port = peer.port();
  bool local = login_.client.IsLoopback();
  if (login_.client.is_ipv4 && services_.local_addresses != nullptr) {
    const auto& list = *services_.local_addresses;
    local = local || std::find(list.begin(), list.end(), login_.client.ipv4) != list.end();
  }
  // A local client is named localhost without any lookup. For others the lookup must be enabled,
  // gets no more than the login's remaining time, and its name is dropped whole, not cut, when it
  // does not fit the field.
  std::string name;
  if (local) {
    // sizeof counts the terminating zero, so ten bytes are copied for the nine letters.
    std::memcpy(login_.host_name, kLocalHostName, sizeof kLocalHostName);
  } else if (services_.settings->resolve_host_names &&
             platform::ConfirmedHostName(peer, std::min(services_.settings->bounds.name_lookup_ms, LoginLeftMs()),
                                         &name) &&
             name.size() < sizeof login_.host_name) {
    std::memcpy(login_.host_name, name.c_str(), name.size() + 1);
  }
  Trace("listen_for_connection_event", 1, login_.client.is_ipv4 ? 504001003 : 504001004,
                 LocalText("成功建立Trelun MySQL TCP连接，IP：%s，端口：%u", "Establish Trelun MySQl TCP connection successfully, IP: %s, port: %u"),
                 login_.client.text, static_cast<unsigned>(login_.client_port));
}

uint32_t MySqlConnection::LoginLeftMs() const {
  const uint64_t now = platform::MonotonicMs();
  // With a deadline of 11000, a call at 4000 gives 7000, and a call at 11000 or later gives 1.
  // Testing first also keeps the unsigned subtraction below from wrapping round.
  if (now >= login_deadline_ms_) return 1;
  return static_cast<uint32_t>(std::min<uint64_t>(login_deadline_ms_ - now, UINT32_MAX));
}

IoStatus MySqlConnection::SendPayload(std::span<const uint8_t> payload) {
  // Counted before the write, so a payload whose send fails is in the figures too.
  login_.bytes_sent += payload.size() + kPacketHeaderSize;
  CountUp(ServerStatus().bytes_sent, payload.size() + kPacketHeaderSize);
  return writer_.Write(payload, &sequence_);
}

IoStatus MySqlConnection::SendPacket(std::span<const uint8_t> payload) { return SendPayload(payload); }

IoStatus MySqlConnection::SendPackets(std::span<const uint8_t> packets) {
  // The packets already contain their headers, so nothing is added for them. sequence_ is not
  // moved here; whoever framed the packets sets it with set_sequence before a further reply.
  login_.bytes_sent += packets.size();
  CountUp(ServerStatus().bytes_sent, packets.size());
  return writer_.WritePackets(packets);
}

ReadDeadline MySqlConnection::LoginReadDeadline(uint64_t first_byte_by) const {
  // The earlier limit wins: if a switch reply may begin until 9000 but the login ends at 8000, the
  // first byte is due by 8000.
  return ReadDeadline{std::min(first_byte_by, login_deadline_ms_), services_.settings->bounds.stall_ms,
                      login_deadline_ms_};
}

IoStatus MySqlConnection::ReadPhasePacket(uint64_t first_byte_by, std::span<const uint8_t>* payload) {
  const IoStatus status = reader_.Read(LoginReadDeadline(first_byte_by), kHandshakeResponseLimit, sequence_, payload);
  // Taken over even when the read failed, because the ERR sent by EndAfterReadFault is numbered
  // from it.
  sequence_ = reader_.next_sequence();
  if (status != IoStatus::kOk) EndAfterReadFault(status, kReadHandshakeFailed);
  return status;
}

void MySqlConnection::EndAfterReadFault(IoStatus status, int32_t too_large_code) {
  EndAfterReadFault(reader_, status, too_large_code);
}

void MySqlConnection::EndAfterReadFault(PacketReader& reader, IoStatus status, int32_t too_large_code) {
  // kOk here means that there is nothing to tell the client; the socket is closed below in either
  // case.
  int32_t code = kOk;
  switch (status) {
    case IoStatus::kTooLarge:
      // Read on to the end of the refused packet, so that a client still
      // sending it gets to read the answer instead of a reset.
      if (reader.DiscardRefused() == IoStatus::kOk) sequence_ = reader.next_sequence();
      code = too_large_code;
      break;
    case IoStatus::kOutOfOrder:
      code = kPacketsOutOfOrder;
      break;
    case IoStatus::kBadFrame:
      code = kUncompressFailed;
      break;
    case IoStatus::kTimeout:
      code = kReceiveDataTimeout;
      break;
    default:  // closed, broken or stopping: nobody to tell
      break;
  }
  if (code != kOk) {
    Trace("net_read_packet", 1, 501001005,
          LocalText("客户端[%s:%u]的报文被拒绝(%s)，连接关闭",
                    "A packet of client [%s:%u] was refused (%s); the connection is closed"),
          login_.client.text, static_cast<unsigned>(login_.client_port), IoStatusName(status));
    // The connection ends whether or not the answer leaves.
    (void)SendError(code);
  }
  socket_.Close();
}

int32_t MySqlConnection::Refuse(int32_t code, std::string_view argument) {
  (void)SendError(code, argument);  // the refusal stands whether the client hears it or not
  return code;
}

// System parameter 1, the server's connection limit (max_connections).
constexpr int32_t kMaxConnectionsParameter = 1;

LoginEnvironment MySqlConnection::MakeLoginEnvironment() const {
  LoginEnvironment environment;
  environment.store = services_.store;
  environment.gate = services_.gate;
  environment.default_database = services_.settings->default_database;
  // The time comes from the replaceable clock, so rules that depend on time can be tested without
  // waiting.
  environment.now_ms = services_.clock->MonotonicMs();
  environment.now_file_time = services_.clock->FileTime();
  // SET GLOBAL max_connections writes the parameter: the next login counts
  // against the new limit.
  environment.connection_limit = services_.read_parameter != nullptr
                                     ? static_cast<int32_t>(services_.read_parameter(kMaxConnectionsParameter))
                                     : services_.settings->connection_limit;
  environment.slots = Slots();
  // A change of user logs in again on a connection that already has its slot. ChangeUser gives no
  // slot back, so Login has to know that one is held.
  environment.holds_slot = login_.logged_in != 0;
  if (services_.local_addresses != nullptr) {
    for (uint32_t address : *services_.local_addresses) {
      // The addresses are numbers with the first octet on top, so the shift by 24 leaves that
      // octet and the whole 127 block is passed over. If nothing else is listed, server_ipv4 keeps
      // its default.
      if (address != kLoopbackIpv4 && (address >> 24) != 127) {
        environment.server_ipv4 = address;
        break;
      }
    }
  }
  return environment;
}

int32_t MySqlConnection::SwitchMethod(std::vector<uint8_t>* auth) {
  BuildAuthSwitchRequest(login_.challenge, &scratch_);
  if (SendPayload(scratch_) != IoStatus::kOk) return kNetworkDown;
  // The reply has its own bound for its first byte, and ReadPhasePacket still holds it to the
  // login deadline. When that read fails, the socket is already closed on return.
  const uint64_t wait_until = platform::MonotonicMs() + services_.settings->bounds.switch_reply_ms;
  std::span<const uint8_t> payload;
  if (ReadPhasePacket(wait_until, &payload) != IoStatus::kOk) {
    Trace("recv_and_parse_auth_switch_response", 1, 501005001, "%s",
          LocalText("接收插件认证结果失败", "The reply to the authentication method switch did not arrive"));
    return kReadHandshakeFailed;
  }
  auth->assign(payload.begin(), payload.end());
  return kOk;
}

// Logs in on a copy of the login part, so that a failure leaves the old identity in force.
int32_t MySqlConnection::ChangeUser(const ClientCredentials& credentials, std::string_view method) {
  // The views point into the command's buffer, which the switch reply reuses.
  const std::string user(credentials.user);
  const std::string database(credentials.database);
  std::vector<uint8_t> auth(credentials.auth.begin(), credentials.auth.end());
  ClientCredentials request = credentials;
  if (!method.empty() && method != kNativePasswordMethod) {
    // The deadline set at accept has usually passed by the time a command arrives, and the switch
    // reply would time out at once against it. The exchange therefore gets a fresh connect bound.
    login_deadline_ms_ = platform::MonotonicMs() + services_.settings->bounds.connect_ms;
    const int32_t switched = SwitchMethod(&auth);
    if (switched != kOk) return switched;
    request.has_auth = !auth.empty();
  }
  // The request's views now point at the local copies, which must live until Login returns.
  request.user = user;
  request.auth = auth;
  request.database = database;
  request.has_database = !database.empty();
  LoginEnvironment environment = MakeLoginEnvironment();
  environment.default_database = {};  // no schema named: none selected
  // Copied after the method switch, so the bytes that exchange sent are already counted in the
  // copy and survive the assignment below.
  MySqlLoginPart candidate = login_;
  const int32_t result = Login(request, environment, &candidate);
  if (result != kOk) {
    // The refusal's texts are carried back to the old login part, since the candidate is
    // discarded.
    std::memcpy(login_.access_denied_detail, candidate.access_denied_detail, sizeof login_.access_denied_detail);
    std::memcpy(login_.error_argument, candidate.error_argument, sizeof login_.error_argument);
    return result;
  }
  // Must come before the assignment: afterwards login_.user_id is the new account, and the old one
  // would keep a connection counted for ever.
  if (login_.logged_in != 0) services_.store->ReleaseConnection(login_.user_id);
  login_ = candidate;
  record_.login_user_id.store(login_.user_id, std::memory_order_release);
  return kOk;
}

// System parameter 8, the isolation level new sessions start with.
constexpr int32_t kIsolationParameter = 8;

void MySqlConnection::StartSettingsAfresh() {
  record_.settings = SessionSettingsFromParameters(services_.read_parameter);
  if (services_.read_parameter == nullptr) record_.settings.autocommit = services_.settings->autocommit ? 1 : 0;
  record_.settings.sql_mode = SessionDefaults().sql_mode();
  if (services_.read_parameter != nullptr) {
    // The mask keeps the level within 0 to 3 whatever the parameter holds; a value of 6 would
    // become 2.
    record_.transaction.isolation = static_cast<uint8_t>(services_.read_parameter(kIsolationParameter) & 3);
  }
  // StatusFlags reads the login's copy, so it has to follow the settings or the next OK would
  // report the old user's autocommit.
  login_.autocommit = record_.settings.autocommit;
  // The record's copy of the current database (DATABASE(), the views)
  // follows the login's again at the next statement: none when the packet
  // named none.
  record_.database.store(nullptr, std::memory_order_release);
  record_.database_number.store(0, std::memory_order_release);
  record_.database_name[0] = '\0';
}

int32_t MySqlConnection::Handshake() {
  // Before the login's result no send waits longer than the login may.
  socket_.SetSendBound(std::min(services_.settings->bounds.stall_ms, LoginLeftMs()));
  IdentifyPeer();
  if (!MakeChallenge(login_.challenge)) return kFailed;
  // One set serves the greeting, the parsing and the mask on the client's answer, so a client
  // cannot turn on compression that was not offered.
  const uint32_t server_capabilities = kServerCapabilities | (services_.settings->enable_compress ? kClientCompress : 0);
  GreetingFields greeting;
  greeting.version = ServerVersionText();
  greeting.connection_id = login_.connection_id;
  greeting.challenge = login_.challenge;
  greeting.capabilities = server_capabilities;
  greeting.status = StatusFlags();
  BuildGreeting(greeting, &scratch_);
  sequence_ = 0;
  if (SendPayload(scratch_) != IoStatus::kOk) return kNetworkDown;

  std::span<const uint8_t> payload;
  // No separate limit for the first byte: the login deadline alone bounds this wait.
  const IoStatus read = ReadPhasePacket(kNoDeadline, &payload);
  if (read == IoStatus::kOutOfOrder) {
    Trace(kLogName, 1, 501002003,
          LocalText("客户端发送的握手报文序号(%d)不正确", "The client sending the handshake message serial number (%d) is incorrect"),
          static_cast<int>(static_cast<uint8_t>(sequence_ - 1)));
  }
  if (read != IoStatus::kOk) return kReadHandshakeFailed;
  HandshakeResponse response;
  const int32_t parsed = ParseHandshakeResponse(payload, server_capabilities, &response);
  if (parsed != kOk) {
    Trace("parse_client_handshake_packet", 1, 501002002,
          LocalText("处理客户端握手报文失败，返回(%d)", "Failed to process client handshake message, return (%d)"), parsed);
    return Refuse(parsed, {});
  }
  login_.capabilities = response.capabilities & server_capabilities;
  login_.client_max_packet = response.max_packet;
  ApplyClientCollation(response.charset, &login_);
  ParseConnectAttributes(response.attributes, &login_);

  // The views point into the reader's buffer, which the switch reply reuses.
  const std::string user(response.credentials.user);
  const std::string database(response.credentials.database);
  std::vector<uint8_t> auth(response.credentials.auth.begin(), response.credentials.auth.end());
  bool has_auth = response.credentials.has_auth;
  if (NeedsAuthSwitch(response)) {
    const int32_t switched = SwitchMethod(&auth);
    if (switched != kOk) return switched;
    // An empty switch reply counts as no authentication data, whatever the first response held.
    has_auth = !auth.empty();
  }

  // The same credentials, over the copies.
  ClientCredentials request = response.credentials;
  request.user = user;
  request.has_auth = has_auth;
  request.auth = auth;
  request.database = database;
  const int32_t result = Login(request, MakeLoginEnvironment(), &login_);
  // This refusal goes out under another code with a text of its own, and that code is also what
  // Handshake returns.
  if (result == kDatabaseAccessDenied) {
    return Refuse(kDatabaseRightRefused,
                  DatabaseRefusalText(login_.user_name, login_.account_host, login_.error_argument));
  }
  if (result != kOk) {
    const bool denied = result == kAccessDeniedForUser || result == kAccessDeniedForUserHost;
    return Refuse(result, denied ? std::string_view(login_.access_denied_detail) : std::string_view(login_.error_argument));
  }
  // The record carries the account before the client hears of its login:
  // from then on another session may kill it by its id.
  record_.login_user_id.store(login_.user_id, std::memory_order_release);
  OkFields ok;
  ok.status = StatusFlags();
  ok.schema = login_.database;
  ok.schema_changed = (login_.capabilities & kClientConnectWithDb) != 0 && login_.database[0] != '\0';
  // The OK itself leaves uncompressed; the switch to compression below must stay after it, as the
  // client expects compressed frames only from the next packet on.
  if (SendOk(ok) != IoStatus::kOk) return kNetworkDown;
  socket_.SetSendBound(services_.settings->bounds.stall_ms);
  if ((login_.capabilities & kClientCompress) != 0) {
    // Both readers share one decompressing source, and that source and the writer share
    // frame_sequence_, so the frames of both directions are numbered in one run.
    reader_.SetSource(&compressed_, false);
    in_command_reader_.SetSource(&compressed_, false);
    writer_.SetCompression(&frame_sequence_);
  }
  return kOk;
}

bool MySqlConnection::Run() {
  CMySQLSession session(*this);
  int32_t result = session.Attach();
  if (result == kOk) {
    result = RunHandshake(session);
  } else {
    Trace("attach_session", 1, 307001001, "%s",
          LocalText("创建会话资源失败：内存不足", "The session's resources could not be made: out of memory"));
  }
  // The session is a local of this method, so the pointer is cleared before it goes.
  session_ = nullptr;
  socket_.Close();
  ReleaseAccount();
  return result == kOk;
}

int32_t MySqlConnection::RunHandshake(CMySQLSession& session) {
  session_ = &session;
  const int32_t result = Handshake();
  // Has to precede Serve: a logged-in client would otherwise stay in the pre-login pool, where the
  // listener could evict it as the oldest, and would hold a login place until it disconnects.
  LeaveLoginPhase();
  if (result == kOk) {
    services_.loop->Serve(*this);
  } else if (result == kReadHandshakeFailed) {
    Trace("TrelunMySQLConnectionThread", 1, 502001001,
          LocalText("连接时客户端未送来可用的握手应答，当前报文序号：%d", "The client sent no usable handshake response. The current packet serial number: %d"),
          static_cast<int>(sequence_));
  } else {
    Trace("TrelunMySQLConnectionThread", 1, 502001002, LocalText("认证用户失败，错误码：%d", "Authentication user failed, error code: %d"), result);
  }
  return result;
}

IoStatus MySqlConnection::ReadCommand(std::span<const uint8_t>* payload) {
  if (writer_.compressing()) compressed_.BeginCommand();
  // Every command starts again at sequence number 0, so its first reply takes 1.
  return ReadPacketNumbered(reader_, 0, true, payload);
}

IoStatus MySqlConnection::ReadInCommand(std::span<const uint8_t>* payload) {
  // A reader of its own: the command's payload (its statement text) stays
  // valid while the packets of its exchange arrive.
  return ReadPacketNumbered(in_command_reader_, sequence_, false, payload);
}

IoStatus MySqlConnection::ReadPacketNumbered(PacketReader& reader, uint8_t sequence, bool idle_closes,
                                             std::span<const uint8_t>* payload) {
  const ConnectionBounds& bounds = services_.settings->bounds;
  const ReadDeadline deadline{platform::MonotonicMs() + bounds.idle_ms, bounds.stall_ms, kNoDeadline};
  const IoStatus status = reader.Read(deadline, services_.settings->max_allowed_packet, sequence, payload);
  sequence_ = reader.next_sequence();
  // began() separates an idle client from one that stalled inside a packet; the latter is answered
  // with the time-out code. Within a command idle_closes is false, so there even a wait that never
  // began gets that answer.
  if (idle_closes && status == IoStatus::kTimeout && !reader.began()) {
    // Idle past wait_timeout: let go in silence, as MySQL 5.7 does (the
    // client reads nothing until its next command anyway).
    socket_.Close();
    return status;
  }
  if (status != IoStatus::kOk) {
    EndAfterReadFault(reader, status, kPacketTooLarge);
    return status;
  }
  login_.bytes_received += payload->size() + kPacketHeaderSize;
  CountUp(ServerStatus().bytes_received, payload->size() + kPacketHeaderSize);
  return status;
}

IoStatus MySqlConnection::SendOk(const OkFields& fields) {
  BuildOkPayload(fields, login_.capabilities, &scratch_);
  return SendPayload(scratch_);
}

IoStatus MySqlConnection::SendError(int32_t code, std::string_view argument, std::string_view suffix) {
  login_.last_error = code;
  // argument and suffix must not view scratch_, which is being rewritten here.
  BuildErrPayload(code, argument, &scratch_, suffix);
  return SendPayload(scratch_);
}

IoStatus MySqlConnection::SendEof(uint16_t warnings, uint16_t status) {
  BuildEofPayload(warnings, status, &scratch_);
  return SendPayload(scratch_);
}

// The payloads handed out by ReadCommand and ReadInCommand lie in these buffers, so the command
// must be done with them before this call.
void MySqlConnection::EndCommand() {
  reader_.ReleaseLargeBuffer();
  in_command_reader_.ReleaseLargeBuffer();
  writer_.ReleaseLargeBuffer();
  compressed_.ReleaseLargeBuffers();
}

}  // namespace trelun::mysql
