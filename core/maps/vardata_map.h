#pragma once
// A map from multi-column value keys to records for one statement, used to
// group variable-length data. Keys and records are borrowed: a node points at
// the caller's key cells, which must outlive it. Keys compare as in the hash
// index (see ValueKeyColumnEqual). Starts at 256 buckets and grows (x16, x4,
// x2) when it holds as many entries as buckets. Init, HashKey and the
// counts are those of ValueKeyTable.
#include <cstdint>

#include "core/maps/value_key_table.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

struct VardataNode {
  const ValueCell* key;
  void* record;
  VardataNode* next;
};
static_assert(sizeof(VardataNode) == 24);

class CVardataMap final : public ValueKeyTable<VardataNode*> {
 public:
  using Node = VardataNode;

  CVardataMap() = default;

  // When an equal key is held, its node takes `key` and `record` and
  // *previous receives the record it held; else the pair is added and
  // *previous is null. kOk; kOutOfMemory without memory (nothing added);
  // kNullArgument for a null argument (the key may be null for 0 key
  // columns); kNotInitialised before Init.
  [[nodiscard]] int32_t Replace(const ValueCell* key, void* record, void** previous);

  // For tests and debug builds: true when every node sits in the bucket its
  // key selects, no chain runs in a circle and the nodes number Count().
  [[nodiscard]] bool CheckInvariants() const;

 private:
  bool Grow();
};

}  // namespace trelun
