/*
 * Maps each group index to a place in a fixed array of files and hands the call to the
 * platform::File there, returning its result unchanged. An index must be opened before reads,
 * writes, syncs or size queries reach its file.
 */
#include "storage_service/redo/redo_file_layer.h"

#include <cerrno>

namespace trelun::storage_service {

platform::File* PlatformRedoFiles::FileOf(int32_t index) {
  // The range is checked while the index is still signed; cast first, -1 would become a huge
  // subscript.
  if (index < 0 || index >= static_cast<int32_t>(files_.size())) return nullptr;
  return &files_[static_cast<size_t>(index)];
}

int PlatformRedoFiles::Open(int32_t index, const std::string& path, bool create) {
  platform::File* file = FileOf(index);
  if (file == nullptr) return EINVAL;
  return file->Open(path, platform::FileAccess::kReadWrite,
                    create ? platform::FileCreation::kCreateIfMissing : platform::FileCreation::kOpenExisting);
}

int PlatformRedoFiles::ReadAt(int32_t index, uint64_t offset, void* buffer, size_t size) {
  platform::File* file = FileOf(index);
  // The null test comes first, so a bad index never reaches is_open; it gives EBADF here but
  // EINVAL in Open.
  return file == nullptr || !file->is_open() ? EBADF : file->ReadAt(offset, buffer, size);
}

int PlatformRedoFiles::WriteAt(int32_t index, uint64_t offset, const void* data, size_t size) {
  platform::File* file = FileOf(index);
  return file == nullptr || !file->is_open() ? EBADF : file->WriteAt(offset, data, size);
}

int PlatformRedoFiles::SyncData(int32_t index) {
  platform::File* file = FileOf(index);
  return file == nullptr || !file->is_open() ? EBADF : file->SyncData();
}

int PlatformRedoFiles::Size(int32_t index, uint64_t* size) {
  platform::File* file = FileOf(index);
  return file == nullptr || !file->is_open() ? EBADF : file->ReadSize(size);
}

}  // namespace trelun::storage_service
