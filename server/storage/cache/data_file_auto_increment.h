#pragma once
// The auto-increment counter's store over the tables' data files: the
// counter lives in the table's directory entry of its data file, so a
// changed counter marks that file changed (slot 8), which takes the
// header with the entry to the next save. The largest key of an index
// cannot be read here yet: GetMaxKey says so, and the counter is then
// raised but never lowered (a lowered counter could hand out a key that
// exists).
#include <cstdint>

#include "server/catalog/dictionary/catalog_file_hooks.h"

namespace trelun {

class IStampSource;

class DataFileAutoIncrement final : public AutoIncrementStore {
 public:
  explicit DataFileAutoIncrement(IStampSource* stamps) : stamps_(stamps) {}
  [[nodiscard]] int32_t GetMaxKey(const IndexInfo& index, ValueCell* key) override;
  void SetFileModified(ObjectInfo& object) override;

 private:
  IStampSource* stamps_;
};

}  // namespace trelun
