// Readers that take no lock read rows while one writer updates them in
// committed transactions and compacts the block in place. Every row ever
// written ends with a checksum of its bytes, so a torn copy (half one
// version, half another, or bytes of a rebuilt image) shows as a row that
// was never written.
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "server/storage/tests/support/row_block_fixture.h"

namespace trelun::testing {
namespace {

constexpr int kRows = 24;
constexpr int kReaders = 3;

uint32_t Checksum(const uint8_t* bytes, size_t n) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

// Row `row`, version `version`: a length that changes with the version,
// bytes that say which row and version they are, and the checksum.
std::string Version(int row, int version) {
  const size_t length = 24 + static_cast<size_t>((row * 37 + version * 53) % 280);
  std::string bytes(length, '\0');
  for (size_t i = 0; i + 4 < length; ++i) bytes[i] = static_cast<char>('a' + (row + version + i) % 26);
  std::memcpy(bytes.data(), &row, sizeof row);
  std::memcpy(bytes.data() + 4, &version, sizeof version);
  const uint32_t sum = Checksum(reinterpret_cast<const uint8_t*>(bytes.data()), length - 4);
  std::memcpy(bytes.data() + length - 4, &sum, 4);
  return bytes;
}

bool WellFormed(const uint8_t* bytes, int32_t length, int row) {
  if (length < 12) return false;
  uint32_t sum = 0;
  std::memcpy(&sum, bytes + length - 4, 4);
  int stored_row = -1;
  std::memcpy(&stored_row, bytes, sizeof stored_row);
  return sum == Checksum(bytes, static_cast<size_t>(length) - 4) && stored_row == row;
}

class RowReadRaceTest : public RowBlockFixture {};

TEST_F(RowReadRaceTest, ReadersRacingUpdatesAndCompactionsNeverSeeARowThatWasNeverWritten) {
  Txn& loader = BeginTxn();
  std::vector<DataID> ids;
  for (int row = 0; row < kRows; ++row) ids.push_back(Insert(loader, 1, Version(row, 0)));
  Stop(loader);

  std::atomic<int64_t> rows_read{0};
  std::atomic<int64_t> torn{0};
  StartReaders(kReaders, [&](BlockContext& context, std::mt19937& random, RowReadRequest& request) {
    const int row = static_cast<int>(random() % kRows);
    request.data_id = ids[static_cast<size_t>(row)];
    request.check_value = 0;
    if (file_.block(1).GetRecordBuffer(context, request) != kOk || request.length == 0) return;
    rows_read.fetch_add(1, std::memory_order_relaxed);
    if (!WellFormed(request.data, request.length, row)) torn.fetch_add(1, std::memory_order_relaxed);
  });

  Txn& writer = BeginTxn();
  Stop(writer);
  std::mt19937 random(99);
  int compactions = 0;
  // Updates go on until the readers have read enough rows to matter.
  for (int update = 1; update <= 1500 || (rows_read.load() < 20000 && update < 200000); ++update) {
    const int row = static_cast<int>(random() % kRows);
    const int32_t rc = CommitUpdate(writer, ids[static_cast<size_t>(row)], Version(row, update));
    ASSERT_TRUE(rc == kOk || rc == kNoSpaceInBlock) << rc;
    if (update % 3 == 0 || rc == kNoSpaceInBlock) {
      BlockContext context = For(writer);
      ASSERT_EQ(file_.block(1).CompactBlock(context, kKeepRound), kOk);
      ++compactions;
    }
  }
  StopReaders();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(rows_read.load(), 0);
  EXPECT_GT(compactions, 0);
}

}  // namespace
}  // namespace trelun::testing

namespace trelun::testing {
namespace {

// A block whose reader gate a test can stand in, as a reader inside the
// live image would.
struct GatedBlock : CMemoryBlock {
  using CMemoryBlock::readers_;
};

TEST_F(RowReadRaceTest, AnInPlaceCompactionWaitsForTheReadersInsideTheImageItRebuilds) {
  Txn& writer = NewTxn(kBaseStamp + 100, kBaseStamp);
  Insert(writer, 1, "row");
  GatedBlock block;
  block.Bind(&file_, file_.image(1), kRowBlockSize);
  std::atomic<bool> compacted{false};
  std::atomic<uint8_t*> seen_during{nullptr};
  std::thread compaction;
  {
    BlockReaderGate::Stay reader(block.readers_);
    compaction = std::thread([&] {
      BlockContext context = For(writer);
      EXPECT_EQ(block.CompactBlock(context, 4), kOk);
      compacted.store(true);
    });
    // The compaction moves readers to its copy, then waits for this one.
    while (block.GetImage() == file_.image(1)) std::this_thread::yield();
    seen_during.store(block.GetImage());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(compacted.load());
    EXPECT_EQ(Head<uint16_t>(file_.image(1), offsetof(BlockHeader, BlockRound)), 0);
  }
  compaction.join();
  EXPECT_TRUE(compacted.load());
  EXPECT_NE(seen_during.load(), file_.image(1));
  EXPECT_EQ(block.GetImage(), file_.image(1));
  EXPECT_EQ(Head<uint16_t>(file_.image(1), offsetof(BlockHeader, BlockRound)), 4);
}

TEST(BlockReaderGate, AWaitEndsWhenTheEarlierReadersLeaveWhateverLaterReadersDo) {
  BlockReaderGate gate;
  std::atomic<bool> waited{false};
  std::thread waiter;
  {
    BlockReaderGate::Stay earlier(gate);
    waiter = std::thread([&] {
      gate.WaitForEarlierReaders();
      waited.store(true);
    });
    // The wait must have begun while this reader is inside; a later
    // reader then cannot be one it waits for.
    while (gate.WaitsBegun() == 0) std::this_thread::yield();
    EXPECT_FALSE(waited.load());
  }
  // A reader that stays on from now does not hold the wait up.
  BlockReaderGate::Stay later(gate);
  waiter.join();
  EXPECT_TRUE(waited.load());
}

}  // namespace
}  // namespace trelun::testing
