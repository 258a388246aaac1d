#pragma once
// The rows of a finished chain of query blocks (UNION, INTERSECT, EXCEPT)
// as the result writer reads them; which cells are hidden is the first
// block's select list's.
#include <cstdint>
#include <vector>

#include "server/protocol/mysql/record_set_bson.h"
#include "server/sql/exec/result_set_chain.h"

namespace trelun {

class ChainResultRows final : public mysql::ResultRowSource {
 public:
  ChainResultRows(ResultSetChain& chain, const std::vector<bool>& hidden) : chain_(chain), hidden_(hidden) {}

  [[nodiscard]] int32_t MoveFirst() override { return chain_.MoveFirst(); }
  [[nodiscard]] int32_t NextRow(const ValueCell** row) override { return chain_.NextRow(row); }
  uint32_t CellCount() const override { return static_cast<uint32_t>(hidden_.size()); }
  bool Hidden(uint32_t cell) const override { return cell >= hidden_.size() || hidden_[cell]; }

 private:
  ResultSetChain& chain_;
  const std::vector<bool>& hidden_;
};

}  // namespace trelun
