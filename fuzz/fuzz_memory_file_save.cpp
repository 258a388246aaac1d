// Saves a memory data file image whose head, directory, map page and
// blocks come from the input, as the persistence service saves an image the
// server may have damaged: stray chain links, block offsets and sizes, map
// entries. The save may refuse the file, but must not crash, loop, or read
// outside the image.
// Input: 56 bytes over the first directory entry, the rest over the first
// map page and the block area behind it; the header stays sound, so every
// input reaches the walks.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/layout_field.h"
#include "formats/memory_file_image.h"
#include "formats/memory_file_init.h"
#include "storage_service/memory/memory_storage.h"
#include "storage_service/storage_file_entry.h"

namespace {

constexpr int64_t kImageSize = 0x40000 * 3 + 0x10000;

std::string ScratchPath() {
  static const std::string path = [] {
    std::string pattern = "/tmp/trelun-fuzz-save-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  std::vector<std::byte> image(static_cast<size_t>(kImageSize));
  auto* base = reinterpret_cast<uint8_t*>(image.data());
  LAYOUT_STORE(base, MemoryFileHeader, directory_capacity, 16);
  LAYOUT_STORE(base, MemoryFileHeader, file_size, kImageSize);
  InitMemoryFileImage(MemoryImage{base, image.size()}, 1);
  LAYOUT_STORE(base, MemoryFileHeader, file_number, uint8_t{2});
  constexpr size_t kEntry = sizeof(ObjectDirectoryEntry);
  const size_t entry_bytes = size < kEntry ? size : kEntry;
  std::memcpy(base + DirectoryEntryOffset(0), data, entry_bytes);
  const int64_t page = LAYOUT_LOAD(base, MemoryFileHeader, first_map_page);
  const size_t room = static_cast<size_t>(kImageSize - page);
  std::memcpy(base + page, data + entry_bytes, size - entry_bytes < room ? size - entry_bytes : room);
  LAYOUT_STORE(base, MemoryFileHeader, changed, uint8_t{1});
  storage_service::StorageFileEntry entry;
  entry.path = ScratchPath();
  entry.file_number = 2;
  entry.file_type = formats::DataFileType::kMemoryDataFile;
  entry.file_size = kImageSize;
  entry.image = image.data();
  if (entry.read_write_file.Open(entry.path, platform::FileAccess::kReadWrite) != 0) return 0;
  std::vector<std::byte> blocks(1048576);
  std::vector<std::byte> head(1048576);
  storage_service::CTrelunMemoryStorage storage;
  bool newer = false;
  (void)storage.SaveChange2File(nullptr, &entry, 0x100, blocks, head, false, &newer);
  entry.image = nullptr;
  return 0;
}
