// The id counter after a load moves past every id the records hold, so a
// new table or key never takes the id of one a kill left on disk with the
// header behind it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/system_file.h"
#include "server/catalog/load/object_id_counter.h"
#include "server/catalog/tests/dictionary_load/load_stand.h"
#include "server/catalog/tests/dictionary_load/record_builders.h"

namespace trelun::testing {
namespace {

int32_t Counter(LoadStand& stand) { return LAYOUT_LOAD(stand.image().header(), SystemFileHeader, next_object_id); }

TEST(ObjectIdCounter, MovesPastEveryIdTheRecordsHoldAndOnlyThen) {
  struct Case {
    const char* what;
    int32_t counter;
    bool stray_key;          // a live key record of table 4242, which has no record
    bool stray_key_deleted;  // the same record marked deleted
    int32_t expected;
    bool logged;
  };
  const Case cases[] = {
      {"behind the table and its key", 1000, false, false, 1002, true},
      {"on the key's id", 1001, false, false, 1002, true},
      {"behind a key whose table is gone", 1500, true, false, 5001, true},
      {"a deleted key record does not count", 1500, true, true, 1500, false},
      {"past everything already", 7000, true, false, 7000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadStand stand;
    (void)stand.AddData(system_kind::kObjects, ObjectRecordData(ObjectHead(1000, 1, "T", 0), {ObjectColumn(1, "ID")}));
    (void)stand.Add(system_kind::kIndexes, BytesOf(IndexRecordOf(1001, 1000, "PRIMARY", 0, {1}, 3)), {});
    if (c.stray_key) {
      IndexRecord stray = IndexRecordOf(5000, 4242, "PRIMARY", 0, {1}, 3);
      stray.deleted = c.stray_key_deleted ? 1 : 0;
      (void)stand.Add(system_kind::kIndexes, BytesOf(stray), {});
    }
    LAYOUT_STORE(stand.image().header(), SystemFileHeader, next_object_id, c.counter);
    ASSERT_EQ(stand.Load(), kOk);
    EXPECT_EQ(Counter(stand), c.counter) << "the load changes nothing";
    CapturedCodes log;
    EXPECT_EQ(RaiseObjectIdCounter(stand.image(), stand.dictionary), c.counter);
    EXPECT_EQ(Counter(stand), c.expected);
    EXPECT_EQ(log.Saw(131000020), c.logged);
    // The table and its key load as before.
    EXPECT_NE(stand.dictionary.FindObjectByID(1000), nullptr);
    EXPECT_NE(stand.dictionary.FindIndexByID(1001), nullptr);
    EXPECT_EQ(stand.dictionary.FindIndexByID(5000), nullptr);
  }
}

}  // namespace
}  // namespace trelun::testing
