/*
 * Reads and sends for one client connection. Read drains pushed-back bytes, then the buffer, and
 * only then waits on the socket in short slices, looking at the open state, the stop marks and the
 * deadline before each. A closed or failed socket ends in Close, after which IsOpen is false and
 * sends are refused; a timeout or a stop leaves the socket open.
 */
#include "server/protocol/mysql/connection_socket.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/socket_probe.h"

namespace trelun::mysql {

ConnectionSocket::ConnectionSocket(platform::Socket socket, const std::atomic<bool>* stop)
    : socket_(std::move(socket)), stop_(stop), buffer_(kBufferSize) {}

void ConnectionSocket::SetSendBound(uint32_t ms) {
  if (socket_.SetSendTimeout(ms) != platform::SocketStatus::kOk) Close();
}

void ConnectionSocket::Close() {
  if (!open_) return;
  open_ = false;
  if (socket_.valid()) platform::ShutdownBoth(socket_.fd());
}

void ConnectionSocket::PushBack(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Bytes already read are dropped first, so the new ones land right before the unread rest: with
  // "abcd" half read, pushing "xy" leaves "xycd".
  pushed_.erase(pushed_.begin(), pushed_.begin() + static_cast<std::ptrdiff_t>(pushed_at_));
  pushed_at_ = 0;
  pushed_.insert(pushed_.begin(), bytes, bytes + size);
}

size_t ConnectionSocket::TakePushedBack(uint8_t* out, size_t size) {
  const size_t take = std::min(size, pushed_.size() - pushed_at_);
  if (take == 0) return 0;
  std::memcpy(out, pushed_.data() + pushed_at_, take);
  pushed_at_ += take;
  if (pushed_at_ == pushed_.size()) {
    pushed_.clear();
    pushed_at_ = 0;
  }
  return take;
}

size_t ConnectionSocket::TakeBuffered(uint8_t* out, size_t size) {
  const size_t take = std::min(size, end_ - read_);
  if (take == 0) return 0;
  std::memcpy(out, buffer_.data() + read_, take);
  read_ += take;
  if (read_ == end_) read_ = end_ = 0;
  return take;
}

IoStatus ConnectionSocket::Read(void* buffer, size_t size, const ReadDeadline& deadline) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t got = TakePushedBack(out, size);
  // Bytes already here are served without a look at the deadline or the open state.
  got += TakeBuffered(out + got, size - got);
  while (got < size) {
    if (!IsOpen()) return IoStatus::kBroken;
    if (Stopping()) return IoStatus::kStopped;
    const uint64_t now = platform::MonotonicMs();
    if (now >= deadline.until_ms) return IoStatus::kTimeout;
    // The wait never passes the deadline: with 100 ms left the slice is 100, with 900 left it is
    // 250.
    const uint32_t slice = static_cast<uint32_t>(std::min<uint64_t>(kWaitSliceMs, deadline.until_ms - now));
    const size_t want = size - got;
    // The buffer is empty whenever the loop runs, so a direct receive cannot overtake buffered
    // bytes, and a refill overwrites none.
    const bool direct = want >= kDirectReadSize;
    size_t received = 0;
    platform::SocketStatus status = direct ? socket_.Receive(out + got, want, &received, slice)
                                           : socket_.Receive(buffer_.data(), buffer_.size(), &received, slice);
    switch (status) {
      case platform::SocketStatus::kOk:
        break;
      case platform::SocketStatus::kTimeout:
      case platform::SocketStatus::kWouldBlock:
        // Only the slice ran out: this continues the outer loop, which checks the marks and the
        // deadline again.
        continue;
      case platform::SocketStatus::kClosed:
        Close();
        return IoStatus::kClosed;
      default:
        Close();
        return IoStatus::kBroken;
    }
    if (direct) {
      got += received;
    } else {
      read_ = 0;
      end_ = received;
      got += TakeBuffered(out + got, want);
    }
  }
  return IoStatus::kOk;
}

IoStatus ConnectionSocket::Send(const void* data, size_t size) {
  if (!IsOpen()) return IoStatus::kBroken;
  platform::SocketStatus status = socket_.SendAll(data, size);
  if (status == platform::SocketStatus::kOk) return IoStatus::kOk;
  // Part of the data may have gone out, and the peer could not tell where a next packet starts.
  Close();
  return status == platform::SocketStatus::kTimeout ? IoStatus::kTimeout : IoStatus::kBroken;
}

}  // namespace trelun::mysql
