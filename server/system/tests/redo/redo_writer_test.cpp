#include "server/system/redo_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/common/result_codes.h"
#include "core/document/buffer_section.h"
#include "core/document/document_head.h"
#include "formats/log_ring_room.h"
#include "formats/redo_log_header.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/tests/support/wait_until.h"
#include "server/system/system_manage.h"
#include "server/system/tests/support/storage_objects.h"

namespace trelun {
namespace {

namespace fs = std::filesystem;
using formats::RedoRecordHead;

constexpr int32_t H = 68;
constexpr int32_t kRing = 68 + 0x10000;

// A statement document whose serialised form, with the end tag, is
// `length` bytes: a head of `head` bytes carrying the tag, kind and stamp,
// then string sections for the rest.
void FillDocument(CBaseBson& document, uint32_t length, uint32_t head_bytes, int64_t stamp) {
  uint32_t offset = 0;
  uint8_t* head = nullptr;
  ASSERT_EQ(document.AllocMainBuffer(nullptr, 0x10000), kOk);
  ASSERT_EQ(document.AllocBuffer(head_bytes, offset, head), kOk);
  ASSERT_EQ(head, document.GetBuffer());
  for (uint32_t i = sizeof(RedoRecordHead); i < head_bytes; ++i) head[i] = static_cast<uint8_t>(i * 7);
  const uint32_t tag = formats::kRedoRecordTag;
  std::memcpy(head + offsetof(RedoRecordHead, tag), &tag, sizeof tag);
  head[offsetof(RedoRecordHead, kind)] = 3;
  std::memcpy(head + offsetof(RedoRecordHead, stamp), &stamp, sizeof stamp);
  uint32_t handle = 0;
  uint8_t* text = nullptr;
  while (true) {
    ASSERT_EQ(document.PrepareForSend(), kOk);
    const uint32_t now = document.GetSerializedSize() + formats::kRedoEndTagSize;
    ASSERT_LE(now, length);
    if (now == length) return;
    const uint32_t missing = length - now;
    if (missing > 4000) {
      ASSERT_EQ(document.AllocStringSpace(3000, handle, text), kOk);
      std::memset(text, 's', 3000);
    } else {
      uint8_t* more = nullptr;  // the rest in the main part
      ASSERT_EQ(document.AllocBuffer(missing, offset, more), kOk);
      std::memset(more, 'm', missing);
    }
  }
}

// The record the writer must put into the ring for a document.
std::string ExpectedRecord(CBaseBson& document) {
  EXPECT_EQ(document.PrepareForSend(), kOk);
  std::string record(document.GetSerializedSize() + formats::kRedoEndTagSize, '\0');
  uint32_t copied = 0;
  EXPECT_EQ(document.CopySerialized(reinterpret_cast<uint8_t*>(record.data()), static_cast<uint32_t>(record.size()),
                                    copied),
            kOk);
  const auto length = static_cast<uint32_t>(record.size());
  std::memcpy(record.data(), &length, sizeof length);
  const uint32_t end = formats::kRedoEndTag;
  std::memcpy(record.data() + record.size() - 4, &end, sizeof end);
  return record;
}

// A redo ring in this process with its events, its status block and a
// reader thread that can be started and stopped.
class RedoRing {
 public:
  explicit RedoRing(int32_t total = kRing) : memory_(static_cast<size_t>(total) / 4 + 1) {
    auto image = formats::NewLogRingImage(formats::RingKind::kRedo, total);
    std::memcpy(memory_.data(), image.data(), image.size());
    view_ = formats::LogRingView(reinterpret_cast<std::byte*>(memory_.data()), static_cast<size_t>(total));
    EXPECT_EQ(data_.CreateOrOpen("Global\\TestRedoData", platform::ResetMode::kAuto), 0);
    EXPECT_EQ(room_.CreateOrOpen("Global\\TestRedoRoom", platform::ResetMode::kAuto), 0);
    auto block = formats::NewStatusBlockImage(1);
    status_memory_.resize(block.size() / 8 + 1);
    std::memcpy(status_memory_.data(), block.data(), block.size());
    status_ = formats::StatusBlockView(reinterpret_cast<std::byte*>(status_memory_.data()), block.size());
    status_.SetRedoDrainRunning(true);
  }
  ~RedoRing() { StopReader(); }

  RedoWriter Writer(RedoWriterOptions options = {}) {
    return RedoWriter(view_, &data_, &room_, status_, lock_, std::move(options));
  }
  formats::LogRingView view() const { return view_; }
  formats::StatusBlockView status() const { return status_; }
  platform::NamedEvent& data_event() { return data_; }
  LockPair& lock() { return lock_; }
  void Place(int32_t write, int32_t read) {
    view_.StoreWritePos(write);
    view_.StoreReadPos(read);
  }
  // The reader's request that the writer start the ring afresh.
  void RequestReset() { ResetByte().store(1, std::memory_order_release); }
  bool ResetPending() const { return ResetByte().load(std::memory_order_acquire) != 0; }
  int64_t HighestStamp() const {
    int64_t stamp = 0;
    std::memcpy(&stamp, view_.base() + offsetof(formats::LogRingHeader, redoHighestStamp), sizeof stamp);
    return stamp;
  }
  std::string Bytes(int32_t at, int32_t length) const {
    return std::string(reinterpret_cast<const char*>(view_.Bytes(at, length).data()), static_cast<size_t>(length));
  }

  void StartReader() {
    stop_ = false;
    reader_ = std::thread([this] {
      const formats::RingBounds bounds = view_.Bounds();
      while (!stop_.load()) {
        data_.Wait(2);
        const formats::RingRead read = formats::PlanRingRead(bounds, view_.LoadWritePos(), view_.LoadReadPos());
        if (read.first + read.second == 0) continue;
        drained_ += Bytes(read.at, read.first) + Bytes(bounds.header, read.second);
        view_.StoreReadPos(read.new_read);
        room_.Set();
      }
    });
  }
  void StopReader() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }
  const std::string& drained() const { return drained_; }

 private:
  std::atomic_ref<uint8_t> ResetByte() const {
    return std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(view_.base() + offsetof(formats::LogRingHeader, redoDataError)));
  }

  formats::testing::TestInstance instance_;
  std::vector<uint32_t> memory_;
  std::vector<uint64_t> status_memory_;  // the redo counts are 8-byte words
  formats::LogRingView view_;
  formats::StatusBlockView status_;
  platform::NamedEvent data_;
  platform::NamedEvent room_;
  LockPair lock_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::string drained_;
};

TEST(RedoWriterTest, ControlRecordIsTheHeadAloneAndAlwaysWakesTheDrain) {
  RedoRing ring;
  RedoWriter writer = ring.Writer();
  ASSERT_EQ(writer.WriteRedoControl(12, 2, 1234, 99, 7), kOk);
  EXPECT_EQ(ring.view().LoadWritePos(), H + 24);
  RedoRecordHead head{};
  std::memcpy(&head, ring.view().Bytes(H, 24).data(), sizeof head);
  EXPECT_EQ(head.length, 24u);
  EXPECT_EQ(head.tag, 0x10024D13u);
  EXPECT_EQ(head.kind, 12);
  EXPECT_EQ(head.reserved9, 0);
  EXPECT_EQ(head.sub_kind, 2);
  EXPECT_EQ(head.reserved11, 0);
  EXPECT_EQ(head.value12, 7);
  EXPECT_EQ(head.value14, 1234);
  EXPECT_EQ(head.stamp, 99);
  EXPECT_TRUE(ring.data_event().Wait(0));  // the ring is nearly empty, still signalled
  ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 50, 0), kOk);
  EXPECT_EQ(ring.HighestStamp(), 99);  // raised, never lowered
}

TEST(RedoWriterTest, StatementRecordsOnBothSidesOfTheStackLimit) {
  struct Case {
    uint32_t length;
    uint32_t head;
  };
  // 8187 is assembled on the stack, 8188 and longer are streamed; the
  // longest has sections behind its main part.
  for (const Case& c : {Case{8187, 8183}, Case{8188, 8184}, Case{20000, 200}}) {
    SCOPED_TRACE(c.length);
    RedoRing ring;
    RedoWriter writer = ring.Writer();
    CBaseBson document;
    ASSERT_NO_FATAL_FAILURE(FillDocument(document, c.length, c.head, 1000 + c.length));
    const std::string expected = ExpectedRecord(document);
    ASSERT_EQ(expected.size(), c.length);
    const std::string before(reinterpret_cast<const char*>(document.GetBuffer()), document.Length());
    ASSERT_EQ(writer.WriteLog(document), kOk);
    EXPECT_EQ(ring.view().LoadWritePos(), H + static_cast<int32_t>(c.length));
    EXPECT_EQ(ring.Bytes(H, static_cast<int32_t>(c.length)), expected);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(document.GetBuffer()), document.Length()), before);
    EXPECT_EQ(ring.HighestStamp(), 1000 + c.length);
  }
}

// A transaction's span starts before its first record and covers every
// record written since, its own and other sessions'; the record that would
// pass the limit is refused whole and leaves nothing in the ring, while
// records without a span and control records go on.
TEST(RedoWriterTest, ARecordThatWouldTakeItsTransactionPastTheLimitIsRefusedWhole) {
  RedoRing ring;
  ring.StartReader();
  RedoWriter writer = ring.Writer();
  ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 1, 0), kOk);  // before the transaction: outside its span
  CBaseBson thousand;
  ASSERT_NO_FATAL_FAILURE(FillDocument(thousand, 1000, 200, 5));
  RedoSpan span;
  span.stamp = 5;
  span.group_count = 3;
  span.group_size = 8192;
  const uint64_t limit = formats::RedoTransactionSpanLimit(3, 8192, 1000);
  ASSERT_EQ(limit, 2u * (8192 - 1000 - 50) - 8192 / 4);
  int32_t rc = kOk;
  for (int n = 0; rc == kOk; ++n) {
    if (n % 3 == 2) {
      ASSERT_EQ(writer.WriteLog(thousand), kOk);  // another session's record counts too
    }
    const uint64_t before = writer.written_end();
    rc = writer.WriteLog(thousand, nullptr, &span);
    ASSERT_EQ(span.start, 24u);
    if (before - span.start + 1000 <= limit) {
      ASSERT_EQ(rc, kOk) << n;
    } else {
      ASSERT_EQ(rc, kRedoTransactionTooLarge) << n;
      EXPECT_EQ(writer.written_end(), before);  // nothing of it went in
    }
  }
  EXPECT_FALSE(writer.broken());
  EXPECT_EQ(writer.WriteRedoControl(12, 0, 0, 5, 0), kOk);  // its rollback still goes in
  EXPECT_EQ(writer.WriteLog(thousand), kOk);
  // A record the log cannot hold for one transaction is refused as its
  // first; a log of no size bounds nothing.
  CBaseBson large;
  ASSERT_NO_FATAL_FAILURE(FillDocument(large, 9000, 200, 6));
  RedoSpan fresh;
  fresh.group_count = 3;
  fresh.group_size = 8192;
  EXPECT_EQ(writer.WriteLog(large, nullptr, &fresh), kRedoTransactionTooLarge);
  EXPECT_FALSE(fresh.started);
  RedoSpan unbounded;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(writer.WriteLog(thousand, nullptr, &unbounded), kOk);
}

// How much redo one transaction may span: the groups after its first, less
// their headers and what an entry too large for the rest of a group leaves
// behind (half a group at most), less a quarter of a group kept back.
TEST(RedoWriterTest, TheSpanLimitCountsWhatTheGroupsSurelyHold) {
  struct Case {
    int32_t count;
    int32_t size;
    uint32_t largest;
    uint64_t limit;
  };
  for (const Case& c : {Case{4, 100 << 20, 200, 3u * ((100u << 20) - 250) - (25u << 20)},
                        Case{4, 100 << 20, 80u << 20, 3u * ((50u << 20) - 50) - (25u << 20)},
                        Case{1, 8192, 100, 2u * (8192 - 150) - 2048},  // fewer than 3 groups count as 3
                        Case{3, 4096, 4096, 2u * (2048 - 50) - 1024}, Case{3, 0, 100, 0}}) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(formats::RedoTransactionSpanLimit(c.count, c.size, c.largest), c.limit);
  }
}

TEST(RedoWriterTest, RecordFillingTheRoomBeforeTheEndContinuesAtTheStart) {
  RedoRing ring;
  ring.Place(kRing - 24, 1000);
  RedoWriter writer = ring.Writer();
  ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 1, 0), kOk);
  EXPECT_EQ(ring.view().LoadWritePos(), H);
  EXPECT_EQ(ring.Bytes(kRing - 24 + 4, 4), std::string("\x13\x4d\x02\x10", 4));
}

TEST(RedoWriterTest, PendingResetIsAppliedBeforeTheNextRecord) {
  RedoRing ring;
  ring.Place(5000, 3000);
  ring.RequestReset();
  RedoWriter writer = ring.Writer();
  ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 1, 0), kOk);
  EXPECT_FALSE(ring.ResetPending());
  EXPECT_EQ(ring.view().LoadWritePos(), H + 24);
  EXPECT_EQ(ring.Bytes(H, 4), std::string("\x18\0\0\0", 4));
}

TEST(RedoWriterTest, EachRecordEndsAtTheCountThePersistenceServiceWillReach) {
  RedoRing ring;
  // The service has taken 1000 bytes and 60 wait in the ring: the next
  // record's bytes are the service's bytes 1061 and on.
  ring.status().SetRedoTakenBytes(1000);
  ring.Place(H + 100, H + 40);
  RedoWriter writer = ring.Writer();
  EXPECT_EQ(writer.written_end(), 1060u);
  uint64_t control_end = 0;
  ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 1, 0, &control_end), kOk);
  EXPECT_EQ(control_end, 1084u);
  CBaseBson document;
  ASSERT_NO_FATAL_FAILURE(FillDocument(document, 20000, 200, 2));
  uint64_t statement_end = 0;
  ASSERT_EQ(writer.WriteLog(document, &statement_end), kOk);
  EXPECT_EQ(statement_end, 21084u);

  // Durable once the published count reaches the end, not a byte before.
  ring.status().PublishRedoDurableBytes(1083);
  EXPECT_EQ(writer.DurabilityOf(control_end), RedoDurability::kPending);
  ring.status().PublishRedoDurableBytes(1084);
  EXPECT_EQ(writer.DurabilityOf(control_end), RedoDurability::kDurable);
  EXPECT_EQ(writer.DurabilityOf(statement_end), RedoDurability::kPending);

  // Across the end of the ring the count goes on without a jump.
  RedoRing wrapping;
  wrapping.Place(kRing - 10, kRing - 10);
  RedoWriter wrapped = wrapping.Writer();
  ASSERT_EQ(wrapped.WriteRedoControl(11, 0, 0, 1, 0, &control_end), kOk);
  EXPECT_EQ(control_end, 24u);
  EXPECT_EQ(wrapping.view().LoadWritePos(), H + 14);
}

// A persistence service killed after it counted a batch as taken but
// before it moved the read position: the one started after it counts
// that batch again. The server re-bases before its next record: what the
// old service had not synced is lost to the waits, and no figure of the
// new one's count ever makes a record read as durable before it is.
TEST(RedoWriterTest, ARestartedPersistenceServiceIsMetByARebaseBeforeTheNextRecord) {
  RedoRing ring;
  RedoWriter writer = ring.Writer();
  uint64_t a = 0, b = 0, c = 0;
  ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 1, 0, &a), kOk);
  ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 2, 0, &b), kOk);
  ring.status().SetRedoTakenBytes(48);
  ring.status().PublishRedoDurableBytes(24);
  ring.status().SetProcessId(ring.status().ProcessId() + 1);  // killed and started again
  ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 3, 0, &c), kOk);
  EXPECT_EQ(c, b + 24);
  EXPECT_EQ(writer.DurabilityOf(a), RedoDurability::kDurable);
  EXPECT_EQ(writer.DurabilityOf(b), RedoDurability::kLost);
  // The new service's count stands at 96 for the bytes up to C's start:
  // until it syncs past that, C is pending (the old count of 24 does not wrap round).
  EXPECT_EQ(writer.DurabilityOf(c), RedoDurability::kPending);
  ring.status().SetRedoTakenBytes(96);
  ring.status().PublishRedoDurableBytes(96);
  EXPECT_EQ(writer.DurabilityOf(c), RedoDurability::kPending);
  ring.status().SetRedoTakenBytes(120);
  ring.status().PublishRedoDurableBytes(120);
  EXPECT_EQ(writer.DurabilityOf(c), RedoDurability::kDurable);
  EXPECT_EQ(writer.DurabilityOf(b), RedoDurability::kLost);
}

TEST(RedoWriterTest, RecordsDiscardedByAResetStayLostWhileLaterOnesBecomeDurable) {
  RedoRing ring;
  RedoWriter writer = ring.Writer();
  uint64_t a = 0, b = 0, c = 0, d = 0;
  ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 1, 0, &a), kOk);
  // The service takes and syncs A, then finds the bytes after it unusable
  // and discards the ring before B and C were taken.
  ring.view().StoreReadPos(H + 24);
  ring.status().SetRedoTakenBytes(24);
  ring.status().PublishRedoDurableBytes(24);
  ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 2, 0, &b), kOk);
  ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 3, 0, &c), kOk);
  ring.view().StoreReadPos(H);
  ring.RequestReset();
  ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 4, 0, &d), kOk);
  EXPECT_EQ(d, c + 24);  // numbered above everything written before
  EXPECT_EQ(writer.DurabilityOf(a), RedoDurability::kDurable);
  EXPECT_EQ(writer.DurabilityOf(b), RedoDurability::kLost);
  EXPECT_EQ(writer.DurabilityOf(c), RedoDurability::kLost);
  EXPECT_EQ(writer.DurabilityOf(d), RedoDurability::kPending);
  // The service syncs D: D is durable, B and C stay lost.
  ring.status().SetRedoTakenBytes(48);
  ring.status().PublishRedoDurableBytes(48);
  EXPECT_EQ(writer.DurabilityOf(d), RedoDurability::kDurable);
  EXPECT_EQ(writer.DurabilityOf(b), RedoDurability::kLost);
  EXPECT_EQ(writer.DurabilityOf(c), RedoDurability::kLost);

  // A second reset before anything more was synced: E is lost too, the
  // earlier lost records stay lost and the durable D stays durable.
  uint64_t e = 0, f = 0;
  ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 5, 0, &e), kOk);
  ring.view().StoreReadPos(H);
  ring.status().SetRedoTakenBytes(48);
  ring.RequestReset();
  ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 6, 0, &f), kOk);
  ring.status().SetRedoTakenBytes(72);
  ring.status().PublishRedoDurableBytes(72);
  for (uint64_t lost : {b, c, e}) EXPECT_EQ(writer.DurabilityOf(lost), RedoDurability::kLost) << lost;
  EXPECT_EQ(writer.DurabilityOf(d), RedoDurability::kDurable);
  EXPECT_EQ(writer.DurabilityOf(f), RedoDurability::kDurable);

  // Many more resets: the oldest ranges merge, and no lost record ever
  // reads as durable.
  std::vector<uint64_t> lost = {b, c, e};
  uint64_t taken = 72;
  for (int i = 0; i < 10; ++i) {
    uint64_t kept = 0, dropped = 0;
    ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 7, 0, &kept), kOk);
    ring.status().SetRedoTakenBytes(taken += 24);
    ring.status().PublishRedoDurableBytes(taken);
    ring.view().StoreReadPos(ring.view().LoadWritePos());
    ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 8, 0, &dropped), kOk);
    ring.view().StoreReadPos(H);
    ring.RequestReset();
    lost.push_back(dropped);
    EXPECT_EQ(writer.DurabilityOf(kept), RedoDurability::kDurable);
  }
  ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 9, 0, &f), kOk);
  ring.status().SetRedoTakenBytes(taken + 24);
  ring.status().PublishRedoDurableBytes(taken + 24);
  EXPECT_EQ(writer.DurabilityOf(f), RedoDurability::kDurable);
  for (uint64_t end : lost) EXPECT_EQ(writer.DurabilityOf(end), RedoDurability::kLost) << end;
}

TEST(RedoWriterTest, WithoutAStatusBlockNothingIsEverDurable) {
  RedoRing ring;
  RedoWriter writer(ring.view(), &ring.data_event(), &ring.data_event(), formats::StatusBlockView(), ring.lock(), {});
  uint64_t end = 0;
  ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 1, 0, &end), kOk);
  EXPECT_EQ(writer.DurabilityOf(end), RedoDurability::kPending);
  EXPECT_EQ(writer.DurabilityOf(0), RedoDurability::kPending);
}

TEST(RedoWriterTest, BlockedWritersResumeWhenTheReaderDrains) {
  RedoRing ring(68 + 4096);
  RedoWriter writer = ring.Writer();
  CBaseBson document;
  ASSERT_NO_FATAL_FAILURE(FillDocument(document, 30000, 100, 5));  // seven rings' worth
  const std::string expected = ExpectedRecord(document);
  auto write = std::async(std::launch::async, [&] { return writer.WriteLog(document); });
  EXPECT_EQ(write.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  ring.StartReader();
  EXPECT_EQ(write.get(), kOk);
  ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 6, 0), kOk);
  EXPECT_TRUE(platform::testing::WaitUntil([&] { return ring.view().LoadReadPos() == ring.view().LoadWritePos(); }));
  ring.StopReader();
  ASSERT_EQ(ring.drained().size(), expected.size() + 24);
  EXPECT_EQ(ring.drained().substr(0, expected.size()), expected);
}

TEST(RedoWriterTest, WaitsEndAtTheirBoundsAndNothingFollowsAPartialRecord) {
  struct Case {
    const char* name;
    int32_t write, read;   // ring positions before the write
    uint32_t length;       // record, 24 = a control record
    bool drain_running;
    bool storage_alive;
    int32_t result;
    bool broken;  // part of the record went in
  };
  const Case cases[] = {
      {"reader stopped, no room at all", 1000, 1130, 24, true, true, kServiceWaitTimedOut, false},
      // A record the ring can hold waits for room for all of it: one
      // statement fails, and the log goes on once the reader does.
      {"reader stopped, room for part of a record the ring holds", 3000, 1000, 2500, true, true,
       kServiceWaitTimedOut, false},
      {"reader stopped mid-record", H, H, 20000, true, true, kServiceWaitTimedOut, true},
      {"drain flag reads stopped", 1000, 1130, 24, false, true, kServiceNotRunning, false},
      {"persistence service gone mid-record", H, H, 20000, true, false, kServiceNotRunning, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RedoRing ring(68 + 4096);
    ring.Place(c.write, c.read);
    ring.status().SetRedoDrainRunning(c.drain_running);
    RedoWriterOptions options;
    options.stall_limit_ms = 60;
    options.wait_ms = 2;
    options.alive_check_ms = 0;
    options.storage_alive = [&c] { return c.storage_alive; };
    RedoWriter writer = ring.Writer(options);
    int32_t result = kOk;
    if (c.length == 24) {
      result = writer.WriteRedoControl(11, 0, 0, 1, 0);
    } else {
      CBaseBson document;
      ASSERT_NO_FATAL_FAILURE(FillDocument(document, c.length, 100, 1));
      result = writer.WriteLog(document);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(writer.broken(), c.broken);
    const int32_t at_failure = ring.view().LoadWritePos();
    EXPECT_EQ(writer.WriteRedoControl(11, 0, 0, 2, 0) == kRedoLogBroken, c.broken);
    if (c.broken) {
      EXPECT_EQ(ring.view().LoadWritePos(), at_failure);  // refused at once, nothing written
      ring.RequestReset();  // the reader discards the ring: writing may go on
      ring.Place(ring.view().LoadWritePos(), H + 1000);
      ring.status().SetRedoDrainRunning(true);
      options.storage_alive = [] { return true; };
      EXPECT_EQ(writer.WriteRedoControl(11, 0, 0, 3, 0), kOk);
      EXPECT_EQ(ring.view().LoadWritePos(), H + 24);
    }
  }
}

TEST(RedoWriterTest, ResetWhileBlockedAbandonsTheRecord) {
  RedoRing ring(68 + 4096);
  RedoWriter writer = ring.Writer();
  CBaseBson document;
  ASSERT_NO_FATAL_FAILURE(FillDocument(document, 20000, 100, 1));
  auto write = std::async(std::launch::async, [&] { return writer.WriteLog(document); });
  EXPECT_EQ(write.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  ring.RequestReset();
  EXPECT_EQ(write.get(), kRedoRecordAbandoned);
  EXPECT_FALSE(writer.broken());
  ring.Place(ring.view().LoadWritePos(), H);  // the reader follows the reset
  ASSERT_EQ(writer.WriteRedoControl(11, 0, 0, 2, 0), kOk);
  EXPECT_EQ(ring.view().LoadWritePos(), H + 24);
}

// A document whose last section claims more bytes than it holds.
class InconsistentDocument : public CBaseBson {
 public:
  void SetSectionOffsets() override {
    CBaseBson::SetSectionOffsets();
    uint8_t* last = GetSectionPointer(SectionCount());
    if (corrupt && last != nullptr) SetSectionUsedSize(last, SectionUsedSize(last) + 8);
  }
  bool corrupt = false;
};

TEST(RedoWriterTest, RecordsThatDoNotAddUpAreRefusedWhole) {
  testing::LogCapture log;
  for (uint32_t length : {7000u, 20000u}) {
    SCOPED_TRACE(length);
    RedoRing ring;
    RedoWriter writer = ring.Writer();
    InconsistentDocument document;
    ASSERT_NO_FATAL_FAILURE(FillDocument(document, length, 100, 1));
    document.corrupt = true;
    EXPECT_EQ(writer.WriteLog(document), kRedoRecordInvalid);
    EXPECT_EQ(ring.view().LoadWritePos(), H);
    EXPECT_FALSE(writer.broken());
  }
  EXPECT_EQ(log.Count(100039050), 2);
  RedoRing ring;
  RedoWriter writer = ring.Writer();
  CBaseBson untagged;
  ASSERT_NO_FATAL_FAILURE(FillDocument(untagged, 100, 100 - 4, 1));
  std::memset(untagged.GetBuffer() + offsetof(RedoRecordHead, tag), 0, 4);
  EXPECT_EQ(writer.WriteLog(untagged), kRedoRecordInvalid);
  CBaseBson empty;
  EXPECT_EQ(writer.WriteLog(empty), kRedoRecordInvalid);
  EXPECT_EQ(ring.view().LoadWritePos(), H);
}

#ifdef TRELUN_STORAGE_STANDIN

TEST(RedoWriterTest, TwoProcessesWithTheRealDrain) {
  formats::testing::TestInstance instance;
  const fs::path home = instance.home();
  testing::StandIn standin(instance.home());
  standin.Start({});
  ASSERT_TRUE(standin.WaitReady());
  std::ofstream(home / "redo.pause").put('1');
  SystemManageSettings settings;
  settings.install_trace_ring = false;
  CSystemManage manage(settings);
  ASSERT_EQ(manage.InitData(), kOk);
  std::string expected;
  std::vector<std::unique_ptr<CBaseBson>> documents;
  for (uint32_t i = 0; i < 400; ++i) {
    documents.push_back(std::make_unique<CBaseBson>());
    ASSERT_NO_FATAL_FAILURE(FillDocument(*documents.back(), 2000 + i * 50, 100 + i, i));
    expected += ExpectedRecord(*documents.back());
  }
  uint64_t last_end = 0;
  auto write = std::async(std::launch::async, [&] {
    for (auto& document : documents) {
      if (int32_t rc = manage.WriteLog(*document); rc != kOk) return rc;
    }
    return manage.WriteRedoControl(11, 0, 0, 1000, 0, &last_end);
  });
  // Twelve megabytes against a four-megabyte ring: the writer blocks.
  EXPECT_EQ(write.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  fs::remove(home / "redo.pause");
  EXPECT_EQ(write.get(), kOk);
  // Both processes count the same bytes: the last record's end is the
  // whole stream, and the drain's durable count reaches it.
  EXPECT_EQ(last_end, expected.size() + 24);
  EXPECT_EQ(manage.WaitRedoDurable(last_end, 60000), kOk);
  EXPECT_EQ(manage.WaitRedoFlushed(), kOk);
  expected += std::string(24, '\0');
  manage.ReleaseData();
  ASSERT_EQ(standin.Stop(), 0);
  std::string drained;
  ASSERT_EQ(platform::ReadWholeFile((home / "redo.bin").string(), &drained), 0);
  ASSERT_EQ(drained.size(), expected.size());
  EXPECT_EQ(drained.compare(0, expected.size() - 24, expected, 0, expected.size() - 24), 0);
}

#endif

}  // namespace
}  // namespace trelun
