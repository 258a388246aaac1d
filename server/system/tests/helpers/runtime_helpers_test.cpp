/*
 * Checks small helpers that need no attached instance: giving back a cache block, overwriting a
 * value cell with an integer, allocating 68-byte records in a document, and fetching the pinyin
 * collation. The cache is a fake that records what it is given; the other tests work on the real
 * types and check the memory or values left behind.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/collation/collation.h"
#include "core/common/result_codes.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/system/cache_block_ref.h"
#include "server/system/result_column_record.h"
#include "server/system/system_manage.h"
#include "server/system/view_value.h"

namespace trelun {
namespace {

struct Released {
  void* holder;
  void* block;
  uint8_t pin_mode, slot, flag;
  uint32_t pin_value;
};

class FakeCache : public CacheBlockRelease {
 public:
  void ReleaseCacheBlock(void* holder, void* block, uint8_t pin_mode, uint8_t slot, uint8_t flag,
                         uint32_t pin_value) override {
    released.push_back({holder, block, pin_mode, slot, flag, pin_value});
  }
  std::vector<Released> released;
};

// A release passes the stored pin values on and then clears the block, its id and the pin mode.
// The null block is what makes a second release do nothing, so the cache sees one call for two
// releases.
TEST(CacheBlockRefTest, ReleaseGivesTheHeldBlockBackOnce) {
  FakeCache cache;
  int block = 0, holder = 0;
  CacheBlockRef ref{77, &block, &cache, &holder, 9, 2, 3, 4};
  ReleaseCacheBlockRef(ref);
  ASSERT_EQ(cache.released.size(), 1u);
  const Released& r = cache.released[0];
  EXPECT_EQ(r.holder, &holder);
  EXPECT_EQ(r.block, &block);
  EXPECT_EQ(r.pin_mode, 2);
  EXPECT_EQ(r.slot, 3);
  EXPECT_EQ(r.flag, 4);
  EXPECT_EQ(r.pin_value, 9u);
  EXPECT_EQ(ref.block, nullptr);
  EXPECT_EQ(ref.block_id, 0u);
  EXPECT_EQ(ref.pin_mode, 0);
  EXPECT_EQ(ref.cache, &cache);  // the rest stays for the next pin
  ReleaseCacheBlockRef(ref);     // nothing held: nothing released
  EXPECT_EQ(cache.released.size(), 1u);
}

// Covers types that own a buffer and one that does not, since the old content must be freed only
// where the cell holds a buffer.
TEST(ViewValueTest, SetViewValueIntReleasesOwnedTextAndFlagsTheCell) {
  for (ValueType type : {ValueType::Varchar, ValueType::Blob, ValueType::HexLiteral, ValueType::Double}) {
    SCOPED_TRACE(static_cast<int>(type));
    ValueCell cell{};
    if (ValueCell::HoldsBuffer(type)) {
      char* text = static_cast<char*>(std::malloc(16));
      // Copies 11 bytes, the 10 characters and the closing zero, while the length given to the
      // cell is 10.
      std::memcpy(text, "owned text", 11);
      SetTextValue(cell, text, 10);
      cell.type = type;  // the sanitizer run reports a leak if it is not freed
    } else {
      cell.SetDouble(2.5, type);
    }
    SetViewValueInt(cell, -42);
    EXPECT_EQ(cell.type, ValueType::Int);
    EXPECT_EQ(cell.Int(), -42);
    // The sign field holds the view flag here, not the sign: it is the same for -42 as for a
    // positive number.
    EXPECT_EQ(cell.sign, kViewValueFlag);
    EXPECT_FALSE(cell.OwnsBuffer());
  }
}

TEST(ResultColumnRecordTest, RecordsAreZeroedAndFollowEachOther) {
  CServiceBson document;
  uint8_t* first = nullptr;
  uint32_t first_position = 0;
  ASSERT_EQ(AllocRecord68(document, first, first_position), kOk);  // makes the main buffer
  ASSERT_NE(first, nullptr);
  EXPECT_GE(document.Capacity(), 0x10000u);
  EXPECT_EQ(std::vector<uint8_t>(first, first + 68), std::vector<uint8_t>(68, 0));
  // Filling the first record with non-zero bytes shows that the second is separate memory, zeroed
  // on its own.
  std::memset(first, 0xAB, 68);
  uint8_t* second = nullptr;
  uint32_t second_position = 0;
  ASSERT_EQ(AllocRecord68(document, second, second_position), kOk);
  EXPECT_EQ(second_position, first_position + 68);
  EXPECT_EQ(second, first + 68);
  EXPECT_EQ(second[0], 0);
}

// The manager is never attached, so the collation must be available without InitData. Comparing
// addresses shows that repeated calls give one shared object, not copies.
TEST(PinyinCollationTest, ManagerHandsOutTheCompiledInCollation) {
  CSystemManage manage;
  const CCharCompare& collation = manage.LoadPinyinCollation();
  EXPECT_EQ(&collation, &PinyinCollation());
  EXPECT_EQ(&manage.LoadPinyinCollation(), &collation);
  EXPECT_GT(collation.Rank(U'北'), 0);
  EXPECT_LT(collation.Rank(U'北'), collation.Rank(U'上'));  // bei before shang
}

}  // namespace
}  // namespace trelun
