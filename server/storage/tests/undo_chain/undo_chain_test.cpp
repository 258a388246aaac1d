#include "server/storage/transaction/undo_chain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/memory/unaligned.h"
#include "server/storage/transaction/undo_chain_layout.h"

namespace trelun::testing {
namespace {

// The chunks of a chain as (id, used, entry bytes).
struct ChunkCopy {
  uint16_t id;
  uint16_t used;
  std::string entries;
  bool operator==(const ChunkCopy&) const = default;
};

std::vector<ChunkCopy> Chunks(const CUndoChain& chain) {
  std::vector<ChunkCopy> chunks;
  for (const uint8_t* chunk = chain.first_chunk(); chunk != nullptr; chunk = CUndoChain::NextChunk(chunk)) {
    const uint16_t used = CUndoChain::ChunkUsed(chunk);
    chunks.push_back({CUndoChain::ChunkId(chunk), used,
                      std::string(reinterpret_cast<const char*>(chunk) + kUndoFirstEntry, used - kUndoFirstEntry)});
  }
  return chunks;
}

// One group per statement with `items` rows each.
void Fill(CUndoChain& chain, int32_t groups, int32_t items) {
  for (int32_t g = 0; g < groups; ++g) {
    ASSERT_EQ(chain.BeginGroup(100 + g, 1, static_cast<uint16_t>(g + 1)), 0);
    for (int32_t i = 0; i < items; ++i) ASSERT_EQ(chain.AddItem((int64_t{g} << 32) | i, 1 + i % 3, 0, 0), 0);
  }
}

TEST(UndoChainTest, AChunkHolds4094EntriesAndTheNextOpensAnother) {
  struct Case {
    int32_t items;  // after the group header
    size_t chunks;
  };
  for (const Case& c : {Case{4093, 1}, Case{4094, 2}}) {
    CUndoChain chain;
    Fill(chain, 1, c.items);
    EXPECT_EQ(Chunks(chain).size(), c.chunks) << c.items;
    const UndoGroupEntry* group = chain.GroupAt(chain.current_group_link());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(static_cast<int32_t>(group->ItemCount), c.items);
  }
}

TEST(UndoChainTest, GroupsLinkBackToThePreviousStatement) {
  CUndoChain chain;
  EXPECT_EQ(chain.AddItem(1, 1, 0, 0), kBadArgument);
  Fill(chain, 3, 2);
  std::vector<uint16_t> steps;
  for (int32_t link = chain.current_group_link(); link != 0;) {
    const UndoGroupEntry* group = chain.GroupAt(link);
    ASSERT_NE(group, nullptr);
    steps.push_back(static_cast<uint16_t>(group->StatementStep));
    link = group->PreviousGroup;
  }
  EXPECT_EQ(steps, (std::vector<uint16_t>{3, 2, 1}));
  EXPECT_EQ(chain.GroupAt((1 << 16) | 30), nullptr);  // not on the entry grid
  EXPECT_EQ(chain.GroupAt((9 << 16) | 24), nullptr);  // no such chunk
  chain.Clear();
  EXPECT_EQ(chain.first_chunk(), nullptr);
  EXPECT_EQ(chain.current_group_link(), 0);
  Fill(chain, 1, 1);
  EXPECT_EQ(CUndoChain::ChunkId(chain.first_chunk()), 1);
}

class UndoDumpTest : public ::testing::Test {
 protected:
  UndoDumpTest() { Fill(chain_, 3, 3000); }  // 9003 entries: three chunks
  CUndoChain chain_;
};

TEST_F(UndoDumpTest, ThreeChunksComeBackIdenticalFromAFileAndFromMemory) {
  ASSERT_EQ(Chunks(chain_).size(), 3u);
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fputs("lead", file), 1);  // records need not start at 0
  ASSERT_EQ(chain_.DumpToFile(file), 0);
  CUndoChain from_file;
  ASSERT_EQ(from_file.LoadFromFile(file, 4), 0);
  EXPECT_EQ(Chunks(from_file), Chunks(chain_));
  EXPECT_EQ(from_file.current_group_link(), chain_.current_group_link());
  std::fclose(file);

  std::vector<uint8_t> buffer(chain_.DumpSize());
  chain_.DumpToMemory(buffer.data());
  CUndoChain from_memory;
  from_memory.LoadFromMemory(buffer.data(), buffer.size());
  EXPECT_EQ(Chunks(from_memory), Chunks(chain_));
  EXPECT_EQ(from_memory.current_group_link(), chain_.current_group_link());
  // The loaded chain goes on where the dumped one stopped.
  EXPECT_EQ(from_memory.AddItem(7, 1, 0, 0), 0);
  EXPECT_EQ(from_memory.BeginGroup(9, 0, 9), 0);
  EXPECT_EQ(CUndoChain::ChunkId(from_memory.first_chunk()), 1);
}

TEST_F(UndoDumpTest, DamagedDumpsStopTheLoad) {
  std::vector<uint8_t> buffer(chain_.DumpSize());
  chain_.DumpToMemory(buffer.data());
  const uint32_t second = LoadUnaligned<uint32_t>(buffer.data(), offsetof(UndoRecordHead, NextRecord));
  struct Case {
    const char* what;
    size_t offset;       // in the memory dump
    uint32_t value;      // written there as 4 bytes
    size_t memory_chunks;
  };
  uint32_t tag;
  std::memcpy(&tag, "UNDX", 4);
  const Case cases[] = {
      {"tag of the second record", second + offsetof(UndoRecordHead, Tag), tag, 1},
      {"used of the second record beyond a chunk", second + offsetof(UndoRecordHead, ChunkId), 0xFFFF0001, 1},
      {"second record pointing back", second + offsetof(UndoRecordHead, NextRecord), 0, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = buffer;
    uint32_t value = c.value;
    // Pointing back: at the first record (offset 0 in memory, 4 in the file).
    if (c.offset == second + offsetof(UndoRecordHead, NextRecord)) value = 4;
    StoreUnaligned<uint32_t>(damaged.data(), c.offset, value);
    CUndoChain from_memory;
    from_memory.LoadFromMemory(damaged.data(), damaged.size());
    EXPECT_EQ(Chunks(from_memory).size(), c.memory_chunks) << c.what;
    EXPECT_EQ(from_memory.current_group_link(), 0) << c.what;

    FILE* file = std::tmpfile();
    ASSERT_EQ(std::fputs("lead", file), 1);
    ASSERT_EQ(chain_.DumpToFile(file), 0);
    ASSERT_EQ(fseeko(file, static_cast<off_t>(4 + c.offset), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(&value, 1, 4, file), 4u);
    CUndoChain from_file;
    EXPECT_EQ(from_file.LoadFromFile(file, 4), 1) << c.what;
    std::fclose(file);
  }
  CUndoChain cut;
  cut.LoadFromMemory(buffer.data(), buffer.size() - 1);
  EXPECT_EQ(Chunks(cut).size(), 2u);
  EXPECT_EQ(cut.current_group_link(), 0);
}

TEST(UndoChainTest, ALoadedGroupWhoseCountCannotGrowRefusesItems) {
  CUndoChain chain;
  ASSERT_EQ(chain.BeginGroup(5, 0, 1), 0);
  ASSERT_EQ(chain.AddItem(1, 1, 0, 0), 0);
  std::vector<uint8_t> buffer(chain.DumpSize());
  chain.DumpToMemory(buffer.data());
  // One chunk: the open group lies at the link's offset in the dump.
  const size_t count_at = static_cast<uint16_t>(chain.current_group_link()) + offsetof(UndoGroupEntry, ItemCount);
  for (const int32_t damaged_count : {std::numeric_limits<int32_t>::max(), -1}) {
    std::vector<uint8_t> damaged = buffer;
    StoreUnaligned<int32_t>(damaged.data(), count_at, damaged_count);
    CUndoChain loaded;
    loaded.LoadFromMemory(damaged.data(), damaged.size());
    ASSERT_NE(loaded.current_group_link(), 0);
    EXPECT_EQ(loaded.AddItem(2, 1, 0, 0), kBadArgument) << damaged_count;
    EXPECT_EQ(loaded.DumpSize(), buffer.size()) << damaged_count;
  }
}

TEST(UndoChainTest, SavepointNamesAreExactAndUsedOnce) {
  CUndoChain chain;
  EXPECT_EQ(chain.AddSavepoint("sp", 4), 0);
  EXPECT_EQ(chain.AddSavepoint("sp", 5), kSetTransactionSavePointFailed);
  EXPECT_EQ(chain.AddSavepoint("SP", 6), 0);
  uint16_t step = 0;
  ASSERT_EQ(chain.FindSavepoint("sp", &step), 0);
  EXPECT_EQ(step, 4);
  EXPECT_EQ(chain.FindSavepoint("other", &step), kSavePointNotFound);
  // Names are kept to 63 bytes.
  const std::string long_name(63, 'n');
  EXPECT_EQ(chain.AddSavepoint((long_name + "a").c_str(), 7), 0);
  EXPECT_EQ(chain.AddSavepoint((long_name + "b").c_str(), 8), kSetTransactionSavePointFailed);
  chain.Clear();
  EXPECT_EQ(chain.FindSavepoint("sp", &step), kSavePointNotFound);
}

TEST(UndoChainTest, ARemovedSavepointIsGoneAndItsNameFreeAgain) {
  CUndoChain chain;
  ASSERT_EQ(chain.AddSavepoint("sp", 4), 0);
  ASSERT_EQ(chain.AddSavepoint("other", 5), 0);
  EXPECT_EQ(chain.RemoveSavepoint("sp"), 0);
  EXPECT_EQ(chain.RemoveSavepoint("sp"), kSavePointNotFound);
  EXPECT_EQ(chain.RemoveSavepoint("never"), kSavePointNotFound);
  uint16_t step = 0;
  EXPECT_EQ(chain.FindSavepoint("sp", &step), kSavePointNotFound);
  ASSERT_EQ(chain.FindSavepoint("other", &step), 0);
  EXPECT_EQ(step, 5);
  EXPECT_EQ(chain.AddSavepoint("sp", 6), 0);
  ASSERT_EQ(chain.FindSavepoint("sp", &step), 0);
  EXPECT_EQ(step, 6);
}

PendingStatement* Statement(uint16_t step) {
  auto* node = new PendingStatement;
  node->length = 16;
  node->statement = std::make_unique<uint8_t[]>(16);
  StoreUnaligned<uint16_t>(node->statement.get(), 12, step);
  return node;
}

std::vector<uint16_t> PopAll(CUndoChain& chain) {
  std::vector<uint16_t> steps;
  while (PendingStatement* node = chain.PopItem()) {
    steps.push_back(LoadUnaligned<uint16_t>(node->statement.get(), 12));
    delete node;
  }
  return steps;
}

TEST(UndoChainTest, PendingStatementsDropFromAStep) {
  struct Case {
    uint16_t from;
    std::vector<uint16_t> left;
  };
  for (const Case& c : {Case{2, {1}}, Case{1, {}}, Case{9, {1, 2, 3}}}) {
    CUndoChain chain;
    for (uint16_t step : {1, 2, 3}) chain.PushItem(Statement(step));
    chain.DropItemsFromStep(c.from);
    EXPECT_EQ(PopAll(chain), c.left) << c.from;
    chain.PushItem(Statement(5));  // the tail is sound after the drop
    EXPECT_EQ(PopAll(chain), std::vector<uint16_t>{5});
  }
}

}  // namespace
}  // namespace trelun::testing
