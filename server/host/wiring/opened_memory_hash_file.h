#pragma once
// A memory hash index file (type 4) as the system manager holds it: the
// region the persistence service loaded, opened by its mapping name; its
// head is copied for saving like the other memory files'.
#include <span>

#include "server/storage/index/memory_hash_file.h"
#include "server/system/system_seams.h"

namespace trelun {

class OpenedMemoryHashFile final : public OpenedDataFile {
 public:
  explicit OpenedMemoryHashFile(MemoryHashFileServices services) : file_(services) {}
  ~OpenedMemoryHashFile() override {
    if (file_.is_open()) (void)file_.Close();
  }
  uint8_t* Header() const override { return file_.GetFileHeader(); }
  [[nodiscard]] int32_t CopyHeader(std::span<std::byte> area) override {
    return file_.CopyHeaderForSave(nullptr, reinterpret_cast<uint8_t*>(area.data()),
                                   static_cast<int64_t>(area.size()));
  }
  [[nodiscard]] int32_t Close() override { return file_.Close(); }
  CMemoryHashFile& file() { return file_; }

 private:
  CMemoryHashFile file_;
};

// The hash file an entry holds, or null.
inline CMemoryHashFile* MemoryHashFileOf(OpenedDataFile* file) {
  auto* hash = dynamic_cast<OpenedMemoryHashFile*>(file);
  return hash != nullptr ? &hash->file() : nullptr;
}

}  // namespace trelun
