// Random expressions over random rows with NULLs, evaluated by the tree
// walk and by the program compiled from the same tree: the fuzzer's bytes
// make every choice of the expression's shape, its literals and the rows'
// cells (a byte per choice, 0 once the input is used up).
//
// Invariants:
//  - the program gives the walk's code and, on success, its value byte
//    for byte, on every row;
//  - neither leaves anything behind under the sanitizers (no read outside
//    a row or the arena, no leak, no double release of a text).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/session/service_bson.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/tests/support/bind_column_names.h"
#include "server/sql/tests/support/program_agreement.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/parse_arena.h"

namespace trelun {
namespace {

constexpr int kRows = 8;

struct CellRow {
  int32_t count = 4;
  ValueCell cells[4];
};

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  if (size > 1024) return 0;
  fuzz::FuzzInput input(data, size);
  testing::RandomExpressionWriter writer([&](uint32_t n) { return input.Empty() ? 0u : input.Byte() % n; });
  const std::string text = writer.Expression(5);
  std::vector<CellRow> cells(kRows);
  std::vector<RowSlot> rows(kRows);
  for (int i = 0; i < kRows; ++i) {
    const std::vector<ValueCell> row = writer.Row();
    for (size_t k = 0; k < row.size(); ++k) cells[i].cells[k] = row[k];
    rows[i].kind = RowKind::kCountedCells;
    rows[i].data = &cells[i];
  }
  CServiceBson arena;
  ServerSqlParser parser;
  if (!fuzz::StartExpressionArena(arena, parser)) return 0;
  std::unique_ptr<char[]> copy;
  TokenList list;
  if (!fuzz::SplitCopy(parser, text, copy, list)) return 0;
  const uint32_t root = fuzz::ParseExpressionRoot(arena, parser, list);
  if (root == 0) return 0;
  const testing::ColumnNames names = {{"a", {1, 1}}, {"b", {1, 2}}, {"c", {1, 3}}, {"d", {1, 4}}};
  testing::ColumnNameBinder(arena, names).Expression(root);
  ExprEvaluator evaluator;
  evaluator.arena = &arena;
  std::string detail;
  const int differs = testing::CompareProgramWithTree(evaluator, root, rows, &detail);
  FUZZ_CHECK(differs < 0, std::fprintf(stderr, "text: %s, row %d: %s\n", text.c_str(), differs, detail.c_str()));
  return 0;
}
