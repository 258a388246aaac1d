// An inserted row's record built at its step from the values its INSERT
// saved: byte for byte the record of the values as collected, and refused
// when the saved values do not give the length the row was collected with.
#include "server/host/host_step_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "server/storage/tablekinds/saved_values.h"
#include "server/storage/tests/support/record_test_table.h"
#include "server/storage/tests/support/record_test_values.h"
#include "server/storage/tests/support/table_statement_fakes.h"

namespace trelun {
namespace {

using testing::HeapRecordBuffers;
using testing::RecordTestTable;

ValueCell IntCell(int32_t value) {
  ValueCell cell;
  cell.type = ValueType::Int;
  cell.StoreInt(value);
  return cell;
}

ValueCell BigintCell(int64_t value) {
  ValueCell cell;
  cell.type = ValueType::Bigint;
  cell.StoreBigint(value);
  return cell;
}

ValueCell NullCell() {
  // The type alone makes the cell NULL; no value is stored.
  ValueCell cell;
  cell.type = ValueType::Null;
  return cell;
}

class StepRecordsTest : public ::testing::Test {
 protected:
  // Three columns are listed, yet each row in these tests has four cells. The fourth holds a JSON
  // document or NULL.
  StepRecordsTest()
      : table_({{ValueType::Int}, {ValueType::Varchar, 10}, {ValueType::Bigint}}, true),
        statement_(static_cast<uint8_t>(StatementClass::kInsert)),
        context_(statement_.Context(nullptr)) {}

  // The row as collection leaves it: its record length and saved chain.
  RecordHeadRecord Collected(const std::vector<ValueCell>& cells, uint8_t head_kind) {
    // Both helpers set up the builder with the same columns and buffers, so a difference between
    // the records can only come from the way through the saved values.
    RecordBuildContext build;
    build.columns = table_.columns();
    build.buffers = &buffers_;
    uint32_t length = 0;
    EXPECT_EQ(CInsertRecordBuilder(build).RecordSizeOf(cells.data(), head_kind, &length), kOk);
    RecordHeadRecord head{};
    // The head carries what the later step works from: the length measured now, and where the
    // saved chain starts. The cells themselves are not passed on.
    head.new_length = length;
    uint32_t saved = 0;
    EXPECT_EQ(SaveRowValues(context_, cells.data(), static_cast<uint32_t>(cells.size()), true, &saved), kOk);
    head.saved_values = saved;
    return head;
  }

  // The record the builder writes from the cells directly.
  std::string Expected(const std::vector<ValueCell>& cells, uint8_t head_kind, uint32_t length) {
    RecordBuildContext build;
    build.columns = table_.columns();
    build.buffers = &buffers_;
    RecordDescriptor out;
    // The head kind goes into the descriptor before the build, because the builder is told of it
    // in no other way; the record and its length come back in the same descriptor.
    out.head_kind = head_kind;
    EXPECT_EQ(CInsertRecordBuilder(build).BuildFromValues(cells.data(), length, out), kOk);
    // The length is given explicitly because a record may contain zero bytes, at which a string
    // built from the pointer alone would stop.
    return std::string(reinterpret_cast<const char*>(out.record), out.length);
  }

  RecordTestTable table_;
  // context_ is made from statement_ in the constructor. Members are initialised in the order they
  // are declared, so statement_ has to stay above it.
  testing::TestStatement statement_;
  CExecuteContext context_;
  HeapRecordBuffers buffers_;
};

TEST_F(StepRecordsTest, BuildsTheRecordOfTheCollectedValues) {
  const std::string document = testing::StoredJson("{\"k\":2}");
  struct Case {
    const char* name;
    std::vector<ValueCell> cells;
    uint8_t head_kind;
  };
  // The values are picked to show losses: 1 << 50 does not fit in 32 bits, -3 and -1 need their
  // sign, and an empty text must not turn into NULL. NULLs at the start, at the end and in every
  // column test that the following values still land in their own column.
  const std::vector<Case> cases = {
      {"every column",
       {IntCell(-3), testing::TextCell("hello"), BigintCell(int64_t{1} << 50), testing::JsonCell(document)},
       kHeadKindNone},
      {"NULLs between values", {NullCell(), testing::TextCell("x"), NullCell(), NullCell()}, kHeadKindNone},
      {"an empty text", {IntCell(0), testing::TextCell(""), BigintCell(-1), NullCell()}, kHeadKindNone},
      {"all NULL", {NullCell(), NullCell(), NullCell(), NullCell()}, kHeadKindNone},
      {"a fresh-row head", {IntCell(9), testing::TextCell("row"), BigintCell(5), NullCell()},
       kHeadKindFreshSixteen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordHeadRecord head = Collected(c.cells, c.head_kind);
    // A zero length is refused by the build, so a failed collection is stopped here instead of
    // showing up as a wrong record.
    ASSERT_NE(head.new_length, 0u);
    RecordView built;
    ASSERT_EQ(BuildRecordFromSavedValues(context_, table_.columns(), 3, c.head_kind, head, buffers_, &built), kOk);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(built.bytes), built.length),
              Expected(c.cells, c.head_kind, head.new_length));
  }
}

TEST_F(StepRecordsTest, RefusesValuesThatDoNotGiveTheCollectedRow) {
  const std::vector<ValueCell> cells = {IntCell(1), testing::TextCell("abc"), BigintCell(2), NullCell()};
  // The row is collected once and each case changes its own copy, so exactly one field is wrong at
  // a time.
  const RecordHeadRecord collected = Collected(cells, kHeadKindNone);
  struct Case {
    const char* name;
    void (*change)(RecordHeadRecord& head);
  };
  // One byte too many is refused as well as one too few: the length rebuilt from the saved values
  // has to match exactly, not merely fit.
  const Case cases[] = {
      {"a longer length", [](RecordHeadRecord& h) { h.new_length += 1; }},
      {"a shorter length", [](RecordHeadRecord& h) { h.new_length -= 1; }},
      {"no length", [](RecordHeadRecord& h) { h.new_length = 0; }},
      {"a chain outside the arena", [](RecordHeadRecord& h) { h.saved_values = 0x7FFFFFF0u; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordHeadRecord head = collected;
    c.change(head);
    // The view starts with a non-null pointer and length 1, so the null check below proves that a
    // refusal clears it. Starting from an empty view, that check would pass even if the call left
    // it alone.
    RecordView built{reinterpret_cast<const uint8_t*>(&head), 1};
    // Any code but kOk will do, since the cases may be refused for different reasons.
    EXPECT_NE(BuildRecordFromSavedValues(context_, table_.columns(), 3, kHeadKindNone, head, buffers_, &built), kOk);
    EXPECT_EQ(built.bytes, nullptr);
  }
}

}  // namespace
}  // namespace trelun
