// Index checks take no lock while a writer changes the key of the row they
// check and compacts the block in place. The row a check compares must be
// one version written whole: a key made of one version's number and
// another version's text never matches, and no check fails.
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "server/storage/tests/support/record_row_fixture.h"

namespace trelun::testing {
namespace {

constexpr int kReaders = 3;

// The text of version v; its length changes with v, so the row's pieces do.
std::string NameOf(int version) {
  return std::string(static_cast<size_t>(1 + version * 37 % 200), static_cast<char>('a' + version % 26));
}

class RecordCheckRaceTest : public RecordRowFixture {};

TEST_F(RecordCheckRaceTest, AKeyCheckedWhileItsRowChangesMatchesOnlyAVersionThatWasWritten) {
  Txn& loader = BeginTxn();
  std::vector<DataID> ids;
  for (int row = 0; row < 8; ++row) ids.push_back(Insert(loader, 1, Record(row, NameOf(row))));
  Stop(loader);
  const DataID checked = ids[3];
  std::atomic<int> latest{3};

  std::atomic<int64_t> matched{0};
  std::atomic<int64_t> wrong{0};
  StartReaders(kReaders, [&](BlockContext& context, std::mt19937& random, RowReadRequest& read) {
    const int version = latest.load(std::memory_order_acquire) - static_cast<int>(random() % 2);
    const std::string name = NameOf(version);
    const std::string other_name = NameOf(version + 1);
    uint8_t valid = 0;
    int32_t rc = file_.CheckRecordValid(context, checked, Key(version, name).view(), kValidHoldsKey, read, &valid);
    if (rc != kOk) wrong.fetch_add(1, std::memory_order_relaxed);
    if (valid == 1) matched.fetch_add(1, std::memory_order_relaxed);
    for (const Key& mixed : {Key(version, other_name), Key(version + 1, name)}) {
      rc = file_.CheckRecordValid(context, checked, mixed.view(), kValidHoldsKey, read, &valid);
      if (rc != kOk || valid != 0) wrong.fetch_add(1, std::memory_order_relaxed);
    }
  });

  Txn& writer = BeginTxn();
  Stop(writer);
  for (int version = 4; version <= 1500 || (matched.load() < 2000 && version < 100000); ++version) {
    const int32_t rc = CommitUpdate(writer, checked, Record(version, NameOf(version)));
    ASSERT_TRUE(rc == kOk || rc == kNoSpaceInBlock) << rc;
    if (rc == kOk) latest.store(version, std::memory_order_release);
    if (version % 3 == 0 || rc == kNoSpaceInBlock) {
      BlockContext context = For(writer);
      ASSERT_EQ(file_.block(1).CompactBlock(context, kKeepRound), kOk);
    }
  }
  StopReaders();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(matched.load(), 0);
}

}  // namespace
}  // namespace trelun::testing
