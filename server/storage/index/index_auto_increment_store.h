#pragma once
// The catalogue's AutoIncrementStore over the indexes' files: the largest
// key of an index bound to a cached index file or a memory B-tree file,
// read through the tree, or of an integer memory hash index, read by a
// walk of its chains, under the shared index lock, for the counter of an AUTO_INCREMENT column (at
// start and when the counter is reset).
#include <functional>
#include <string>

#include "server/catalog/dictionary/catalog_file_hooks.h"
#include "server/storage/index/base_index_file.h"

namespace trelun {

class IndexFileAutoIncrementStore final : public AutoIncrementStore {
 public:
  // `mark_changed` marks the table's data file changed (the caller's file
  // layer); `context` is the calling session's.
  IndexFileAutoIncrementStore(const IndexFileContext& context, std::function<void(ObjectInfo&)> mark_changed)
      : context_(context), mark_changed_(std::move(mark_changed)) {}

  // kOk with the key; kBtreeRootNodeInvalid for an index without keys;
  // kIndexIdInvalid for an index bound to neither file; the
  // lock's and the tree's failures. The key may point into this store
  // (a text key), so it is read before the store goes.
  [[nodiscard]] int32_t GetMaxKey(const IndexInfo& index, ValueCell* key) override;
  void SetFileModified(ObjectInfo& object) override {
    if (mark_changed_) mark_changed_(object);
  }

 private:
  IndexFileContext context_;
  std::function<void(ObjectInfo&)> mark_changed_;
  std::string text_;
};

}  // namespace trelun
