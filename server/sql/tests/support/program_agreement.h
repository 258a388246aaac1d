#pragma once
// Random expressions and rows for checking that a compiled program gives
// exactly what the tree walk gives: the same code and, on success, the
// same value byte for byte (text by its bytes). The property test draws
// its choices from seeded generators, the fuzz target from its input.
//
// Rows hold a (mostly INT), b (BIGINT, DECIMAL, DOUBLE), c (text, some of
// it numeric, some not ASCII) and d (any of these), each NULL at times, in
// counted cell rows, so one compiled program meets every type its typed
// paths guess at.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "core/values/decimal/decimal_text.h"
#include "server/sql/evaluator/compiled_program.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/evaluator/program_builder.h"
#include "server/sql/evaluator/row_slot.h"

namespace trelun::testing {

// A source of choices: a number below `n` (n > 0).
using PickFunction = std::function<uint32_t(uint32_t n)>;

inline const char* const kAgreementTexts[] = {"abc", "ABD", "ab", "", "12", " 7", "2.5", "xyz", "ab%c", "\303\241bc",
                                              "\xE4\xB8\xAD", "1e2", "a "};

class RandomExpressionWriter {
 public:
  explicit RandomExpressionWriter(PickFunction pick) : pick_(std::move(pick)) {}

  std::string Expression(int depth) {
    if (depth <= 0 || pick_(4) == 0) return Leaf();
    switch (pick_(12)) {
      case 0: return "(" + Expression(depth - 1) + Pick({" + ", " - ", " * ", " / ", " % ", " DIV "}) +
                     Expression(depth - 1) + ")";
      case 1:
      case 2: return "(" + Expression(depth - 1) + Pick({" = ", " <> ", " < ", " <= ", " > ", " >= ", " <=> "}) +
                     Expression(depth - 1) + ")";
      case 3: return "(" + Expression(depth - 1) + Pick({" AND ", " OR ", " XOR "}) + Expression(depth - 1) + ")";
      case 4: return "(NOT " + Expression(depth - 1) + ")";
      case 5: return "(" + Expression(depth - 1) + Pick({" IS NULL", " IS NOT NULL", " IS TRUE", " IS NOT FALSE"}) + ")";
      case 6: return "(" + Expression(depth - 1) + Pick({" BETWEEN ", " NOT BETWEEN "}) + Expression(depth - 1) +
                     " AND " + Expression(depth - 1) + ")";
      case 7: return "(" + Expression(depth - 1) + Pick({" IN (", " NOT IN ("}) + List() + "))";
      case 8: return "(" + Expression(depth - 1) + Pick({" LIKE ", " NOT LIKE "}) +
                     Pick({"'ab%'", "'AB%'", "'a_c'", "'%b%'", "''", "'%'", "'\xC3\xA1%'", "'12%'", "'ab\\%%'"}) + ")";
      case 9: return Pick({"ABS(", "-("}) + Expression(depth - 1) + ")";
      case 10: return Pick({"IFNULL(", "CONCAT(", "COALESCE("}) + Expression(depth - 1) + ", " +
                      Expression(depth - 1) + ")";
      default: return "(" + Expression(depth - 1) + Pick({" + ", " > ", " AND "}) + Leaf() + ")";
    }
  }

  // Cells for a, b, c and d.
  std::vector<ValueCell> Row() {
    std::vector<ValueCell> cells(4);
    cells[0] = pick_(6) == 0 ? NullCell() : IntCell(static_cast<int32_t>(pick_(25)) - 8);
    cells[1] = Number();
    cells[2] = pick_(6) == 0 ? NullCell() : Text();
    switch (pick_(4)) {
      case 0: cells[3] = IntCell(static_cast<int32_t>(pick_(5))); break;
      case 1: cells[3] = Text(); break;
      case 2: cells[3] = Number(); break;
      default: cells[3] = NullCell(); break;
    }
    return cells;
  }

 private:
  std::string Pick(std::initializer_list<const char*> words) {
    return words.begin()[pick_(static_cast<uint32_t>(words.size()))];
  }

  std::string Leaf() {
    switch (pick_(5)) {
      case 0:
      case 1: return Pick({"a", "b", "c", "d", "a", "c"});
      case 2: return std::to_string(static_cast<int>(pick_(30)) - 10);
      case 3: return Pick({"2.50", "0.1", "1e1", "NULL", "9223372036854775807", "-9223372036854775807", "4294967296"});
      default: return Pick({"'abc'", "'12'", "''", "'ab'", "' 5'", "'AB'", "'x'", "'2.5'"});
    }
  }

  std::string List() {
    std::string list = Leaf();
    const uint32_t more = pick_(5);
    for (uint32_t i = 0; i < more; ++i) list += ", " + Leaf();
    return list;
  }

  ValueCell Text() {
    const char* text = kAgreementTexts[pick_(sizeof kAgreementTexts / sizeof kAgreementTexts[0])];
    return BytesCell(ValueType::Varchar, text, static_cast<uint32_t>(std::strlen(text) + 1));
  }

  ValueCell Number() {
    switch (pick_(5)) {
      case 0: return BigintCell(static_cast<int64_t>(pick_(20)) - 5);
      case 1: return BigintCell(INT64_MAX - static_cast<int64_t>(pick_(3)));
      case 2: {
        ValueCell decimal{};
        if (DecimalFromText(pick_(2) == 0 ? "2.50" : "-0.125", decimal) != 0) return NullCell();
        return decimal;
      }
      case 3: return DoubleCell(static_cast<double>(pick_(9)) / 4.0, ValueType::Double);
      default: return NullCell();
    }
  }

  PickFunction pick_;
};

// Whether two results are the same: the code, and for a success the type
// and every byte of the cell (text and bytes by their contents, not where
// they lie).
inline bool SameResult(int32_t code1, const ValueCell& a, int32_t code2, const ValueCell& b) {
  if (code1 != code2) return false;
  if (code1 != 0) return true;
  if (a.type != b.type) return false;
  if (!ValueCell::HoldsBuffer(a.type)) return std::memcmp(&a, &b, sizeof a) == 0;
  if (a.length != b.length) return false;
  if (a.Text() == nullptr || b.Text() == nullptr) return a.Text() == b.Text();
  return std::memcmp(a.Text(), b.Text(), a.length) == 0;
}

// Evaluates `root` over each row both ways, with one program built once:
// the first row (index) where they differ, or -1 when they agree on all;
// -2 when no program could be built.
inline int CompareProgramWithTree(ExprEvaluator& evaluator, uint32_t root, const std::vector<RowSlot>& rows,
                                  std::string* detail = nullptr) {
  CompiledProgram program;
  if (!BuildProgram(evaluator, root, program)) return -2;
  const RowSlot* held = evaluator.current_row;
  int differs = -1;
  for (size_t i = 0; i < rows.size() && differs < 0; ++i) {
    evaluator.current_row = &rows[i];
    ValueCell tree{};
    ValueCell compiled{};
    // The walk alone: no program for the tree's inner nodes either.
    evaluator.programs.enabled = false;
    const int32_t tree_code = evaluator.EvaluateTree(root, tree);
    evaluator.programs.enabled = true;
    const int32_t compiled_code = program.Run(evaluator, compiled);
    if (!SameResult(tree_code, tree, compiled_code, compiled)) {
      differs = static_cast<int>(i);
      if (detail != nullptr) {
        *detail = "codes " + std::to_string(tree_code) + "/" + std::to_string(compiled_code) + " types " +
                  std::to_string(static_cast<int>(tree.type)) + "/" + std::to_string(static_cast<int>(compiled.type));
      }
    }
    tree.ReleaseBuffer();
    compiled.ReleaseBuffer();
    evaluator.scratch.Reset();
  }
  evaluator.current_row = held;
  return differs;
}

}  // namespace trelun::testing
