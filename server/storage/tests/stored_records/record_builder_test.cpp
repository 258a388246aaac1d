// Building records: fresh rows, rebuilt rows, their sizes, and the fit of
// text values to their declared lengths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "core/dates/day_number.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/decimal_text.h"
#include "server/storage/records/record_builder.h"
#include "server/storage/records/record_columns.h"
#include "server/storage/records/stored_record_reader.h"
#include "server/storage/tests/support/fake_assignments.h"
#include "server/storage/tests/support/record_test_table.h"
#include "server/storage/tests/support/record_test_values.h"

namespace trelun {
namespace {

using testing::CellText;
using testing::ColumnSpec;
using testing::FakeAssignment;
using testing::FakeAssignmentEvaluator;
using testing::HeapRecordBuffers;
using testing::RecordTestTable;
using testing::TextCell;

class RecordBuilderTest : public ::testing::Test {
 protected:
  RecordBuildContext Context(const RecordTestTable& table) {
    RecordBuildContext context;
    context.columns = table.columns();
    context.buffers = &buffers_;
    context.evaluator = &evaluator_;
    context.pool = &pool_;
    context.message_text = message_;
    context.message_size = sizeof message_;
    return context;
  }
  std::vector<uint8_t> Fresh(const RecordTestTable& table, std::vector<ValueCell> cells,
                             uint8_t head_kind = kHeadKindNone) {
    RecordBuildContext context = Context(table);
    CInsertRecordBuilder builder(context);
    uint32_t length = 0;
    EXPECT_EQ(builder.RecordSizeOf(cells.data(), head_kind, &length), kOk);
    RecordDescriptor out;
    out.head_kind = head_kind;
    EXPECT_EQ(builder.BuildFromValues(cells.data(), length, out), kOk);
    return std::vector<uint8_t>(out.record, out.record + out.length);
  }
  struct Update {
    int32_t code = kOk;
    uint32_t expected = 0;
    std::vector<uint8_t> record;
  };
  // Prepares and rebuilds one row with the assignments (by slot).
  Update Rebuild(const RecordTestTable& table, const std::vector<uint8_t>& previous,
                 const std::vector<const FakeAssignment*>& by_slot, uint8_t head_kind = kHeadKindNone) {
    RecordBuildContext context = Context(table);
    CRecordBuilder builder(context);
    const uint32_t slots = table.columns().columnCount;
    std::vector<const ColumnAssignment*> assignments(slots, nullptr);
    for (uint32_t s = 0; s < slots && s < by_slot.size(); ++s) {
      if (by_slot[s] != nullptr) assignments[s] = by_slot[s]->handle();
    }
    std::vector<ValueCell> cells(slots);
    bool changed[256] = {};
    const RecordView view{previous.data(), static_cast<uint32_t>(previous.size())};
    Update update;
    update.code = builder.PrepareUpdateValues(assignments.data(), view, head_kind, cells.data(), changed,
                                              &update.expected);
    if (update.code != kOk) return update;
    RecordDescriptor out;
    out.head_kind = head_kind;
    update.code = builder.RebuildWithValues(cells.data(), changed, view, update.expected, out);
    if (update.code == kOk) update.record.assign(out.record, out.record + out.length);
    return update;
  }
  ValueCell Read(const RecordTestTable& table, const std::vector<uint8_t>& record, uint32_t column) {
    ValueCell cell{};
    EXPECT_EQ(GetFieldValue(table.columns(), {record.data(), static_cast<uint32_t>(record.size())}, column, cell,
                            pool_),
              kOk);
    return cell;
  }
  std::vector<uint8_t> Entry(const RecordTestTable& table, const std::vector<uint8_t>& record, uint32_t column) {
    const uint8_t* entry = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(GetFieldEntry(table.columns(), {record.data(), static_cast<uint32_t>(record.size())}, column, &entry,
                            &size),
              kOk);
    return entry == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(entry, entry + size);
  }

  HeapRecordBuffers buffers_;
  FakeAssignmentEvaluator evaluator_;
  CTrelunBufferPool pool_;
  char message_[80] = {};
};

TEST_F(RecordBuilderTest, IncrementKeepsLengthAndCopiesOtherEntries) {
  RecordTestTable table(std::vector<ColumnSpec>(4, ColumnSpec{ValueType::Int}));
  const std::vector<uint8_t> before = Fresh(table, {IntCell(1), IntCell(2), IntCell(3), IntCell(4)});
  // c2 = c2 + 1, reading c2 of the previous version.
  FakeAssignment increment{[&](RecordView current, ValueCell& value) {
    std::vector<uint8_t> row(current.bytes, current.bytes + current.length);
    value = IntCell(Read(table, row, 2).Int() + 1);
    return kOk;
  }};
  const Update after = Rebuild(table, before, {nullptr, &increment});
  ASSERT_EQ(after.code, kOk);
  EXPECT_EQ(after.expected, before.size());
  ASSERT_EQ(after.record.size(), before.size());
  EXPECT_EQ(Read(table, after.record, 2).Int(), 3);
  for (uint32_t column : {1u, 3u, 4u}) EXPECT_EQ(Entry(table, after.record, column), Entry(table, before, column));
}

TEST_F(RecordBuilderTest, LongTextWidensTheOffsets) {
  RecordTestTable table({{ValueType::Varchar, 0}, {ValueType::Varchar, 0}});
  const std::vector<uint8_t> before = Fresh(table, {TextCell("x"), TextCell(std::string(92, 'f'))});
  ASSERT_EQ(before.size(), 100u);
  const std::string long_text(300, 'L');
  FakeAssignment assign{[&](RecordView, ValueCell& value) {
    value = TextCell(long_text);
    return kOk;
  }};
  const Update after = Rebuild(table, before, {&assign});
  ASSERT_EQ(after.code, kOk);
  EXPECT_EQ(after.expected, 404u);
  ASSERT_EQ(after.record.size(), 404u);
  EXPECT_EQ(after.record[1], kWidthCode2);
  EXPECT_EQ(CellText(Read(table, after.record, 1)), long_text);
  EXPECT_EQ(Read(table, after.record, 2).length, 92u);
}

TEST_F(RecordBuilderTest, NullLowersTheHeadsLength) {
  RecordTestTable table({{ValueType::Int}, {ValueType::Varchar, 0}});
  const std::vector<uint8_t> before = Fresh(table, {IntCell(1), TextCell("abcdef")});
  RecordBuildContext context = Context(table);
  CRecordBuilder builder(context);
  // The row was sized with its text; the value became NULL afterwards.
  RecordHeadRecord head{};
  head.kind = static_cast<uint8_t>(RecordHeadKind::kUpdate);
  head.new_length = static_cast<uint32_t>(before.size());
  ValueCell cells[2] = {NullCell(), NullCell()};
  const bool changed[2] = {false, true};
  RecordDescriptor out;
  ASSERT_EQ(builder.BuildUpdatedRecord(head, cells, changed,
                                       {before.data(), static_cast<uint32_t>(before.size())}, out),
            kOk);
  EXPECT_EQ(head.new_length, before.size() - 8);
  EXPECT_EQ(out.length, head.new_length);
  const std::vector<uint8_t> after(out.record, out.record + out.length);
  EXPECT_EQ(Read(table, after, 2).type, ValueType::Null);
  EXPECT_EQ(Read(table, after, 1).Int(), 1);
}

// A column that follows a change (ON UPDATE) does not count as one: the
// row changes only when another assigned column takes a new value.
TEST_F(RecordBuilderTest, AFollowingColumnAloneChangesNothing) {
  RecordTestTable table({{ValueType::Int}, {ValueType::Varchar, 0, 0, 0, true}, {ValueType::Bigint}});
  const std::vector<uint8_t> before = Fresh(table, {IntCell(1), TextCell("abc"), IntCell(5)});
  auto text = [](const char* value) {
    return FakeAssignment{[value](RecordView, ValueCell& cell) {
      cell = value == nullptr ? NullCell() : TextCell(value);
      return kOk;
    }};
  };
  FakeAssignment same = text("abc");
  FakeAssignment other = text("abd");
  FakeAssignment longer = text("abcdef");
  FakeAssignment null = text(nullptr);
  FakeAssignment stamp{[](RecordView, ValueCell& cell) {
    cell = BigintCell(99);
    return kOk;
  }};
  struct Case {
    const char* name;
    const FakeAssignment* text;
    bool changes;
  };
  const Case cases[] = {
      {"the other column keeps its value", &same, false},
      {"the other column takes a new value", &other, true},
      {"a longer value", &longer, true},
      {"the value becomes NULL", &null, true},
      {"only the following column is assigned", nullptr, false},
  };
  const bool follows[3] = {false, false, true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordBuildContext context = Context(table);
    CRecordBuilder builder(context);
    const ColumnAssignment* assignments[3] = {nullptr, c.text != nullptr ? c.text->handle() : nullptr,
                                              stamp.handle()};
    ValueCell cells[3] = {};
    bool changed[256] = {};
    uint32_t length = 0;
    const RecordView view{before.data(), static_cast<uint32_t>(before.size())};
    ASSERT_EQ(builder.PrepareUpdateValues(assignments, view, kHeadKindNone, cells, changed, &length), kOk);
    bool changes = !c.changes;
    ASSERT_EQ(builder.ChangesBesides(cells, changed, follows, view, kHeadKindNone, &changes), kOk);
    EXPECT_EQ(changes, c.changes);
    // Without following columns every assigned column counts.
    ASSERT_EQ(builder.ChangesBesides(cells, changed, nullptr, view, kHeadKindNone, &changes), kOk);
    EXPECT_TRUE(changes);
  }
}

// An assignment that comes out NULL is refused for a NOT NULL column, with
// the column's name, whatever made it NULL; a nullable column takes it.
TEST_F(RecordBuilderTest, ANullValueIsRefusedForANotNullColumn) {
  RecordTestTable table({{ValueType::Int, 0, 0, 0, true}, {ValueType::Int}, {ValueType::Varchar, 0, 0, 0, true}});
  const std::vector<uint8_t> before = Fresh(table, {IntCell(1), IntCell(2), TextCell("a")});
  FakeAssignment null{[](RecordView, ValueCell& cell) {
    cell = NullCell();
    return kOk;
  }};
  FakeAssignment none{[](RecordView, ValueCell& cell) {
    cell = ValueCell{};
    return kOk;
  }};
  struct Case {
    const char* name;
    std::vector<const FakeAssignment*> by_slot;
    int32_t code;
  };
  const Case cases[] = {
      {"NULL for the NOT NULL column", {nullptr, &null, nullptr}, kInsertNotNullFieldIsNull},
      {"no value for the NOT NULL column", {nullptr, &none, nullptr}, kInsertNotNullFieldIsNull},
      {"NULL for the nullable columns", {&null, nullptr, &null}, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(message_, 0, sizeof message_);
    EXPECT_EQ(Rebuild(table, before, c.by_slot).code, c.code);
    if (c.code != kOk) {
      EXPECT_STREQ(message_, "c2");
    }
  }
}

// A date or time stored into a numeric column is the number it spells, and
// a DECIMAL column keeps its declared precision once the number is rounded
// to its scale: strict mode refuses a number beyond it.
TEST_F(RecordBuilderTest, NumericColumnsTakeDatesAsNumbersAndKeepTheirPrecision) {
  RecordTestTable table({{ValueType::Bigint}, {ValueType::Decimal, 20, 2}, {ValueType::Decimal, 4, 4},
                         {ValueType::Double}});
  struct Case {
    const char* name;
    uint32_t slot;
    ValueCell value;
    int32_t code;
    const char* stored;
  };
  const ValueCell date = DateCell(DateParts{15, 6, 2021});
  double day_and_time = 0;
  ASSERT_EQ(EncodeDateTime(&day_and_time, 2021, 6, 15, 12, 30, 0, 0), kOk);
  const ValueCell moment = DoubleCell(day_and_time, ValueType::DateTime);
  auto decimal = [](const char* text) {
    ValueCell cell{};
    EXPECT_EQ(DecimalFromText(text, cell), kOk);
    return cell;
  };
  auto shown = [](const ValueCell& v) -> std::string {
    char text[kDecimalTextSize];
    switch (v.type) {
      case ValueType::Bigint: return std::to_string(v.Bigint());
      case ValueType::Double: return std::to_string(static_cast<int64_t>(v.Double()));
      case ValueType::Decimal: DecimalToText(v, text); return text;
      default: return "type " + std::to_string(static_cast<int>(v.type));
    }
  };
  const Case cases[] = {
      {"a DATETIME into BIGINT", 0, moment, kOk, "20210615123000"},
      {"a DATETIME into DECIMAL(20,2)", 1, moment, kOk, "20210615123000"},
      {"a DATE into DOUBLE", 3, date, kOk, "20210615"},
      {"a DATE into DECIMAL(4,4)", 2, date, kColumnValueOutOfRange, nullptr},
      {"0.9999 into DECIMAL(4,4)", 2, decimal("0.9999"), kOk, "0.9999"},
      {"0.99995 rounds beyond DECIMAL(4,4)", 2, decimal("0.99995"), kColumnValueOutOfRange, nullptr},
      {"-1 into DECIMAL(4,4)", 2, IntCell(-1), kColumnValueOutOfRange, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordBuildContext context = Context(table);
    ValueCell value = c.value;
    ASSERT_EQ(FitValueToSlot(context, c.slot, value), c.code);
    if (c.stored != nullptr) {
      EXPECT_EQ(shown(value), c.stored);
    }
  }
}

// A number with a fraction stored into an integer column is rounded, not
// cut: DECIMALs and number texts half away from zero, DOUBLEs to the
// nearest even on a tie; the range is that of the rounded number.
TEST_F(RecordBuilderTest, IntegerColumnsRoundFractions) {
  RecordTestTable table({{ValueType::Bigint}, {ValueType::Int}, {ValueType::TinyInt}});
  auto decimal = [](const char* text) {
    ValueCell cell{};
    EXPECT_EQ(DecimalFromText(text, cell), kOk);
    return cell;
  };
  struct Case {
    uint32_t slot;
    ValueCell value;
    int32_t code;
    int64_t stored;
  };
  const Case cases[] = {
      {0, decimal("10.75"), kOk, 11},       {0, decimal("-10.5"), kOk, -11},
      {0, decimal("10.49"), kOk, 10},       {1, DoubleCell(2.5, ValueType::Double), kOk, 2},
      {1, DoubleCell(3.5, ValueType::Double), kOk, 4},  {1, DoubleCell(-0.75, ValueType::Double), kOk, -1},
      {1, TextCell("10.5"), kOk, 11},       {1, TextCell("-2.5e0"), kOk, -3},
      {2, decimal("127.4"), kOk, 127},
      {2, decimal("127.5"), kColumnValueOutOfRange, 0},
  };
  for (const Case& c : cases) {
    RecordBuildContext context = Context(table);
    ValueCell value = c.value;
    ASSERT_EQ(FitValueToSlot(context, c.slot, value), c.code) << c.slot << " " << c.stored;
    if (c.code != kOk) continue;
    const int64_t stored = value.type == ValueType::Bigint ? value.Bigint() : value.Int();
    EXPECT_TRUE(value.type == ValueType::Bigint || value.type == ValueType::Int) << static_cast<int>(value.type);
    EXPECT_EQ(stored, c.stored) << c.slot;
  }
}

// Values are evaluated in the order given, each seeing those assigned
// before it (by column number) and none after the row is done.
TEST_F(RecordBuilderTest, UpdateValuesReadTheValuesAssignedBeforeThem) {
  RecordTestTable table({{ValueType::Int}, {ValueType::Int}, {ValueType::Int}});
  const uint8_t first_column = ColumnNumberOfSlot(table.columns(), 0);
  const uint8_t last_column = ColumnNumberOfSlot(table.columns(), 2);
  // The first column's value is the last one's new value plus one, -1
  // while it has none; the last one's is the first one's plus ten.
  const auto plus = [this](uint8_t column, int32_t add) {
    return FakeAssignment{[this, column, add](RecordView, ValueCell& value) {
      const ValueCell* seen = evaluator_.assigned != nullptr ? evaluator_.assigned[column] : nullptr;
      value = IntCell(seen != nullptr ? seen->Int() + add : -1);
      return kOk;
    }};
  };
  const FakeAssignment first = plus(last_column, 1);
  const FakeAssignment last = plus(first_column, 10);
  const std::vector<uint8_t> before = Fresh(table, {IntCell(1), IntCell(2), IntCell(3)});
  const RecordView view{before.data(), static_cast<uint32_t>(before.size())};
  struct Case {
    std::vector<uint8_t> order;
    int32_t first;
    int32_t last;
  };
  const Case cases[] = {{{2, 0}, 0, -1}, {{0, 2}, -1, 9}, {{}, -1, 9}};
  for (const Case& c : cases) {
    RecordBuildContext context = Context(table);
    CRecordBuilder builder(context);
    const ColumnAssignment* assignments[3] = {first.handle(), nullptr, last.handle()};
    ValueCell cells[3] = {};
    bool changed[256] = {};
    uint32_t length = 0;
    ASSERT_EQ(builder.PrepareUpdateValues(assignments, view, kHeadKindNone, cells, changed, &length,
                                          c.order.empty() ? nullptr : c.order.data(),
                                          static_cast<uint32_t>(c.order.size())),
              kOk);
    EXPECT_EQ(cells[0].Int(), c.first);
    EXPECT_EQ(cells[2].Int(), c.last);
    EXPECT_EQ(evaluator_.assigned, nullptr);
  }
}

// `SET a = a + 1, a = a * 2` and `SET c = CONCAT(c, 'z'), c = c`: a slot
// named twice is evaluated once per item, the later item reading the
// earlier one's value (also text it lends) and its own value standing.
TEST_F(RecordBuilderTest, ASlotNamedTwiceTakesEachItemInTurn) {
  RecordTestTable table({{ValueType::Int}, {ValueType::Varchar, 0}});
  const uint8_t number = ColumnNumberOfSlot(table.columns(), 0);
  const uint8_t text = ColumnNumberOfSlot(table.columns(), 1);
  const auto assigned = [this](uint8_t column) {
    return evaluator_.assigned != nullptr ? evaluator_.assigned[column] : nullptr;
  };
  const FakeAssignment plus_one{[&](RecordView, ValueCell& value) {
    const ValueCell* seen = assigned(number);
    value = IntCell(seen != nullptr ? seen->Int() + 1 : 1 + 1);  // the stored 1 plus one
    return kOk;
  }};
  const FakeAssignment twice{[&](RecordView, ValueCell& value) {
    const ValueCell* seen = assigned(number);
    value = IntCell(seen != nullptr ? seen->Int() * 2 : -1);
    return kOk;
  }};
  const FakeAssignment owned_text{[](RecordView, ValueCell& value) {
    char* heap = static_cast<char*>(std::malloc(3));
    std::memcpy(heap, "xz", 3);
    SetTextValue(value, heap, 2);
    return kOk;
  }};
  const FakeAssignment lent_text{[&](RecordView, ValueCell& value) {
    const ValueCell* seen = assigned(text);
    if (seen == nullptr) return kBadArgument;
    value = BytesCell(ValueType::Varchar, seen->Text(), seen->length);  // lends the earlier value's bytes
    return kOk;
  }};
  const std::vector<uint8_t> before = Fresh(table, {IntCell(1), BytesCell(ValueType::Varchar, "x", 1)});
  const RecordView view{before.data(), static_cast<uint32_t>(before.size())};
  struct Case {
    const char* name;
    std::vector<uint8_t> order;
    std::vector<const FakeAssignment*> items;
    int32_t number;
    const char* text;  // null: the slot keeps its value
  };
  const Case cases[] = {
      {"a = a + 1, a = a * 2", {0, 0}, {&plus_one, &twice}, 4, nullptr},
      {"a = a * 2, a = a + 1", {0, 0}, {&twice, &plus_one}, -1 + 1, nullptr},
      {"c = 'xz', a = a + 1, c = c", {1, 0, 1}, {&owned_text, &plus_one, &lent_text}, 2, "xz"},
      {"c = 'xz', c = c, c = c", {1, 1, 1}, {&owned_text, &lent_text, &lent_text}, 0, "xz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordBuildContext context = Context(table);
    CRecordBuilder builder(context);
    const ColumnAssignment* assignments[2] = {};
    std::vector<const ColumnAssignment*> items;
    for (size_t k = 0; k < c.items.size(); ++k) {
      items.push_back(c.items[k]->handle());
      assignments[c.order[k]] = c.items[k]->handle();
    }
    ValueCell cells[2] = {};
    bool changed[256] = {};
    uint32_t length = 0;
    ASSERT_EQ(builder.PrepareUpdateValues(assignments, view, kHeadKindNone, cells, changed, &length, c.order.data(),
                                          static_cast<uint32_t>(c.order.size()), items.data()),
              kOk);
    if (changed[0]) {
      EXPECT_EQ(cells[0].Int(), c.number);
    }
    ASSERT_EQ(changed[1], c.text != nullptr);
    if (c.text != nullptr) {
      EXPECT_EQ(std::string(cells[1].Text(), cells[1].length), c.text);
      RecordDescriptor built;
      ASSERT_EQ(builder.RebuildWithValues(cells, changed, view, length, built), kOk);
      const std::vector<uint8_t> record(built.record, built.record + built.length);
      const ValueCell stored = Read(table, record, text);
      EXPECT_EQ(std::string(stored.Text(), stored.length), c.text);
    }
    for (ValueCell& cell : cells) SetValueNull(cell);
  }
}

TEST_F(RecordBuilderTest, RebuildKeepsTheGraphHead) {
  RecordTestTable table({{ValueType::Int}});
  struct Case {
    uint8_t head_kind;
    uint32_t fresh_head;
    uint32_t kept_head;
  } cases[] = {{kHeadKindGraphRelation, 32, 32}, {kHeadKindGraphNode, 16, 16}, {kHeadKindFreshSixteen, 16, 0},
               {kHeadKindNone, 0, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> before = Fresh(table, {IntCell(1)}, c.head_kind);
    ASSERT_EQ(before.size(), 3u + c.fresh_head + 5u);
    for (uint32_t i = 0; i < c.fresh_head; ++i) {
      EXPECT_EQ(before[3 + i], 0);  // a fresh head is zeros
      before[3 + i] = static_cast<uint8_t>(i + 1);
    }
    FakeAssignment assign{[](RecordView, ValueCell& value) {
      value = IntCell(2);
      return kOk;
    }};
    const Update after = Rebuild(table, before, {&assign}, c.head_kind);
    ASSERT_EQ(after.code, kOk);
    ASSERT_EQ(after.record.size(), 3u + c.kept_head + 5u);
    EXPECT_EQ(after.record[2], 3 + c.kept_head);
    EXPECT_EQ(std::memcmp(after.record.data() + 3, before.data() + 3, c.kept_head), 0);
    EXPECT_EQ(Read(table, after.record, 1).Int(), 2);
  }
}

TEST_F(RecordBuilderTest, DeclaredTextLengthCountsCharacters) {
  struct Case {
    ValueType type;
    const char* text;
    bool strict;
    int32_t code;
    const char* stored;  // the value read back after a successful build
  } cases[] = {
      {ValueType::Char, "ab\xE4\xB8\xAD", true, kOk, "ab\xE4\xB8\xAD"},
      {ValueType::Char, "abcd", true, kDataTooLongForColumn, nullptr},
      {ValueType::Varchar, "ab\xE4\xB8\xAD", true, kOk, "ab\xE4\xB8\xAD"},
      {ValueType::Varchar, "abcd", true, kDataTooLongForColumn, nullptr},
      {ValueType::Char, "abcd", false, kOk, "abc"},
      {ValueType::Varchar, "a\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD", false, kOk, "a\xE4\xB8\xAD\xE4\xB8\xAD"},
  };
  for (const Case& c : cases) {
    RecordTestTable table({{ValueType::Int}, {c.type, 3}});
    // Both paths: a fresh row and an update of an existing one.
    const std::vector<uint8_t> before = Fresh(table, {IntCell(1), TextCell("z")});
    FakeAssignment assign{[&](RecordView, ValueCell& value) {
      value = TextCell(c.text);
      return kOk;
    }};
    RecordBuildContext context = Context(table);
    context.strict = c.strict;
    CInsertRecordBuilder fresh(context);
    const ColumnAssignment* assignments[2] = {nullptr, assign.handle()};
    ValueCell cells[2] = {};
    std::memset(message_, 0, sizeof message_);
    EXPECT_EQ(fresh.EvaluateRowValues(assignments, cells), c.code) << c.text;
    if (c.code != kOk) {
      EXPECT_STREQ(message_, "'c2' at row 1");  // a value too long names its row
    } else {
      EXPECT_EQ(CellText(cells[1]), c.stored);
      EXPECT_EQ(context.warning, c.strict ? kOk : kDataTooLongForColumn);
    }

    RecordBuildContext update_context = Context(table);
    update_context.strict = c.strict;
    CRecordBuilder rebuild(update_context);
    ValueCell row[2] = {};
    bool changed[2] = {};
    uint32_t length = 0;
    const RecordView view{before.data(), static_cast<uint32_t>(before.size())};
    ASSERT_EQ(rebuild.PrepareUpdateValues(assignments, view, kHeadKindNone, row, changed, &length), c.code);
    if (c.code != kOk) continue;
    RecordDescriptor out;
    ASSERT_EQ(rebuild.RebuildWithValues(row, changed, view, length, out), kOk);
    EXPECT_EQ(CellText(Read(table, std::vector<uint8_t>(out.record, out.record + out.length), 2)), c.stored);
  }
}

// An SQL text counts its NUL in its length: cut outside strict mode, it
// keeps one, so the stored value is the three characters (a cut that
// dropped the NUL lost the last character when read back).
TEST_F(RecordBuilderTest, ACutTextEndingInItsNulKeepsIt) {
  RecordTestTable table({{ValueType::Int}, {ValueType::Varchar, 3}});
  static constexpr char kText[] = "abcdef";
  FakeAssignment assign{[&](RecordView, ValueCell& value) {
    value = BytesCell(ValueType::Varchar, kText, sizeof kText);
    return kOk;
  }};
  RecordBuildContext context = Context(table);
  context.strict = false;
  CInsertRecordBuilder fresh(context);
  const ColumnAssignment* assignments[2] = {nullptr, assign.handle()};
  ValueCell cells[2] = {};
  ASSERT_EQ(fresh.EvaluateRowValues(assignments, cells), kOk);
  ASSERT_EQ(cells[1].length, 4u);
  EXPECT_EQ(std::string(cells[1].Text(), 4), std::string("abc\0", 4));
  EXPECT_EQ(context.warning, kDataTooLongForColumn);
  EXPECT_EQ(kText[3], 'd');  // the text it was cut from is left as it was
}

TEST_F(RecordBuilderTest, WrongLengthOrNoBufferIsRefused) {
  RecordTestTable table({{ValueType::Int}});
  RecordBuildContext context = Context(table);
  CInsertRecordBuilder builder(context);
  const ValueCell cells[1] = {IntCell(1)};
  RecordDescriptor out;
  EXPECT_EQ(builder.BuildFromValues(cells, 9, out), kInvalidData);
  context.buffers = nullptr;
  EXPECT_EQ(builder.BuildFromValues(cells, 8, out), kOutOfMemory);
}

TEST_F(RecordBuilderTest, EmptyJsonDocumentIsRefused) {
  RecordTestTable table({{ValueType::Json}});
  RecordBuildContext context = Context(table);
  CInsertRecordBuilder builder(context);
  const ValueCell cells[1] = {BytesCell(ValueType::Json, "", 0)};
  RecordDescriptor out;
  EXPECT_EQ(builder.BuildFromValues(cells, 3, out), kInvalidJsonTextIn);
}

TEST_F(RecordBuilderTest, JsonColumnsTakeSoundStoredDocuments) {
  RecordTestTable table({{ValueType::Json}});
  const std::string sound = testing::StoredJson("[1]");
  std::string overlong = sound + "x";
  struct Case {
    const char* what;
    ValueCell value;
    int32_t code;
  } cases[] = {
      {"stored document", testing::JsonCell(sound), kOk},
      {"a JSON text", TextCell("[1]"), kOk},
      {"a text that is no JSON", TextCell("[1,]"), kInvalidJsonColumnValue},
      {"an empty text", TextCell(""), kInvalidJsonColumnValue},
      {"a number", IntCell(5), kInvalidJsonColumnValue},
      {"bytes beyond the document", testing::JsonCell(overlong), kInvalidJsonText},
      {"no document", BytesCell(ValueType::Json, "", 0), kInvalidJsonTextIn},
      {"NULL", NullCell(), kOk},
  };
  for (Case& c : cases) {
    RecordBuildContext context = Context(table);
    EXPECT_EQ(FitValueToSlot(context, 0, c.value), c.code) << c.what;
  }
}

TEST_F(RecordBuilderTest, JsonTextIsStoredInNormalFormAndReadBack) {
  RecordTestTable table({{ValueType::Int}, {ValueType::Json}});
  RecordBuildContext context = Context(table);
  ValueCell json = TextCell(R"({"b":1,"a":[2,3],"a":4})");
  ASSERT_EQ(FitValueToSlot(context, 1, json), kOk);
  ASSERT_EQ(json.type, ValueType::Json);
  const std::vector<uint8_t> record = Fresh(table, {IntCell(1), json});
  ValueCell read{};
  ASSERT_EQ(GetJsonFieldText(table.columns(), RecordView{record.data(), static_cast<uint32_t>(record.size())},
                             ColumnNumberOfSlot(table.columns(), 1), read, pool_),
            kOk);
  EXPECT_EQ(std::string(read.Text()), R"({"a": [2, 3], "b": 1})");

  ValueCell bad = TextCell("[1 2]");
  ASSERT_EQ(FitValueToSlot(context, 1, bad), kInvalidJsonColumnValue);
  EXPECT_STREQ(message_, "\"Json syntax error: colon was not found\" in value for column 'c2'.");
}

}  // namespace
}  // namespace trelun
