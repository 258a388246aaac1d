#include "server/storage/index/memory_index_file.h"

#include "formats/layout_field.h"
#include "formats/memory_file_image.h"
#include "formats/shared_stamp.h"
#include "formats/system_file_flags.h"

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

uint8_t CBaseMemoryIndexFile::GetKeyOrder() const {
  const uint8_t* header = GetFileHeader();
  return header != nullptr ? LAYOUT_LOAD(header, MemoryFileHeader, key_order) : kKeyOrderVersion;
}

void CBaseMemoryIndexFile::SetKeyOrder(const IndexFileContext& context, uint8_t version) {
  uint8_t* header = GetFileHeader();
  if (header == nullptr) return;
  LAYOUT_STORE(header, MemoryFileHeader, key_order, version);
  RaiseSharedStamp(header + offsetof(MemoryFileHeader, newest_change), context.stamp);
  SharedByte(header, offsetof(MemoryFileHeader, changed)).store(1, std::memory_order_release);
}

}  // namespace trelun
