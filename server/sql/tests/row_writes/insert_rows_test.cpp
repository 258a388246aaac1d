// Collecting an INSERT's rows: auto-increment values, the NOT NULL and
// CHECK rules, a value too long for its column, and what each row's record
// head and saved values hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/encoding/field_sizes.h"
#include "server/catalog/dictionary/check_constraint_info.h"
#include "server/sql/tablekinds/common_mem_object.h"
#include "server/sql/statement_rows/insert_rows.h"
#include "server/sql/statement_rows/saved_values.h"
#include "server/sql/tablekinds/step_lists.h"
#include "server/storage/tests/support/fake_assignments.h"
#include "server/storage/tests/support/record_test_table.h"
#include "server/storage/tests/support/record_test_values.h"
#include "server/sql/tests/support/table_statement_fakes.h"

namespace trelun {
namespace {

using testing::FakeAssignment;
using testing::FakeAssignmentEvaluator;
using testing::FakeTables;
using testing::HeapRecordBuffers;
using testing::TestStatement;
using testing::TextCell;

// One VALUES row: per column, nothing, NULL, an integer or a text.
struct Cell {
  // kNone is a column the row leaves out, kNull a NULL it spells out. The number counts only for
  // kInt and the text only for kText.
  enum Kind { kNone, kNull, kInt, kText } kind = kNone;
  int64_t number = 0;
  std::string text;
};
// None() and Null() are kept apart because a NOT NULL column refuses them with different codes,
// kFieldHasNoDefault and kInsertNotNullFieldIsNull.
Cell None() { return {}; }
Cell Null() { return {Cell::kNull, 0, {}}; }
Cell Int(int64_t v) { return {Cell::kInt, v, {}}; }
Cell Text(std::string t) { return {Cell::kText, 0, std::move(t)}; }

// Turns every cell into an assignment once, in the constructor, and hands out handles to them row
// by row. It must therefore live as long as the collection that reads those handles.
class ValuesRows final : public IInsertRowSource {
 public:
  explicit ValuesRows(std::vector<std::vector<Cell>> rows) : m_rows(std::move(rows)) {
    for (const auto& row : m_rows) {
      std::vector<FakeAssignment> made;
      for (const Cell& cell : row) {
        // The cell is captured by value, so the assignment carries its own number or text.
        made.push_back({[cell](RecordView, ValueCell& value) {
          if (cell.kind == Cell::kNull) {
            value.type = ValueType::Null;
          } else if (cell.kind == Cell::kInt) {
            value.type = ValueType::Bigint;
            value.StoreBigint(cell.number);
          } else {
            // A kNone cell lands here too, but MapRow never hands its assignment out; it only
            // keeps the positions in step with the columns.
            value = TextCell(cell.text);
          }
          return kOk;
        }});
      }
      m_assignments.push_back(std::move(made));
    }
  }
  uint32_t RowCount() const override { return static_cast<uint32_t>(m_rows.size()); }
  // Writes only the columns the row gives. For a kNone cell both arrays keep what the caller put
  // there, which is how a column is reported as missing.
  int32_t MapRow(CExecuteContext&, uint32_t row, const ColumnAssignment** assignments, SlotValue* given) override {
    for (size_t s = 0; s < m_rows[row].size(); ++s) {
      const Cell& cell = m_rows[row][s];
      if (cell.kind == Cell::kNone) continue;
      // The handle is taken only now, when the vectors have stopped growing and their elements
      // stay where they are.
      assignments[s] = m_assignments[row][s].handle();
      given[s] = cell.kind == Cell::kNull ? SlotValue::kNull : SlotValue::kValue;
    }
    return kOk;
  }

 private:
  std::vector<std::vector<Cell>> m_rows;
  std::vector<std::vector<FakeAssignment>> m_assignments;
};

// Keeps the handles in the order of arrival, so handles[i] belongs to VALUES row i. It does not
// attach the heads to the statement's node.
class HeadsOf final : public IRecordHeadSink {
 public:
  std::vector<uint32_t> handles;
  int32_t Append(CExecuteContext&, uint8_t*, uint32_t handle) override {
    handles.push_back(handle);
    return kOk;
  }
};

// A CHECK of id >= 0 over a row handed over as cells. NULL is tested first, so that Int() is read
// only from a cell that has a number.
class NoNegativeId final : public ICheckEvaluator {
 public:
  int32_t Evaluate(CExecuteContext&, const CheckConstraintInfo&, const RowSource& row, CheckVerdict* verdict) override {
    // This cast holds only while the row's data is an array of ValueCell; an evaluator for stored
    // images has to read bytes instead.
    const auto* cells = static_cast<const ValueCell*>(row.data);
    *verdict = cells[0].Is(ValueType::Null) ? CheckVerdict::kUnknown
               : cells[0].Int() < 0         ? CheckVerdict::kFalse
                                            : CheckVerdict::kTrue;
    return kOk;
  }
};

// t(id INT NOT NULL AUTO_INCREMENT, name VARCHAR(5) NOT NULL, note
// VARCHAR(10)).
class InsertRows : public ::testing::Test {
 protected:
  InsertRows() : tables_(ObjectKind::Table, 3), statement_(static_cast<uint8_t>(StatementClass::kInsert)) {
    ObjectInfo& t = tables_.object();
    const char* names[] = {"id", "name", "note"};
    const ValueType types[] = {ValueType::Int, ValueType::Varchar, ValueType::Varchar};
    const uint8_t lengths[] = {0, 5, 10};
    for (int c = 0; c < 3; ++c) {
      FieldInfo& field = t.m_pFieldInfo[c];
      std::memcpy(field.m_sFieldName, names[c], std::strlen(names[c]));
      field.m_nValueType = static_cast<uint8_t>(types[c]);
      field.m_nLength = lengths[c];
      // Only note accepts NULL, so leaving out name is an error while leaving out note is not.
      field.m_bNullable = c == 2 ? 1 : 0;
    }
    // Columns are numbered from 1 here, so 1 is id, which is element 0 of m_pFieldInfo. SavedOf
    // uses the same numbering.
    t.m_nAutoIncrementField = 1;
    // The object borrows the fixture's counter, so a test can set the next value and read it back
    // afterwards.
    t.m_pAutoIncrement = &counter_;
    node_ = statement_.AddTableNode();
    // No services are needed while tests call CollectInsertRows directly; those that go through
    // ExecuteDML supply their own.
    context_ = statement_.Context(nullptr);
    context_.message_text = message_;
    context_.message_size = sizeof message_;
    build_.columns = {3, t.m_pFieldInfo, nullptr};
    build_.buffers = &buffers_;
    build_.evaluator = &evaluator_;
    // The same buffer as the context's, so a test finds the text in one place whether the
    // collection or the record builder wrote it.
    build_.message_text = message_;
    build_.message_size = sizeof message_;
  }
  ~InsertRows() override {
    // Both pointers are only lent to the object: the counter is a field here and the check records
    // are freed by the tests. They are cleared before tables_ is destroyed.
    tables_.object().m_pAutoIncrement = nullptr;
    tables_.object().m_pChecks = nullptr;
  }

  // The source and the collection last for this call only, while the heads stay readable through
  // heads_. The handles start afresh, but result_ and counter_ carry over from an earlier call.
  int32_t Collect(std::vector<std::vector<Cell>> rows, uint32_t mode = sql_mode::kStrictAllTables) {
    ValuesRows source(std::move(rows));
    InsertCollection collection;
    collection.rows = &source;
    collection.sink = &heads_;
    collection.checks = &checks_;
    collection.build = &build_;
    collection.rules.sql_mode = mode;
    heads_.handles.clear();
    return CollectInsertRows(context_, node_, tables_.object(), collection, &result_);
  }
  RecordHeadRecord& Head(size_t i) { return *RecordHeadAt(context_, heads_.handles[i]); }
  // The saved value of column `column` of head i, as (type, size), or none.
  std::optional<std::pair<uint8_t, uint32_t>> SavedOf(size_t i, uint8_t column) {
    // Follows the head's chain of saved values by arena handle. Handle 0 ends it, so a head with
    // nothing saved gives nullopt.
    for (uint32_t link = Head(i).saved_values; link != 0;) {
      SavedValueLink head;
      // Copied out rather than cast, so reading the link does not depend on how the arena aligned
      // it.
      std::memcpy(&head, ArenaItem(context_, link), sizeof head);
      if (head.column == column) return std::make_pair(head.type, uint32_t{head.size});
      link = head.next;
    }
    return std::nullopt;
  }

  // The next value to hand out, not the last one used: it stands one above the highest id stored.
  uint64_t counter_ = 1;
  FakeTables tables_;
  TestStatement statement_;
  uint8_t* node_;
  CExecuteContext context_;
  char message_[64] = {};
  HeapRecordBuffers buffers_;
  FakeAssignmentEvaluator evaluator_;
  RecordBuildContext build_;
  HeadsOf heads_;
  NoNegativeId checks_;
  InsertResult result_;
};

// The counter starts at 1. Row 0 takes 1, row 1 brings 7 and raises the counter to 8, row 2's NULL
// takes 8 and row 3's 0 takes 9. That leaves 9 as the highest value and 10 as the next.
TEST_F(InsertRows, GeneratedValuesAndWhatEachHeadHolds) {
  ASSERT_EQ(Collect({{None(), Text("ann"), None()}, {Int(7), Text("bo"), Text("x")}, {Null(), Text("cy"), None()},
                     {Int(0), Text("di"), None()}}),
            kOk);
  // Fatal, because Head(i) indexes the handles without a check.
  ASSERT_EQ(heads_.handles.size(), 4u);
  EXPECT_EQ(result_.rows, 4u);
  EXPECT_EQ(result_.last_insert_id, 1u);  // the first generated
  EXPECT_EQ(uint64_t{AsTableNode(node_)->highest_auto_increment}, 9u);
  EXPECT_EQ(counter_, 10u);
  for (size_t i = 0; i < 4; ++i) {
    RecordHeadRecord& head = Head(i);
    EXPECT_EQ(head.kind, static_cast<uint8_t>(RecordHeadKind::kInsert));
    // A collected row has no row id yet; until it gets one, values_row ties the head to its place
    // in VALUES.
    EXPECT_EQ(uint64_t{head.data_id}, 0u);
    EXPECT_EQ(uint32_t{head.values_row}, i);
    EXPECT_GT(uint32_t{head.new_length}, 0u);
    // The id is saved, generated or given; a missing note is not.
    ASSERT_TRUE(SavedOf(i, 1).has_value()) << i;
    EXPECT_EQ(SavedOf(i, 1)->first, static_cast<uint8_t>(ValueType::Int)) << i;
    EXPECT_TRUE(SavedOf(i, 2).has_value()) << i;
    // Only row 1 gives a note, 'x'.
    EXPECT_EQ(SavedOf(i, 3).has_value(), i == 1) << i;
  }
  // The longer row's record is the longer one.
  EXPECT_GT(uint32_t{Head(1).new_length}, uint32_t{Head(0).new_length});
}

// The logged node keeps the highest value the statement stored, which a
// replay raises the counter past; the OK packet reports the last row's.
TEST_F(InsertRows, TheNodeKeepsTheHighestValueWhateverTheRowOrder) {
  struct Case {
    const char* what;
    std::vector<std::vector<Cell>> rows;
    uint64_t highest;
    // The id of the last row, whether generated or given, and so possibly below the highest.
    uint64_t last;
  };
  // In the first case 10 moves the counter to 11 and 5 leaves it there. In the second, 1 and 2 are
  // generated and the explicit 1 changes neither the highest value nor the counter, which stays at
  // 3. Collecting compares no keys, so the repeated 1 is accepted.
  const Case cases[] = {
      {"descending explicit ids", {{Int(10), Text("a"), None()}, {Int(5), Text("b"), None()}}, 10, 5},
      {"a low id after generated ones", {{None(), Text("a"), None()}, {None(), Text("b"), None()}, {Int(1), Text("c"), None()}}, 2, 1},
      {"ascending", {{Int(3), Text("a"), None()}, {Int(8), Text("b"), None()}}, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the second case would go on from 11 and generate 11 and 12.
    counter_ = 1;
    result_ = InsertResult{};
    ASSERT_EQ(Collect(c.rows), kOk);
    // All cases share one node, so 2 after a case that left 10 shows that each collection sets the
    // value anew.
    EXPECT_EQ(uint64_t{AsTableNode(node_)->highest_auto_increment}, c.highest);
    EXPECT_EQ(result_.last_assigned, c.last);
    EXPECT_EQ(counter_, c.highest + 1);
  }
}

TEST_F(InsertRows, RowsThatBreakARuleEndTheStatement) {
  struct Case {
    const char* what;
    std::vector<std::vector<Cell>> rows;
    uint32_t mode;
    int32_t code;
    // The whole text expected in the message buffer: the column alone for a NULL or missing value,
    // the column and the row for a long one. Rows count from 1, so 'toolong', seven characters in
    // the second row, is reported at row 2.
    const char* named;
  } cases[] = {
      {"missing NOT NULL column, strict", {{None(), None(), Text("x")}}, sql_mode::kStrictAllTables,
       kFieldHasNoDefault, "name"},
      {"explicit NULL", {{None(), Text("a"), None()}, {None(), Null(), None()}}, sql_mode::kStrictAllTables,
       kInsertNotNullFieldIsNull, "name"},
      {"too long for VARCHAR(5)", {{None(), Text("ok"), None()}, {None(), Text("toolong"), None()}},
       sql_mode::kStrictAllTables, kDataTooLongForColumn, "'name' at row 2"},
  };
  for (const Case& c : cases) {
    // The first two cases expect the same text, so a message left from one could pass for the
    // other's.
    message_[0] = '\0';
    EXPECT_EQ(Collect(c.rows, c.mode), c.code) << c.what;
    EXPECT_STREQ(message_, c.named) << c.what;
  }
  // The refusal of a too long value names its row.
  EXPECT_EQ(build_.row_number, 2u);
}

TEST_F(InsertRows, AFalseCheckRefusesAnUnknownOnePasses) {
  // Zeroed, so only the name is set. The test owns the record and the object merely points at it.
  auto* check = static_cast<CheckConstraintInfo*>(std::calloc(1, sizeof(CheckConstraintInfo)));
  std::memcpy(check->m_sCheckName, "id_not_negative", 15);
  tables_.object().m_pChecks = check;
  // The id -3 gives kFalse, and the message then holds the check's name rather than a column's.
  EXPECT_EQ(Collect({{Int(-3), Text("a"), None()}}), kCheckConstraintViolated);
  EXPECT_STREQ(message_, "id_not_negative");
  EXPECT_EQ(Collect({{Int(4), Text("a"), None()}}), kOk);
  std::free(check);
}

// The front end's side of an INSERT: the rows of VALUES, the locks, and
// the session's LAST_INSERT_ID.
class ValuesInputs final : public IWriteStatementInputs {
 public:
  ValuesRows* rows = nullptr;
  HeadsOf* sink = nullptr;
  RecordBuildContext* build = nullptr;
  // Only LockTables writes here, so the list shows how often the tables were locked.
  std::vector<std::string> calls;
  // Zero stands for never set, which the refused statement relies on.
  uint64_t last_insert_id = 0;
  int32_t LockTables(CExecuteContext&, uint8_t*) override {
    calls.push_back("lock");
    return kOk;
  }
  // Passes on the pointers the test filled in and leaves the checks as they came.
  int32_t InsertInputs(CExecuteContext&, uint8_t*, InsertCollection* inputs) override {
    inputs->rows = rows;
    inputs->sink = sink;
    inputs->build = build;
    inputs->rules.sql_mode = sql_mode::kStrictAllTables;
    return kOk;
  }
  int32_t TargetInputs(CExecuteContext&, uint8_t*, TargetCollection* inputs) override {
    *inputs = targets;
    return kOk;
  }
  int32_t UpdateInputs(CExecuteContext&, uint8_t*, UpdateAssignments* inputs) override {
    *inputs = set;
    return kOk;
  }
  void SetLastInsertId(CExecuteContext&, uint64_t value) override { last_insert_id = value; }
  void SetUpdateCounts(CExecuteContext&, const UpdateCounts& value) override { counts = value; }

  // Copied to the handler on each request, so a change made between two runs takes effect in the
  // next one.
  TargetCollection targets;
  UpdateAssignments set;
  UpdateCounts counts;
};

// Starting at 41, the three rows take 41, 42 and 43. The session gets the first of them as its
// LAST_INSERT_ID, while the node keeps the last as its highest.
TEST_F(InsertRows, ExecuteInsertLocksCollectsAndCounts) {
  ValuesRows rows({{None(), Text("a"), None()}, {None(), Text("b"), None()}, {None(), Text("c"), None()}});
  ValuesInputs inputs;
  inputs.rows = &rows;
  inputs.sink = &heads_;
  inputs.build = &build_;
  TableKindServices services;
  services.tables = &tables_;
  services.write_inputs = &inputs;
  // The fixture made this context without services, and ExecuteDML finds the tables and the
  // statement's inputs through them.
  context_.services = &services;
  counter_ = 41;
  CCommonMemObject handler;
  ASSERT_EQ(handler.ExecuteDML(context_, 0, 0), kOk);
  EXPECT_EQ(inputs.calls, (std::vector<std::string>{"lock"}));
  EXPECT_EQ(heads_.handles.size(), 3u);
  EXPECT_EQ(context_.affected_rows, 3u);
  EXPECT_EQ(inputs.last_insert_id, 41u);
  EXPECT_EQ(uint64_t{AsTableNode(node_)->highest_auto_increment}, 43u);
  // A refused row fails the statement and sets nothing.
  ValuesRows bad({{None(), Text("d"), None()}, {None(), Null(), None()}});
  inputs.rows = &bad;
  // Cleared along with the row count, as the first run left 41 and 3 and the checks below look for
  // values set despite the refusal.
  inputs.last_insert_id = 0;
  context_.affected_rows = 0;
  // The first row is good and only the second is refused, so nothing may be reported even for rows
  // already collected.
  EXPECT_EQ(handler.ExecuteDML(context_, 0, 0), kInsertNotNullFieldIsNull);
  EXPECT_EQ(context_.affected_rows, 0u);
  EXPECT_EQ(inputs.last_insert_id, 0u);
}

// Stored rows built by the insert builder; the reader hands them over as
// the rows' old images.
class StoredRows final : public ITargetRowReader, public ITargetRowSet {
 public:
  std::vector<std::vector<uint8_t>> images;  // row id - 1
  // The reading position; a test sets it back to 0 to have the rows read again.
  size_t next = 0;
  // Row ids count from 1, so advancing the position also yields the id. With two images the calls
  // give 1, 2 and then id 0 with no more rows.
  int32_t Next(uint64_t* data_id, bool* more) override {
    *more = next < images.size();
    *data_id = *more ? ++next : 0;
    return kOk;
  }
  // Copies the stored image into the statement's arena and records its handle and length in the
  // head, where the update finds the old values. If the arena cannot give the space, the head is
  // left untouched.
  int32_t ReadForChange(CExecuteContext& context, RecordHeadRecord& head, TargetRead* read) override {
    const std::vector<uint8_t>& image = images[head.data_id - 1];
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    const auto length = static_cast<uint32_t>(image.size());
    if (const int32_t code = context.arena->AllocStringSpace(length, handle, place); code != kOk) return code;
    std::memcpy(place, image.data(), length);
    head.old_image = handle;
    head.old_length = length;
    *read = TargetRead::kAsRead;
    return kOk;
  }
};

// Runs four updates over the same two stored rows: one that changes a single row, one stopped by a
// CHECK, one that sets NULL and one that assigns nothing. A run that is to read rows gets its own
// statement and sink, and the position set back to the start.
TEST_F(InsertRows, ExecuteUpdateCountsARowLeftAsItWasAsMatchedOnly) {
  // Rows (1, 'ann') and (2, 'bo') as stored.
  StoredRows stored;
  CInsertRecordBuilder builder(build_);
  for (const auto& [id, name] : std::vector<std::pair<int, std::string>>{{1, "ann"}, {2, "bo"}}) {
    std::vector<ValueCell> cells(3);
    cells[0].type = ValueType::Int;
    cells[0].StoreInt(id);
    cells[1] = TextCell(name);
    cells[2].type = ValueType::Null;
    uint32_t length = 0;
    // The size comes first because BuildFromValues is told the length. Both calls use
    // kHeadKindNone, so that the size fits the record built.
    ASSERT_EQ(builder.RecordSizeOf(cells.data(), kHeadKindNone, &length), kOk);
    RecordDescriptor out;
    out.head_kind = kHeadKindNone;
    ASSERT_EQ(builder.BuildFromValues(cells.data(), length, out), kOk);
    // Copied out, so the image does not depend on the record buffers that later builds use.
    stored.images.emplace_back(out.record, out.record + out.length);
  }
  // UPDATE t SET name = 'bo'.
  FakeAssignment bo{[](RecordView, ValueCell& value) {
    value = TextCell("bo");
    return kOk;
  }};
  // Element 1 is name. The other columns have no assignment and are marked missing, so they keep
  // their stored values.
  const ColumnAssignment* assignments[3] = {nullptr, bo.handle(), nullptr};
  const SlotValue given[3] = {SlotValue::kMissing, SlotValue::kValue, SlotValue::kMissing};
  TestStatement update(static_cast<uint8_t>(StatementClass::kUpdate));
  uint8_t* node = update.AddTableNode();
  testing::FakeRecordHeads heads(update);
  // Attaches each head to the statement's node, which HeadsOf does not do; AddRowSteps and Rows
  // below look for the heads there.
  class ToStatement final : public IRecordHeadSink {
   public:
    explicit ToStatement(TestStatement& s, uint8_t* n) : m_s(s), m_n(n) {}
    int32_t Append(CExecuteContext&, uint8_t*, uint32_t handle) override {
      m_s.AppendRow(m_n, handle);
      return kOk;
    }

   private:
    TestStatement& m_s;
    uint8_t* m_n;
  } sink(update, node);
  ValuesInputs inputs;
  // One object serves as both the row set and the reader through its two bases, so ids and images
  // always agree.
  inputs.targets.rows = &stored;
  inputs.targets.reader = &stored;
  inputs.targets.sink = &sink;
  inputs.set.assignments = assignments;
  inputs.set.given = given;
  inputs.set.build = &build_;
  inputs.set.rules.sql_mode = sql_mode::kStrictAllTables;
  TableKindServices services;
  services.tables = &tables_;
  services.write_inputs = &inputs;
  // Tied to this statement's arena through the object made above; a later run with another
  // statement has to replace it.
  services.record_heads = &heads;
  CExecuteContext context = update.Context(&services);
  CCommonMemObject handler;
  ASSERT_EQ(handler.ExecuteDML(context, 0, 0), kOk);
  // Both rows match, but row 2 already reads 'bo'. Only row 1 changes, and affected_rows counts
  // changed rows, not matched ones.
  EXPECT_EQ(inputs.counts.matched, 2u);
  EXPECT_EQ(inputs.counts.changed, 1u);
  EXPECT_EQ(context.affected_rows, 1u);
  // Only the changed row gives a step.
  ASSERT_EQ(AddRowSteps(context, node, StepKind::kUpdateRow), kOk);
  EXPECT_EQ(uint32_t{AsTableNode(node)->step_count}, 1u);
  // Heads keep the reading order, so the first one is row 1.
  const RecordHeadRecord* first = RecordHeadAt(context, update.Rows(node)[0]);
  EXPECT_EQ(uint32_t{first->new_length}, uint32_t{first->old_length} - 1);  // 'ann' became 'bo'
  // A CHECK over the new image: refused when it is false.
  class NameIsNotBo final : public ICheckEvaluator {
   public:
    int asked = 0;
    int32_t Evaluate(CExecuteContext&, const CheckConstraintInfo&, const RowSource& row,
                     CheckVerdict* verdict) override {
      ++asked;
      // Built with the explicit length because an image may hold zero bytes. The text of name lies
      // in it as plain characters, so a search for 'bo' finds the new value.
      const std::string image(static_cast<const char*>(row.data), row.length);
      *verdict = row.kind == RowSourceKind::kStoredImage && image.find("bo") == std::string::npos
                     ? CheckVerdict::kTrue
                     : CheckVerdict::kFalse;
      return kOk;
    }
  } name_is_not_bo;
  auto* check = static_cast<CheckConstraintInfo*>(std::calloc(1, sizeof(CheckConstraintInfo)));
  std::memcpy(check->m_sCheckName, "name_not_bo", 11);
  tables_.object().m_pChecks = check;
  inputs.set.checks = &name_is_not_bo;
  // A new statement, as the first one's node already holds the heads and the step of its own run.
  TestStatement again(static_cast<uint8_t>(StatementClass::kUpdate));
  uint8_t* again_node = again.AddTableNode();
  testing::FakeRecordHeads again_heads(again);
  ToStatement again_sink(again, again_node);
  inputs.targets.sink = &again_sink;
  services.record_heads = &again_heads;
  // Without this the reader would report no rows and the CHECK would never be asked.
  stored.next = 0;
  CExecuteContext again_context = again.Context(&services);
  EXPECT_EQ(handler.ExecuteDML(again_context, 0, 0), kCheckConstraintViolated);
  EXPECT_EQ(name_is_not_bo.asked, 1);  // row 1, the first changed one
  // Taken off the object before the record is freed, since more statements run on this table
  // below.
  tables_.object().m_pChecks = nullptr;
  std::free(check);
  // SET name = NULL is refused before any row is read.
  const SlotValue null_name[3] = {SlotValue::kMissing, SlotValue::kNull, SlotValue::kMissing};
  inputs.set.given = null_name;
  // The first statement's context can serve again and the reader is not set back, because the
  // refusal comes before either matters.
  EXPECT_EQ(handler.ExecuteDML(context, 0, 0), kInsertNotNullFieldIsNull);
  // A joined table the SET list does not assign is only read: none of its
  // rows is collected, matched or changed.
  const ColumnAssignment* none[3] = {nullptr, nullptr, nullptr};
  inputs.set.assignments = none;
  // Still marks name as given. With no assignment behind it the table counts as read only, so the
  // missing assignments decide.
  inputs.set.given = given;
  // The first run left 2 and 1 here.
  inputs.counts = UpdateCounts{};
  TestStatement read_only(static_cast<uint8_t>(StatementClass::kUpdate));
  uint8_t* read_node = read_only.AddTableNode();
  testing::FakeRecordHeads read_heads(read_only);
  ToStatement read_sink(read_only, read_node);
  inputs.targets.sink = &read_sink;
  services.record_heads = &read_heads;
  // Both rows are there to be read again, so the empty result comes from the SET list and not from
  // an exhausted reader.
  stored.next = 0;
  CExecuteContext read_context = read_only.Context(&services);
  ASSERT_EQ(handler.ExecuteDML(read_context, 0, 0), kOk);
  EXPECT_EQ(inputs.counts.matched, 0u);
  EXPECT_EQ(inputs.counts.changed, 0u);
  EXPECT_EQ(read_context.affected_rows, 0u);
  EXPECT_TRUE(read_only.Rows(read_node).empty());
}

}  // namespace
}  // namespace trelun
