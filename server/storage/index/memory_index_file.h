#pragma once
// CBaseMemoryIndexFile: the opening that both memory index files (B-tree
// and hash) share. The persistence service creates and fills the mapping;
// the file opens it by name, checks its tag against the record's file type
// and hands the image to the kind's SetFileAddr, which checks every number
// it will follow. A refused image leaves nothing mapped or bound.
#include <cstddef>
#include <cstdint>

#include "platform/shared_memory.h"
#include "server/storage/index/base_index_file.h"

namespace trelun {

class CBaseMemoryIndexFile : public CBaseIndexFile {
 public:
  // 0 (also when open already, logged); 5 without the mapping; 6 for a
  // tag that is not the type's or an image SetFileAddr refuses; 3.
  [[nodiscard]] int32_t Open(const MemoryFileRecord& record) override;      // 1
  // Binds the mapped image: 0, 3, 6.                                       // 62
  [[nodiscard]] virtual int32_t SetFileAddr(uint8_t* base, size_t size) = 0;

 protected:
  // Forgets everything SetFileAddr bound (its maps and addresses).
  virtual void ForgetImage() = 0;
  void CloseMapping() { mapping_.Close(); }

 private:
  platform::SharedMemory mapping_;
};

}  // namespace trelun
