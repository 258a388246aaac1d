#pragma once
// The rows of a finished chain of query blocks (UNION, INTERSECT, EXCEPT)
// as the result writer reads them; which cells are hidden is the first
// block's select list's.
#include <cstdint>

#include "server/sql/exec/result_row_source.h"
#include "server/sql/exec/result_set_chain.h"

namespace trelun {

class ChainResultRows final : public mysql::ResultRowSource {
 public:
  explicit ChainResultRows(ResultSetChain& chain) : chain_(chain) {}

  [[nodiscard]] int32_t MoveFirst() override { return chain_.MoveFirst(); }
  [[nodiscard]] int32_t NextRow(const ValueCell** row) override { return chain_.NextRow(row); }
  uint32_t CellCount() const override { return chain_.CellCount(); }
  bool Hidden(uint32_t cell) const override { return chain_.Hidden(cell); }

 private:
  ResultSetChain& chain_;
};

// A chain's result kept with the rows that read it: a derived table's.
struct OwnedChainResult {
  explicit OwnedChainResult(CBlockSource* budget = nullptr) : chain(budget) {}
  ResultSetChain chain;
  ChainResultRows rows{chain};
};

}  // namespace trelun
