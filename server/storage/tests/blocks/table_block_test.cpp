#include <gtest/gtest.h>

#include <vector>

#include "formats/layout_field.h"
#include "formats/row_block_access.h"
#include "formats/tests/support/test_rows.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/blocks/table_block.h"

namespace trelun {
namespace {

// A cached block's object keeps its own number, size, file number, class and
// share-lock count, because the cache may unload its image; the image's
// header here says otherwise on each of them, so every answer shows where
// it came from.
constexpr uint32_t kObjectNumber = 12;
constexpr int32_t kObjectSize = 8192;
constexpr uint8_t kObjectFile = 6;
constexpr int64_t kImageOffset = 8192;  // of the block within its cache region
constexpr uint32_t kImageNumber = 9;
constexpr int32_t kImageSize = 4096;
constexpr uint8_t kImageFile = 3;

struct Region {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(3 * kObjectSize);
  uint8_t* image = bytes.data() + kImageOffset;

  Region() {
    InitBlockHeader(image, kImageNumber, kImageSize, kImageFile, 42);
    InitRowBlock(image, 77);
    LAYOUT_STORE(image, BlockHeader, ShareLockCount, uint8_t{5});
    LAYOUT_STORE(image, BlockHeader, BlockClass, static_cast<uint8_t>(BlockChainClass::kFullBlocks));
    (void)formats::testing::AppendRow(image, {}, 64);  // slot 1
  }
};

const DataID kSlotOne = RowDataID(kImageNumber, kImageFile, 1);

TEST(TableBlock, EachSlotAnswersFromTheObjectOrTheImageAsItsKindDoes) {
  struct Case {
    const char* slot;
    int64_t (*ask)(CMemoryBlock& block, const uint8_t* base);
    int64_t table_unbound;  // a CTableBlock without an image (also after unbinding)
    int64_t table_bound;    // the same with the image bound through the cache binding
    int64_t memory_block;   // a CMemoryBlock bound to the same image
  };
  const int32_t image_free = kImageSize - static_cast<int32_t>(RecordSlotOffset(2)) - kRowVersionHeaderSize;
  const Case cases[] = {
      {"6 GetBlockSize", [](CMemoryBlock& b, const uint8_t*) -> int64_t { return b.GetBlockSize(); },
       kObjectSize, kObjectSize, kImageSize},
      {"7 GetBlockNumber", [](CMemoryBlock& b, const uint8_t*) -> int64_t { return b.GetBlockNumber(); },
       kObjectNumber, kObjectNumber, kImageNumber},
      {"8 GetFileNumber", [](CMemoryBlock& b, const uint8_t*) -> int64_t { return b.GetFileNumber(); },
       kObjectFile, kObjectFile, 0},
      {"9 GetImage", [](CMemoryBlock& b, const uint8_t* base) -> int64_t { return b.GetImage() == base + kImageOffset; },
       0, 1, 1},
      {"10 GetImageOffset", [](CMemoryBlock& b, const uint8_t* base) { return b.GetImageOffset(base); },
       0, kImageOffset, 0},
      {"13 GetShareLockCount", [](CMemoryBlock& b, const uint8_t*) -> int64_t { return b.GetShareLockCount(); },
       0, 0, 5},
      {"27 IsBlockClass(empty chain)", [](CMemoryBlock& b, const uint8_t*) -> int64_t { return b.IsBlockClass(1); },
       1, 1, 0},
      {"27 IsBlockClass(full chain)", [](CMemoryBlock& b, const uint8_t*) -> int64_t { return b.IsBlockClass(2); },
       0, 0, 1},
      {"17 GetRecordSlot", [](CMemoryBlock& b, const uint8_t*) -> int64_t { return b.GetRecordSlot(kSlotOne) != nullptr; },
       0, 1, 1},
      {"20 GetObjectId", [](CMemoryBlock& b, const uint8_t*) -> int64_t { return b.GetObjectId(); }, 0, 77, 77},
      {"21 GetChangeStamp", [](CMemoryBlock& b, const uint8_t*) { return b.GetChangeStamp(); }, 0, 42, 42},
      {"GetFreeSize", [](CMemoryBlock& b, const uint8_t*) -> int64_t { return b.GetFreeSize(); },
       0, image_free, image_free},
      {"11 IsImageValid", [](CMemoryBlock& b, const uint8_t*) -> int64_t { return b.IsImageValid({}, nullptr); },
       1, 1, 1},
      // The compaction test and the round check read the pinned copy as a
      // memory block reads its image: neither is worth compacting, the
      // round already matches (an unbound block has no image: 4). No object
      // manager gives the block lock 4.
      {"23 NeedCompact", [](CMemoryBlock& b, const uint8_t*) -> int64_t {
         BlockContext c;
         return b.NeedCompact(c, 0);
       },
       0, 0, 0},
      {"24 LockBlock", [](CMemoryBlock& b, const uint8_t*) -> int64_t {
         BlockContext c;
         return b.LockBlock(c, nullptr, 2, 0);
       },
       kNullArgument, kNullArgument, kNullArgument},  // no manager: the lock goes through it, image or not
      {"26 CheckRound", [](CMemoryBlock& b, const uint8_t*) -> int64_t {
         BlockContext c;
         return b.CheckRound(c, RoundRequest{});
       },
       kNullArgument, kOk, kOk},
      {"29 GetRecordBuffer", [](CMemoryBlock& b, const uint8_t*) -> int64_t {
         BlockContext c;
         RowReadRequest request;
         request.data_id = kSlotOne;
         return b.GetRecordBuffer(c, request);
       },
       kBlockNotInFile, kOk, kOk},
  };

  Region region;
  CTableBlock table(kObjectNumber, kObjectSize, kObjectFile, 77);
  table.set_block_class(static_cast<uint8_t>(BlockChainClass::kEmptyBlocks));
  CMemoryBlock memory;
  memory.Bind(nullptr, region.image, kImageSize);
  CMemoryBlock& table_as_row_block = table;  // the overrides are reached through the base
  const uint8_t* base = region.bytes.data();
  for (const Case& c : cases) {
    EXPECT_EQ(c.ask(table_as_row_block, base), c.table_unbound) << c.slot << ", unbound";
    EXPECT_EQ(c.ask(memory, base), c.memory_block) << c.slot << ", memory block";
  }
  int binding = 0;
  table.SetCacheBinding(&binding, 7, region.image);
  for (const Case& c : cases) EXPECT_EQ(c.ask(table_as_row_block, base), c.table_bound) << c.slot << ", bound";
  table.SetCacheBinding(nullptr, 0, nullptr);
  for (const Case& c : cases) EXPECT_EQ(c.ask(table_as_row_block, base), c.table_unbound) << c.slot << ", unbound again";
}

TEST(TableBlock, TheCacheBindingAndTheChainNodeAreKeptInTheObject) {
  Region region;
  CTableBlock table(kObjectNumber, kObjectSize, kObjectFile, 77);
  EXPECT_EQ(table.node().block_number, kObjectNumber);
  EXPECT_EQ(table.node().block, &table);
  EXPECT_EQ(table.node().next, nullptr);
  EXPECT_EQ(table.object_id(), 77u);

  struct Binding {
    void* pointer;
    uint8_t byte;
  };
  auto binding_of = [](const CBaseBlock& block) {
    Binding b{nullptr, 0xFF};
    block.GetCacheBinding(&b.pointer, &b.byte);
    return b;
  };
  int cache_buffer = 0;
  EXPECT_EQ(binding_of(table).pointer, nullptr);
  table.SetCacheBinding(&cache_buffer, 7, region.image);
  EXPECT_EQ(binding_of(table).pointer, &cache_buffer);
  EXPECT_EQ(binding_of(table).byte, 7);

  // A memory block has no cache binding: it keeps nothing and answers none.
  CMemoryBlock memory;
  memory.SetCacheBinding(&cache_buffer, 7, region.image);
  EXPECT_EQ(binding_of(memory).pointer, nullptr);
  EXPECT_EQ(binding_of(memory).byte, 0);
  EXPECT_EQ(memory.GetImage(), nullptr);
}

TEST(TableBlock, AnImageLargerThanTheObjectsSizeFindsNoSlot) {
  // The bound image is read only up to the object's size, whatever the
  // image's header claims.
  Region region;
  LAYOUT_STORE(region.image, BlockHeader, BlockSize, kObjectSize * 2);
  CTableBlock table(kObjectNumber, kObjectSize, kObjectFile, 77);
  table.SetCacheBinding(nullptr, 0, region.image);
  EXPECT_EQ(table.GetRecordSlot(kSlotOne), nullptr);
}

// A copy the disk held for another object (a block taken from the free
// blocks whose new owner reached the Map before its bytes reached the
// disk) is read as an empty row block of the owner; the owner's own copy
// and a copy that is no row block are left as they are.
TEST(TableBlock, ALoadedCopyOfAnotherObjectsRowsBecomesAnEmptyBlockOfItsOwner) {
  struct Case {
    const char* name;
    uint32_t owner;        // of the descriptor, as the Map names it
    bool row_block;        // the image is a whole row block (of object 77)
    bool renewed;
  };
  const Case cases[] = {
      {"another object's rows", 5, true, true},
      {"the owner's own rows", 77, true, false},
      {"no row block", 5, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Region region;
    LAYOUT_STORE(region.image, BlockHeader, BlockSize, kObjectSize);
    LAYOUT_STORE(region.image, BlockHeader, FreeEnd, kObjectSize);
    if (!c.row_block) LAYOUT_STORE(region.image, BlockHeader, SlotEnd, int32_t{0});
    CTableBlock table(kObjectNumber, kObjectSize, kObjectFile, c.owner);
    int binding = 0;
    table.SetHolder(&binding, 1, region.image);  // as the cache binds a loaded copy
    table.SetCacheBinding(&binding, 7, region.image);
    table.AdoptLoadedCopy();
    const uint32_t owner = LAYOUT_LOAD(region.image, BlockHeader, ObjectId);
    EXPECT_EQ(owner, c.renewed ? c.owner : 77u);
    if (c.renewed) {
      EXPECT_EQ(LAYOUT_LOAD(region.image, BlockHeader, SlotEnd), kRowBlockHeaderSize);
      EXPECT_EQ(LAYOUT_LOAD(region.image, BlockHeader, BlockNumber), kObjectNumber);
      EXPECT_EQ(LAYOUT_LOAD(region.image, BlockHeader, ChangeStamp), 42);
      EXPECT_EQ(table.GetRecordSlot(RowDataID(kObjectNumber, kObjectFile, 1)), nullptr);
    } else if (c.row_block) {
      EXPECT_NE(table.GetRecordSlot(RowDataID(kObjectNumber, kObjectFile, 1)), nullptr);
    }
  }
}

}  // namespace
}  // namespace trelun
