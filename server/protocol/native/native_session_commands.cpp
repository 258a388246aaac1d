// The small commands of a native session: the probe, the refused cluster
// greeting, the transaction commands, USE and the cluster status.
#include <algorithm>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "server/protocol/native/native_session.h"

namespace trelun::native {
namespace {

using formats::kNativeReplyFailure;
using formats::kNativeReplySuccess;

// The address this node is reached at: the listening address, else the
// first address of the machine that is not a loopback one.
uint32_t NodeAddress(const NativeServices& services) {
  if (services.settings->listen_ipv4 != 0) return services.settings->listen_ipv4;
  if (services.local_addresses != nullptr) {
    for (uint32_t address : *services.local_addresses) {
      if ((address >> 24) != 127) return address;
    }
  }
  return kLoopbackIpv4;
}

}  // namespace

bool NativeSession::Test(const Header& request) {
  if (request.value == kSilentProbeValue) return true;
  if (services_.stop != nullptr && services_.stop->load(std::memory_order_acquire)) {
    return Fail(request, kNodeStopping);
  }
  return Reply(request, kNativeReplySuccess, 0);
}

// Peers do not authenticate yet, so no connection becomes a cluster link:
// the greeting is refused and the connection closed. A greeting that is
// not ours (marker other than 3) is ignored.
bool NativeSession::ClusterGreeting(const Header& request) {
  if (request.marker != formats::kNativeMarker) return Skip(request.body_length);
  const PeerText peer(*record_);
  Trace("SetClusterInfo", 1, 300003004,
        LocalText("客户端[%s]的群连接被拒绝：本节点不在群中", "The cluster greeting of client [%s] is refused: this node is not in a cluster"),
        peer.text);
  (void)Fail(request, kNodeStopping);
  return End(SessionEnd::kClusterGreeting);
}

bool NativeSession::Begin(const Header& request) {
  if (services_.transactions == nullptr) return Fail(request, kUnderDevelopment);
  BeginStamps stamps;
  if (const int32_t code = services_.transactions->Begin(*record_, &stamps); code != kOk) return Fail(request, code);
  formats::NativeBeginReply reply{};
  reply.head = formats::MakeHead(request.serial, kNativeReplySuccess);
  reply.started = 1;
  reply.transaction_stamp = stamps.transaction;
  reply.first_bound = stamps.first_bound;
  reply.newest_stamp = stamps.newest;
  reply.second_bound = stamps.second_bound;
  return SendHeader(&reply);
}

// Success with 0 when there is nothing to end, with 1 when a transaction
// ended.
bool NativeSession::CommitOrRollback(const Header& request, bool commit) {
  if (services_.transactions == nullptr || !services_.transactions->HasTransaction(*record_)) {
    return Reply(request, kNativeReplySuccess, 0);
  }
  const int32_t code =
      commit ? services_.transactions->Commit(*record_) : services_.transactions->Rollback(*record_);
  if (code != kOk) return Fail(request, code);
  return Reply(request, kNativeReplySuccess, 1);
}

bool NativeSession::Use(const Header& request) {
  formats::NativeUseRequest use;
  std::memcpy(&use, &request, sizeof use);
  const size_t length = strnlen(use.database, sizeof use.database);
  if (length == sizeof use.database) return Fail(request, kClientProtocolNotSupported);
  const int32_t code = services_.store->UseDatabase(std::string_view(use.database, length), &record_->login);
  if (code == kUnknownDatabaseOnUse) return Fail(request, kUnknownDatabase);
  if (code != kOk) return Fail(request, code);
  record_->database_number.store(record_->login.database_number, std::memory_order_relaxed);
  return Reply(request, kNativeReplySuccess, 0, record_->login.database_number);
}

// Outside a cluster this node is the master and the only member. The
// node's address and its session count are told to logged-in sessions and
// cluster links only; an anonymous client is refused and may log in.
bool NativeSession::ClusterStatus(const Header& request) {
  if (!cluster_link_ && !logged_in()) return Fail(request, kUserDidNotLogIn);
  formats::NativeSingleNodeStatus status{};
  const uint32_t address = NodeAddress(services_);
  status.head.advised_ipv4 = address;
  status.head.advised_port = services_.listening_port;
  status.head.entry_count = 1;
  status.head.answering_ipv4 = address;
  status.self.ipv4 = address;
  status.self.port = services_.listening_port;
  status.self.member_state = formats::kNativeMasterMemberState;
  status.self.session_count = services_.sessions != nullptr ? services_.sessions->SessionCount() : 0;
  Header reply{};
  static_cast<formats::NativeHead&>(reply) = formats::MakeHead(request.serial, kNativeReplySuccess);
  reply.body_length = sizeof status;
  return SendHeader(&reply, &status, sizeof status);
}

// The open transactions of the node's client sessions (option 0), or
// whether a client session still holds a stamp (any other option), for a
// peer taking over; served only on a cluster link.
bool NativeSession::NodeSessionList(const Header& request) {
  if (!cluster_link_) return Fail(request, kClusterNotInitialized);
  if (services_.transactions == nullptr) return Fail(request, kUnderDevelopment);
  if (request.option != 0) {
    formats::NativeNodeSessionRequest ask;
    std::memcpy(&ask, &request, sizeof ask);
    const int32_t code = services_.transactions->CheckNodeSession(*record_, static_cast<uint16_t>(ask.head.value),
                                                                  ask.stamp, ask.kind);
    if (code != kOk) return Fail(request, code);
    return Reply(request, kNativeReplySuccess, 0);
  }
  // The list is bounded like any body this session would take.
  open_stamps_.clear();
  services_.transactions->ListOpenTransactions(settings_.body_limit / sizeof(int64_t), &open_stamps_);
  Header reply{};
  const auto count = static_cast<uint32_t>(open_stamps_.size());
  static_cast<formats::NativeHead&>(reply) = formats::MakeHead(request.serial, kNativeReplySuccess, count);
  reply.body_length = count * static_cast<uint32_t>(sizeof(int64_t));
  return SendHeader(&reply, open_stamps_.data(), reply.body_length);
}

}  // namespace trelun::native
