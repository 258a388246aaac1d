// The start-up load of databases: the instance tool's new file, the
// built-in databases and the name list, the older record width, and the
// starting sizes of the name and id maps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_walk.h"
#include "server/catalog/tests/dictionary_load/load_stand.h"
#include "server/catalog/tests/dictionary_load/record_builders.h"

namespace trelun::testing {
namespace {

// Collects the database names in list order. The guard is held for the whole walk so that no node
// can be reclaimed while it is being read.
std::vector<std::string> NameList(const CDictionaryManage& dictionary) {
  EpochGuard guard;
  std::vector<std::string> names;
  for (const DatabaseNameNode* node = dictionary.FirstDatabaseName(); node != nullptr;
       node = node->m_pNext.load(std::memory_order_acquire)) {
    // The length is bounded by the field because a name that fills it has no terminator.
    names.emplace_back(node->m_sName, strnlen(node->m_sName, sizeof node->m_sName));
  }
  return names;
}

std::string DatabaseName(const CDictionaryManage& dictionary, uint8_t number) {
  const DatabaseInfo* database = dictionary.GetDatabase(number);
  return database == nullptr ? "<none>" : std::string(database->m_sDatabaseName);
}

// The name list holds upper-case names with the second name directly behind the first, while the
// descriptors keep the spelling of the record.
TEST(DatabaseLoad, NewInstanceFileGivesTheBuiltInDatabasesAndTheSecondNameOfDatabase0) {
  LoadStand stand;
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(DatabaseName(stand.dictionary, 0), "Trelun");
  EXPECT_EQ(DatabaseName(stand.dictionary, 1), "information_schema");
  EXPECT_EQ(DatabaseName(stand.dictionary, 2), "performance_schema");
  EXPECT_EQ(DatabaseName(stand.dictionary, 5), "Sys");
  EXPECT_EQ(stand.dictionary.GetDatabase(5)->m_nCharset, 33);
  EXPECT_EQ(stand.dictionary.GetDatabase(5)->m_nDataID, 0u);
  EXPECT_NE(stand.dictionary.GetDatabase(0)->m_nDataID, 0u);
  EXPECT_EQ(NameList(stand.dictionary),
            (std::vector<std::string>{"TRELUN", "MYSQL", "INFORMATION_SCHEMA", "PERFORMANCE_SCHEMA", "SYS"}));
  EXPECT_EQ(stand.dictionary.FindDatabase("mysql"), stand.dictionary.GetDatabase(0));
  // Every block the load walked is in the block map.
  int32_t blocks = 0;
  const SystemFileImage image = stand.image();
  KindBlockWalk walk(image, system_kind::kDatabases);
  SystemBlockRef block;
  // The walk ends with kOk and null data; any other code also stops the loop, and the count below
  // then shows whether the block was reached.
  while (walk.Next(&block) == kOk && block.data != nullptr) {
    EXPECT_EQ(stand.block_map.Find(block.number), block.data);
    ++blocks;
  }
  // Keeps the loop from passing without having checked anything.
  EXPECT_EQ(blocks, 1);
}

// The second name MYSQL is added when database 0 is still called Trelun, in any case, and no other
// database bears the name. In the third row database 9 is called mysql, so the lookup must lead
// there and not to database 0.
TEST(DatabaseLoad, SecondNameOnlyWhileDatabase0KeepsItsNameAndNoDatabaseIsCalledMysql) {
  struct Case {
    const char* name0;
    const char* extra;  // the name of database 9, or null
    bool alias;
  };
  const Case cases[] = {{"TRELUN", nullptr, true}, {"Other", nullptr, false}, {"Trelun", "mysql", false}};
  for (const Case& c : cases) {
    LoadStand stand;
    const SystemFileImage image = stand.image();
    KindBlockWalk walk(image, system_kind::kDatabases);
    SystemBlockRef block;
    ASSERT_EQ(walk.Next(&block), kOk);
    uint8_t* record0 = BlockRecords(block.data).At(0);
    // The whole field is cleared first: writing the five letters of "Other" over "Trelun" alone
    // would leave "Othern".
    std::memset(record0, 0, 64);
    std::memcpy(record0, c.name0, std::strlen(c.name0));
    if (c.extra != nullptr) stand.AddDatabase(c.extra, 9);
    ASSERT_EQ(stand.Load(), kOk) << c.name0;
    const std::vector<std::string> names = NameList(stand.dictionary);
    EXPECT_EQ(names.size() > 1 && names[1] == "MYSQL", c.alias) << c.name0;
    if (c.extra != nullptr) {
      EXPECT_EQ(stand.dictionary.FindDatabase("MYSQL"), stand.dictionary.GetDatabase(9));
    }
  }
}

// With no entry for the kind there are no records to read, and the load makes databases 0, 2 and 5
// itself. Number 1 stays empty, and 2 gets the name "perf" instead of the one a new file carries.
TEST(DatabaseLoad, FileWithoutDatabaseKindGetsTrelunPerfAndSys) {
  LoadStand stand;
  uint8_t* entry = stand.bytes.data() + ObjectMapEntryOffset(system_kind::kDatabases);
  // Clearing the id in the object map hides the kind; the blocks themselves stay in the image.
  LAYOUT_STORE(entry, ObjectMapEntry, object_id, 0);
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(DatabaseName(stand.dictionary, 0), "Trelun");
  EXPECT_EQ(DatabaseName(stand.dictionary, 1), "<none>");
  EXPECT_EQ(DatabaseName(stand.dictionary, 2), "perf");
  EXPECT_EQ(DatabaseName(stand.dictionary, 5), "Sys");
  EXPECT_EQ(NameList(stand.dictionary), (std::vector<std::string>{"TRELUN", "MYSQL", "PERF", "SYS"}));
  EXPECT_EQ(stand.dictionary.GetDatabase(2)->m_mapObjects.BucketCount(), 128u);
  EXPECT_EQ(stand.dictionary.GetDatabase(2)->m_mapIndexes.BucketCount(), 8u);
}

// Rewrites the new file's database block in the older 52-byte layout.
void MakeOldDatabaseBlock(uint8_t* block) {
  BlockRecords records(block);
  // The records are gathered outside the block first, because the narrower layout is written over
  // the same bytes it is read from.
  std::vector<OldDatabaseRecord> old;
  for (int32_t i = 0; i < records.count(); ++i) {
    DatabaseRecord current;
    std::memcpy(&current, records.At(i), sizeof current);
    OldDatabaseRecord record{};
    std::memcpy(record.name, current.name, sizeof record.name);
    record.number = current.number;
    record.charset = current.charset;
    record.collation = current.collation;
    old.push_back(record);
  }
  // Clears the full width of the current records. With four records that is 336 bytes, of which
  // the old layout fills only 208, so no current data is left behind them.
  std::memset(block + kBlockRecordsOffset, 0, 84 * old.size());
  std::memcpy(block + kBlockRecordsOffset, old.data(), old.size() * sizeof(OldDatabaseRecord));
  // The record size and the end of the fixed part must change together: the end is computed from
  // the same 52 bytes per record.
  LAYOUT_STORE(block, SystemBlockHead, record_size, kOldDatabaseRecordSize);
  LAYOUT_STORE(block, SystemBlockHead, fixed_end,
               static_cast<int32_t>(kBlockRecordsOffset + old.size() * kOldDatabaseRecordSize));
}

// Widening happens in place during the load. It must leave the record count alone, mark the block
// dirty and raise the changed flag of the kind, so that the new layout can reach the file.
TEST(DatabaseLoad, OlderRecordsAreWidenedOnceAndMarked) {
  LoadStand stand;
  uint8_t* block = stand.AddDatabase("Shop", 8).block;
  MakeOldDatabaseBlock(block);
  (void)TakeBlockDirty(block);
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(LAYOUT_LOAD(block, SystemBlockHead, record_size), 84);
  EXPECT_EQ(LAYOUT_LOAD(block, SystemBlockHead, record_count), 4);
  EXPECT_TRUE(TakeBlockDirty(block));
  EXPECT_EQ(KindChangedFlag(stand.image().header(), system_kind::kDatabases).load(), 1);
  EXPECT_EQ(DatabaseName(stand.dictionary, 8), "Shop");
  EXPECT_EQ(stand.dictionary.GetDatabase(8)->m_nCharset, 33);

  // The next start finds current records and leaves the block alone.
  LoadStand next;
  // The second start works on a copy of the image as the first one left it.
  next.bytes = stand.bytes;
  // The copy has its own memory, so the block is found again by its offset from the start of the
  // image.
  uint8_t* again = next.bytes.data() + (block - stand.bytes.data());
  const std::vector<uint8_t> before(again, again + kSystemBlockSize);
  ASSERT_EQ(next.Load(), kOk);
  EXPECT_EQ(std::vector<uint8_t>(again, again + kSystemBlockSize), before);
  EXPECT_FALSE(TakeBlockDirty(again));
  EXPECT_EQ(DatabaseName(next.dictionary, 8), "Shop");
}

// The first record of a number wins and stays registered when the second stops the load. The two
// situations log different codes: 131001004 for a live duplicate, 131001003 for a deleted one.
TEST(DatabaseLoad, TwoLiveRecordsOfOneNumberStopTheLoadAfterTheFirst) {
  LoadStand stand;
  stand.AddDatabase("First", 7);
  stand.AddDatabase("Second", 7);
  CapturedCodes log;
  EXPECT_EQ(stand.Load(), kDuplicateUserNumbers);
  EXPECT_TRUE(log.Saw(131001004));
  EXPECT_EQ(DatabaseName(stand.dictionary, 7), "First");

  // A deleted duplicate is only reported.
  LoadStand quiet;
  quiet.AddDatabase("First", 7);
  Placed deleted = quiet.AddDatabase("Second", 7);
  deleted.fixed()[offsetof(DatabaseRecord, deleted)] = 1;
  CapturedCodes reported;
  EXPECT_EQ(quiet.Load(), kOk);
  EXPECT_TRUE(reported.Saw(131001003));
}

TEST(DatabaseLoad, BlocksOfAnotherKindOrRecordSizeAreRefused) {
  LoadStand stand;
  // The block loaders are called directly here, without LoadDictionary, so the id maps have to be
  // set up by the test.
  ASSERT_EQ(stand.dictionary.InitIdMaps(8, 8, 8, 8, 8), kOk);
  uint8_t* block = FindBlockByNumber(stand.image(), 1);
  SystemBlockRef ref{block, 0, 0, 1};
  CapturedCodes log;
  const int32_t kind = LAYOUT_LOAD(block, SystemBlockHead, object_id);
  ASSERT_NE(kind, system_kind::kDatabases);
  EXPECT_EQ(stand.dictionary.LoadDatabase(stand.image(), ref), kObjectMapIdIncorrect);
  EXPECT_EQ(stand.dictionary.LoadObjectData(ref, 16), kObjectMapIdIncorrect);
  EXPECT_EQ(stand.dictionary.LoadTableData(ref, TableLoadContext{}), kObjectMapIdIncorrect);
  EXPECT_EQ(stand.dictionary.LoadIndexData(ref), kObjectMapIdIncorrect);
  // Each of the four loaders returns the same result but logs a code of its own, so the log tells
  // which one refused the block.
  EXPECT_TRUE(log.Saw(131001001) && log.Saw(131002001) && log.Saw(131003001) && log.Saw(131004001));

  struct SizeCase {
    OBJECTID kind;
    int32_t size;
  };
  // The same block is relabelled with the kind each loader expects, so it passes the kind check
  // and only the record size can cause the refusal.
  for (const SizeCase& c : {SizeCase{system_kind::kObjects, 48}, SizeCase{system_kind::kTables, 72},
                            SizeCase{system_kind::kIndexes, 24}}) {
    LAYOUT_STORE(block, SystemBlockHead, object_id, c.kind);
    LAYOUT_STORE(block, SystemBlockHead, record_size, c.size);
    const int32_t rc = c.kind == system_kind::kObjects  ? stand.dictionary.LoadObjectData(ref, 16)
                       : c.kind == system_kind::kTables ? stand.dictionary.LoadTableData(ref, TableLoadContext{})
                                                        : stand.dictionary.LoadIndexData(ref);
    EXPECT_EQ(rc, kBlockDataStructSizeMismatch) << c.kind;
  }
}

// Sends a wrong record size through the whole start, to show that the refusal of one block loader
// becomes the result of the load.
TEST(DatabaseLoad, ObjectBlockOfWrongRecordSizeStopsTheStart) {
  LoadStand stand;
  const SystemFileImage image = stand.image();
  KindBlockWalk walk(image, system_kind::kObjects);
  SystemBlockRef block;
  ASSERT_EQ(walk.Next(&block), kOk);
  // The walk hands out pointers into the image, so this changes the very bytes that Load reads.
  LAYOUT_STORE(block.data, SystemBlockHead, record_size, 48);
  CapturedCodes log;
  EXPECT_EQ(stand.Load(), kBlockDataStructSizeMismatch);
  EXPECT_FALSE(log.codes.empty());
}

uint32_t ObjectBuckets(const LoadStand& stand, uint8_t database) {
  return stand.dictionary.GetDatabase(database)->m_mapObjects.BucketCount();
}

// Table records that count as live for the sizing but carry table id 0,
// which the loader skips: the maps keep the size they started with.
void AddUncountedTables(LoadStand& stand, uint8_t database, int count) {
  // Table id 0 is what makes the loader pass over these records after they have been counted.
  TableRecordBuilder builder(0, "", database);
  builder.Column(TableColumn(1, "c"));
  const std::vector<uint8_t> data = builder.Build();
  for (int i = 0; i < count; ++i) stand.AddData(system_kind::kTables, data);
}

// Bucket counts are settled before the objects are loaded. Large counts scale the object map,
// small ones leave it at its starting size, and that size differs between databases.
TEST(DatabaseLoad, MapsStartSizedFromTheRecordCounts) {
  LoadStand stand;
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(ObjectBuckets(stand, 0), 1024u);
  EXPECT_EQ(stand.dictionary.GetDatabase(0)->m_mapSequences.BucketCount(), 1024u);
  // The trigger maps start equal in all four built-in databases; the reference map of database 5
  // starts at 8 buckets where the others have 256.
  for (uint8_t d : {0, 1, 2, 5}) {
    EXPECT_EQ(stand.dictionary.GetDatabase(d)->m_mapTriggers.BucketCount(), 32u) << int{d};
    EXPECT_EQ(stand.dictionary.GetDatabase(d)->m_mapReferences.BucketCount(), d == 5 ? 8u : 256u) << int{d};
  }
  EXPECT_EQ(ObjectBuckets(stand, 1), 32u);

  LoadStand counted;
  counted.AddDatabase("Sales", 7);
  AddUncountedTables(counted, 0, 600);
  AddUncountedTables(counted, 7, 600);
  AddUncountedTables(counted, 1, 10);
  ASSERT_EQ(counted.Load(), kOk);
  // Database 7 gets two buckets for each of its 600 records, 1200 in all, and database 0 gets 256
  // more for the same number. Ten records in database 1 would need only 20, so it stays at 32.
  EXPECT_EQ(ObjectBuckets(counted, 0), 1456u);
  EXPECT_EQ(ObjectBuckets(counted, 7), 1200u);
  // Table records do not count towards the index map, which keeps its starting size.
  EXPECT_EQ(counted.dictionary.GetDatabase(7)->m_mapIndexes.BucketCount(), 1024u);
  EXPECT_EQ(ObjectBuckets(counted, 1), 32u);
}

}  // namespace
}  // namespace trelun::testing
