// The redo writer thread against committing threads: commits sleep on the
// durable count and are woken by the publish that covers them, readers of
// the count never see a torn or falling value, and with three small groups
// under load no sealed group is reopened before a save has passed its end
// stamp, while a commit that cannot become durable ends at its bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/log_ring.h"
#include "formats/redo_log_header.h"
#include "formats/status_block.h"
#include "formats/status_block_view.h"
#include "platform/clock.h"
#include "platform/futex.h"
#include "platform/named_event.h"
#include "platform/tests/ipc/test_instance.h"
#include "platform/tests/support/wait_until.h"
#include "storage_service/redo/redo_log_writer.h"
#include "storage_service/redo/redo_save_gate.h"
#include "storage_service/redo/standby_node_buffer.h"
#include "storage_service/tests/redo_files/recording_files.h"
#include "storage_service/tests/redo_files/redo_ring_fixture.h"
#include "storage_service/tests/support/log_capture.h"

namespace trelun::storage_service {
namespace {

using platform::testing::WaitUntil;
using testing::KiB;

constexpr uint32_t kSafetyBoundMs = 60000;

// Group files in memory that check, at every opening of a group, that the
// save point has passed the end stamp of the group's previous fill. Only
// the writer thread calls them.
class ReuseCheckingFiles : public testing::RecordingFiles {
 public:
  explicit ReuseCheckingFiles(const RedoSaveGate& gate) : gate_(gate) {}
  int WriteAt(int32_t index, uint64_t offset, const void* data, size_t size) override {
    if (offset == 0 && size == sizeof(formats::RedoLogHeader)) {
      formats::RedoLogHeader header{};
      std::memcpy(&header, data, sizeof header);
      if (header.state == static_cast<uint8_t>(formats::RedoGroupState::kOpen)) {
        ++opens;
        if (ended_at_[index] > gate_.saved_point()) ++early_reopens;
      } else if (header.size != 0) {
        ended_at_[index] = header.end_stamp;
      }
    }
    return RecordingFiles::WriteAt(index, offset, data, size);
  }

  std::atomic<int> opens{0};
  std::atomic<int> early_reopens{0};

 private:
  const RedoSaveGate& gate_;
  std::map<int32_t, int64_t> ended_at_;
};

// The ring, status block, events, groups and the writer thread; committers
// put 24-byte commit entries in turn and wait for them as the server does.
class RedoPipeline : public ::testing::Test {
 protected:
  RedoPipeline()
      : ring_(256 * KiB),
        status_memory_(static_cast<size_t>(formats::kStatusHeaderSize) / 8 + 1),
        files_(gate_) {
    auto block = formats::NewStatusBlockImage(1);
    std::memcpy(status_memory_.data(), block.data(), block.size());
    status_ = formats::StatusBlockView(reinterpret_cast<std::byte*>(status_memory_.data()), block.size());
    EXPECT_EQ(data_.CreateOrOpen("Global\\RedoTestData", platform::ResetMode::kAuto), 0);
    EXPECT_EQ(room_.CreateOrOpen("Global\\RedoTestRoom", platform::ResetMode::kAuto), 0);
  }
  ~RedoPipeline() override { StopWriter(); }

  void StartWriter(int32_t group_size, bool with_gate) {
    groups_ = std::make_unique<RedoGroupFiles>(files_, RedoGroupSetup{"/redo/", 7, 3, group_size});
    ASSERT_EQ(groups_->OpenAll(1, RedoDamageRule::kRecreate), 0);
    RedoLogWriterParts parts;
    parts.ring = ring_.view();
    parts.data_event = &data_;
    parts.room_event = &room_;
    parts.status = status_;
    parts.groups = groups_.get();
    parts.wait_ms = 100;
    parts.save_gate = with_gate ? &gate_ : nullptr;
    writer_ = std::make_unique<CRedoLogWriter>(parts);
    thread_ = std::thread([this] { writer_->Run(stop_); });
    ASSERT_TRUE(WaitUntil([&] { return status_.RedoDrainRunning(); }));
  }
  void StopWriter() {
    if (!thread_.joinable()) return;
    stop_ = true;
    data_.Set();
    thread_.join();
  }

  // Puts one commit entry; its end count (and its stamp).
  uint64_t Put(int64_t* stamp = nullptr) {
    const std::lock_guard<std::mutex> hold(ring_mutex_);
    ring_.PutAtWritePosition(24, ++stamp_);
    data_.Set();
    put_ += 24;
    if (stamp != nullptr) *stamp = stamp_;
    return put_;
  }
  // The commit wait: asleep on the durable count, the flush asked; false
  // once `bound_ms` has passed. A sleep that ran to its deadline while the
  // count moved past `end` would be a lost wake: counted.
  bool WaitDurable(uint64_t end, uint32_t bound_ms) {
    const platform::WaitDeadline bound = platform::WaitDeadline::AfterMs(bound_ms);
    for (;;) {
      const uint64_t seen = status_.RedoDurableBytes();
      if (seen >= end) return true;
      if (bound.passed()) return false;
      if (formats::AskRedoFlush(ring_.view())) data_.Set();
      status_.WaitRedoDurableChange(seen, bound);
    }
  }

  platform::testing::TestInstance instance_;
  testing::LogCapture log_;
  testing::Ring ring_;
  std::vector<uint64_t> status_memory_;
  formats::StatusBlockView status_;
  platform::NamedEvent data_;
  platform::NamedEvent room_;
  RedoSaveGate gate_;
  ReuseCheckingFiles files_;
  std::unique_ptr<RedoGroupFiles> groups_;
  std::unique_ptr<CRedoLogWriter> writer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex ring_mutex_;
  int64_t stamp_ = 0;
  uint64_t put_ = 0;
};

TEST_F(RedoPipeline, EveryCommitterIsWokenByThePublishThatCoversItAndTheCountIsNeverTornOrFalling) {
  ASSERT_NO_FATAL_FAILURE(StartWriter(1 << 20, false));
  constexpr int kCommitters = 8;
  constexpr int kCommits = 300;
  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  std::thread reader([&] {
    uint64_t last = 0;
    while (!done.load()) {
      const uint64_t count = status_.RedoDurableBytes();
      if (count < last || count % 24 != 0) ++bad_reads;  // every batch is whole entries
      last = count;
    }
  });
  // A standby shipper beside them: it holds the open fill's group, reads
  // its buffer and lets go, over and over.
  StandbyNodeBuffer buffer(64 * KiB);
  writer_->standby_buffers().Add(&buffer);
  std::atomic<int64_t> shipped{0};
  std::thread shipper([&] {
    std::vector<std::byte> bytes;
    while (!done.load()) {
      int32_t held = -1;
      bool open = false;
      std::string path;
      (void)writer_->AcquireLogFile(1, &held, &open, &path);  // -1 until the first fill opens
      (void)buffer.WaitFed(1);
      shipped += buffer.Take(&bytes).length;
      bytes.clear();
      writer_->ReleaseLogFile(&held);
    }
  });
  std::atomic<int> failed{0};
  std::vector<std::thread> committers;
  for (int c = 0; c < kCommitters; ++c) {
    committers.emplace_back([&] {
      for (int i = 0; i < kCommits; ++i) {
        if (!WaitDurable(Put(), kSafetyBoundMs)) ++failed;
      }
    });
  }
  for (std::thread& committer : committers) committer.join();
  done = true;
  reader.join();
  shipper.join();
  writer_->standby_buffers().Remove(&buffer);
  std::vector<std::byte> rest;
  shipped += buffer.Take(&rest).length;
  EXPECT_EQ(shipped.load(), int64_t{kCommitters} * kCommits * 24);  // every batch reached the buffer
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(bad_reads.load(), 0);
  EXPECT_EQ(status_.RedoDurableBytes(), uint64_t{kCommitters} * kCommits * 24);
  EXPECT_EQ(status_.RedoTakenBytes(), status_.RedoDurableBytes());
}

// A sync that fails: the count stays for the rest of the run, also once
// syncs succeed again (the pages it could not write may be gone), the
// failure is logged once with the alarm up, and every commit fails.
TEST_F(RedoPipeline, AFailedSyncHoldsTheCountForTheRestOfTheRun) {
  ASSERT_NO_FATAL_FAILURE(StartWriter(1 << 20, false));
  files_.fail_syncs = 1;
  const uint64_t end = Put();
  EXPECT_FALSE(WaitDurable(end, 300));
  ASSERT_TRUE(WaitUntil([&] { return status_.RedoAlarmState() == formats::RedoAlarm::kSyncFailed; }));
  const uint64_t later = Put();
  ASSERT_TRUE(WaitUntil([&] { return status_.RedoTakenBytes() >= later; }));
  EXPECT_FALSE(WaitDurable(later, 300));
  EXPECT_EQ(status_.RedoDurableBytes(), 0u);
  EXPECT_EQ(status_.RedoAlarmState(), formats::RedoAlarm::kSyncFailed);
  EXPECT_EQ(log_.Count(30003031), 1);
}

TEST_F(RedoPipeline, WithThreeSmallGroupsNoGroupIsReopenedBeforeASavePassesItAndBlockedCommitsEndAtTheirBound) {
  ASSERT_NO_FATAL_FAILURE(StartWriter(4096, true));
  // The save pass as the persistence service runs it: asked by the writer,
  // it waits for the redo put in before it, then makes its point (the
  // newest acknowledged stamp) persistent.
  std::atomic<bool> saving{true};
  std::atomic<bool> saver_stop{false};
  std::atomic<int64_t> acknowledged{0};
  std::atomic<int> saves{0};
  std::thread saver([&] {
    while (!saver_stop.load()) {
      if (!saving.load() || !gate_.TakeSaveAsk()) {
        platform::SleepMs(1);
        continue;
      }
      const int64_t point = acknowledged.load();
      uint64_t count = 0;
      if (gate_.WrittenCount(&count) && gate_.WaitDurable(count, kSafetyBoundMs)) {
        // The cache's flush confirms its stamps as well (here with the save).
        gate_.CachedStampSaved(RedoSaveGate::CachedStamp::kTables, point);
        gate_.CachedStampSaved(RedoSaveGate::CachedStamp::kIndexes, point);
        gate_.PointSaved(point);
        ++saves;
      }
    }
  });
  constexpr int kCommitters = 4;
  constexpr int kCommits = 500;
  std::atomic<int> failed{0};
  std::vector<std::thread> committers;
  for (int c = 0; c < kCommitters; ++c) {
    committers.emplace_back([&] {
      for (int i = 0; i < kCommits; ++i) {
        int64_t stamp = 0;
        const uint64_t end = Put(&stamp);
        if (!WaitDurable(end, kSafetyBoundMs)) {
          ++failed;
          continue;
        }
        int64_t seen = acknowledged.load();
        while (seen < stamp && !acknowledged.compare_exchange_weak(seen, stamp)) {
        }
      }
    });
  }
  for (std::thread& committer : committers) committer.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_GE(files_.opens.load(), 6);  // every group was filled and reused
  EXPECT_GT(saves.load(), 0);
  EXPECT_EQ(files_.early_reopens.load(), 0);

  // No saves: the writer fills what it may, then waits for a group; a
  // commit behind it ends at its bound, the wait is logged at the 100th
  // refusal and the status block carries the alarm.
  saving = false;
  bool blocked = false;
  for (int i = 0; i < 10000 && !blocked; ++i) {
    blocked = !WaitDurable(Put(), 200);
  }
  ASSERT_TRUE(blocked);
  EXPECT_TRUE(WaitUntil([&] { return log_.Count(30003020) >= 1; }));
  EXPECT_EQ(status_.RedoAlarmState(), formats::RedoAlarm::kGroupNotFree);
  EXPECT_EQ(files_.early_reopens.load(), 0);
  // A save passes the group: the held-back commits become durable.
  acknowledged = stamp_;
  saving = true;
  EXPECT_TRUE(WaitDurable(put_, kSafetyBoundMs));
  EXPECT_EQ(status_.RedoAlarmState(), formats::RedoAlarm::kNone);
  EXPECT_EQ(files_.early_reopens.load(), 0);
  saver_stop = true;
  saver.join();
}

}  // namespace
}  // namespace trelun::storage_service
