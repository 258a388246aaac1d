#include "server/host/memory_file_opener.h"

#include <new>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "formats/data_file_types.h"

namespace trelun {

OpenedMemoryFile::~OpenedMemoryFile() {
  if (file_.is_open()) (void)file_.Close();
}

int32_t OpenedMemoryFile::CopyHeader(std::span<std::byte> area) {
  return file_.CopyHeaderForSave(nullptr, reinterpret_cast<uint8_t*>(area.data()), static_cast<int64_t>(area.size()));
}

int32_t OpenedMemoryFile::Close() { return file_.Close(); }

int32_t MemoryFileOpener::Open(uint8_t file_number, uint8_t file_type, const std::string& path,
                               const std::string& mapping_name, std::unique_ptr<OpenedDataFile>* file) {
  if (file_type == static_cast<uint8_t>(formats::DataFileType::kCachedTableDataFile) && tables_ != nullptr) {
    CachedTableServices services;
    if (int32_t rc = tables_->Services(&services); rc != kOk) return rc;
    auto opened = std::unique_ptr<OpenedCachedTableFile>(new (std::nothrow) OpenedCachedTableFile(services, tables_));
    if (!opened) return kOutOfMemory;
    if (int32_t rc = opened->Open(file_number); rc != kOk) return rc;
    *file = std::move(opened);
    return kOk;
  }
  if (file_type == static_cast<uint8_t>(formats::DataFileType::kCachedIndexFile)) {
    return cached_index_.Open(file_number, file);
  }
  if (file_type != static_cast<uint8_t>(formats::DataFileType::kMemoryDataFile)) return kMemoryFileTypeNotSupported;
  auto opened = std::unique_ptr<OpenedMemoryFile>(new (std::nothrow) OpenedMemoryFile(services_));
  if (!opened) return kOutOfMemory;
  MemoryFileRecord record;
  record.mapping_name = mapping_name;
  record.path = path;
  record.file_type = file_type;
  if (int32_t rc = opened->file().Open(record); rc != kOk) return rc;
  *file = std::move(opened);
  return kOk;
}

int32_t MemoryFileOpener::PrepareCachedFile(uint8_t file_number, uint8_t file_type, int32_t max_objects) {
  if (!formats::IsCachedFileType(static_cast<formats::DataFileType>(file_type))) return kOk;
  return cached_index_.Prepare(file_number, file_type, max_objects);
}

void MemoryFileOpener::ReleaseCachedFile(uint8_t file_number, uint8_t file_type) {
  if (formats::IsCachedFileType(static_cast<formats::DataFileType>(file_type))) cached_index_.Release(file_number);
}

bool RegistryFileTable::HoldsObject(uint8_t file_no, int32_t id) {
  if (files_ == nullptr) return false;
  CSessionCriticalPtr hold(files_->lock(), nullptr);
  QuoltFileEntry* entry = files_->entry(file_no);
  if (entry == nullptr || !entry->file) return false;
  if (auto* cached = dynamic_cast<OpenedCachedTableFile*>(entry->file.get())) {
    return cached->file().HasObject(id) == kOk;
  }
  if (CCacheIndexFile* index = CachedIndexFileOf(entry->file.get())) return index->HasObject(id) == kOk;
  auto* memory = dynamic_cast<OpenedMemoryFile*>(entry->file.get());
  return memory != nullptr && memory->file().HasObject(id) == kOk;
}

}  // namespace trelun
