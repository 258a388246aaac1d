#include "server/storage/index/memory_index_file.h"

#include "server/storage/memfile/memory_mapping_open.h"

namespace trelun {

int32_t CBaseMemoryIndexFile::Open(const MemoryFileRecord& record) {
  uint8_t* base = nullptr;
  if (int32_t rc = OpenMemoryMapping(mapping_, record, kIndexFileOpenMessages, &base); rc != kOk || base == nullptr) {
    return rc;
  }
  const int32_t rc = SetFileAddr(base, mapping_.size());
  if (rc != kOk) {
    if (rc == kMemoryFileDamaged) LogDamagedMemoryFile(record, kIndexFileOpenMessages);
    ForgetImage();
    mapping_.Close();
  }
  return rc;
}

}  // namespace trelun
