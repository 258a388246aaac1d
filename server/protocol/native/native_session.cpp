#include "server/protocol/native/native_session.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/text/ipv4_text.h"

namespace trelun::native {
namespace {

constexpr const char* kLogName = "CTCPServerProcess::Run";
constexpr uint8_t kHighestMarker = 3;

// The requests that begin, run in or end a transaction.
bool WorksInTransaction(CommandKind kind) {
  return kind == CommandKind::kBegin || kind == CommandKind::kCommit || kind == CommandKind::kRollback ||
         kind == CommandKind::kUnbuilt;
}

}  // namespace

PeerText::PeerText(const SessionInfo& record) {
  std::snprintf(text, sizeof text, "%s:%u", record.login.client.text, static_cast<unsigned>(record.login.client_port));
}

NativeSession::NativeSession(NativeStream* stream, SessionInfo* record, const NativeServices& services)
    : stream_(stream), record_(record), services_(services), settings_(*services.settings) {
  last_request_end_ms_ = services_.clock->MonotonicMs();
  anonymous_since_ms_ = last_request_end_ms_;
  IdentifyPeer();
  const std::lock_guard<std::mutex> guard(record_->command_guard);
  record_->commands_guarded = 1;
}

NativeSession::~NativeSession() {
  // Another thread may be ending the transaction of a session it found
  // idle: the session's own end waits for it.
  const std::lock_guard<std::mutex> guard(record_->command_guard);
  if (services_.transactions != nullptr && services_.transactions->HasTransaction(*record_)) {
    record_->native_command.store(kCommandRollback, std::memory_order_relaxed);
    if (const int32_t code = services_.transactions->Rollback(*record_); code != kOk) {
      const PeerText peer(*record_);
      Trace(kLogName, 1, 300003098,
            LocalText("客户端[%s]会话结束时回滚事务失败(%d)", "The transaction of client [%s] could not be rolled back at its end (%d)"),
            peer.text, code);
    }
  }
  DropLogin();
  record_->native_command.store(0, std::memory_order_relaxed);
}

SessionEnd NativeSession::Run() {
  while (true) {
    Header request;
    if (!ReceiveExact(&request, sizeof request)) return end_;
    receive_errors_ = 0;
    // Between commands another thread may end the session's transaction
    // (one left open holding the redo log); never while one runs.
    std::unique_lock<std::mutex> guard(record_->command_guard);
    if (!Serve(request)) return end_;
    guard.unlock();
    EndRequest();
  }
}

bool NativeSession::Serve(const Header& request) {
  if (request.marker > kHighestMarker) return End(SessionEnd::kBadMarker);
  record_->protocol_serial = request.serial;
  const CommandTraits traits = TraitsOf(request.command);
  if (!cluster_link_ && !logged_in() && !traits.anonymous) {
    const PeerText peer(*record_);
    Trace(kLogName, 1, 300003003,
          LocalText("接收客户端[%s]的命令(%d)，用户未登录，会话退出！",
                    "Receiving the command of the client [%s](%d), the user is not logged in, and the session exits!"),
          peer.text, request.command);
    (void)Fail(request, kUserDidNotLogIn);
    return End(SessionEnd::kNotLoggedIn);
  }
  if (traits.kind == CommandKind::kUnknown) {
    const PeerText peer(*record_);
    Trace(kLogName, 1, 300003080,
          LocalText("处理客户端[%s]调用时出现未知命令，系统将自动关闭本链接(客户端会尝试重新修复)！命令：%d、版本：%d",
                    "Processing client [%s] call unknown command, the system will automatically close this link (the "
                    "client will try to repair)! Command: %d, version: %d"),
          peer.text, request.command, request.marker);
    return End(SessionEnd::kUnknownCommand);
  }
  if (traits.recorded_as != 0) {
    record_->native_command.store(traits.recorded_as, std::memory_order_relaxed);
    record_->command_started_at.store(services_.clock->FileTime(), std::memory_order_relaxed);
  }
  bool go_on = false;
  try {
    go_on = Dispatch(request, traits);
  } catch (...) {
    // Nothing is known of what the handler left half done: its locks and
    // its statement are given back, and the peer learns of the failure.
    go_on = HandleException(request);
  }
  record_->native_command.store(0, std::memory_order_relaxed);
  return go_on;
}

// A body the command does not take is skipped and refused; one above the
// command's limit is never read: the connection ends.
bool NativeSession::CheckBody(const Header& request) {
  if (request.body_length > BodyLimitOf(request.command, settings_)) {
    (void)Fail(request, kClientProtocolNotSupported);
    return End(SessionEnd::kOversizedBody);
  }
  return true;
}

bool NativeSession::Dispatch(const Header& request, const CommandTraits& traits) {
  if (!CheckBody(request)) return false;
  if (traits.kind == CommandKind::kClusterGreeting) return ClusterGreeting(request);
  // A body on a bodiless command, or the forwarded state of another node's
  // session (no peer is trusted to send one yet): skipped, then refused.
  const bool refused_body = request.body_length != 0 && !traits.takes_body;
  const bool forwarded = request.option == formats::kNativeOptionForwarded && traits.kind != CommandKind::kNodeSessionList;
  if (refused_body || forwarded) {
    if (!Skip(request.body_length)) return false;
    return Fail(request, kClientProtocolNotSupported);
  }
  if (record_->rolled_back_while_idle != 0 && WorksInTransaction(traits.kind)) {
    // Its transaction was rolled back while it was idle: the client
    // learns it once, from the next request that would work in it or end
    // it, and starts again.
    record_->rolled_back_while_idle = 0;
    if (!Skip(request.body_length)) return false;
    return Fail(request, kRolledBackHoldingRedoWhileIdle);
  }
  switch (traits.kind) {
    case CommandKind::kTest: return Test(request);
    case CommandKind::kUnbuilt:
      if (!Skip(request.body_length)) return false;
      return Fail(request, request.marker != formats::kNativeMarker ? kClientProtocolNotSupported : kUnderDevelopment);
    case CommandKind::kPeerOnly:
      if (!Skip(request.body_length)) return false;
      return Fail(request, kClusterNotInitialized);
    case CommandKind::kBegin: return Begin(request);
    case CommandKind::kCommit: return CommitOrRollback(request, true);
    case CommandKind::kRollback: return CommitOrRollback(request, false);
    case CommandKind::kLogin: return Login(request);
    case CommandKind::kLogout: return Logout(request);
    case CommandKind::kAcknowledge: return Reply(request, formats::kNativeReplySuccess, 0);
    case CommandKind::kUse: return Use(request);
    case CommandKind::kClusterStatus: return ClusterStatus(request);
    case CommandKind::kNodeSessionList: return NodeSessionList(request);
    case CommandKind::kClusterGreeting:
    case CommandKind::kUnknown: break;
  }
  return End(SessionEnd::kUnknownCommand);
}

bool NativeSession::HandleException(const Header& request) {
  if (services_.transactions != nullptr) services_.transactions->ReleaseAfterFailure(*record_);
  const PeerText peer(*record_);
  Trace(kLogName, 1, 300003049,
        LocalText("处理客户端[%s]调用时出现未知异常失败！错误号：%d，执行命令：(%d)%s",
                  "Processing client [%s] call an unknown exception failed! Error: %d, execute command: (%d)%s"),
        peer.text, 0, request.command, "");
  Drain();
  return Reply(request, formats::kNativeReplyFailure, static_cast<uint32_t>(kException),
               formats::kNativeOptionException);
}

bool NativeSession::Reply(const Header& request, uint8_t type, uint32_t value, uint8_t option) {
  Header reply{};
  static_cast<formats::NativeHead&>(reply) = formats::MakeHead(request.serial, type, value);
  reply.option = option;
  return SendHeader(&reply);
}

bool NativeSession::SendHeader(const void* header, const void* body, size_t body_size) {
  if (stream_->Send(header, formats::kNativeHeaderBytes) != platform::SocketStatus::kOk) {
    return End(SessionEnd::kSendFailed);
  }
  if (body_size != 0 && stream_->Send(body, body_size) != platform::SocketStatus::kOk) {
    return End(SessionEnd::kSendFailed);
  }
  return true;
}

}  // namespace trelun::native
