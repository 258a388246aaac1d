// How a native session waits for its peer: in slices, each of which sees
// the stop flag, the kill mark, the idle limit and the request's deadline.
#include <algorithm>

#include "core/log/trace.h"
#include "server/protocol/native/native_session.h"

namespace trelun::native {
namespace {

// The count is kept per session and ReceiveExact does not reset it after a good read, so errors
// spread over many requests add up.
constexpr uint32_t kReceiveErrorLimit = 3;
constexpr size_t kScratchBytes = 4096;
// Drain reads at most this much: what a peer has in flight, not a stream
// it keeps sending.
constexpr size_t kDrainLimit = 1u << 20;

}  // namespace

void NativeSession::BeginRequest() {
  // ReceiveExact calls this for every piece that arrives; only the first starts the clock, so a
  // peer sending byte by byte cannot push its deadline back.
  if (request_begun_) return;
  // A KILL QUERY that found the session between requests ends nothing.
  ClearKillMark(record_->kill_state, kKillStatement);
  request_begun_ = true;
  request_begun_ms_ = services_.clock->MonotonicMs();
}

void NativeSession::EndRequest() {
  request_begun_ = false;
  last_request_end_ms_ = services_.clock->MonotonicMs();
}

bool NativeSession::MustEnd() {
  // End stores the reason and returns false, so its negation both records why and answers true.
  if (services_.stop != nullptr && services_.stop->load(std::memory_order_acquire)) return !End(SessionEnd::kStopping);
  if (EndsSession(record_->kill_state.load(std::memory_order_acquire))) return !End(SessionEnd::kKilled);
  const uint64_t now = services_.clock->MonotonicMs();
  if (request_begun_ && now - request_begun_ms_ > settings_.request_deadline_ms) {
    return !End(SessionEnd::kRequestDeadline);
  }
  // A cluster link is exempt from the anonymous and idle limits below, but not from the stop flag,
  // the kill mark or the request deadline above.
  if (cluster_link_) return false;
  if (!logged_in() && now - anonymous_since_ms_ > 1000ull * settings_.anonymous_bound_s) {
    return !End(SessionEnd::kAnonymousBound);
  }
  // The 1000ull factor makes the product 64-bit; in 32 bits a timeout above 4294967 seconds would
  // wrap to a short one.
  const uint64_t idle_ms = 1000ull * (logged_in() ? settings_.wait_timeout_s : settings_.anonymous_idle_s);
  if (now - last_request_end_ms_ > idle_ms) return !End(SessionEnd::kIdle);
  return false;
}

bool NativeSession::ReceiveExact(void* out, size_t size) {
  auto* bytes = static_cast<uint8_t*>(out);
  size_t have = 0;
  while (have < size) {
    // Checked before every slice, so a stop or kill is noticed after at most about one slice_ms of
    // waiting.
    if (MustEnd()) return false;
    size_t received = 0;
    switch (stream_->Receive(bytes + have, size - have, &received, settings_.slice_ms)) {
      case platform::SocketStatus::kOk:
        BeginRequest();
        have += received;
        break;
      case platform::SocketStatus::kTimeout:
      case platform::SocketStatus::kWouldBlock:
        break;
      case platform::SocketStatus::kClosed:
      case platform::SocketStatus::kReset:
        // Counts this call's bytes only: a close exactly between two reads leaves no trace line.
        if (have > 0) {
          const PeerText peer(*record_);
          Trace("ReceiveBuffer", 1, 300002001,
                LocalText("接收客户端[%s]发送消息体数据长度不正确！消息头描述长度：%u，剩下：%u未收到！",
                          "The receiving client [%s] is sending an incorrect length of message body data! Header "
                          "description length: %u, remaining: %u not received!"),
                peer.text, static_cast<unsigned>(size), static_cast<unsigned>(size - have));
        }
        return End(SessionEnd::kPeerClosed);
      default:
        // The first two errors fall through to another try; the third ends the session.
        if (++receive_errors_ >= kReceiveErrorLimit) {
          const PeerText peer(*record_);
          Trace("CTCPServerProcess::Run", 1, 300003001,
                LocalText("接收客户端[%s]数据时出现网络错误%d[%u]，会话退出！",
                          "Receive client [%s] there was a network error data %d[%u], session exit!"),
                peer.text, -1, static_cast<unsigned>(receive_errors_));
          return End(SessionEnd::kReceiveErrors);
        }
        break;
    }
  }
  return true;
}

bool NativeSession::Skip(uint32_t size) {
  uint8_t scratch[kScratchBytes];
  while (size > 0) {
    // 10000 bytes go as 4096, 4096 and 1808; a size of 0 succeeds without touching the stream.
    const size_t piece = std::min<size_t>(size, sizeof scratch);
    if (!ReceiveExact(scratch, piece)) return false;
    size -= static_cast<uint32_t>(piece);
  }
  return true;
}

void NativeSession::Drain() {
  uint8_t scratch[kScratchBytes];
  size_t drained = 0;
  while (drained < kDrainLimit) {
    size_t received = 0;
    // A zero timeout keeps this from waiting, and bypassing ReceiveExact leaves end_ and the
    // request clock untouched.
    if (stream_->Receive(scratch, sizeof scratch, &received, 0) != platform::SocketStatus::kOk) return;
    drained += received;
  }
}

}  // namespace trelun::native
