// INSERT and REPLACE: the form of the statement (VALUES rows, a query, or
// SET assignments), its modifiers, the target table, the column list and
// one InsertRecord per row with a cell per value.
#include <cstdio>
#include <cstring>
#include <span>

#include "core/catalog_base/table_field_info.h"
#include "core/lists/inline_array.h"
#include "core/session/from_records.h"
#include "core/session/insert_records.h"
#include "core/session/query_records.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/sql/front/dml_statements.h"
#include "core/session/expression_class.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/query_parsers.h"
#include "server/sql/front/query_support.h"
#include "server/sql/front/statement_parsers.h"

namespace trelun {
namespace {

enum class InsertForm : uint8_t { kNone, kQuery, kValues, kSet, kGraph };

constexpr uint8_t kPlainSubquery = 1;

// The declared column of a value, for the typing of its literals.
const TableFieldInfo* ColumnDefinition(const ObjectInfo* object, uint8_t column) {
  if (object == nullptr || column == 0 || object->m_pTableSchema == nullptr) return nullptr;
  const TableFieldInfo* columns = object->m_pTableSchema->m_pTableFieldInfo;
  if (columns == nullptr) return nullptr;
  for (uint32_t i = 0; i < object->m_nFieldArraySize; ++i) {
    if (columns[i].m_nFieldNo == column) return &columns[i];
  }
  return nullptr;
}

struct ColumnName {
  char name[ServerSqlParser::kNameBufferSize];
  int32_t word;
};

// Words [first, second) of the statement: a row's parentheses, a value.
struct WordSpan {
  int32_t first;
  int32_t second;
};

// A statement names a few columns and rows, as a rule: the parser's lists
// hold that many in themselves.
constexpr size_t kInlineItems = 16;

class InsertParser {
 public:
  InsertParser(ServerSqlParser& parser, TokenList& tokens, bool replace)
      : p_(parser), t_(tokens), w_(parser, tokens), replace_(replace) {}
  ~InsertParser() { ExprParseState::Free(&state_); }
  InsertParser(const InsertParser&) = delete;
  InsertParser& operator=(const InsertParser&) = delete;

  int32_t Run() {
    if (int32_t code = ScanForm(); code != kOk) return code;
    if (form_ == InsertForm::kGraph && !replace_) return kUnderDevelopment;
    if (replace_ && NewQueryRecord<ReplaceRecordList>(p_, list_) != kOk) return kOutOfMemory;
    int32_t i = 0;
    ReadModifiers(i);
    if (i >= end_) return w_.Fail(kInsertSyntaxError, i);
    if (w_.Is(i, "INTO") && ++i >= end_) return w_.Fail(kInsertSyntaxError, i - 1);
    StartExpressionState(state_, *p_.arena, p_, t_);
    if (int32_t code = ReadTarget(i); code != kOk) return code;
    if (int32_t code = ParseRows(i); code != kOk) return code;
    return duplicateAt_ != 0 ? ParseDuplicateUpdate(duplicateAt_ + 4) : kOk;
  }

 private:
  int32_t ParseRows(int32_t i) {
    if (form_ == InsertForm::kSet || form_ == InsertForm::kGraph) return ParseSetForm(i);
    if (w_.Opens(i) && !OpensQuery(i)) {
      if (int32_t code = ReadColumnList(i); code != kOk) return code;
    }
    if (w_.Is(i, "VALUES") || w_.Is(i, "VALUE")) return ParseValues(i + 1);
    return ParseQuerySource(i);
  }

  // The first SELECT, VALUES, SET, NODE or RELATION outside parentheses
  // decides the form; ON DUPLICATE KEY UPDATE after it ends the rows.
  int32_t ScanForm() {
    end_ = t_.count;
    int32_t depth = 0;
    for (int32_t i = 0; i < t_.count; ++i) {
      if (depth == 0 && form_ == InsertForm::kNone) form_ = FormOf(i);
      if (w_.Opens(i)) ++depth;
      if (w_.Closes(i) && --depth < 0) return w_.Fail(kInsertSyntaxError, i);
      if (depth != 0 || form_ == InsertForm::kNone) continue;
      if (w_.Is(i, "ON") && w_.Is(i + 1, "DUPLICATE") && w_.Is(i + 2, "KEY") && w_.Is(i + 3, "UPDATE")) {
        if (replace_) return w_.Fail(kInsertSyntaxError, i);
        duplicateAt_ = i;
        end_ = i;
        break;
      }
    }
    return form_ == InsertForm::kNone ? w_.Fail(kInsertSyntaxError, 0) : kOk;
  }
  bool OpensQuery(int32_t i) const { return w_.Opens(i) && (w_.Is(i + 1, "SELECT") || w_.Is(i + 1, "WITH")); }
  InsertForm FormOf(int32_t i) const {
    if (w_.Is(i, "SELECT") || w_.Is(i, "WITH") || OpensQuery(i)) return InsertForm::kQuery;
    if (w_.Is(i, "VALUES") || w_.Is(i, "VALUE")) return InsertForm::kValues;
    if (w_.Is(i, "SET")) return InsertForm::kSet;
    if (w_.Is(i, "NODE") || w_.Is(i, "RELATION")) return InsertForm::kGraph;
    return InsertForm::kNone;
  }

  // Any run of LOW_PRIORITY, HIGH_PRIORITY, IGNORE and DELAYED, in any
  // order; a REPLACE records none of them.
  void ReadModifiers(int32_t& i) {
    for (; i < end_; ++i) {
      uint8_t flag = 0;
      if (w_.Is(i, "LOW_PRIORITY")) flag = kInsertLowPriority;
      if (w_.Is(i, "HIGH_PRIORITY")) flag = kInsertHighPriority;
      if (w_.Is(i, "IGNORE")) flag = kInsertIgnore;
      if (w_.Is(i, "DELAYED")) flag = kInsertDelayed;
      if (flag == 0) return;
      if (!replace_) modifiers_ |= flag;
    }
  }

  int32_t StoreName(const char* name, uint32_t& handle) {
    return StoreQueryText(p_, name, static_cast<uint32_t>(std::strlen(name)), handle);
  }

  // [schema.]table into the target TableRef, and its table slot, whose
  // catalogue object types the values.
  int32_t ReadTarget(int32_t& i) {
    if (!w_.ReadName(i, table_, end_)) return w_.Fail(kExpectedTableName, i);
    int32_t nameWord = i;
    if (w_.First(i + 1) == '.') {
      std::memcpy(schema_, table_, sizeof schema_);
      if (!w_.ReadName(i + 2, table_, end_)) return w_.Fail(kExpectedTableName, i + 2);
      nameWord = i + 2;
      i += 2;
    }
    if (++i >= end_) return w_.Fail(kInsertSyntaxError, i - 1);
    if (NewQueryRecord<TableRef>(p_, targetRef_) != kOk) return kOutOfMemory;
    uint32_t name = 0;
    uint32_t schema = 0;
    if (StoreName(table_, name) != kOk) return kOutOfMemory;
    if (schema_[0] != '\0' && StoreName(schema_, schema) != kOk) return kOutOfMemory;
    uint8_t number = 0;
    if (int32_t code = p_.AddTableSlot(schema_, table_, kTableRefTable, number); code != kOk) return code;
    EditQueryRecord<TableRef>(p_, targetRef_, [&](TableRef& r) {
      r.name_size = static_cast<uint8_t>(t_.lengths[nameWord] + 1);
      r.name = name;
      r.schema = schema;
      // The values of ON DUPLICATE KEY UPDATE read the target's columns
      // through its table number.
      if (duplicateAt_ != 0) r.table_number = number;
    });
    object_ = number > 0 ? p_.tableSlots[number - 1].object : nullptr;
    return kOk;
  }

  // A name already given, compared as names are (case ignored).
  bool SeenBefore(const char* name, int32_t word) {
    for (const ColumnName& seen : seen_) {
      if (StrCompareNoCase(seen.name, name) == 0) {
        std::snprintf(p_.messageArgument, sizeof p_.messageArgument, "%s", name);
        p_.errorWord = word;
        return true;
      }
    }
    ColumnName entry{};
    std::snprintf(entry.name, sizeof entry.name, "%s", name);
    entry.word = word;
    outOfMemory_ = outOfMemory_ || !seen_.PushBack(entry);
    return false;
  }

  bool IsJsonColumn(int32_t i, const char* name) const {
    return w_.Id(i) == token::kDollar || StrCompareNoCase(name, "$JSON") == 0 || std::strcmp(name, "$") == 0;
  }

  // A cell for the column written at word i (a name, or the JSON column).
  int32_t NewColumnCell(int32_t i, const char* name, uint32_t& cell) {
    if (NewQueryRecord<InsertValueCell>(p_, cell) != kOk) return kOutOfMemory;
    if (IsJsonColumn(i, name)) {
      EditQueryRecord<InsertValueCell>(p_, cell, [](InsertValueCell& c) { c.column_number = kJsonDocumentColumn; });
      return kOk;
    }
    uint32_t block = 0;
    if (StoreName(name, block) != kOk) return kOutOfMemory;
    EditQueryRecord<InsertValueCell>(p_, cell, [&](InsertValueCell& c) {
      c.name_size = static_cast<uint8_t>(t_.lengths[i] + 1);
      c.name = block;
    });
    return kOk;
  }

  // ( column, ... ): names, "$" or $JSON, each once; i moves past ")".
  int32_t ReadColumnList(int32_t& i) {
    const int32_t close = w_.MatchingClose(i, end_);
    if (close < 0) return w_.Fail(kInsertSyntaxError, i);
    hasColumnList_ = true;
    for (int32_t k = i + 1; k < close; k += 2) {
      char name[ServerSqlParser::kNameBufferSize] = {};
      if (w_.Opens(k)) return w_.Fail(kInsertSyntaxError, k);
      if (w_.Id(k) != token::kDollar && !w_.ReadName(k, name, end_)) return w_.Fail(kExpectedTableName, k);
      if (w_.Id(k) == token::kDollar) std::strcpy(name, "$");
      if (SeenBefore(IsJsonColumn(k, name) ? "$JSON" : name, k)) return kColumnSpecifiedTwice;
      uint32_t cell = 0;
      if (int32_t code = NewColumnCell(k, name, cell); code != kOk) return code;
      const uint8_t type = IsJsonColumn(k, name) || object_ == nullptr ? 0 : object_->m_mapFieldName.Find(name);
      if (outOfMemory_ || !columnCells_.PushBack(cell) || !columnTypes_.PushBack(type)) return kOutOfMemory;
      const bool last = k + 1 == close;
      if (!last && w_.Id(k + 1) != token::kComma) return w_.Fail(kExpectedTableName, k + 1);
      if (!last && k + 2 == close) return w_.Fail(kInsertSyntaxError, close);  // a "," names no column
    }
    i = close + 1;
    if (i >= end_) return w_.Fail(kInsertSyntaxError, close);
    return kOk;
  }

  // One value's expression, its literals typed for `column` of the target.
  int32_t ParseValue(int32_t first, int32_t end, uint8_t column, uint32_t& root, uint8_t& valueClass) {
    if (first >= end) return w_.Fail(kInsertSyntaxError, first);
    const TableFieldInfo* definition = ColumnDefinition(object_, column);
    if (definition != nullptr) {
      state_.target_type = definition->m_nMySQLType;
      state_.target_binary = definition->m_bBinary;
    }
    state_.root = 0;
    TokenRange range{};
    range.first = first;
    range.end = end;
    if (int32_t code = ParseSqlExpression(state_, range, 0); code != kOk) {
      p_.MarkErrorWord(*state_.tokens, state_.error_position);
      return code;
    }
    if (state_.root == 0) return w_.Fail(kInsertSyntaxError, first);
    root = state_.root;
    valueClass = GetExpressionClass(*p_.arena, root);
    return kOk;
  }

  // The rows after VALUES: "(" values ")" joined by ","; nothing else may
  // follow a row.
  int32_t ParseValues(int32_t first) {
    InlineArray<WordSpan, kInlineItems> rows;
    for (int32_t i = first;;) {
      if (!w_.Opens(i)) return w_.Fail(kInsertSyntaxError, i);
      const int32_t close = w_.MatchingClose(i, end_);
      if (close < 0) return w_.Fail(kInsertSyntaxError, end_);  // the ")" is missing at the end
      if (!rows.PushBack({i, close})) return kOutOfMemory;
      if (close + 1 >= end_) break;
      if (w_.Id(close + 1) != token::kComma) return w_.Fail(kInsertSyntaxError, close + 1);
      i = close + 2;
    }
    uint32_t records = 0;
    if (NewQueryRecord<InsertRecord>(p_, records, static_cast<uint32_t>(rows.size())) != kOk) return kOutOfMemory;
    for (size_t r = 0; r < rows.size(); ++r) {
      const uint32_t record = records + static_cast<uint32_t>(r * sizeof(InsertRecord));
      if (int32_t code = ParseRow(rows[r].first, rows[r].second, r == 0, record); code != kOk) return code;
    }
    return StoreRecords(records, static_cast<uint32_t>(rows.size()));
  }

  // The values of one row, split at "," outside parentheses.
  int32_t ParseRow(int32_t open, int32_t close, bool firstRow, uint32_t record) {
    InlineArray<WordSpan, kInlineItems>& values = rowValues_;
    values.Clear();
    int32_t depth = 0;
    int32_t start = open + 1;
    for (int32_t i = open + 1; i < close; ++i) {
      if (w_.Opens(i)) ++depth;
      if (w_.Closes(i)) --depth;
      if (depth == 0 && w_.Id(i) == token::kComma) {
        if (!values.PushBack({start, i})) return kOutOfMemory;
        start = i + 1;
      }
    }
    if ((start < close || !values.empty()) && !values.PushBack({start, close})) return kOutOfMemory;
    const size_t expected = hasColumnList_ || !firstRow ? columnCells_.size() : values.size();
    if (values.size() != expected) return w_.Fail(kFieldNumberError, open);
    InlineArray<uint32_t, kInlineItems>& cells = rowCells_;
    cells.Clear();
    for (size_t k = 0; k < values.size(); ++k) {
      uint32_t cell = 0;
      if (int32_t code = RowCell(k, firstRow, cell); code != kOk) return code;
      if (!cells.PushBack(cell)) return kOutOfMemory;
      const uint8_t column = hasColumnList_ ? columnTypes_[k] : static_cast<uint8_t>(k + 1 <= 255 ? k + 1 : 0);
      uint32_t root = 0;
      uint8_t valueClass = 0;
      if (int32_t code = ParseValue(values[k].first, values[k].second, column, root, valueClass); code != kOk) {
        return code;
      }
      EditQueryRecord<InsertValueCell>(p_, cell, [&](InsertValueCell& c) {
        c.expression_class = valueClass;
        c.value = root;
      });
    }
    ChainCells(cells);
    FillRecord(record, cells);
    return kOk;
  }

  // Row 0 of a column list uses the list's cells; every other row copies
  // them (name, JSON column); without a list the first row makes the
  // positional cells that later rows copy.
  int32_t RowCell(size_t k, bool firstRow, uint32_t& cell) {
    if (firstRow && hasColumnList_) {
      cell = columnCells_[k];
      return kOk;
    }
    if (NewQueryRecord<InsertValueCell>(p_, cell) != kOk) return kOutOfMemory;
    if (firstRow) return columnCells_.PushBack(cell) ? kOk : kOutOfMemory;
    const auto pattern = LoadQueryRecord<InsertValueCell>(p_, columnCells_[k]);
    EditQueryRecord<InsertValueCell>(p_, cell, [&](InsertValueCell& c) {
      c.column_number = pattern.column_number;
      c.name_size = pattern.name_size;
      c.name = pattern.name;
    });
    return kOk;
  }

  void ChainCells(std::span<const uint32_t> cells) {
    for (size_t k = 1; k < cells.size(); ++k) {
      EditQueryRecord<InsertValueCell>(p_, cells[k - 1], [&](InsertValueCell& c) { c.next = cells[k]; });
    }
  }
  void FillRecord(uint32_t record, std::span<const uint32_t> cells) {
    EditQueryRecord<InsertRecord>(p_, record, [&](InsertRecord& r) {
      r.target = targetRef_;
      r.cell_count = static_cast<uint32_t>(cells.size());
      r.first_cell = cells.empty() ? 0 : cells.front();
      r.positional = hasColumnList_ || form_ == InsertForm::kSet ? 0 : 1;
      r.modifiers = modifiers_;
    });
  }

  // INSERT ... SELECT (or a query expression): every cell takes the block.
  int32_t ParseQuerySource(int32_t first) {
    if (!w_.Is(first, "SELECT") && !w_.Is(first, "WITH") && !w_.Opens(first)) {
      return w_.Fail(kInsertSyntaxError, first);
    }
    TokenRange range{};
    range.first = first;
    range.end = end_;
    range.subquery_kind = kPlainSubquery;
    QueryOutputs out;
    if (int32_t code = ParseNestedQuery(p_, t_, range, out); code != kOk) return code;
    if (out.lock_mode != 0) return w_.Fail(kInvalidForUpdate, first);
    if (!hasColumnList_) {
      for (uint32_t k = VisibleItems(out.block); k > 0; --k) {
        uint32_t cell = 0;
        if (NewQueryRecord<InsertValueCell>(p_, cell) != kOk || !columnCells_.PushBack(cell)) return kOutOfMemory;
      }
    }
    if (columnCells_.empty()) return w_.Fail(kInsertSyntaxError, first);
    for (uint32_t cell : columnCells_) {
      EditQueryRecord<InsertValueCell>(p_, cell, [&](InsertValueCell& c) {
        c.expression_class = kQueryBlockValueClass;
        c.value = out.block;
      });
    }
    ChainCells(columnCells_);
    uint32_t record = 0;
    if (NewQueryRecord<InsertRecord>(p_, record) != kOk) return kOutOfMemory;
    FillRecord(record, columnCells_);
    EditQueryRecord<InsertRecord>(p_, record, [&](InsertRecord& r) {
      r.query_source = 1;
      r.source_block = out.block;
    });
    return StoreRecords(record, 1);
  }
  uint32_t VisibleItems(uint32_t block) {
    uint32_t count = 0;
    for (uint32_t item = LoadQueryRecord<QueryBlock>(p_, block).first_select_item; item != 0;) {
      const auto entry = LoadQueryRecord<SelectItem>(p_, item);
      if (entry.hidden == 0) ++count;
      item = entry.next;
    }
    return count;
  }

  // table SET column = value, ...
  int32_t ParseSetForm(int32_t i) {
    if (!w_.Is(i, "SET")) return w_.Fail(kInsertSyntaxError, i);
    InlineArray<uint32_t, kInlineItems> cells;
    if (int32_t code = ParseAssignments(i + 1, cells); code != kOk) return code;
    uint32_t record = 0;
    if (NewQueryRecord<InsertRecord>(p_, record) != kOk) return kOutOfMemory;
    FillRecord(record, cells);
    return StoreRecords(record, 1);
  }

  // ON DUPLICATE KEY UPDATE column = value, ... up to the statement's end:
  // one chain of cells that every row record names. A column may be named
  // again here though the rows gave it, and twice in the list, whose
  // values are evaluated left to right as an UPDATE's are.
  int32_t ParseDuplicateUpdate(int32_t first) {
    end_ = t_.count;
    seen_.Clear();
    repeatsAllowed_ = true;
    InlineArray<uint32_t, kInlineItems> cells;
    if (int32_t code = ParseAssignments(first, cells); code != kOk) return code;
    for (uint32_t r = 0; r < recordCount_; ++r) {
      EditQueryRecord<InsertRecord>(p_, records_ + r * static_cast<uint32_t>(sizeof(InsertRecord)),
                                    [&](InsertRecord& record) { record.first_duplicate_update = cells[0]; });
    }
    return kOk;
  }

  // column = value, ... from `first` to the end, chained: the "=" of an
  // assignment is the first one outside parentheses; the rest up to the
  // next "," is the value.
  int32_t ParseAssignments(int32_t first, InlineArray<uint32_t, kInlineItems>& cells) {
    for (int32_t start = first;;) {
      int32_t stop = start;
      for (int32_t depth = 0; stop < end_; ++stop) {
        if (w_.Opens(stop)) ++depth;
        if (w_.Closes(stop)) --depth;
        if (depth == 0 && w_.Id(stop) == token::kComma) break;
      }
      uint32_t cell = 0;
      if (int32_t code = ParseAssignment(start, stop, cell); code != kOk) return code;
      if (outOfMemory_ || !cells.PushBack(cell)) return kOutOfMemory;
      if (stop >= end_) break;
      start = stop + 1;
    }
    ChainCells(cells);
    return kOk;
  }

  // column = value, or table.column = value with the target's own name.
  int32_t ParseAssignment(int32_t start, int32_t stop, uint32_t& cell) {
    char name[ServerSqlParser::kNameBufferSize] = {};
    int32_t column = start;
    if (w_.First(start + 1) == '.' && start + 1 < stop) {
      if (!w_.ReadName(start, name, end_)) return w_.Fail(kExpectedTableName, start);
      if (StrCompareNoCase(name, table_) != 0) return w_.Fail(kExpectedTableName, start);
      column = start + 2;
    }
    if (column >= stop) return w_.Fail(kInsertSyntaxError, column);
    if (w_.Id(column) != token::kDollar && !w_.ReadName(column, name, end_)) return w_.Fail(kExpectedField, column);
    if (w_.Id(column) == token::kDollar) std::strcpy(name, "$");
    if (w_.Id(column + 1) != token::kEquals || column + 1 >= stop) return w_.Fail(kInsertSyntaxError, column + 1);
    if (!repeatsAllowed_ && SeenBefore(IsJsonColumn(column, name) ? "$JSON" : name, column)) {
      return kColumnSpecifiedTwice;
    }
    if (int32_t code = NewColumnCell(column, name, cell); code != kOk) return code;
    uint32_t root = 0;
    uint8_t valueClass = 0;
    const uint8_t number = IsJsonColumn(column, name) || object_ == nullptr ? 0 : object_->m_mapFieldName.Find(name);
    if (int32_t code = ParseValue(column + 2, stop, number, root, valueClass); code != kOk) return code;
    EditQueryRecord<InsertValueCell>(p_, cell, [&](InsertValueCell& c) {
      c.expression_class = valueClass;
      c.value = root;
    });
    return kOk;
  }

  // The records into the head (INSERT) or the REPLACE list.
  int32_t StoreRecords(uint32_t first, uint32_t count) {
    records_ = first;
    recordCount_ = count;
    StatementHeadRecord head = LoadRecord<StatementHeadRecord>(p_.Head());
    if (replace_) {
      EditQueryRecord<ReplaceRecordList>(p_, list_, [&](ReplaceRecordList& l) {
        l.first_record = first;
        l.record_count = count;
      });
      head.first_record = list_;
    } else {
      head.first_record = first;
      head.flush_target_or_records = count;
    }
    StoreRecord(p_.Head(), head);
    return kOk;
  }

  ServerSqlParser& p_;
  TokenList& t_;
  QueryWords w_;
  const bool replace_;
  InsertForm form_ = InsertForm::kNone;
  int32_t end_ = 0;
  uint8_t modifiers_ = 0;
  uint32_t list_ = 0;
  uint32_t targetRef_ = 0;
  int32_t duplicateAt_ = 0;  // the word ON of ON DUPLICATE KEY UPDATE, 0 none
  uint32_t records_ = 0;     // the row records, once stored
  uint32_t recordCount_ = 0;
  char schema_[ServerSqlParser::kNameBufferSize] = {};
  char table_[ServerSqlParser::kNameBufferSize] = {};
  const ObjectInfo* object_ = nullptr;
  bool hasColumnList_ = false;
  InlineArray<uint32_t, kInlineItems> columnCells_;
  InlineArray<uint8_t, kInlineItems> columnTypes_;
  InlineArray<ColumnName, kInlineItems> seen_;
  bool outOfMemory_ = false;  // a name could not be kept for SeenBefore
  bool repeatsAllowed_ = false;  // ON DUPLICATE KEY UPDATE names a column as often as it likes
  // Reused by every VALUES row: a row allocates nothing of its own.
  InlineArray<WordSpan, kInlineItems> rowValues_;
  InlineArray<uint32_t, kInlineItems> rowCells_;
  ExprParseState state_;
};

int32_t ParseInsertOrReplace(ServerSqlParser& parser, const StatementCall& call, bool replace) {
  if (parser.arena == nullptr || parser.Head() == nullptr) return kNullArgument;
  TokenList tokens;
  if (int32_t code = parser.SplitWords(call.text, call.length, call.sharedText, call.start, tokens); code != kOk) {
    return code;
  }
  InsertParser insert(parser, tokens, replace);
  if (int32_t code = insert.Run(); code != kOk) return code;
  if (int32_t code = WriteTableSlots(parser); code != kOk) return code;
  return parser.FinishStatement();
}

}  // namespace

int32_t ParseInsertStatement(ServerSqlParser& parser, const StatementCall& call) {
  return ParseInsertOrReplace(parser, call, false);
}

int32_t ParseReplaceStatement(ServerSqlParser& parser, const StatementCall& call) {
  return ParseInsertOrReplace(parser, call, true);
}

}  // namespace trelun
