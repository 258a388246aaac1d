#pragma once
// CHECKSUM TABLE's number: the sum, modulo 2^32, of a CRC-32 of each row's
// column values, so that it does not depend on the order rows are read in,
// where they are stored or which version numbers they carry: tables with
// equal contents have equal checksums, before and after a restart. Each
// column contributes its type, then a NULL mark, or its bytes (texts and
// byte strings, JSON documents as stored) or its text form (numbers,
// dates, times, DECIMAL). The number
// differs from MySQL's, which sums CRCs of its own row format.
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

class TableChecksum {
 public:
  // One row's decoded cells.
  void AddRow(const ValueCell* cells, uint32_t count);
  uint32_t value() const { return sum_; }

 private:
  uint32_t sum_ = 0;
};

}  // namespace trelun
