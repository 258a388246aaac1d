// Foreign-key records at the start-up load: the owner's entry, the
// mirrored entry on the referenced table, a pending reference while that
// table does not exist, the repair of a key whose table was made again
// under a new id, and blocks of another record size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/foreign_key_info.h"
#include "server/catalog/load/foreign_key_record.h"
#include "server/catalog/tests/dictionary_load/load_stand.h"
#include "server/catalog/tests/dictionary_load/record_builders.h"

namespace trelun::testing {
namespace {

using system_kind::kForeignKeys;
using system_kind::kTables;

// Builds table and key records in a fresh system file image, loads it, and compares the owner's
// key list with the list of references on the parent table. The two helpers agree on one shape,
// pid (column 2) of the child pointing at id (column 1) of the parent, so the tests can expect the
// column numbers swapped on the mirrored side. Records have to be placed before Load. The Placed
// pointers still serve after it, because the load repairs blocks in that same image.
void AddTable(LoadStand& stand, int32_t id, const std::string& name) {
  TableRecordBuilder table(id, name, 0);
  table.Column(TableColumn(1, "id"));
  table.Column(TableColumn(2, "pid"));
  stand.AddData(kTables, table.Build());
}

// The record starts zeroed, so names copied without their terminator still end in a zero while
// they are shorter than the field. The key id is 5000 in each record, so the tests tell keys apart
// by name, table ids or data id.
StoredForeignKeyRecord Key(const char* name, int32_t owner, const char* parent, int32_t parent_id) {
  StoredForeignKeyRecord key{};
  key.foreign_key_id = 5000;
  std::memcpy(key.name, name, std::strlen(name));
  std::memcpy(key.referenced_table, parent, std::strlen(parent));
  std::memcpy(key.referenced_columns[0], "id", 2);
  key.column_count = 1;
  key.delete_action = 2;
  key.update_action = 0;
  key.object_id = owner;
  key.referenced_object_id = parent_id;
  key.columns[0] = 2;
  key.referenced_column_numbers[0] = 1;
  return key;
}

int Count(const ForeignKeyInfo* list) {
  int n = 0;
  for (; list != nullptr; list = list->m_pNext) ++n;
  return n;
}

TEST(ForeignKeyLoad, EntriesMirrorsAndPendingReferences) {
  LoadStand stand;
  AddTable(stand, 2000, "p");
  AddTable(stand, 2001, "c");
  const Placed linked = stand.Add(kForeignKeys, BytesOf(Key("c_ibfk_1", 2001, "p", 2000)), {});
  stand.Add(kForeignKeys, BytesOf(Key("c_ibfk_2", 2001, "later", 0)), {});
  StoredForeignKeyRecord dropped = Key("c_ibfk_3", 2001, "p", 2000);
  dropped.deleted = 1;
  stand.Add(kForeignKeys, BytesOf(dropped), {});
  // Table 2999 does not exist, so this key is left out while the load still returns kOk. It names
  // p as its parent, yet p ends with one mirrored entry, not two.
  stand.Add(kForeignKeys, BytesOf(Key("gone", 2999, "p", 2000)), {});
  CapturedCodes log;
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_TRUE(log.Saw(131009003));
  EXPECT_TRUE(log.Saw(131009004));
  ObjectInfo* parent = stand.dictionary.FindObjectByID(2000);
  ObjectInfo* child = stand.dictionary.FindObjectByID(2001);
  ASSERT_NE(parent, nullptr);
  ASSERT_NE(child, nullptr);
  // Three records name 2001 as owner, and the one marked deleted is not linked.
  ASSERT_EQ(Count(child->m_pForeignKeys), 2);
  ASSERT_EQ(Count(parent->m_pReferencedBy), 1);
  // Records in block order, each put at the head: the later one first.
  const ForeignKeyInfo& pending = *child->m_pForeignKeys;
  EXPECT_STREQ(pending.m_sForeignKeyName, "c_ibfk_2");
  EXPECT_EQ(pending.m_nRefObjectID, 0);
  const ForeignKeyInfo& own = *pending.m_pNext;
  EXPECT_STREQ(own.m_sRefObjectName, "p");
  EXPECT_EQ(own.m_nRefObjectID, 2000);
  EXPECT_EQ(own.m_nFieldNos[0], 2);
  EXPECT_EQ(own.m_nRefFieldNos[0], 1);
  EXPECT_EQ(own.m_nDeleteAction, 2);  // SET NULL
  EXPECT_EQ(own.m_nUpdateAction, 0);  // RESTRICT
  const ForeignKeyInfo& mirrored = *parent->m_pReferencedBy;
  EXPECT_EQ(mirrored.m_nDataID, own.m_nDataID);
  EXPECT_STREQ(mirrored.m_sRefObjectName, "c");
  EXPECT_EQ(mirrored.m_nRefObjectID, 2001);
  // The mirror is seen from the parent: the owner's pair 2 to 1 becomes 1 to 2.
  EXPECT_EQ(mirrored.m_nFieldNos[0], 1);
  EXPECT_EQ(mirrored.m_nRefFieldNos[0], 2);
  EXPECT_EQ(own.m_nDataID, MakeDataID(LoadUnaligned<int32_t>(linked.block, offsetof(SystemBlockHead, block_number)),
                                      static_cast<uint32_t>(linked.record.record_number)));
  const ForeignKeyReference* waiting = stand.dictionary.FindForeignKeyReferences("later", 0);
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->m_nObjectID, 2001);
  EXPECT_EQ(waiting->m_pNext, nullptr);
}

TEST(ForeignKeyLoad, ATableMadeAgainGetsItsNewIdAndOneRepairStamp) {
  LoadStand stand;
  AddTable(stand, 2000, "p");
  AddTable(stand, 2001, "c");
  // Two blocks: each holds one key to the id p had before it was made again.
  const Placed first = stand.Add(kForeignKeys, BytesOf(Key("k1", 2001, "p", 1990)), {});
  uint8_t* second_block = first.block;
  // Adds keys until one lands in a block other than the first; the limit of 1000 keeps the loop
  // finite if that never happens.
  for (int n = 0; n < 1000 && second_block == first.block; ++n) {
    second_block = stand.Add(kForeignKeys, BytesOf(Key("k2", 2001, "p", 1990)), {}).block;
  }
  ASSERT_NE(second_block, first.block);
  FakeUpgrade upgrade;
  ASSERT_EQ(stand.Load(&upgrade), kOk);
  // The repairs in both blocks share one transaction, started once and ended once as committed.
  EXPECT_EQ(upgrade.starts, 1);
  EXPECT_EQ(upgrade.ends, std::vector<bool>{true});
  // Copied out of the block, since a record there need not be aligned for direct access.
  StoredForeignKeyRecord stored;
  std::memcpy(&stored, first.fixed(), sizeof stored);
  EXPECT_EQ(stored.referenced_object_id, 2000);
  const auto stamp_of = [](const uint8_t* block) { return LAYOUT_LOAD(block, SystemBlockHead, last_change); };
  EXPECT_EQ(stamp_of(first.block), FakeUpgrade::kStamp);
  EXPECT_EQ(stamp_of(second_block), FakeUpgrade::kStamp);
  ObjectInfo* parent = stand.dictionary.FindObjectByID(2000);
  ASSERT_NE(parent, nullptr);
  EXPECT_GT(Count(parent->m_pReferencedBy), 2);
  EXPECT_EQ(parent->m_pReferencedBy->m_nRefObjectID, 2001);
}

// A block whose record size is 400 is reset to size 424 with no records. Only the case that held
// records logs the loss; an empty block is reset without that message.
TEST(ForeignKeyLoad, ABlockOfAnotherRecordSizeIsEmptied) {
  for (const int32_t count : {0, 2}) {
    SCOPED_TRACE(count);
    LoadStand stand;
    const Placed placed = stand.Add(kForeignKeys, BytesOf(Key("k", 2001, "p", 0)), {});
    LAYOUT_STORE(placed.block, SystemBlockHead, record_size, 400);
    LAYOUT_STORE(placed.block, SystemBlockHead, record_count, count);
    // Keeps the header consistent with its count, so that the size alone is wrong: two records end
    // 800 bytes past the start of the records.
    LAYOUT_STORE(placed.block, SystemBlockHead, fixed_end, kBlockRecordsOffset + count * 400);
    CapturedCodes log;
    ASSERT_EQ(stand.Load(), kOk);
    EXPECT_EQ(LAYOUT_LOAD(placed.block, SystemBlockHead, record_size), 424);
    EXPECT_EQ(LAYOUT_LOAD(placed.block, SystemBlockHead, record_count), 0);
    EXPECT_EQ(log.Saw(131009002), count != 0);
  }
}

}  // namespace
}  // namespace trelun::testing
