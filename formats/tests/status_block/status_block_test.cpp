/*
 * Checks the byte layout of the status block and the accessors of StatusBlockView over it. Most
 * tests lay a view over ordinary memory, store through the accessors and compare the raw bytes at
 * fixed offsets, since other processes read the same bytes; one creates the shared block and lets
 * a second process check it. The later tests feed in values the view has to refuse, replace or
 * cut, such as offsets outside the mapping, wait rounds out of range and text that is too long.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "formats/status_block.h"
#include "formats/status_block_view.h"
#include "formats/tests/support/test_objects.h"

namespace trelun::formats {
namespace {

using testing::RunProgram;
using testing::TestInstance;
using testing::TestStatusBlock;

const std::string kPeer = TRELUN_TEST_PROGRAM_DIR "/status_peer";

// A block in ordinary memory, aligned as a mapping is.
struct MemoryBlock {
  // The alignment is needed, not cosmetic: a view over a base where the redo counts are not
  // aligned words is invalid.
  alignas(4096) std::byte bytes[kStatusBlockSize] = {};
  // Initialised after the bytes it points into. A copied MemoryBlock would carry a view of the
  // original's bytes, so the tests keep each one in place behind a pointer.
  StatusBlockView view{bytes, sizeof bytes};
};

TEST(StatusBlock, ANewBlockHasItsFixedFieldsAndReadsLoadingInAnotherProcess) {
  TestInstance instance;
  TestStatusBlock block;
  block.Create();
  EXPECT_TRUE(block.view.HeaderWritten());
  EXPECT_EQ(block.view.StateByte(), static_cast<uint8_t>(StorageState::kLoading));
  EXPECT_EQ(block.view.WaitMillis(), 100u);
  EXPECT_EQ(block.view.ProcessId(), getpid());
  EXPECT_EQ(block.view.CopyArea().size(), static_cast<size_t>(kStatusBlockSize - kStatusHeaderSize));
  EXPECT_EQ(RunProgram(kPeer, {"check-block", std::to_string(getpid())}), 0);
}

TEST(StatusBlock, AZeroFilledBlockNeverReadsAsServerRunning) {
  auto block = std::make_unique<MemoryBlock>();
  EXPECT_FALSE(block->view.HeaderWritten());
  // Zero is the stored value of kServerRunning, so a zero-filled mapping taken at face value would
  // claim a running server. While the header is unwritten the view reports kLoading instead.
  EXPECT_EQ(block->view.StateByte(), static_cast<uint8_t>(StorageState::kLoading));
  std::memcpy(block->bytes, NewStatusBlockImage(1).data(), kStatusHeaderSize);
  block->view.SetState(StorageState::kServerRunning);
  // With the header in place the same zero byte is a real state and is passed through.
  EXPECT_EQ(block->view.StateByte(), 0);
  // A mapping too small for the fixed part gives no view at all.
  EXPECT_FALSE(StatusBlockView(block->bytes, kStatusHeaderSize - 1).valid());
}

TEST(StatusBlock, TheRedoCountsAreWholeWordsAtTheirOffsets) {
  auto block = std::make_unique<MemoryBlock>();
  std::memcpy(block->bytes, NewStatusBlockImage(1).data(), kStatusHeaderSize);
  EXPECT_EQ(block->view.RedoDurableBytes(), 0u);
  EXPECT_EQ(block->view.RedoTakenBytes(), 0u);
  // All eight bytes differ within each count and between the two, so a swapped, shifted or
  // misplaced byte shows up in the comparison below, lowest byte first.
  block->view.PublishRedoDurableBytes(0x0102030405060708ull);
  block->view.SetRedoTakenBytes(0x1112131415161718ull);
  const uint8_t durable[] = {8, 7, 6, 5, 4, 3, 2, 1};
  const uint8_t taken[] = {0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11};
  EXPECT_EQ(std::memcmp(block->bytes + 232, durable, 8), 0);
  EXPECT_EQ(std::memcmp(block->bytes + 240, taken, 8), 0);
  block->view.SetRedoAlarm(RedoAlarm::kGroupNotFree);
  // The alarm is the byte directly before the durable count at 232, so a store of the wrong width
  // would spill into the count.
  EXPECT_EQ(block->bytes[231], std::byte{2});
  // Nothing around them moved: the process id before, the reserved bytes after.
  EXPECT_EQ(block->view.ProcessId(), 1);
  // The taken count fills bytes 240 to 247, which makes this the first byte after it.
  EXPECT_EQ(block->bytes[248], std::byte{0});
  // A base where the counts would not be aligned words gives no view.
  EXPECT_FALSE(StatusBlockView(block->bytes + 4, kStatusBlockSize - 4).valid());
}

TEST(StatusBlock, TheRecoveryProgressIsReadAsPublishedAtItsOffsets) {
  auto block = std::make_unique<MemoryBlock>();
  std::memcpy(block->bytes, NewStatusBlockImage(1).data(), kStatusHeaderSize);
  // A new image must read as no recovery at all, before anything is published.
  EXPECT_EQ(block->view.ReadRecoveryProgress().phase, RecoveryPhase::kNone);
  block->view.PublishRecoveryProgress({4242, RecoveryPhase::kApplying, 17, 0x0102030405060708ull});
  const StatusBlockView::RecoveryProgress read = block->view.ReadRecoveryProgress();
  EXPECT_EQ(read.server_pid, 4242u);
  EXPECT_EQ(read.phase, RecoveryPhase::kApplying);
  EXPECT_EQ(read.done, 17u);
  EXPECT_EQ(read.total, 0x0102030405060708ull);
  const uint8_t total[] = {8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(block->bytes + 264, total, 8), 0);
  // 17 fits in one byte, so the low byte at the field's offset is enough to place it.
  EXPECT_EQ(block->bytes[256], std::byte{17});
  // The total fills bytes 264 to 271, so the phase sits directly after it.
  EXPECT_EQ(block->bytes[272], std::byte{3});
  // The redo counts before it are untouched.
  EXPECT_EQ(block->view.RedoTakenBytes(), 0u);
}

TEST(StatusBlock, AReaderNeverSeesATornDurableCount) {
  auto block = std::make_unique<MemoryBlock>();
  const StatusBlockView view = block->view;
  std::atomic<bool> done{false};
  // Each value has equal halves, so a torn read shows unequal ones; the
  // count only grows, so a reader never sees it go back.
  std::thread reader([&] {
    // A read before the first publish gives zero, which has equal halves and is not below this
    // start, so the reader needs no wait.
    uint64_t last = 0;
    while (!done.load()) {
      const uint64_t seen = view.RedoDurableBytes();
      EXPECT_EQ(seen >> 32, seen & 0xffffffffu);
      EXPECT_GE(seen, last);
      last = seen;
    }
  });
  for (uint64_t n = 1; n <= 200000; ++n) view.PublishRedoDurableBytes((n << 32) | n);
  // Set only after the last publish, so the reader keeps checking for as long as counts are being
  // written.
  done = true;
  reader.join();
}

TEST(StatusBlock, TheStateWordIsWrittenAsItsLowByteOnly) {
  auto block = std::make_unique<MemoryBlock>();
  std::memcpy(block->bytes, NewStatusBlockImage(1).data(), kStatusHeaderSize);
  for (StorageState state : {StorageState::kLoaded, StorageState::kServerAttaching, StorageState::kServerRunning}) {
    block->view.SetState(state);
    // Reads all four bytes although only the low one is stored: the upper three have to be zero
    // from the image on, so that a reader of the whole word gets the same state.
    int32_t word;
    std::memcpy(&word, block->bytes + kStateWordOffset, sizeof word);
    EXPECT_EQ(word, static_cast<int32_t>(state));
  }
}

TEST(StatusBlock, CopyAreaAndWaitRoundStayWithinWhatTheMappingHolds) {
  struct Case {
    int32_t copy_offset, total_size;
    size_t mapping;
    size_t at, length;
  };
  // The area runs from the offset to the smaller of claimed size and mapping, so the third case
  // gives 4096 - 487 = 3609 bytes. 487 is the first offset accepted. An offset at or past either
  // end, or a negative one, gives an empty area; 0x50000 lies within its claimed size but outside
  // the mapping.
  const Case cases[] = {
      {487, 0x40400, 0x40400, 487, 0x40400 - 487},
      {600, 0x40400, 0x40400, 600, 0x40400 - 600},
      {487, 0x40400, 0x1000, 487, 0x1000 - 487},  // a block smaller than it claims
      {486, 0x40400, 0x40400, 0, 0},              // into the fixed part
      {0x40400, 0x40400, 0x40400, 0, 0},
      {-5, 0x40400, 0x40400, 0, 0},
      {487, 100, 0x40400, 0, 0},
      {0x50000, 0x60000, 0x40400, 0, 0},
  };
  auto block = std::make_unique<MemoryBlock>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy_offset);
    // The fields are written raw because the cases need values that a new block does not hold.
    std::memcpy(block->bytes + offsetof(StorageMemFile, CopyAreaOffset), &c.copy_offset, 4);
    std::memcpy(block->bytes + offsetof(StorageMemFile, TotalSize), &c.total_size, 4);
    StatusBlockView view(block->bytes, c.mapping);
    std::span<std::byte> area = view.CopyArea();
    EXPECT_EQ(area.size(), c.length);
    if (c.length > 0) {
      EXPECT_EQ(area.data() - block->bytes, static_cast<ptrdiff_t>(c.at));
    }
  }
  // Values from 1 to 60000 are used as stored. Anything else falls back to 100 and is not moved to
  // the nearest limit: 60001 gives 100, not 60000.
  const std::pair<int32_t, uint32_t> rounds[] = {{100, 100}, {1, 1}, {60000, 60000}, {0, 100}, {-1, 100},
                                                 {60001, 100}};
  for (auto [stored, used] : rounds) {
    block->view.SetWaitMillis(stored);
    EXPECT_EQ(block->view.WaitMillis(), used) << stored;
  }
}

TEST(StatusBlock, ProgressTextIsCutOnACharacterBoundaryAndAlwaysEnded) {
  const std::string chinese = "中";  // three bytes
  struct Case {
    std::string text;
    std::string stored;
  };
  // The field holds 127 bytes of text and an ending zero. 126 letters and a three-byte character
  // make 129, so the whole character goes and 126 bytes remain; 124 letters and the character make
  // exactly 127, so it stays and only the "b" is lost.
  const Case cases[] = {
      {"Loading...", "Loading..."},
      {std::string(127, 'a'), std::string(127, 'a')},
      {std::string(200, 'a'), std::string(127, 'a')},
      {std::string(126, 'a') + chinese, std::string(126, 'a')},
      {std::string(124, 'a') + chinese + "b", std::string(124, 'a') + chinese},
      {std::string(125, 'a') + chinese + chinese, std::string(125, 'a')},
      {"", ""},
  };
  auto block = std::make_unique<MemoryBlock>();
  for (const Case& c : cases) {
    // Fills the field to its limit first, so that leftovers of a longer text would show after a
    // shorter or empty one.
    block->view.SetProgressText(std::string(127, 'z'));
    block->view.SetProgressText(c.text);
    EXPECT_EQ(block->view.ProgressText(), c.stored) << c.text.size();
    EXPECT_EQ(block->bytes[kProgressOffset + 127], std::byte{0});
  }
}

TEST(StatusBlock, ProgressFiguresAreWholeMegabytesWithinTheirLimit) {
  // Part megabytes are dropped and negative counts give 0. 1 << 50 bytes are exactly 0x40000000
  // megabytes, the limit; the last case is one megabyte more and is held there.
  const std::pair<int64_t, int32_t> cases[] = {
      {0, 0},          {1048575, 0},           {1048576, 1}, {5 * 1048576 + 7, 5},
      {-1, 0},         {int64_t{1} << 50, 0x40000000},       {(int64_t{0x40000000} << 20) + 1048576, 0x40000000},
  };
  for (auto [bytes, megabytes] : cases) EXPECT_EQ(ProgressMegabytes(bytes), megabytes) << bytes;
}

}  // namespace
}  // namespace trelun::formats
