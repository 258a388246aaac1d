#pragma once
// A memory B-tree index file (type 3) as the system manager holds it: the
// region the persistence service loaded, opened by its mapping name; its
// head is copied for saving like a memory data file's.
#include <span>

#include "server/storage/index/memory_btree_file.h"
#include "server/system/system_seams.h"

namespace trelun {

class OpenedMemoryBTreeFile final : public OpenedDataFile {
 public:
  explicit OpenedMemoryBTreeFile(MemoryIndexFileServices services) : file_(services) {}
  ~OpenedMemoryBTreeFile() override {
    if (file_.is_open()) (void)file_.Close();
  }
  uint8_t* Header() const override { return file_.GetFileHeader(); }
  [[nodiscard]] int32_t CopyHeader(std::span<std::byte> area) override {
    return file_.CopyHeaderForSave(nullptr, reinterpret_cast<uint8_t*>(area.data()),
                                   static_cast<int64_t>(area.size()));
  }
  [[nodiscard]] int32_t Close() override { return file_.Close(); }
  CMemoryBTreeFile& file() { return file_; }

 private:
  CMemoryBTreeFile file_;
};

}  // namespace trelun
