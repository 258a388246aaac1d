#include "client/connection/native_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "client/connection/connect_descriptor.h"
#include "client/connection/reply_reader.h"
#include "client/connection/socket_channel.h"
#include "core/common/result_codes.h"
#include "core/digest/native_password.h"
#include "core/locks/lock_pair_scope.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "platform/clock.h"
#include "platform/guid.h"
#include "platform/host_address.h"
#include "platform/paths.h"
#include "platform/socket_probe.h"
#include "platform/thread.h"

namespace trelun::client {
namespace {

using formats::NativeCommandHeader;

constexpr uint8_t kCommandLogin = 20;
constexpr uint8_t kCommandLogout = 21;
constexpr uint8_t kCommandUse = 25;
constexpr uint8_t kCommandClusterStatus = 65;
constexpr uint32_t kLoopback = 0x7F000001;
// Replies a login or a switch skips before the next other one gives kCommunicationTokenError;
// other requests skip three.
constexpr int kLoginStaleLimit = 4;
constexpr int kStaleLimit = 3;
constexpr int kReconnectsPerCall = 2;
// Keep-alive: a peer silent this long is probed, and given up after the
// probes go unanswered, long before the receive bound.
constexpr int kKeepAliveIdleS = 60;
constexpr int kKeepAliveIntervalS = 10;
constexpr int kKeepAliveProbes = 6;

std::string DottedText(uint32_t ipv4) {
  char text[INET_ADDRSTRLEN] = {};
  const uint32_t network = htonl(ipv4);
  inet_ntop(AF_INET, &network, text, sizeof text);
  return text;
}

// A dotted IPv4 address in host order, 0 when the text is none.
uint32_t ParseIpv4(std::string_view text) {
  const std::string copy(text);
  in_addr address{};
  if (inet_pton(AF_INET, copy.c_str(), &address) != 1) return 0;
  return ntohl(address.s_addr);
}

// A decimal port, 0 when the text is none.
uint16_t ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return 0;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value <= 0xFFFF ? static_cast<uint16_t>(value) : 0;
}

bool BeginsWithTrue(std::string_view text) {
  if (text.size() < 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    if (c != "TRUE"[i]) return false;
  }
  return true;
}

void ApplyKeepAlive(platform::Socket& socket) {
  (void)socket.SetKeepAlive(true);
  const int fd = socket.fd();
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleS, sizeof kKeepAliveIdleS);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalS, sizeof kKeepAliveIntervalS);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
}

// The local end of a connected socket, host order; a loopback or unbound
// address is replaced by the machine's first other address.
void LocalEndOf(int fd, uint32_t* ipv4, uint16_t* port) {
  *ipv4 = kLoopback;
  *port = 0;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET) return;
  *port = ntohs(local.sin_port);
  *ipv4 = ntohl(local.sin_addr.s_addr);
  if (*ipv4 != kLoopback && *ipv4 != 0) return;
  for (uint32_t address : platform::LocalIpv4Addresses()) {
    *ipv4 = address;
    if (address != kLoopback) return;
  }
}

void CopyProgramName(char (&field)[24]) {
  const std::string path = platform::CurrentProgramPath();
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string_view name = std::string_view(path).substr(slash + 1);
  std::memcpy(field, name.data(), std::min(name.size(), sizeof field));
}

template <size_t N>
void CopyPadded(char (&field)[N], std::string_view text) {
  std::memcpy(field, text.data(), std::min(text.size(), N));
}

}  // namespace

NativeConnection::NativeConnection(ConnectionOptions options) : options_(std::move(options)) {
  if (!options_.local_starter) {
    options_.local_starter = std::make_shared<RegisteredServiceStarter>(options_.connect_timeout_ms * 6);
  }
}

NativeConnection::~NativeConnection() {
  Close();
  ClearSecrets();
}

void NativeConnection::SetServer(uint32_t ipv4, uint16_t port) {
  server_ipv4_ = ipv4;
  server_port_ = port;
}

void NativeConnection::SetCredentials(std::string_view user, std::string_view password) {
  user_.assign(user.substr(0, kUserNameLimit));
  OPENSSL_cleanse(password_hash_, sizeof password_hash_);
  has_password_ = !password.empty();
  if (!has_password_) return;
  Sha1Digest digest;
  digest.Update(password.data(), password.size());
  digest.Final(password_hash_);
}

void NativeConnection::ClearSecrets() {
  OPENSSL_cleanse(password_hash_, sizeof password_hash_);
  has_password_ = false;
  user_.clear();
}

uint8_t NativeConnection::NewSerial() {
  uint8_t serial = 0;
  if (!platform::FillRandomBytes(&serial, 1)) serial = static_cast<uint8_t>(last_serial_ + 1);
  while (serial == 0 || serial == last_serial_ || serial == kClusterStatusSerial) ++serial;
  last_serial_ = serial;
  return serial;
}

void NativeConnection::CloseSocket() { socket_.Close(); }

bool NativeConnection::SendWhole(const void* header, const void* body, size_t body_length) {
  if (!socket_.valid()) return false;
  if (socket_.SendAll(header, formats::kNativeHeaderBytes) != platform::SocketStatus::kOk) return false;
  return body_length == 0 || socket_.SendAll(body, body_length) == platform::SocketStatus::kOk;
}

int32_t NativeConnection::ConnectOnce() {
  CloseSocket();
  ++connect_attempts_;
  platform::Socket socket;
  if (platform::Socket::Connect(DottedText(server_ipv4_), server_port_, options_.connect_timeout_ms, &socket) !=
      platform::SocketStatus::kOk) {
    last_connect_error_ = socket.last_error();
    return kConnectServerFailed;
  }
  (void)socket.SetNoDelay(true);
  ApplyKeepAlive(socket);
  (void)socket.SetSendTimeout(options_.receive_bound_ms);
  (void)socket.SetReceiveTimeout(options_.receive_bound_ms);
  socket_ = std::move(socket);
  last_used_ms_ = platform::MonotonicMs();
  return kOk;
}

int32_t NativeConnection::Connect(bool retry) {
  int32_t code = ConnectOnce();
  if (code != kOk && local_start_tried_ == 0 && IsLocalAddress(server_ipv4_)) {
    // Once per connection until a login succeeds.
    local_start_tried_ = 1;
    if (options_.local_starter->StartLocalServices()) code = ConnectOnce();
  }
  for (int32_t attempt = 0; code != kOk && retry && attempt < options_.connect_retries; ++attempt) {
    platform::SleepMs(options_.retry_pause_ms);
    code = ConnectOnce();
  }
  if (code != kOk) {
    const int error = last_connect_error_;
    Trace("Connect", retry ? kLogConnectionServerFailedWhenRetry : kLogConnectionServerFailed,
          error, DottedText(server_ipv4_).c_str(), server_port_);
  }
  return code;
}

int32_t NativeConnection::Exchange(const void* request, uint8_t serial, int stale_limit, bool check_marker,
                                   NativeCommandHeader* reply) {
  ReplyRules rules;
  rules.serial = serial;
  rules.stale_limit = stale_limit;
  rules.check_marker = check_marker;
  return Exchange(request, rules, reply);
}

int32_t NativeConnection::Exchange(const void* request, const ReplyRules& rules, NativeCommandHeader* reply) {
  if (!SendWhole(request, nullptr, 0)) {
    CloseSocket();
    return kSendDataFailed;
  }
  return AwaitReply(rules, reply);
}

int32_t NativeConnection::AwaitReply(const ReplyRules& rules, NativeCommandHeader* reply) {
  SocketChannel channel(socket_, options_.receive_bound_ms);
  const int32_t code = ReadReply(channel, rules, reply);
  if (ReplyCodeBreaksStream(code, *reply)) CloseSocket();
  last_used_ms_ = platform::MonotonicMs();
  return code;
}

int32_t NativeConnection::GetClusterStatus(ClusterStatus* status) {
  NativeCommandHeader request{};
  static_cast<formats::NativeHead&>(request) = formats::MakeHead(kClusterStatusSerial, kCommandClusterStatus);
  ReplyRules rules;
  rules.serial = kClusterStatusSerial;
  rules.stale_limit = kStaleLimit;
  rules.check_marker = true;
  rules.first_bytes_identify_protocol = true;
  NativeCommandHeader reply;
  int32_t code = Exchange(&request, rules, &reply);
  if (code == kSendDataFailed) {
    TraceText("GetClusterStatus", kLogFailedSendData);
  }
  if (code != kOk) return code;
  // The body is checked before anything is read into memory: an
  // unacceptable one is passed over so the stream stays in step.
  if (reply.body_length == 0 || reply.body_length > kClusterStatusBodyLimit) {
    Trace("GetClusterStatus",
          reply.body_length == 0 ? kLogClusterStatusReplyWrongLengthWhenEmpty : kLogClusterStatusReplyWrongLength,
          reply.body_length);
    SocketChannel channel(socket_, options_.receive_bound_ms);
    if (SkipBytes(channel, reply.body_length) != ChannelOutcome::kData) CloseSocket();
    return kReceiveDataError;
  }
  uint8_t body[kClusterStatusBodyLimit];
  code = ReceiveBody(body, reply.body_length);
  if (code != kOk) return code;
  code = ParseClusterStatus(std::span<const uint8_t>(body, reply.body_length), status) ? kOk : kReceiveDataError;
  last_used_ms_ = platform::MonotonicMs();
  return code;
}

void NativeConnection::KeepMembers(const ClusterStatus& status) {
  member_count_ = status.member_count;
  for (int32_t i = 0; i < status.member_count; ++i) members_[i] = status.members[i];
  current_member_ = 0;
}

int32_t NativeConnection::MoveToMaster(const ClusterStatus& status) {
  platform::Socket kept(socket_.Release());
  const uint32_t kept_ipv4 = server_ipv4_;
  const uint16_t kept_port = server_port_;
  SetServer(status.master_ipv4, status.master_port);
  for (int32_t i = 0; i < member_count_; ++i) {
    if (members_[i].ipv4 == status.master_ipv4 && members_[i].port == status.master_port) current_member_ = i;
  }
  if (Connect(false) != kOk) {
    // An unreachable master: stay on the node that answered.
    CloseSocket();
    socket_ = std::move(kept);
    SetServer(kept_ipv4, kept_port);
  }
  return kOk;
}

int32_t NativeConnection::WalkMembers(int32_t result) {
  if (member_count_ <= 1) return result;
  const uint32_t kept_ipv4 = server_ipv4_;
  const uint16_t kept_port = server_port_;
  for (int32_t step = 1; step <= member_count_; ++step) {
    const ClusterMember& member = members_[(current_member_ + step) % member_count_];
    if (member.ipv4 == kept_ipv4 && member.port == kept_port) continue;
    SetServer(member.ipv4, member.port);
    CloseSocket();
    result = Connect(false);
    if (result == kOk) return kOk;
  }
  SetServer(kept_ipv4, kept_port);
  return result;
}

int32_t NativeConnection::ConnectToService(bool retry, bool walk_only) {
  if (walk_only) return WalkMembers(kNoOtherMember);
  const int32_t connected = Connect(retry);
  if (connected != kOk && direct_connect_ == 0) return WalkMembers(connected);
  if (connected != kOk) {
    member_count_ = 0;
    return connected;
  }
  ClusterStatus status;
  if (GetClusterStatus(&status) != kOk) {
    if (!socket_.valid()) {
      Trace("ConnectToService",
            direct_connect_ != 0 ? kLogDirectConnectPortMaybeWrong : kLogServiceConnectPortMaybeWrong, server_port_);
      return kConnectServerFailed;
    }
    member_count_ = 0;
    return kOk;
  }
  if (direct_connect_ != 0) {
    member_count_ = status.member_count;
    return kOk;
  }
  KeepMembers(status);
  if (status.member_count <= 1 || status.master_ipv4 == status.answering_ipv4) return kOk;
  return MoveToMaster(status);
}

void NativeConnection::FillLoginRequest(formats::NativeLoginRequest* request, uint8_t kind) {
  std::memset(request, 0, sizeof *request);
  request->head = formats::MakeHead(NewSerial(), kCommandLogin, static_cast<uint32_t>(session_id_));
  request->kind = kind;
  request->direct_connect = direct_connect_ != 0 ? 1 : 0;
  CopyProgramName(request->program);
  request->process_id = platform::CurrentProcessId();
  request->thread_id = platform::CurrentThreadId();
  if (socket_.valid()) {
    // The record is packed: its fields are written from aligned values.
    uint32_t ipv4 = 0;
    uint16_t port = 0;
    LocalEndOf(socket_.fd(), &ipv4, &port);
    request->client_ipv4 = ipv4;
    request->client_port = port;
  }
  CopyPadded(request->user, user_);
}

int32_t NativeConnection::RequestChallenge(uint8_t challenge[kNativeChallengeBytes]) {
  formats::NativeLoginRequest request;
  FillLoginRequest(&request, formats::kNativeLoginKindChallenge);
  NativeCommandHeader reply;
  const int32_t code = Exchange(&request, request.head.serial, kLoginStaleLimit, true, &reply);
  if (code != kOk) return code;
  formats::NativeChallengeReply challenge_reply;
  std::memcpy(&challenge_reply, &reply, sizeof challenge_reply);
  std::memcpy(challenge, challenge_reply.challenge, kNativeChallengeBytes);
  return kOk;
}

int32_t NativeConnection::UserLogin() {
  // Every login answers a challenge of its own.
  uint8_t challenge[kNativeChallengeBytes];
  int32_t code = RequestChallenge(challenge);
  if (code == kOk) {
    formats::NativeLoginRequest request;
    FillLoginRequest(&request, formats::kNativeLoginKindLogin);
    if (has_password_) {
      ScrambleNativePasswordHash(password_hash_, reinterpret_cast<const char*>(challenge), request.answer);
      request.answer_length = sizeof request.answer;
    }
    NativeCommandHeader reply;
    code = Exchange(&request, request.head.serial, kLoginStaleLimit, true, &reply);
    OPENSSL_cleanse(&request, sizeof request);
    if (code == kOk) {
      formats::NativeLoginReply login;
      std::memcpy(&login, &reply, sizeof login);
      const auto database_id = static_cast<uint16_t>(login.head.value);
      if (database_id_ != 0 && database_id != database_id_) {
        // Another database answered: this is not the session it was.
        logged_in_ = 0;
        return kDatabaseLinkNotOpen;
      }
      if (!remembered_database_.empty() && UseDatabase(remembered_database_) != kOk) {
        logged_in_ = 0;
        return kDatabaseLinkNotOpen;
      }
      database_id_ = database_id;
      session_id_ = static_cast<int32_t>(login.session_id);
      server_thread_id_ = static_cast<int32_t>(login.thread_id);
      Trace("UserLogin", kLogLoginSuccessful, session_id_, server_thread_id_);
      return kOk;
    }
  }
  Trace("UserLogin", kLogUserLoginFailedUserName, user_.c_str(), code);
  return code;
}

int32_t NativeConnection::UserLogout() {
  logged_in_ = 0;
  session_id_ = 0;
  server_thread_id_ = 0;
  formats::NativeLogoutRequest request{};
  request.head = formats::MakeHead(NewSerial(), kCommandLogout);
  CopyPadded(request.user, user_);
  int32_t code = kOk;
  if (SendWhole(&request, nullptr, 0)) {
    // Nothing waits on a logout: its reply gets the connect time-out.
    SocketChannel channel(socket_, std::min(options_.receive_bound_ms, options_.connect_timeout_ms));
    ReplyRules rules;
    rules.serial = request.head.serial;
    rules.stale_limit = kStaleLimit;
    NativeCommandHeader reply;
    code = ReadReply(channel, rules, &reply);
    if (ReplyCodeBreaksStream(code, reply)) CloseSocket();
    if (code != kOk) {
      Trace("UserLogout", kLogUserLoginLogoutUserName, user_.c_str(), code);
    }
  }
  ClearSecrets();
  return code;
}

int32_t NativeConnection::UseDatabase(std::string_view name) {
  const uint8_t serial = NewSerial();
  if (name.size() >= kDatabaseNameLimit) {
    TraceText("UseDatabase", kLogIncomingLibraryNameTooLong);
    return 1;
  }
  formats::NativeUseRequest request{};
  request.head = formats::MakeHead(serial, kCommandUse);
  std::memcpy(request.database, name.data(), name.size());
  NativeCommandHeader reply;
  const int32_t code = Exchange(&request, serial, kLoginStaleLimit, false, &reply);
  if (code != kOk) {
    const std::string copy(name);
    Trace("UseDatabase", kLogFailedSwitchDatabase, copy.c_str(), code);
    return code;
  }
  database_number_ = reply.option;
  if (remembered_database_ != name) remembered_database_.assign(name);
  return kOk;
}

int32_t NativeConnection::ConnectAndLogin(bool retry, bool walk_only) {
  int32_t code = ConnectToService(retry, walk_only);
  if (code == kOk) code = UserLogin();
  if (code != kOk) {
    CloseSocket();
    return code;
  }
  local_start_tried_ = 0;
  logged_in_ = 1;
  return kOk;
}

void NativeConnection::ResetForOpen() {
  if (socket_.valid()) {
    if (logged_in_ != 0) (void)UserLogout();
    CloseSocket();
  }
  database_id_ = 0;
  logged_in_ = 0;
  remembered_database_.clear();
}

void NativeConnection::Close() {
  LockPairScope scope(lock_);
  ResetForOpen();
}

int32_t NativeConnection::OpenAddress(std::string_view server, uint32_t port, std::string_view user,
                                      std::string_view password) {
  LockPairScope scope(lock_);
  ResetForOpen();
  const uint32_t ipv4 = ParseIpv4(server);
  if (ipv4 == 0 || ipv4 == 0xFFFFFFFF || (port & 0xFFFF) == 0) return OpenDescriptor(server, user, password, false);
  direct_connect_ = 0;
  SetCredentials(user, password);
  SetServer(ipv4, static_cast<uint16_t>(port));
  return ConnectAndLogin(false, false);
}

int32_t NativeConnection::Open(std::string_view name, std::string_view user, std::string_view password) {
  LockPairScope scope(lock_);
  ResetForOpen();
  return OpenDescriptor(name, user, password, true);
}

int32_t NativeConnection::OpenDescriptor(std::string_view name, std::string_view user, std::string_view password,
                                         bool apply_options) {
  DescriptorEntry entry;
  const int32_t found = FindConnectDescriptor(name, &entry);
  if (found != kOk) return found;
  SetCredentials(user, password);
  for (const DescriptorAddress& address : entry.addresses) {
    const uint32_t ipv4 = ParseIpv4(address.host);
    const uint16_t port = ParsePort(address.port);
    // A host name is not resolved: such a record cannot be reached.
    if (ipv4 == 0 || port == 0) continue;
    SetServer(ipv4, port);
    if (apply_options) {
      direct_connect_ = entry.direct_connect;
      if (BeginsWithTrue(address.write_log)) write_log_ = 1;
    }
    if (ConnectAndLogin(false, false) == kOk) return kOk;
  }
  return 1;
}

bool NativeConnection::PeerGone() {
  if (!socket_.valid()) return true;
  if (platform::MonotonicMs() - last_used_ms_ < options_.idle_probe_ms) return false;
  if (!platform::PeerHungUp(socket_.fd())) return false;
  CloseSocket();
  return true;
}

int32_t NativeConnection::Reestablish() {
  CloseSocket();
  const int32_t code = ConnectAndLogin(true, false);
  if (code != kOk) CloseSocket();
  return code;
}

int32_t NativeConnection::RunLockedRequest(CoreSessionContext* call, const NativeCommandHeader& request,
                                           const void* body, size_t body_length, NativeCommandHeader* reply) {
  CSessionCriticalPtr guard(lock_, call);
  NativeCommandHeader header = request;
  int reconnects = 0;
  for (;;) {
    if (PeerGone()) {
      if (reconnects == kReconnectsPerCall) return kReceiveDataFailed;
      ++reconnects;
      const int32_t code = Reestablish();
      if (code != kOk) return code;
    }
    header.serial = NewSerial();
    if (options_.before_request_send) options_.before_request_send();
    if (SendWhole(&header, body, body_length)) break;
    // Not sent whole, so not run: send again on a new connection.
    CloseSocket();
  }
  ReplyRules rules;
  rules.serial = header.serial;
  rules.stale_limit = kStaleLimit;
  return AwaitReply(rules, reply);
}

int32_t NativeConnection::ReceiveBody(void* buffer, size_t size) {
  SocketChannel channel(socket_, options_.receive_bound_ms);
  size_t received = 0;
  const ChannelOutcome outcome = ReceiveExact(channel, buffer, size, &received);
  if (outcome == ChannelOutcome::kData) return kOk;
  CloseSocket();
  return outcome == ChannelOutcome::kTimeout ? kReceiveDataTimeout : kReceiveDataFailed;
}

}  // namespace trelun::client
