// Select items from SQL text run through a query result set over a few
// rows: grouping with aggregates (DISTINCT ones inside expressions too),
// DISTINCT and ORDER BY act on trees the parser builds from outside input.
// Input: a flag byte (bit 0 the items pick tokens from a vocabulary, one
// byte each; bit 1 GROUP BY the first item; bit 2 DISTINCT; bit 3 ORDER BY
// the last item descending; bit 4 WITH ROLLUP on the GROUP BY), then up to
// four items separated by the part separator.
//
// Invariants:
//  - configuring, adding rows, finishing and reading return, whatever the
//    items (no crash, no read outside the arena, no leak under ASan);
//  - every read of a finished result gives the same rows;
//  - a container emptied with Reset gives the same rows again;
//  - the rows it read are unchanged afterwards.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/session/expression_class.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/evaluator/cell_copies.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/sql/exec/query_result_set.h"
#include "server/sql/exec/statement_memory_budget.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/tests/support/bind_column_names.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/parse_arena.h"

namespace trelun {
namespace {

constexpr const char* kVocabulary[] = {
    "1",    "0",   "2.5",   "NULL", "'ab'", "a",     "b",      "c",    "(",   ")",    ",",   "+",     "-",
    "*",    "/",   "=",     "<",    "AND",  "OR",    "NOT",    "IS",   "IN",  "SUM",  "COUNT", "MAX", "MIN",
    "AVG",  "DIV", "%",     "CONCAT", "IFNULL", "ABS", "DISTINCT", "BIT_OR", "LENGTH", "'x'", "-1", "ROUND",
};
constexpr size_t kMaxItems = 4;
constexpr int32_t kRows = 6;

struct Row {
  int32_t count = 3;
  ValueCell cells[3];
};

// The root of one parsed and bound item, or 0.
uint32_t ParseItem(CServiceBson& arena, ServerSqlParser& parser, std::unique_ptr<char[]>& copy,
                   const std::string& text) {
  TokenList list;
  if (!fuzz::SplitCopy(parser, text, copy, list) || list.count == 0) return 0;
  const uint32_t root = fuzz::ParseExpressionRoot(arena, parser, list);
  if (root == 0) return 0;
  const testing::ColumnNames names = {{"a", {1, 1}}, {"b", {1, 2}}, {"c", {1, 3}}};
  testing::ColumnNameBinder(arena, names).Expression(root);
  return root;
}

// An ORDER BY or GROUP BY list of one key naming `item`.
uint32_t OneKey(CServiceBson& arena, uint32_t item, uint8_t direction, bool rollup = false) {
  uint8_t* place = nullptr;
  uint32_t entries = 0;
  uint32_t list = 0;
  OrderItem key{};
  key.direction = direction;
  key.select_item = item;
  if (AllocRecord(arena, sizeof key, place, entries) != 0) return 0;
  StoreRecord(place, key);
  OrderList head{};
  head.count = 1;
  head.rollup = rollup ? 1 : 0;
  head.entries = entries;
  if (AllocRecord(arena, sizeof head, place, list) != 0) return 0;
  StoreRecord(place, head);
  return list;
}

// Every row read, as cells; false when a read fails.
bool ReadAll(CQueryDataID& rows, std::vector<ValueCell>& out) {
  out.clear();
  if (rows.MoveFirst() != 0) return false;
  for (uint32_t guard = 0; guard <= kRows + 1u; ++guard) {
    const uint64_t* ids = nullptr;
    const ValueCell* row = nullptr;
    if (rows.NextRow(&ids, &row) != 0) return false;
    if (row == nullptr) return true;
    out.insert(out.end(), row, row + rows.SelectCount());
  }
  return false;
}

bool SameRows(const std::vector<ValueCell>& a, const std::vector<ValueCell>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || CompareValueCells(a[i], b[i], TextOrder::kBytes) != 0) return false;
  }
  return true;
}

// Configures, fills and finishes `rows`; false when any step is refused.
bool Run(CQueryDataID& rows, CServiceBson& arena, const QueryBlock& block, const RowSlot* slots) {
  rows.Evaluator().arena = &arena;
  if (rows.SetQuery(block) != 0) return false;
  for (int32_t r = 0; r < kRows; ++r) {
    const uint64_t id = static_cast<uint64_t>(r) + 1;
    if (rows.AddRow(&slots[r], &id) != 0) return false;
  }
  return rows.FinishQueryBlock() == 0;
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  if (size > 1024) return 0;
  fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  CServiceBson arena;
  ServerSqlParser parser;
  if (!fuzz::StartExpressionArena(arena, parser)) return 0;

  // The items as select items, chained.
  std::string all_text;
  std::unique_ptr<char[]> copies[kMaxItems];
  uint32_t handles[kMaxItems] = {};
  QueryBlock block{};
  block.from_count = 1;
  for (size_t i = 0; i < kMaxItems && !input.Empty(); ++i) {
    const std::string text = fuzz::TextOrPicks(input.Part(), (flags & 1) != 0, kVocabulary);
    all_text += text + "|";
    SelectItem item{};
    item.expression = ParseItem(arena, parser, copies[i], text);
    if (item.expression == 0) return 0;
    item.expression_class = GetExpressionClass(arena, item.expression);
    if (item.expression_class == kClassAggregate) block.aggregate = 1;
    uint8_t* place = nullptr;
    if (AllocRecord(arena, sizeof item, place, handles[i]) != 0) return 0;
    StoreRecord(place, item);
    if (i == 0) {
      block.first_select_item = handles[i];
    } else {
      uint8_t* before = RecordAddress(arena, handles[i - 1]);
      SelectItem previous = LoadRecord<SelectItem>(before);
      previous.next = handles[i];
      StoreRecord(before, previous);
    }
    ++block.select_count;
  }
  if (block.select_count == 0) return 0;
  if ((flags & 2) != 0) block.group_by = OneKey(arena, handles[0], 0, (flags & 16) != 0);
  if ((flags & 8) != 0) block.order_by = OneKey(arena, handles[block.select_count - 1], kOrderDescending);
  block.distinct = (flags & 4) != 0 ? 1 : 0;

  // (a INT, b INT or NULL, c VARCHAR) with repeats.
  static const char* const kTexts[] = {"pear", "Fig", "PEAR"};
  Row table[kRows];
  RowSlot slots[kRows];
  for (int32_t r = 0; r < kRows; ++r) {
    table[r].cells[0] = IntCell(r % 3);
    table[r].cells[1] = r % 4 == 3 ? NullCell() : IntCell(r * 7 % 5);
    const char* text = kTexts[r % 3];
    table[r].cells[2] = BytesCell(ValueType::Varchar, text, static_cast<uint32_t>(std::strlen(text)));
    slots[r].kind = RowKind::kCountedCells;
    slots[r].data = &table[r];
    slots[r].data_id = static_cast<uint64_t>(r) + 1;
  }
  Row before[kRows];
  std::memcpy(static_cast<void*>(before), table, sizeof table);

  StatementMemoryBudget budget;
  {
    CQueryDataID rows(&budget);
    if (Run(rows, arena, block, slots)) {
      std::vector<ValueCell> first;
      std::vector<ValueCell> second;
      if (ReadAll(rows, first) && ReadAll(rows, second)) {
        FUZZ_CHECK(SameRows(first, second), fuzz::PrintHex("items", all_text));
      }
      // The same rows from the emptied container.
      CTrelunBufferPool kept_texts;
      std::vector<ValueCell> kept(first.size());
      bool copied = true;
      for (size_t i = 0; i < first.size() && copied; ++i) copied = CopyCellsWithText(kept_texts, &first[i], 1, &kept[i]);
      rows.Reset();
      if (copied && Run(rows, arena, block, slots) && ReadAll(rows, second)) {
        FUZZ_CHECK(SameRows(kept, second), fuzz::PrintHex("items", all_text));
      }
    }
  }
  FUZZ_CHECK(budget.InUse() == 0, fuzz::PrintHex("items", all_text));
  FUZZ_CHECK(std::memcmp(static_cast<const void*>(before), table, sizeof table) == 0,
             fuzz::PrintHex("items", all_text));
  return 0;
}
