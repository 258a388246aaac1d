#pragma once
// Cells for the arguments of calls with more than the few a call keeps on
// its own frame (a CASE of four WHENs has nine). Each call takes a run of
// them while it runs and gives it back when it returns; the calls inside
// its arguments take theirs after it. The cells stay with the evaluator,
// so a statement that evaluates such a call on millions of rows takes its
// memory once, not once a row.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/values/cell/value_cell.h"

namespace trelun {

class ArgumentCellStack {
 public:
  struct Mark {
    size_t block = 0;
    uint32_t used = 0;
  };

  Mark Top() const { return {block_, used_}; }
  // `count` cells in a row after those in use, cleared; null when no
  // memory is left.
  [[nodiscard]] ValueCell* Take(uint32_t count);
  // Gives back every cell taken since `mark`.
  void ReturnTo(Mark mark) {
    block_ = mark.block;
    used_ = mark.used;
  }

 private:
  struct Block {
    std::unique_ptr<ValueCell[]> cells;
    uint32_t size = 0;
  };
  std::vector<Block> blocks_;
  size_t block_ = 0;   // the block cells are taken from
  uint32_t used_ = 0;  // the cells of it in use
};

// Gives back, when it goes out of scope, the cells taken while it lived.
class ArgumentCellsScope {
 public:
  explicit ArgumentCellsScope(ArgumentCellStack& stack) : stack_(stack), mark_(stack.Top()) {}
  ~ArgumentCellsScope() { stack_.ReturnTo(mark_); }
  ArgumentCellsScope(const ArgumentCellsScope&) = delete;
  ArgumentCellsScope& operator=(const ArgumentCellsScope&) = delete;

 private:
  ArgumentCellStack& stack_;
  ArgumentCellStack::Mark mark_;
};

}  // namespace trelun
