// The system thread against the persistence service's side of the head-copy
// exchange: presence, the copies of the system file and of data files, and
// a detached system file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "core/common/result_codes.h"
#include "formats/flashback_exchange.h"
#include "formats/layout_field.h"
#include "formats/status_block.h"
#include "formats/system_file_allocation.h"
#include "formats/tests/support/test_objects.h"
#include "formats/tests/system_file/system_image_fixture.h"
#include "platform/clock.h"
#include "platform/tests/support/wait_until.h"
#include "server/system/system_thread.h"
#include "server/system/tests/support/storage_objects.h"

namespace trelun::testing {
namespace {

using formats::testing::TestInstance;
using formats::testing::TestStatusBlock;

class CopyingFile : public OpenedDataFile {
 public:
  uint8_t* Header() const override { return nullptr; }
  int32_t CopyHeader(std::span<std::byte> area) override {
    std::memcpy(area.data(), "HEAD", 4);
    return kOk;
  }
  int32_t Close() override { return kOk; }
};

// With open set to false the entry has no file behind it, so the registry knows the number but
// there is nothing to copy from.
std::unique_ptr<QuoltFileEntry> Entry(uint8_t number, bool closing, bool open) {
  auto entry = std::make_unique<QuoltFileEntry>();
  entry->file_number = number;
  entry->file_type = 2;
  entry->closing = closing;
  if (open) entry->file = std::make_unique<CopyingFile>();
  return entry;
}

class SystemThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    block_.Create();
    ASSERT_EQ(blocks_.Reset(&file_.image()), kOk);
  }
  // The thread's callbacks use members of this fixture, some declared after the thread itself, so
  // it has to stop before any member is destroyed.
  void TearDown() override { thread_.Stop(5000); }
  void Start() {
    SystemThreadParts parts;
    parts.status = block_.view;
    parts.events = block_.events();
    // The thread asks through this callback, so a test can detach or attach the system file by
    // setting the flag while the thread runs.
    parts.attached = [this]() -> const SystemFileImage* { return attached_ ? &file_.image() : nullptr; };
    parts.blocks = &blocks_;
    parts.files = &files_;
    parts.purge = [this] { ++purges_; };
    ASSERT_EQ(thread_.StartWith(std::move(parts)), kOk);
  }
  // The answer ends the wait; the rounds (of WaitMillis each) only bound it.
  static constexpr int kAnswerRounds = 600;
  // Tests that expect no answer pass a small number of rounds so that they don't sit through the
  // full wait.
  formats::HeadCopyAnswer Request(uint8_t file, int rounds = kAnswerRounds) {
    return formats::RequestHeadCopy(block_.view, block_.events(), file, 1, rounds);
  }
  bool WaitPresence(formats::ServerPresence presence) {
    return platform::testing::WaitUntil([&] { return block_.view.Presence() == presence; });
  }

  TestInstance instance_;
  TestStatusBlock block_;
  // Room for 40 blocks, enough for the 36 that the allocation test takes.
  SystemImage file_{40};
  LockPair lock_;
  SystemBlocks blocks_{lock_};
  DataFileRegistry files_;
  SystemThread thread_;
  // Atomic because the test and the system thread both use it, as they do the purge count.
  std::atomic<bool> attached_{true};
  std::atomic<int> purges_{0};
};

TEST_F(SystemThreadTest, MarksTheServerPresentWhileItRunsAndAbsentAfterAnOrderlyStop) {
  Start();
  // Seeing the server attached first makes the later kNone a result of the stop and not the state
  // before the start.
  EXPECT_TRUE(WaitPresence(formats::ServerPresence::kAttached));
  // Every turn ends with the clean-ups.
  EXPECT_TRUE(platform::testing::WaitUntil([&] { return purges_.load() > 0; }));
  thread_.Stop(5000);
  EXPECT_FALSE(thread_.running());
  EXPECT_EQ(block_.view.Presence(), formats::ServerPresence::kNone);
}

TEST_F(SystemThreadTest, HeadCopiesAnswerEveryRequest) {
  // File 3 is open as well as closing, so its case shows that closing decides the answer even when
  // a copy could be made.
  ASSERT_EQ(files_.Put(Entry(3, true, true)), kOk);
  ASSERT_EQ(files_.Put(Entry(4, false, false)), kOk);
  ASSERT_EQ(files_.Put(Entry(5, false, true)), kOk);
  Start();
  ASSERT_TRUE(WaitPresence(formats::ServerPresence::kAttached));
  struct Case {
    const char* what;
    uint8_t file;
    bool small_area;
    int32_t result;
    int logged;
  } cases[] = {
      {"system file", 1, false, kOk, 0},
      {"system file, area below the header", 1, true, kFlashbackAreaTooSmall, 0},
      {"closing for a resize", 3, false, kFileClosingForResize, 0},
      {"not open", 4, false, kInstanceNotInitialized, 1},
      {"no entry", 9, false, kNullArgument, 1},
      {"open data file", 5, false, kOk, 0},
  };
  auto* base = static_cast<uint8_t*>(block_.memory.data());
  const int32_t total = LAYOUT_LOAD(base, formats::StorageMemFile, TotalSize);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t offset = LAYOUT_LOAD(base, formats::StorageMemFile, CopyAreaOffset);
    // The copy area ends at TotalSize. Cutting that to 100 bytes past the area's start leaves too
    // little for the header, and each later case puts the full size back.
    LAYOUT_STORE(base, formats::StorageMemFile, TotalSize, c.small_area ? offset + 100 : total);
    // Clears the mark of the previous case, which could otherwise pass for a copy made by this
    // one.
    std::memset(block_.view.CopyArea().data(), 0, 8);
    LogCapture log;
    const formats::HeadCopyAnswer answer = Request(c.file);
    EXPECT_EQ(answer.outcome, formats::HeadCopyOutcome::kAnswered);
    EXPECT_EQ(answer.result, c.result);
    EXPECT_EQ(log.Count(100300005), c.logged);
    // The command byte must be back at 0 after failures too, so that the next request finds the
    // exchange free.
    EXPECT_EQ(block_.view.FlashbackCommandByte(), 0);
    if (c.result == kOk) {
      // The system file's copy begins with the image's own leading bytes, a data file's with the
      // mark from CopyingFile.
      EXPECT_EQ(std::memcmp(block_.view.CopyArea().data(), c.file == 1 ? "QKSF" : "HEAD", 4), 0);
    }
  }
  LAYOUT_STORE(base, formats::StorageMemFile, TotalSize, total);
}

// Each copy of the header agrees with the map shadow written with it, while
// another thread allocates blocks.
TEST_F(SystemThreadTest, CopiesTakenWhileAnotherThreadAllocatesAreConsistent) {
  Start();
  ASSERT_TRUE(WaitPresence(formats::ServerPresence::kAttached));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 36; ++i) {
      SystemBlockRef block;
      if (blocks_.GetSystemFreeBlock(7, 20 + i % 6, kLargestSystemWrite, &block) == kOk && block.data != nullptr) {
        // Leaves the block no room, so the next request for this kind needs a new block and the
        // counts keep moving.
        LAYOUT_STORE(block.data, SystemBlockHead, variable_start, LAYOUT_LOAD(block.data, SystemBlockHead, fixed_end));
      }
      // Spreads the allocations over time so that copies are taken between and during them.
      platform::SleepMs(1);
    }
    done = true;
  });
  const uint8_t* shadow = file_.base() + kSystemMapBlockOffset + kSystemMapBlockSize;
  int copies = 0;
  while (!done) {
    // The next request is not sent until both counts have been compared, so the shadow read below
    // still belongs to this copy.
    ASSERT_EQ(Request(1).result, kOk);
    const auto* copy = reinterpret_cast<const uint8_t*>(block_.view.CopyArea().data());
    EXPECT_EQ(LAYOUT_LOAD(copy, SystemFileHeader, block_count), LAYOUT_LOAD(shadow, SystemMapBlockHead, entry_count));
    ++copies;
  }
  writer.join();
  // Without this the test would pass even if the writer had finished before the first copy.
  EXPECT_GT(copies, 0);
}

// The thread marks the server present as it starts, attached or not; a
// detached thread never serves, so each outcome follows from the state
// alone, whatever the scheduler does.
TEST_F(SystemThreadTest, WhileDetachedRequestsGoUnanswered) {
  EXPECT_EQ(Request(1, 3).outcome, formats::HeadCopyOutcome::kNoServer);
  // Set before the start so that the thread never sees the file attached and can't serve the
  // request by chance.
  attached_ = false;
  Start();
  ASSERT_TRUE(WaitPresence(formats::ServerPresence::kAttached));
  EXPECT_EQ(Request(1, 3).outcome, formats::HeadCopyOutcome::kUnanswered);
  // The unanswered request marked the server as not answering.
  EXPECT_EQ(Request(1, 3).outcome, formats::HeadCopyOutcome::kNoServer);
  attached_ = true;
  // The mark has to be put back by hand: the unanswered request removed it, and without it this
  // request would end as kNoServer even though the file is attached again.
  formats::MarkServerAttached(block_.view);
  EXPECT_EQ(Request(1).outcome, formats::HeadCopyOutcome::kAnswered);
}

}  // namespace
}  // namespace trelun::testing
