#pragma once
// The auto-increment counter's store as the server has it: the largest key
// read from the table's cached index file, for the running statement's
// transaction, and the changed counter saved with the table's data file.
#include "server/catalog/dictionary/catalog_file_hooks.h"
#include "server/storage/cache/data_file_auto_increment.h"

namespace trelun {

class IStampSource;

class HostAutoIncrementStore final : public AutoIncrementStore {
 public:
  explicit HostAutoIncrementStore(IStampSource& stamps) : data_files_(&stamps) {}
  // The key may point into memory this thread keeps until its next call.
  [[nodiscard]] int32_t GetMaxKey(const IndexInfo& index, ValueCell* key) override;
  void SetFileModified(ObjectInfo& object) override { data_files_.SetFileModified(object); }

 private:
  DataFileAutoIncrement data_files_;
};

}  // namespace trelun
