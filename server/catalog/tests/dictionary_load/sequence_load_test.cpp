// Sequence records (kind 4) at start-up: each live one becomes an entry of
// its database's sequence map that goes on from its stored value; deleted
// ones and those of a database that is gone are passed over, and a block of
// another record size stops the load untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/layout_field.h"
#include "formats/system_data_id.h"
#include "formats/system_file.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/routine_record.h"
#include "server/catalog/load/sequence_record.h"
#include "server/catalog/tests/dictionary_load/load_stand.h"
#include "server/catalog/tests/dictionary_load/record_builders.h"

namespace trelun::testing {
namespace {

using system_kind::kSequences;

constexpr uint8_t kDatabase = 6;

SequenceRecord Sequence(const std::string& name, int64_t stored, int32_t increment, uint8_t database = kDatabase) {
  SequenceRecord record{};
  Name(record.name, name);
  record.stored_value = stored;
  record.maximum_value = INT64_MAX;
  record.increment = increment;
  record.cache_size = 20;
  record.database_no = database;
  return record;
}

const SequenceInfo* Find(LoadStand& stand, const char* name) {
  const DatabaseInfo* database = stand.dictionary.GetDatabase(kDatabase);
  return database == nullptr ? nullptr : static_cast<const SequenceInfo*>(database->m_mapSequences.Find(name));
}

TEST(SequenceLoad, LiveRecordsGoOnFromTheirStoredValue) {
  LoadStand stand;
  stand.AddDatabase("d1", kDatabase);
  const Placed tickets = stand.Add(kSequences, BytesOf(Sequence("tickets", 1000, 1)), {});
  SequenceRecord gone = Sequence("gone", 5, 1);
  gone.deleted = 1;
  stand.Add(kSequences, BytesOf(gone), {});
  stand.Add(kSequences, BytesOf(Sequence("orphan", 7, 1, 9)), {});  // no database 9
  stand.Add(kSequences, BytesOf(Sequence("down", -40, -5)), {});
  CapturedCodes log;
  ASSERT_EQ(stand.Load(), kOk) << log.All();
  for (MessageCode code : log.codes) EXPECT_NE(code / 1000, 131005) << "nothing passed over is logged: " << log.All();

  const SequenceInfo* loaded = Find(stand, "TICKETS");
  ASSERT_NE(loaded, nullptr);
  EXPECT_STREQ(loaded->m_sSequenceName, "tickets");
  EXPECT_EQ(loaded->m_nDatabaseNo, kDatabase);
  EXPECT_EQ(loaded->m_nCurrentValue, 1000);
  EXPECT_EQ(loaded->m_nStoredValue, 1000);
  EXPECT_EQ(loaded->m_nIncrement, 1);
  EXPECT_EQ(loaded->m_bExhausted, 0);
  const uint32_t record_number = LAYOUT_LOAD(tickets.fixed(), SequenceRecord, record_number);
  EXPECT_EQ(loaded->m_nDataID, MakeDataID(LAYOUT_LOAD(tickets.block, SystemBlockHead, block_number), record_number,
                                          LAYOUT_LOAD(tickets.block, SystemBlockHead, file_number)));
  const SequenceInfo* down = Find(stand, "down");
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->m_nCurrentValue, -40);
  EXPECT_EQ(down->m_nIncrement, -5);
  EXPECT_EQ(Find(stand, "gone"), nullptr);
  EXPECT_EQ(Find(stand, "orphan"), nullptr);
}

// A block of another record size is never read as sequences: the start
// stops, and the block keeps every byte for a server that can read it.
TEST(SequenceLoad, BlockOfAnotherRecordSizeStopsTheLoadUntouched) {
  LoadStand stand;
  stand.AddDatabase("d1", kDatabase);
  const Placed placed = stand.Add(kSequences, BytesOf(Sequence("kept", 1000, 1)), {});
  LAYOUT_STORE(placed.block, SystemBlockHead, record_size, 72);
  const std::vector<uint8_t> before(placed.block, placed.block + kSystemBlockSize);
  CapturedCodes log;
  // The walk over the kind's blocks refuses it before the loader reads a
  // record; the loader itself refuses it too.
  EXPECT_EQ(stand.Load(), kBlockStructureDamaged);
  EXPECT_TRUE(log.Saw(131000002)) << log.All();
  const SystemBlockRef ref{placed.block, 0, 0, LAYOUT_LOAD(placed.block, SystemBlockHead, block_number)};
  EXPECT_EQ(stand.dictionary.LoadSequenceData(ref), kBlockDataStructSizeMismatch);
  EXPECT_TRUE(log.Saw(131005002)) << log.All();
  EXPECT_EQ(std::vector<uint8_t>(placed.block, placed.block + kSystemBlockSize), before);
  EXPECT_EQ(Find(stand, "kept"), nullptr);
}

}  // namespace
}  // namespace trelun::testing
