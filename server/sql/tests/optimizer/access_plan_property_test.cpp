// The property an access plan must keep whatever it chooses: the rows read
// through its records, filtered by the condition, are, as a multiset, the
// rows a full scan filtered by the condition gives. Random rows, random
// indexes of the built key classes, random conditions; the index
// estimates count the same rows, so the choices follow the data.
#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "core/rows/cell_order.h"
#include "core/text/like_pattern.h"
#include "server/sql/tests/optimizer/access_plan_fixture.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun::testing {
namespace {

// A row of the table under test: its columns as cells (1-based: cells[c-1]).
struct Row {
  // The tests fill a cell for every column a condition can name, because Condition::Holds and
  // ReadThrough index this vector by column number minus one with no bounds check.
  std::vector<ValueCell> cells;
};

ValueCell IntCell(int32_t v) {
  ValueCell cell{};
  cell.type = ValueType::Int;
  cell.StoreInt(v);
  return cell;
}

ValueCell NullCell() {
  ValueCell cell{};
  cell.type = ValueType::Null;
  return cell;
}

// The callers keep `text` alive for as long as the cell is used: RandomText through `texts_`,
// InPart through the strings its own caller holds.
ValueCell TextCell(const std::string& text) {
  ValueCell cell{};
  cell.SetStringRef(text.c_str(), static_cast<uint32_t>(text.size()), 33);
  cell.type = ValueType::Varchar;
  return cell;
}

// SQL's three truth values.
enum Truth { kFalse = 0, kTrue = 1, kUnknown = 2 };

Truth Not(Truth t) { return t == kUnknown ? kUnknown : t == kTrue ? kFalse : kTrue; }
// False outranks unknown, so 1 BETWEEN 2 AND NULL is And(false, unknown) = false, and its NOT is
// true: the row is selected. With unknown winning instead, the model would drop that row.
Truth And(Truth a, Truth b) {
  if (a == kFalse || b == kFalse) return kFalse;
  return a == kTrue && b == kTrue ? kTrue : kUnknown;
}
// True outranks unknown, and unknown outranks false, so an IN list with a NULL member gives true
// on a match and unknown otherwise.
Truth Or(Truth a, Truth b) {
  if (a == kTrue || b == kTrue) return kTrue;
  return a == kFalse && b == kFalse ? kFalse : kUnknown;
}

// Converts the pattern twice: the first call has no output buffer and only yields the size, the
// second fills a buffer of that size. Both lengths count the terminating zero, hence the + 1. A
// pattern that can't be converted counts as no match, and a match is reported as 0.
bool LikeMatches(const std::string& text, const std::string& pattern) {
  std::string source = pattern;
  int32_t size = 0;
  if (ConvertLikePattern(source.c_str(), static_cast<int32_t>(source.size() + 1), nullptr, false, nullptr, size) != 0) {
    return false;
  }
  std::vector<char> compiled(static_cast<size_t>(size));
  if (ConvertLikePattern(source.c_str(), static_cast<int32_t>(source.size() + 1), nullptr, false, compiled.data(),
                         size) != 0) {
    return false;
  }
  return MatchLikePattern(text.c_str(), static_cast<int32_t>(text.size() + 1), compiled.data(), size, 0) == 0;
}

// A random condition over the table's columns, as SQL text and as the
// truth it has for a row.
struct Condition {
  // One node of the condition tree. Comparisons use `column`, `values` and `texts`; kAnd and kOr
  // use two `operands`, kNot one. `names` and a valid `column` are needed in every node, even a
  // connective, since Sql() and Holds() look both up before they switch on the kind.
  enum Kind { kCompare, kBetween, kIn, kLike, kIsNull, kAnd, kOr, kNot } kind = kCompare;
  int column = 1;
  const char* const* names = nullptr;  // the table's column names
  std::string op;
  // `values[k]` and `texts[k]` are the same literal, once for Holds() and once for Sql(). They
  // must be pushed together, or the statement planned and the truth computed would be about
  // different conditions.
  std::vector<ValueCell> values;  // the literals, in order
  std::vector<std::string> texts; // their SQL forms
  std::vector<Condition> operands;

  // Every node puts itself in parentheses, so the parser rebuilds exactly this tree whatever the
  // precedence of NOT, AND and OR.
  std::string Sql() const {
    const std::string name = names[column - 1];
    switch (kind) {
      case kCompare: return "(" + name + " " + op + " " + texts[0] + ")";
      case kBetween: return "(" + name + " BETWEEN " + texts[0] + " AND " + texts[1] + ")";
      case kIn: {
        std::string list;
        for (const std::string& t : texts) list += (list.empty() ? "" : ", ") + t;
        return "(" + name + " IN (" + list + "))";
      }
      case kLike: return "(" + name + " LIKE " + texts[0] + ")";
      case kIsNull: return "(" + name + " IS NULL)";
      case kAnd: return "(" + operands[0].Sql() + " AND " + operands[1].Sql() + ")";
      case kOr: return "(" + operands[0].Sql() + " OR " + operands[1].Sql() + ")";
      case kNot: return "(NOT " + operands[0].Sql() + ")";
    }
    return "";
  }

  // NULL on either side gives unknown, even for <>. An operator not listed here would give false,
  // so a new one in the generators needs a branch here.
  static Truth Compare(const ValueCell& x, const std::string& op, const ValueCell& v) {
    if (x.type == ValueType::Null || v.type == ValueType::Null) return kUnknown;
    const int32_t c = CompareCellOrder(x, v);
    bool r = false;
    if (op == "=") r = c == 0;
    else if (op == "<>") r = c != 0;
    else if (op == "<") r = c < 0;
    else if (op == "<=") r = c <= 0;
    else if (op == ">") r = c > 0;
    else if (op == ">=") r = c >= 0;
    return r ? kTrue : kFalse;
  }

  // Computes the truth without the planner, from the literal cells and the row. Callers keep a row
  // only on kTrue; unknown must stay apart from false inside the tree, because NOT turns false
  // into true but leaves unknown as it is.
  Truth Holds(const Row& row) const {
    const ValueCell& x = row.cells[static_cast<size_t>(column - 1)];
    switch (kind) {
      case kCompare: return Compare(x, op, values[0]);
      case kBetween: return And(Compare(x, ">=", values[0]), Compare(x, "<=", values[1]));
      case kIn: {
        // Starts from false, the neutral value of Or. For 5 IN (3, NULL) it goes false, false,
        // unknown; NOT IN is then unknown too and the row is not selected.
        Truth t = kFalse;
        for (const ValueCell& v : values) t = Or(t, Compare(x, "=", v));
        return t;
      }
      case kLike:
        if (x.type == ValueType::Null) return kUnknown;
        // Strips the quotes from the SQL form: 'a%' with its quotes has four characters, and
        // substr(1, 2) leaves a%. This works because RandomText puts no quote or backslash into a
        // literal, so nothing is escaped.
        return LikeMatches(std::string(x.Text(), x.length), texts[0].substr(1, texts[0].size() - 2)) ? kTrue : kFalse;
      case kIsNull: return x.type == ValueType::Null ? kTrue : kFalse;
      case kAnd: return And(operands[0].Holds(row), operands[1].Holds(row));
      case kOr: return Or(operands[0].Holds(row), operands[1].Holds(row));
      case kNot: return Not(operands[0].Holds(row));
    }
    return kUnknown;
  }
};

// Whether a key value lies in one key part's range.
bool InPart(const KeyRange& part, const ValueCell& value, const std::string& low_text, const std::string& high_text) {
  // The order of these tests matters: an empty range holds nothing whatever its bounds are, and an
  // IS NULL part is decided by the value's type alone, before any bound is looked at.
  if (part.empty != 0) return false;
  if (part.code == kKindIsNull) return value.type == ValueType::Null;
  ValueCell low = part.low;
  ValueCell high = part.high;
  // A text bound in the record names arena bytes by handle and has no pointer to compare through,
  // so it is replaced by a cell over the text the caller resolved.
  if (ValueCell::HoldsBuffer(low.type)) low = TextCell(low_text);
  if (ValueCell::HoldsBuffer(high.type)) high = TextCell(high_text);
  if (part.code == kKindLikePrefix) {
    if (value.type == ValueType::Null) return false;
    const std::string text(value.Text(), value.length);
    // A value shorter than the prefix can't start with it; a longer one is cut to the prefix's
    // length and compared by the cell order rather than byte by byte.
    return text.size() >= low_text.size() && CompareCellOrder(TextCell(text.substr(0, low_text.size())), low) == 0;
  }
  KeyCondition condition;
  condition.kind = part.code;
  condition.low = low;
  condition.high = high;
  bool known = false;
  const bool holds = KeyValueHolds(condition, value, &known);
  // A range code that KeyValueHolds can't decide fails the test here, so that its answer is not
  // taken for a real one.
  EXPECT_TRUE(known) << int(part.code);
  return holds;
}

class AccessPlanPropertyTest : public AccessPlanFixture {
 protected:
  // The index estimates: the rows of the table that the conditions keep.
  class CountingEstimates final : public IIndexEstimates {
   public:
    explicit CountingEstimates(const std::vector<Row>& rows) : rows_(rows) {}
    int32_t EstimateRows(IndexInfo& index, const KeyConditionList& conditions, const ValueCell*, int32_t,
                         int64_t& rows) override {
      rows = 0;
      for (const Row& row : rows_) {
        bool all = true;
        for (int32_t k = 0; k < conditions.count && all; ++k) {
          const ValueCell& value = row.cells[index.m_nKeyFields[k] - 1u];
          bool known = false;
          // A condition that can't be decided counts as kept, so it can make the estimate too high
          // but not too low.
          all = KeyValueHolds(conditions.items[k], value, &known) || !known;
        }
        rows += all ? 1 : 0;
      }
      return kOk;
    }
    int64_t SpreadFactor(IndexInfo&) override { return 50; }

   private:
    const std::vector<Row>& rows_;
  };

  // What a key holds of a column value: a prefix key the first
  // `key_characters_` characters (ASCII here) of a text.
  ValueCell KeyValue(const ValueCell& value) {
    if (key_characters_ == 0 || value.type != ValueType::Varchar || value.length <= key_characters_) return value;
    ValueCell cut = value;
    cut.length = key_characters_;
    return cut;
  }

  // Simulates the row source: returns the row numbers that the plan's records reach, repeats
  // included. Text bounds are read from `document_`, which the next Plan() resets, so call this
  // before planning again.
  std::vector<int32_t> ReadThrough(const PlanOutcome& plan) {
    std::vector<int32_t> read;
    // No record means the table itself is read. That differs from a record with an empty range,
    // which reads nothing.
    if (plan.records.empty()) {
      for (int32_t r = 0; r < static_cast<int32_t>(rows_.size()); ++r) read.push_back(r);
      return read;
    }
    for (const PlannedRecord& record : plan.records) {
      std::vector<std::string> lows;
      std::vector<std::string> highs;
      for (const KeyRange& part : record.parts) {
        lows.push_back(ValueCell::HoldsBuffer(part.low.type) ? TextOf(part.low) : "");
        highs.push_back(ValueCell::HoldsBuffer(part.high.type) ? TextOf(part.high) : "");
      }
      for (int32_t r = 0; r < static_cast<int32_t>(rows_.size()); ++r) {
        // A row must lie in the range of every key part. A record without parts is a scan of the
        // whole index and takes every row.
        bool in = true;
        for (size_t k = 0; k < record.parts.size() && in; ++k) {
          const KeyRange& part = record.parts[k];
          in = InPart(part, KeyValue(rows_[static_cast<size_t>(r)].cells[part.column - 1u]), lows[k], highs[k]);
        }
        if (in) read.push_back(r);
      }
    }
    // Repeats are removed only when the plan asks for it. Without the flag, a row lying in two
    // records' ranges stays in twice, and CheckConditions reports it.
    if ((plan.records[0].head.scan_flags & kAccessScanRowsOnce) != 0) {
      std::sort(read.begin(), read.end());
      read.erase(std::unique(read.begin(), read.end()), read.end());
    }
    return read;
  }

  ValueCell RandomInt(std::mt19937& random, std::string& text) {
    // Gives -2 to 11, while the rows hold 0 to 11, so some bounds lie below every key.
    const int32_t v = static_cast<int32_t>(random() % 14) - 2;
    if (random() % 12 == 0) {
      text = "NULL";
      return NullCell();
    }
    text = std::to_string(v);
    return IntCell(v);
  }

  // A literal of the text column: a few letters in either case, a space.
  ValueCell RandomText(std::mt19937& random, std::string& text, bool pattern) {
    if (random() % 12 == 0) {
      text = "NULL";
      return NullCell();
    }
    static const char letters[] = {'a', 'b', 'A', 'B', ' ', '%', '_'};
    std::string value;
    const size_t length = random() % 4;
    // Only patterns draw from all seven letters; other texts use the first five and so never
    // contain % or _. Lengths run from 0 to 3, so empty texts occur as well.
    for (size_t k = 0; k < length; ++k) value += letters[random() % (pattern ? 7 : 5)];
    texts_.push_back(value);
    text = "'" + value + "'";
    return TextCell(texts_.back());
  }

  Condition RandomTextCondition(std::mt19937& random, int depth) {
    static const char* const names[] = {"id", "name"};
    Condition c;
    c.names = names;
    c.column = 2;
    // Picks 5 to 7 are the connectives, allowed down to depth 3. At depth 4 only the five leaf
    // kinds remain, which ends the recursion and limits a condition to 16 leaves.
    const uint32_t pick = random() % (depth > 3 ? 5 : 8);
    std::string text;
    static const char* const ops[] = {"=", "<>", "<", "<=", ">", ">="};
    switch (pick) {
      case 0: c.kind = Condition::kCompare; c.op = ops[random() % 6]; break;
      case 1: c.kind = Condition::kLike; break;
      case 2: c.kind = Condition::kBetween; break;
      case 3: c.kind = Condition::kIn; break;
      case 4: c.kind = Condition::kIsNull; break;
      case 5: c.kind = Condition::kAnd; break;
      case 6: c.kind = Condition::kOr; break;
      default: c.kind = Condition::kNot; break;
    }
    const int literals = c.kind == Condition::kCompare || c.kind == Condition::kLike ? 1
                         : c.kind == Condition::kBetween                              ? 2
                         : c.kind == Condition::kIn                                   ? 1 + static_cast<int>(random() % 3)
                                                                                      : 0;
    for (int k = 0; k < literals; ++k) {
      c.values.push_back(RandomText(random, text, c.kind == Condition::kLike));
      // A NULL pattern is drawn again once. RandomText rewrites `text` too, so the pair pushed
      // below still agrees.
      if (c.kind == Condition::kLike && c.values.back().type == ValueType::Null) c.values.back() = RandomText(random, text, true);
      c.texts.push_back(text);
    }
    // If the second draw was NULL as well, the node becomes IS NULL, because Holds() would strip
    // the first and last letter of NULL as though they were quotes.
    if (c.kind == Condition::kLike && c.values[0].type == ValueType::Null) c.kind = Condition::kIsNull;
    if (c.kind == Condition::kAnd || c.kind == Condition::kOr || c.kind == Condition::kNot) {
      c.operands.push_back(RandomTextCondition(random, depth + 1));
      if (c.kind != Condition::kNot) c.operands.push_back(RandomTextCondition(random, depth + 1));
    }
    return c;
  }

  Condition RandomCondition(std::mt19937& random, int depth) {
    static const char* const names[] = {"a", "b", "c"};
    Condition c;
    c.names = names;
    const uint32_t pick = random() % (depth > 3 ? 5 : 8);
    c.column = static_cast<int>(random() % 3) + 1;
    std::string text;
    switch (pick) {
      case 0: case 1: {
        static const char* const ops[] = {"=", "<>", "<", "<=", ">", ">="};
        c.kind = Condition::kCompare;
        c.op = ops[random() % 6];
        c.values.push_back(RandomInt(random, text));
        c.texts.push_back(text);
        break;
      }
      case 2: {
        c.kind = Condition::kBetween;
        for (int k = 0; k < 2; ++k) {
          c.values.push_back(RandomInt(random, text));
          c.texts.push_back(text);
        }
        break;
      }
      case 3: {
        c.kind = Condition::kIn;
        const int n = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < n; ++k) {
          c.values.push_back(RandomInt(random, text));
          c.texts.push_back(text);
        }
        break;
      }
      case 4: c.kind = Condition::kIsNull; break;
      case 5: c.kind = Condition::kAnd; break;
      case 6: c.kind = Condition::kOr; break;
      default: c.kind = Condition::kNot; break;
    }
    if (c.kind == Condition::kAnd || c.kind == Condition::kOr) {
      c.operands.push_back(RandomCondition(random, depth + 1));
      c.operands.push_back(RandomCondition(random, depth + 1));
    } else if (c.kind == Condition::kNot) {
      c.operands.push_back(RandomCondition(random, depth + 1));
    }
    return c;
  }

  // Plans random conditions over the rows and compares what they read.
  template <typename Make>
  void CheckConditions(std::mt19937& random, const char* from, int count, Make make) {
    CountingEstimates estimates(rows_);
    for (int q = 0; q < count; ++q) {
      const Condition condition = make(random);
      const std::string sql = std::string("SELECT * FROM ") + from + " WHERE " + condition.Sql();
      SCOPED_TRACE(sql);
      const PlanOutcome plan = Plan(sql, &estimates);
      ASSERT_EQ(plan.code, 0);
      std::vector<int32_t> through;
      for (int32_t r : ReadThrough(plan)) {
        if (condition.Holds(rows_[static_cast<size_t>(r)]) == kTrue) through.push_back(r);
      }
      std::vector<int32_t> scanned;
      for (int32_t r = 0; r < static_cast<int32_t>(rows_.size()); ++r) {
        if (condition.Holds(rows_[static_cast<size_t>(r)]) == kTrue) scanned.push_back(r);
      }
      // Records may deliver rows in any order, so they are sorted; `scanned` is already ascending.
      // Repeats are kept on purpose: a plan reading row 4 twice gives {4, 4} against {4} and
      // fails.
      std::sort(through.begin(), through.end());
      ASSERT_EQ(through, scanned);
    }
  }

  std::vector<Row> rows_;
  // A member because SetRows stores its address in the table, which reads it while planning.
  uint64_t row_count_ = 0;
  uint32_t key_characters_ = 0;  // of the text index: 0 whole values
  // A deque doesn't move its elements when it grows at the end, so the address TextCell took from
  // c_str() stays valid. A growing vector would move short strings together with their bytes.
  std::deque<std::string> texts_;  // the bytes of the text cells
};

TEST_F(AccessPlanPropertyTest, IntegerKeysNeverAddNorDropARow) {
  // The seed is fixed and values are taken with %, not with library distributions, whose results
  // differ between implementations, so a failing condition comes back on the next run.
  std::mt19937 random(20261218);
  for (int table = 0; table < 12; ++table) {
    rows_.clear();
    const int n = 20 + static_cast<int>(random() % 60);
    for (int r = 0; r < n; ++r) {
      Row row;
      for (int c = 0; c < 3; ++c) {
        // Twelve values over at least 20 rows make repeated keys common, and about one cell in
        // nine is NULL.
        row.cells.push_back(random() % 9 == 0 ? NullCell() : IntCell(static_cast<int32_t>(random() % 12)));
      }
      rows_.push_back(row);
    }
    row_count_ = rows_.size();
    SetRows(kTableT, &row_count_);
    ClearIndexes(kTableT);
    struct Shape {
      std::vector<uint8_t> columns;
      uint8_t key_type;
      uint8_t kind;
    };
    const Shape shapes[] = {{{1}, kIntegerKey, 0}, {{2}, kIntegerKey, 2}, {{1, 2}, kMultiColumnKey, 0},
                            {{3, 1}, kMultiColumnKey, 0}, {{3}, kHashKey, 0}, {{2, 3, 1}, kMultiColumnKey, 1}};
    for (const Shape& shape : shapes) {
      // Each shape is kept with an even chance, so a table has between no index and six, and the
      // planner meets different sets to choose from.
      if (random() % 2 != 0) continue;
      IndexInfo* index = AddIndex(kTableT, "i", {shape.columns[0]}, shape.key_type, shape.kind);
      for (size_t k = 0; k < shape.columns.size(); ++k) index->m_nKeyFields[k] = shape.columns[k];
      std::snprintf(index->m_sIndexName, sizeof index->m_sIndexName, "i%d", index->m_nIndexID);
    }
    CheckConditions(random, "t", 40, [this](std::mt19937& r) { return RandomCondition(r, 0); });
  }
}

TEST_F(AccessPlanPropertyTest, TextKeysNeverAddNorDropARow) {
  std::mt19937 random(1218);
  for (int table = 0; table < 10; ++table) {
    rows_.clear();
    const int n = 20 + static_cast<int>(random() % 50);
    for (int r = 0; r < n; ++r) {
      Row row;
      std::string text;
      // Conditions test only column 2; the id numbers the rows, and the last four columns are NULL
      // to fill the row.
      row.cells.push_back(IntCell(r));
      row.cells.push_back(RandomText(random, text, false));
      for (int c = 2; c < 6; ++c) row.cells.push_back(NullCell());
      rows_.push_back(row);
    }
    row_count_ = rows_.size();
    SetRows(kTableK, &row_count_);
    ClearIndexes(kTableK);
    // The remainders by 2 and 3 pair each key class with each kind: table 0 is kTextKey of kind 2,
    // table 1 kSuffixKey of kind 0, table 2 kTextKey of kind 0, table 3 kSuffixKey of kind 2.
    IndexInfo* index =
        AddIndex(kTableK, "iname", {2}, table % 2 == 0 ? kTextKey : kSuffixKey, static_cast<uint8_t>(table % 3 == 0 ? 2 : 0));
    // Every fourth table keys its names by their first two characters.
    key_characters_ = table % 4 == 2 || table % 4 == 3 ? 2 : 0;
    // Names have at most three characters, so this length fits them all and a key of two
    // characters really cuts some.
    catalogue_.Find(kTableK)->m_pFieldInfo[1].m_nLength = 3;
    // The index and KeyValue() must use the same number of characters; otherwise ReadThrough would
    // test the ranges against keys the index doesn't describe.
    index->m_nKeyLength[0] = static_cast<uint16_t>(key_characters_);
    CheckConditions(random, "k", 40, [this](std::mt19937& r) { return RandomTextCondition(r, 0); });
  }
}

}  // namespace
}  // namespace trelun::testing
