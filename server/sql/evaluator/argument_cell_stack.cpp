/*
 * Hands out runs of cells from blocks that are kept and reused. Adding a block moves no cells, so
 * runs handed out earlier stay valid.
 */
#include "server/sql/evaluator/argument_cell_stack.h"

#include <algorithm>
#include <new>

namespace trelun {
namespace {

constexpr uint32_t kFirstBlockCells = 256;  // a call has at most 255 arguments

}  // namespace

ValueCell* ArgumentCellStack::Take(uint32_t count) {
  // A run never spans two blocks: with 250 of 256 cells used, 10 more come from the next block.
  while (block_ < blocks_.size() && blocks_[block_].size - used_ < count) {
    ++block_;
    used_ = 0;
  }
  if (block_ == blocks_.size()) {
    const uint32_t size = std::max(count, blocks_.empty() ? kFirstBlockCells : 2 * blocks_.back().size);
    Block block;
    block.cells.reset(new (std::nothrow) ValueCell[size]);
    if (block.cells == nullptr) return nullptr;
    block.size = size;
    blocks_.push_back(std::move(block));
    used_ = 0;
  }
  ValueCell* cells = blocks_[block_].cells.get() + used_;
  used_ += count;
  // Reused cells still hold earlier values.
  std::fill(cells, cells + count, ValueCell{});
  return cells;
}

}  // namespace trelun
