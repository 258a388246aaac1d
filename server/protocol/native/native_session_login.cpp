// Login and logout of a native session. The login is a challenge and its
// answer: kind 4 asks for 20 random bytes, kind 1 answers them with the
// mysql_native_password form of the password, so no password crosses the
// wire in a form that could be replayed. Each answer consumes the pending
// challenge. Accounts, host patterns, limits and the failed-password gate
// are those of the MySQL login: the host is matched by the accepted peer
// address, never by what the client says of itself.
#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/text/text_field.h"
#include "platform/guid.h"
#include "platform/host_address.h"
#include "platform/thread.h"
#include "server/protocol/mysql/login.h"
#include "server/protocol/native/native_session.h"

namespace trelun::native {
namespace {

using formats::kNativeReplyFailure;
using formats::kNativeReplySuccess;

constexpr char kLocalHostName[] = "localhost";
// System parameter 1, the server's connection limit (max_connections).
constexpr int32_t kMaxConnectionsParameter = 1;

template <size_t N>
std::string_view PaddedText(const char (&field)[N]) {
  return ReadTextField(field, N);
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
           return upper(x) == upper(y);
         });
}

}  // namespace

void NativeSession::IdentifyPeer() {
  MySqlLoginPart& login = record_->login;
  platform::HostAddress peer;
  if (record_->socket_fd < 0 || !platform::PeerAddressOf(record_->socket_fd, &peer) ||
      !ClientAddressOf(peer, &login.client)) {
    return;
  }
  login.client_port = peer.port();
  bool local = login.client.IsLoopback();
  if (login.client.is_ipv4 && services_.local_addresses != nullptr) {
    const auto& list = *services_.local_addresses;
    local = local || std::find(list.begin(), list.end(), login.client.ipv4) != list.end();
  }
  if (local) std::memcpy(login.host_name, kLocalHostName, sizeof kLocalHostName);
}

void NativeSession::DropLogin() {
  MySqlLoginPart& login = record_->login;
  if (login.logged_in == 0) return;
  services_.store->ReleaseConnection(login.user_id);
  if (services_.sessions != nullptr) services_.sessions->login_slots().Give();
  login.logged_in = 0;
  login.user_id = 0;
  login.user_name[0] = '\0';
  record_->login_user_id.store(0, std::memory_order_relaxed);
}

bool NativeSession::Login(const Header& request) {
  formats::NativeLoginRequest login;
  std::memcpy(&login, &request, sizeof login);
  if (login.head.marker != formats::kNativeMarker) {
    const PeerText peer(*record_);
    Trace("UserLogin", 1, 300028010,
          LocalText("客户端[%s]传入的登录命令版本号不支持！客户端版本号：%d",
                    "Client [%s] was introduced into the login command version number does not support! Client version number: %d"),
          peer.text, login.head.marker);
    return true;
  }
  switch (login.kind) {
    case formats::kNativeLoginKindChallenge: return SendChallenge(request);
    case formats::kNativeLoginKindLogin: return Authenticate(login);
    default: return Reply(request, kNativeReplySuccess, 0);
  }
}

bool NativeSession::SendChallenge(const Header& request) {
  if (!platform::FillRandomBytes(challenge_, sizeof challenge_)) {
    challenge_pending_ = false;
    return Fail(request, kFailed);
  }
  challenge_pending_ = true;
  formats::NativeChallengeReply reply{};
  reply.head = formats::MakeHead(request.serial, kNativeReplySuccess);
  std::memcpy(reply.challenge, challenge_, sizeof reply.challenge);
  return SendHeader(&reply);
}

bool NativeSession::Authenticate(const formats::NativeLoginRequest& request) {
  Header head;
  std::memcpy(&head, &request, sizeof head);
  // Whatever happens next, this challenge has been answered.
  const bool had_challenge = challenge_pending_;
  challenge_pending_ = false;
  const std::string_view user = PaddedText(request.user);
  if (!had_challenge || (request.answer_length != 0 && request.answer_length != sizeof request.answer)) {
    return Fail(head, kAccessDeniedForUserHost);
  }
  // A second login replaces the first.
  DropLogin();
  MySqlLoginPart& part = record_->login;
  std::memcpy(part.challenge, challenge_, sizeof part.challenge);
  mysql::ClientCredentials credentials;
  credentials.has_user = true;
  credentials.user = user;
  credentials.has_auth = request.answer_length != 0;
  if (credentials.has_auth) credentials.auth = std::span<const uint8_t>(request.answer, sizeof request.answer);

  mysql::LoginEnvironment environment;
  environment.store = services_.store;
  environment.gate = services_.gate;
  environment.default_database = settings_.default_database;
  environment.now_ms = services_.clock->MonotonicMs();
  environment.now_file_time = services_.clock->FileTime();
  environment.connection_limit = services_.read_parameter != nullptr
                                     ? static_cast<int32_t>(services_.read_parameter(kMaxConnectionsParameter))
                                     : settings_.connection_limit;
  environment.slots = services_.sessions != nullptr ? &services_.sessions->login_slots() : nullptr;
  // One answer for a name no account has and for a wrong password, so that
  // a guesser cannot learn which names exist.
  const int32_t code = mysql::Login(credentials, environment, &part);
  std::memset(part.challenge, 0, sizeof part.challenge);
  if (code != kOk) return Fail(head, code);
  if (services_.pre_login != nullptr) services_.pre_login->Leave(record_->id());
  // What the client says of itself is shown, never matched against.
  part.client_pid = static_cast<int32_t>(request.process_id);
  part.client_thread = static_cast<int32_t>(request.thread_id);
  const std::string_view program = PaddedText(request.program);
  const size_t take = std::min(program.size(), sizeof part.client_name - 1);
  std::memcpy(part.client_name, program.data(), take);
  part.client_name[take] = '\0';
  record_->login_user_id.store(part.user_id, std::memory_order_relaxed);
  record_->database_number.store(part.database_number, std::memory_order_relaxed);
  formats::NativeLoginReply reply{};
  reply.head = formats::MakeHead(request.head.serial, kNativeReplySuccess, settings_.database_id);
  reply.session_id = record_->id();
  reply.thread_id = platform::CurrentThreadId();
  reply.process_id = platform::CurrentProcessId();
  return SendHeader(&reply);
}

// The session's own account name logs it out; the connection stays open.
bool NativeSession::Logout(const Header& request) {
  formats::NativeLogoutRequest logout;
  std::memcpy(&logout, &request, sizeof logout);
  if (!SameName(PaddedText(logout.user), PaddedText(record_->login.user_name))) {
    return Fail(request, kAccessDeniedForUser);
  }
  DropLogin();
  // Anonymous again: back in the pool, with its bound counted anew.
  anonymous_since_ms_ = services_.clock->MonotonicMs();
  if (services_.pre_login != nullptr) {
    const PreLoginPool::Entry entry = services_.pre_login->Enter(record_->id());
    if (entry.evict_id != 0 && services_.sessions != nullptr) services_.sessions->KillSession(entry.evict_id, 1);
    if (!entry.admitted) {
      (void)Reply(request, kNativeReplySuccess, 0);
      return End(SessionEnd::kAnonymousBound);
    }
  }
  return Reply(request, kNativeReplySuccess, 0);
}

}  // namespace trelun::native
