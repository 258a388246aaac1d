// An inserted row's record built at its step from the values its INSERT
// saved: byte for byte the record of the values as collected, and refused
// when the saved values do not give the length the row was collected with.
#include "server/sql/exec/engine/host_step_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "server/sql/statement_rows/saved_values.h"
#include "server/storage/tests/support/record_test_table.h"
#include "server/storage/tests/support/record_test_values.h"
#include "server/sql/tests/support/table_statement_fakes.h"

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
  ValueCell cell;
  cell.type = ValueType::Null;
  return cell;
}

class StepRecordsTest : public ::testing::Test {
 protected:
  StepRecordsTest()
      : table_({{ValueType::Int}, {ValueType::Varchar, 10}, {ValueType::Bigint}}, true),
        statement_(static_cast<uint8_t>(StatementClass::kInsert)),
        context_(statement_.Context(nullptr)) {}

  // The row as collection leaves it: its record length and saved chain.
  RecordHeadRecord Collected(const std::vector<ValueCell>& cells, uint8_t head_kind) {
    RecordBuildContext build;
    build.columns = table_.columns();
    build.buffers = &buffers_;
    uint32_t length = 0;
    EXPECT_EQ(CInsertRecordBuilder(build).RecordSizeOf(cells.data(), head_kind, &length), kOk);
    RecordHeadRecord head{};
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
    out.head_kind = head_kind;
    EXPECT_EQ(CInsertRecordBuilder(build).BuildFromValues(cells.data(), length, out), kOk);
    return std::string(reinterpret_cast<const char*>(out.record), out.length);
  }

  RecordTestTable table_;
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
    ASSERT_NE(head.new_length, 0u);
    RecordView built;
    ASSERT_EQ(BuildRecordFromSavedValues(context_, table_.columns(), 3, c.head_kind, head, buffers_, &built), kOk);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(built.bytes), built.length),
              Expected(c.cells, c.head_kind, head.new_length));
  }
}

TEST_F(StepRecordsTest, RefusesValuesThatDoNotGiveTheCollectedRow) {
  const std::vector<ValueCell> cells = {IntCell(1), testing::TextCell("abc"), BigintCell(2), NullCell()};
  const RecordHeadRecord collected = Collected(cells, kHeadKindNone);
  struct Case {
    const char* name;
    void (*change)(RecordHeadRecord& head);
  };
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
    RecordView built{reinterpret_cast<const uint8_t*>(&head), 1};
    EXPECT_NE(BuildRecordFromSavedValues(context_, table_.columns(), 3, kHeadKindNone, head, buffers_, &built), kOk);
    EXPECT_EQ(built.bytes, nullptr);
  }
}

// An updated row: the old image with the columns the UPDATE changed, as
// saved with the row. A column set to NULL is a change, not a column kept.
TEST_F(StepRecordsTest, BuildsAnUpdatedRowFromItsOldImageAndChangedValues) {
  const std::vector<ValueCell> old_cells = {IntCell(1), testing::TextCell("abc"), BigintCell(5), NullCell()};
  const RecordHeadRecord old_head = Collected(old_cells, kHeadKindNone);
  const std::string old_image = Expected(old_cells, kHeadKindNone, old_head.new_length);
  struct Case {
    const char* name;
    std::vector<ValueCell> cells;  // the new values of the changed slots
    std::vector<bool> changed;
    std::vector<ValueCell> expected;  // the whole new row
  };
  const std::vector<Case> cases = {
      {"a column set to NULL", {NullCell(), NullCell(), NullCell(), NullCell()}, {false, true, false, false},
       {IntCell(1), NullCell(), BigintCell(5), NullCell()}},
      {"a longer text", {NullCell(), testing::TextCell("abcdefgh"), NullCell(), NullCell()},
       {false, true, false, false}, {IntCell(1), testing::TextCell("abcdefgh"), BigintCell(5), NullCell()}},
      {"an empty text", {NullCell(), testing::TextCell(""), NullCell(), NullCell()}, {false, true, false, false},
       {IntCell(1), testing::TextCell(""), BigintCell(5), NullCell()}},
      {"two columns", {IntCell(9), NullCell(), NullCell(), NullCell()}, {true, false, true, false},
       {IntCell(9), testing::TextCell("abc"), NullCell(), NullCell()}},
      {"nothing changed", {NullCell(), NullCell(), NullCell(), NullCell()}, {false, false, false, false}, old_cells},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool changed[4] = {};
    for (size_t i = 0; i < 4; ++i) changed[i] = c.changed[i];
    RecordHeadRecord head{};
    uint32_t saved = 0;
    ASSERT_EQ(SaveChangedValues(context_, c.cells.data(), changed, 4, true, &saved), kOk);
    head.saved_values = saved;
    uint32_t image = 0;
    uint8_t* place = nullptr;
    ASSERT_EQ(statement_.arena().AllocStringSpace(static_cast<uint32_t>(old_image.size()), image, place), kOk);
    std::memcpy(place, old_image.data(), old_image.size());
    head.old_image = image;
    head.old_length = static_cast<uint32_t>(old_image.size());
    RecordBuildContext build;
    build.columns = table_.columns();
    uint32_t length = 0;
    ASSERT_EQ(CInsertRecordBuilder(build).RecordSizeOf(c.expected.data(), kHeadKindNone, &length), kOk);
    head.new_length = length;
    RecordView built;
    ASSERT_EQ(BuildUpdatedFromSavedValues(context_, table_.columns(), 3, kHeadKindNone, head, buffers_, &built), kOk);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(built.bytes), built.length),
              Expected(c.expected, kHeadKindNone, head.new_length));
  }
}

TEST_F(StepRecordsTest, RefusesAnUpdatedRowWithoutItsOldImage) {
  const std::vector<ValueCell> cells = {IntCell(1), NullCell(), NullCell(), NullCell()};
  const bool changed[4] = {true, false, false, false};
  RecordHeadRecord head{};
  uint32_t saved = 0;
  ASSERT_EQ(SaveChangedValues(context_, cells.data(), changed, 4, true, &saved), kOk);
  head.saved_values = saved;
  head.new_length = 64;
  head.old_image = 0x7FFFFFF0u;
  head.old_length = 16;
  RecordView built;
  EXPECT_NE(BuildUpdatedFromSavedValues(context_, table_.columns(), 3, kHeadKindNone, head, buffers_, &built), kOk);
  EXPECT_EQ(built.bytes, nullptr);
}

}  // namespace
}  // namespace trelun
