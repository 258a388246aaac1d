// Row checks by data id: the row read from the table's row blocks as the
// statement sees it, then checked against the condition.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/sql/exec/block_record_source.h"
#include "server/sql/tests/exec/stored_rows_fixture.h"
#include "server/storage/tests/support/row_block_fixture.h"

namespace trelun {
namespace {

constexpr int64_t kLoader = testing::kBaseStamp + 10;    // wrote the rows, long committed
constexpr int64_t kWriter = testing::kBaseStamp + 100;  // writes now, not committed

// The storage tests' row blocks, kept beside the evaluator's fixture.
class RowFile final : public testing::RowBlockFixture {
 public:
  void TestBody() override {}
  using RowBlockFixture::For;
  using RowBlockFixture::Insert;
  using RowBlockFixture::NewTxn;
  using RowBlockFixture::SetUp;
  CMemoryBlock& Block() { return file_.block(1); }
};

// Hands out one record under another data id, as for a row that moved.
class MovedRow final : public IRecordSource {
 public:
  MovedRow(const std::vector<uint8_t>& record, DataID to) : record_(record), to_(to) {}
  int32_t ReadRecord(RecordFetch& fetch) override {
    fetch.found = to_;
    fetch.image = record_.data();
    fetch.length = static_cast<int32_t>(record_.size());
    return 0;
  }

 private:
  const std::vector<uint8_t>& record_;
  DataID to_;
};

class CheckRecords : public testing::StoredRows {
 protected:
  void SetUp() override {
    StoredRows::SetUp();
    file_.SetUp();
    columns_ = {{"c1", {1, 1}}, {"c2", {1, 2}}, {"rid", {1, kRowIdColumn}}};
    checker_.Init(&services_, nullptr, &arena_, object_, nullptr);
  }

  std::string Record(int32_t c1, const char* c2) {
    const std::vector<uint8_t> bytes =
        Build({IntCell(c1), BytesCell(ValueType::Varchar, c2, static_cast<uint32_t>(strlen(c2)) + 1), NullCell(), NullCell()});
    return std::string(bytes.begin(), bytes.end());
  }

  RowFile file_;
  ConditionChecker checker_;
};

TEST_F(CheckRecords, TheVersionTheStatementSees) {
  testing::Txn& loader = file_.NewTxn(kLoader, testing::kBaseStamp);
  const DataID kiwi = file_.Insert(loader, 1, Record(41, "kiwi"));
  const DataID fig = file_.Insert(loader, 1, Record(7, "fig"));
  const DataID kelp = file_.Insert(loader, 1, Record(41, "kelp"));
  const DataID gone = file_.Insert(loader, 1, Record(41, "kale"));
  testing::Txn& writer = file_.NewTxn(kWriter, kLoader + 1);
  const DataID fresh = file_.Insert(writer, 1, Record(41, "kumquat"));
  BlockContext deleting = file_.For(writer);
  ASSERT_EQ(file_.Block().DeleteData(deleting, gone), 0);
  testing::Txn& reader = file_.NewTxn(testing::kBaseStamp + 500, kLoader + 1);
  BlockRecordSource source(file_.For(reader));
  checker_.storage = &source;
  checker_.condition = ParseCondition("c1 = 41 AND c2 LIKE 'k%' AND rid = " + std::to_string(kiwi));

  struct Case {
    const char* name;
    DataID id;
    int32_t code;
    uint8_t answer;
  };
  const Case cases[] = {
      {"matches", kiwi, 0, 1},
      {"does not match", fig, 0, 0},
      {"another data id", kelp, 0, 0},
      {"inserted by a transaction not seen", fresh, 0, 0},
      {"deleted by a transaction not seen", gone, 0, 0},
      {"no block holds it", MakeDataID(9, 1, testing::kRowFileNumber), kDataIdToPointerFailed, 0},
  };
  for (const Case& c : cases) {
    DataID id = c.id;
    uint8_t answer = 0xEE;
    EXPECT_EQ(checker_.CheckRecord(id, answer), c.code) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(answer, c.answer) << c.name;
    }
    EXPECT_EQ(id, c.id) << c.name;
  }
  // The writer sees its own row, and no longer the row it deleted.
  BlockRecordSource own(file_.For(writer));
  checker_.storage = &own;
  checker_.condition = ParseCondition("c1 = 41 AND c2 LIKE 'k%'");
  for (const auto& [id, answer] : {std::pair{fresh, 1}, std::pair{gone, 0}}) {
    DataID asked = id;
    uint8_t got = 0xEE;
    ASSERT_EQ(checker_.CheckRecord(asked, got), 0);
    EXPECT_EQ(got, answer) << id;
  }
}

TEST_F(CheckRecords, AMovedRowHandsBackWhereItWent) {
  const std::vector<uint8_t> record = Build({IntCell(41), BytesCell(ValueType::Varchar, "kiwi", 5), NullCell(), NullCell()});
  MovedRow moved(record, 0x700);
  CheckHBTreeIndex check;
  // Without a table of its own the check reads the statement's current one.
  CExecuteContext context;
  context.current_object = object_;
  check.Init(&services_, &context, &arena_, nullptr, nullptr, ParseCondition("c1 = 41 AND rid = 1792"));
  DataID id = 0x500;
  uint8_t answer = 0xEE;
  EXPECT_EQ(check.CheckRecord(id, answer), kNullArgument);  // no storage to read from
  check.storage = &moved;
  ASSERT_EQ(check.CheckRecord(id, answer), 0);
  EXPECT_EQ(id, 0x700u);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(check.visited[0].BucketCount(), CMapTemporaryDataID::kBuckets);
}

}  // namespace
}  // namespace trelun
