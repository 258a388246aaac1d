// Request streams of the native protocol through the session loop, as a
// peer sends them: headers, each followed by the body it announces. The
// session runs over the bytes in memory with a hand-moved clock (a receive
// on the used-up stream ends it), an account "u" without a password, a
// small body limit and transactions that BEGIN opens; an input of odd
// length is served as a cluster link.
//
// Invariants:
//  - every reply repeats the serial of the request being answered (the
//    last header read whole) and carries marker 3;
//  - when a reply goes out, nothing was read past that request's announced
//    body: the session never reads into the next request early;
//  - a body above its command's limit is never read: the session ends with
//    nothing of it consumed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "server/protocol/native/native_session.h"
#include "server/system/accounts/memory_account_store.h"
#include "server/system/sessions/session_create.h"
#include "support/dropped_log.h"
#include "support/fuzz_check.h"

namespace trelun::native {
namespace {

constexpr uint32_t kBodyLimit = 4096;

class StepClock : public mysql::LoginClock {
 public:
  uint64_t MonotonicMs() const override { return now_ms; }
  uint64_t FileTime() const override { return 134116128000000000ull; }
  uint64_t now_ms = 1000;
};

// The requests of the input: where each header starts and where its
// announced body ends.
struct RequestSpan {
  size_t start;
  uint64_t end;
};

std::vector<RequestSpan> SplitRequests(const uint8_t* data, size_t size) {
  std::vector<RequestSpan> spans;
  size_t at = 0;
  while (at + formats::kNativeHeaderBytes <= size) {
    uint32_t body = 0;
    std::memcpy(&body, data + at + 8, sizeof body);
    const uint64_t end = at + formats::kNativeHeaderBytes + static_cast<uint64_t>(body);
    spans.push_back({at, end});
    if (end >= size) break;
    at = static_cast<size_t>(end);
  }
  return spans;
}

class FuzzStream final : public NativeStream {
 public:
  FuzzStream(const uint8_t* data, size_t size, StepClock* clock)
      : data_(data), size_(size), clock_(clock), spans_(SplitRequests(data, size)) {}

  [[nodiscard]] platform::SocketStatus Receive(void* buffer, size_t capacity, size_t* received,
                                               uint32_t timeout_ms) override {
    *received = 0;
    clock_->now_ms += 1;
    if (timeout_ms == 0) return platform::SocketStatus::kTimeout;  // nothing more in flight
    if (consumed_ == size_) return platform::SocketStatus::kClosed;
    // Bytes arrive in pieces of varying size, as TCP may deliver them.
    const size_t piece = std::min({capacity, size_ - consumed_, static_cast<size_t>(data_[consumed_ % size_]) + 1});
    std::memcpy(buffer, data_ + consumed_, piece);
    consumed_ += piece;
    *received = piece;
    return platform::SocketStatus::kOk;
  }

  [[nodiscard]] platform::SocketStatus Send(const void* data, size_t size) override {
    if (expect_body_ != 0) {
      FUZZ_CHECK(size == expect_body_);
      expect_body_ = 0;
      return platform::SocketStatus::kOk;
    }
    FUZZ_CHECK(size == formats::kNativeHeaderBytes);
    formats::NativeHead reply;
    std::memcpy(&reply, data, sizeof reply);
    const RequestSpan* current = Current();
    FUZZ_CHECK(current != nullptr);
    FUZZ_CHECK(reply.marker == formats::kNativeMarker);
    FUZZ_CHECK(reply.serial == data_[current->start + 2]);
    FUZZ_CHECK(consumed_ <= current->end);
    expect_body_ = reply.body_length;
    return platform::SocketStatus::kOk;
  }

  // The request whose header was read whole last.
  const RequestSpan* Current() const {
    const RequestSpan* found = nullptr;
    for (const RequestSpan& span : spans_) {
      if (span.start + formats::kNativeHeaderBytes <= consumed_) found = &span;
    }
    return found;
  }
  size_t consumed() const { return consumed_; }

 private:
  const uint8_t* data_;
  size_t size_;
  StepClock* clock_;
  std::vector<RequestSpan> spans_;
  size_t consumed_ = 0;
  uint32_t expect_body_ = 0;
};

// A transaction per session that BEGIN opens and COMMIT or ROLLBACK ends.
class ToggleTransactions final : public NativeTransactions {
 public:
  bool HasTransaction(SessionInfo&) override { return open_; }
  [[nodiscard]] int32_t Begin(SessionInfo&, BeginStamps* stamps) override {
    open_ = true;
    stamps->transaction = 1;
    return 0;
  }
  [[nodiscard]] int32_t Commit(SessionInfo&) override { return End(); }
  [[nodiscard]] int32_t Rollback(SessionInfo&) override { return End(); }
  void ReleaseAfterFailure(SessionInfo&) noexcept override {}
  void ListOpenTransactions(size_t limit, std::vector<int64_t>* stamps) override {
    for (size_t i = 0; i < limit && i < 3; ++i) stamps->push_back(static_cast<int64_t>(i));
  }
  [[nodiscard]] int32_t CheckNodeSession(SessionInfo&, uint16_t, int64_t stamp, uint8_t) override {
    return stamp == 0 ? 0 : 5012;
  }

 private:
  int32_t End() {
    open_ = false;
    return 0;
  }
  bool open_ = false;
};

struct Fixture {
  Fixture() {
    fuzz::DropTraceMessages();
    MemoryAccountStore::AccountSpec account;
    account.name = "u";
    store.AddAccount(account);
    store.AddDatabase("Trelun");
    settings.body_limit = kBodyLimit;
    settings.statement_body_limit = kBodyLimit;
    settings.update_body_limit = kBodyLimit;
    settings.default_database = "Trelun";
  }
  MemoryAccountStore store;
  FailedPasswordGate gate;
  CSessionManage table;
  NativeSettings settings;
};

}  // namespace
}  // namespace trelun::native

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  using namespace trelun::native;
  static Fixture fixture;
  StepClock clock;
  FuzzStream stream(data, size, &clock);
  std::atomic<bool> stop{false};
  NativeServices services;
  services.settings = &fixture.settings;
  services.store = &fixture.store;
  services.gate = &fixture.gate;
  services.clock = &clock;
  services.sessions = &fixture.table;
  services.stop = &stop;
  ToggleTransactions transactions;
  services.transactions = &transactions;
  NewSession request;
  request.kind = kSessionNative;
  SessionInfo* record = nullptr;
  if (CreateSession(fixture.table, nullptr, request, &record) != 0) return 0;
  SessionEnd end;
  {
    NativeSession session(&stream, record, services);
    // Inputs of odd length are served as a cluster link.
    if (size % 2 == 1) session.MarkClusterLink();
    end = session.Run();
  }
  if (end == SessionEnd::kOversizedBody) {
    const RequestSpan* current = stream.Current();
    FUZZ_CHECK(current != nullptr && stream.consumed() == current->start + formats::kNativeHeaderBytes);
  }
  UnregisterSession(fixture.table, &record);
  fixture.table.FreeClosedSessions();
  return 0;
}
